/*
 * Turns a slot's requested rectangle into one small rectangle per window tile, so that drawing
 * needs just a lookup. The update clips the request to the parent, rounds the edges and fills the
 * grid that tileRect reads. A parent must be updated before its children, and tileColumns 0 marks
 * a slot that meets no tile.
 */
#include "UI/Views/CViewDrawSlot.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/CString.h"
#include "UI/Views/CViewAreaUpdateHandler.h"

namespace brv {
namespace {

/// An edge in whole pixels: to tenths first, so that 10.45 (10.5) becomes 11.
int32_t pixelEdge(double edge)
{
    return static_cast<int32_t>(roundNearest(roundNearest(edge * 10.0) * 0.1));
}

bool hasNoSize(double extent)
{
    // The negated comparison makes NaN count as no size.
    return !(extent >= CRealRect::kMinExtent);
}

} // namespace

void CViewDrawSlot::update()
{
    clippedRect = requestedRect;
    if (clipParent != nullptr) {
        if (hasNoSize(requestedRect.width)) {
            tileColumns = 0;
            return;
        }
        if (!hasNoSize(requestedRect.height)) {
            const CRealRect& k = clipParent->clippedRect;
            clippedRect = k.isEmpty() ? CRealRect() : CViewAreaUpdateHandler::clampInto(requestedRect, k);
            if (hasNoSize(clippedRect.width)) {
                tileColumns = 0;
                return;
            }
        }
    }
    if (hasNoSize(clippedRect.width) || hasNoSize(clippedRect.height)) {
        tileColumns = 0;
        return;
    }
    const int32_t x0 = pixelEdge(clippedRect.x);
    const int32_t y0 = pixelEdge(clippedRect.y);
    const int32_t x1 = pixelEdge(clippedRect.x + clippedRect.width);
    const int32_t y1 = pixelEdge(clippedRect.y + clippedRect.height);
    const int32_t firstColumn = std::max(x0, 0) / kTileSize;
    const int32_t firstRow = std::max(y0, 0) / kTileSize;
    // An edge exactly on a border adds one more column: x from 100 to 256 gives three, the last
    // with zero width.
    const int32_t columns = std::max(x1, 0) / kTileSize - firstColumn + 1;
    const int32_t rows = std::max(y1, 0) / kTileSize - firstRow + 1;
    // The grid fields change only after the resize succeeds; on failure the slot is hidden.
    if (!tileRects.resize(columns * rows)) {
        tileColumns = 0;
        return;
    }
    firstTileColumn = firstColumn;
    firstTileRow = firstRow;
    tileColumns = columns;
    tileRows = rows;
    int32_t index = 0;
    for (int32_t r = 0; r < tileRows; ++r)
        for (int32_t c = 0; c < tileColumns; ++c) {
            const int32_t left = (firstTileColumn + c) * kTileSize;
            const int32_t top = (firstTileRow + r) * kTileSize;
            CPixelRect& entry = tileRects[index++];
            // A slot that rounds to no width or height keeps its position but has nothing to
            // paint.
            if (x0 == x1 || y0 == y1) {
                entry = CPixelRect{x0 - left, y0 - top, x1 - x0, y1 - y0};
                continue;
            }
            // With x from 100 to 300, the columns get 100 with width 28, 0 with width 128 and 0
            // with width 44.
            const int32_t l = std::clamp(x0, left, left + kTileSize);
            const int32_t t = std::clamp(y0, top, top + kTileSize);
            const int32_t rr = std::clamp(x1, left, left + kTileSize);
            const int32_t b = std::clamp(y1, top, top + kTileSize);
            entry = CPixelRect{l - left, t - top, rr - l, b - t};
        }
}

const CPixelRect* CViewDrawSlot::tileRect(int32_t column, int32_t row) const
{
    const int32_t c = column - firstTileColumn;
    const int32_t r = row - firstTileRow;
    // The other grid fields may be left from an earlier update, so tileColumns has to be tested
    // too.
    if (tileColumns == 0 || c < 0 || r < 0 || c >= tileColumns || r >= tileRows)
        return nullptr;
    // Points into tileRects, so it must not be kept across the next update.
    return &tileRects[r * tileColumns + c];
}

} // namespace brv
