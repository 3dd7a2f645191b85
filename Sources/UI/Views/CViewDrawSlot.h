#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CSectorView.h"

namespace brv {

/// One rectangle a view paints into, kept clipped and cut into the window's 128 × 128
/// tiles, so that drawing in a tile costs one intersection. The view sets requestedRect
/// (window pixels) and calls update; clipParent (a slot of the same view, or null) bounds it.
///
/// Owned by its view's slot list; user-interface thread only.
class CViewDrawSlot : public CPooled
{
public:
    static constexpr int32_t kTileSize = 128;

    CViewDrawSlot() = default;

    /// Recomputes clippedRect, the tile range and tileRects from requestedRect and the clip
    /// parent's clippedRect: edges rounded to one decimal, then to whole pixels (halves away
    /// from zero). A width or height below 1e-5 leaves tileColumns 0 (nothing drawn) and the
    /// other tile fields as they were. Allocates only when the slot meets more tiles than
    /// ever before (beyond two).
    void update();
    /// The slot's rectangle in tile (column, row), tile pixels; null when it misses it.
    const CPixelRect* tileRect(int32_t column, int32_t row) const;
    /// Number of entries of tileRects: tileColumns × tileRows of the last update that met tiles.
    int32_t tileCount() const { return tileRects.count(); }

    CViewDrawSlot* clipParent = nullptr;    // borrowed
    CRealRect clippedRect;
    int32_t tileColumns = 0;
    int32_t tileRows = 0;
    int32_t firstTileColumn = 0;
    int32_t firstTileRow = 0;
    CSmallArray<CPixelRect, 2> tileRects;   // row by row
    CRealRect requestedRect;

private:
    CViewDrawSlot(const CViewDrawSlot&) = delete;
    CViewDrawSlot& operator=(const CViewDrawSlot&) = delete;
};

} // namespace brv
