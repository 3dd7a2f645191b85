#include "UI/Views/CViewDrawSlot.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/CString.h"
#include "UI/Views/CViewAreaUpdateHandler.h"

namespace brv {
namespace {

/// An edge in whole pixels: to one decimal first, so that 10.45 (10.5) becomes 11.
int32_t pixelEdge(double edge)
{
    return static_cast<int32_t>(roundNearest(roundNearest(edge * 10.0) / 10.0));
}

} // namespace

void CViewDrawSlot::update()
{
    clipRect = rect;
    if (clipParent != nullptr && !rect.isEmpty()) {
        const CRealRect& k = clipParent->clipRect;
        if (k.isEmpty()) {
            clipRect = CRealRect();
        } else {
            clipRect = CViewAreaUpdateHandler::clampInto(rect, k);
        }
    }
    if (clipRect.isEmpty()) {
        tileColumns = 0;
        return;
    }
    const int32_t x0 = pixelEdge(clipRect.x);
    const int32_t y0 = pixelEdge(clipRect.y);
    const int32_t x1 = pixelEdge(clipRect.x + clipRect.width);
    const int32_t y1 = pixelEdge(clipRect.y + clipRect.height);
    firstTileColumn = std::max(x0, 0) / kTileSize;
    firstTileRow = std::max(y0, 0) / kTileSize;
    tileColumns = std::max(x1, 0) / kTileSize - firstTileColumn + 1;
    tileRows = std::max(y1, 0) / kTileSize - firstTileRow + 1;
    if (!tileRects.resize(tileColumns * tileRows)) {
        tileColumns = 0;
        return;
    }
    int32_t index = 0;
    for (int32_t r = 0; r < tileRows; ++r)
        for (int32_t c = 0; c < tileColumns; ++c) {
            const int32_t left = (firstTileColumn + c) * kTileSize;
            const int32_t top = (firstTileRow + r) * kTileSize;
            CPixelRect& entry = tileRects[index++];
            if (x0 == x1 || y0 == y1) {
                entry = CPixelRect{x0 - left, y0 - top, x1 - x0, y1 - y0};
                continue;
            }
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
    if (tileColumns == 0 || c < 0 || r < 0 || c >= tileColumns || r >= tileRows)
        return nullptr;
    return &tileRects[r * tileColumns + c];
}

} // namespace brv
