#pragma once

#include "Other/Graphics/CLinearBitmap.h"

namespace brv {

struct CBlitTarget;
struct CPixelSurface;

/// A bitmap whose pixels live in a pixel surface of the platform (Platform/PixelSurface.h):
/// the raster operations write the surface's memory directly, and blitTo copies it to a
/// window without conversion. Each tile of a window's grid holds one of 128 × 128 pixels.
///
/// Empty (no surface, 0 × 0) until resize gives it a size; a resize to another size passes
/// through empty, one to the same size keeps the pixels; a failed resize leaves it empty.
/// Owned by its tile; user-interface thread only.
class CLinearBitmapDC : public CLinearBitmap
{
public:
    CLinearBitmapDC() = default;
    ~CLinearBitmapDC() override;

    /// Releases the surface and makes one of newWidth × newHeight (0 in either: stays
    /// empty). Errs, leaving the bitmap empty, with the failing step's message, the
    /// platform's code (errno or the X error code) and, for the memory, both sizes.
    [[nodiscard]] CErrorChain* resize(int32_t newWidth, int32_t newHeight) override;
    /// Copies the whole bitmap to target at (x, y). False when nothing was copied (no
    /// surface, or the window system refused); nothing else is reported.
    bool blitTo(const CBlitTarget& target, int32_t x, int32_t y);
    /// Waits until the window system has read the last blit, before the pixels are written.
    void flush();
    /// True while a surface is held.
    bool hasSurface() const { return surface != nullptr; }
    /// The surface, for the platform's queries; null while empty.
    CPixelSurface* pixelSurface() const { return surface; }

private:
    void releaseSurface();

    CPixelSurface* surface = nullptr;    // owned

    CLinearBitmapDC(const CLinearBitmapDC&) = delete;
    CLinearBitmapDC& operator=(const CLinearBitmapDC&) = delete;
};

} // namespace brv
