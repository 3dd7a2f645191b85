/*
 * Draws a panel from nine cells, or one plain fill when there are no borders. An area update only
 * marks the layout as stale; the next draw test runs buildFrame, which sizes the cells and their
 * slots, and then updateFrame, which needs those slots to place the images. draw uses the cached
 * positions but asks for the fill colour anew each time.
 */
#include "UI/Controls/CFrame.h"

#include <algorithm>

namespace brv {

CObject* CFrame::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CFrame(), handlers);
}

CErrorChain* CFrame::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    hasBorders = getAttrBool(CString("has-borders"));
    isFixedFrame = getAttrBool(CString("is-fixed-frame"));
    isIgnoreColorOpacity = getAttrBool(CString("is-ignore-color-opacity"));
    if (hasBorders)
        for (int32_t& slot : frameSlots)
            slot = addDrawSlot();
    return nullptr;
}

CErrorChain* CFrame::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    isFrameDirty = true;
    return nullptr;
}

bool CFrame::checkDrawInFrame(uint32_t)
{
    const CColor* fill = nullptr;
    int32_t shade = 0;
    getImageColor(kFillImage, true, fill, shade);
    if (!hasBorders)
        return fill != nullptr;
    // The flag is cleared even when the build fails, so a view that is too small is not tried
    // again until its next area update.
    if (isFrameDirty) {
        isFrameDirty = false;
        buildFrame();
        updateFrame();
    }
    return isFrameBuilt;
}

void CFrame::buildFrame()
{
    isFrameBuilt = false;
    const CRealRect& frame = isFixedFrame ? lastClipRect : lastTotalRect;
    const double width = frame.width;
    const double height = frame.height;
    if (!(width >= kMinCellSize) || !(height >= kMinCellSize))
        return;
    double w6 = 0, h6 = 0, w5 = 0, h5 = 0, w7 = 0, h7 = 0, w4 = 0, h4 = 0;
    getImageSize(6, true, w6, h6);
    getImageSize(5, true, w5, h5);
    getImageSize(7, true, w7, h7);
    getImageSize(4, true, w4, h4);
    double left = std::max(w4, w6);
    double right = std::max(w5, w7);
    double top = std::max(h6, h7);
    double bottom = std::max(h4, h5);
    // Both sides give up half of the shortage: with width 10, left 8 and right 6, cut is 2, which
    // leaves 6 and 4 and an empty middle column.
    if (width < left + right) {
        const double cut = (left + right - width) * 0.5;
        left -= cut;
        right -= cut;
    }
    if (height < top + bottom) {
        const double cut = (top + bottom - height) * 0.5;
        top -= cut;
        bottom -= cut;
    }
    const double cellX[3] = {0.0, left, width - right};
    const double cellW[3] = {left, width - left - right, right};
    const double cellY[3] = {0.0, top, height - bottom};
    const double cellH[3] = {top, height - top - bottom, bottom};
    // The cells are counted from 0, so a fixed frame is moved to where the clip rectangle begins
    // within the total one: clip.x 30 and total.x 10 give 20.
    const double shiftX = isFixedFrame ? lastClipRect.x - lastTotalRect.x : 0.0;
    const double shiftY = isFixedFrame ? lastClipRect.y - lastTotalRect.y : 0.0;
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 3; ++r) {
            double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
            if (cellW[c] > kMinCellSize && cellH[r] > kMinCellSize) {
                x = cellX[c];
                y = cellY[r];
                w = cellW[c];
                h = cellH[r];
                // The top-left cell alone decides: when it is empty, draw shows neither fill nor
                // borders.
                if (c == 0 && r == 0)
                    isFrameBuilt = true;
            }
            setDrawSlotRect(frameSlots[c * 3 + r], x + shiftX, y + shiftY, w, h);
        }
}

void CFrame::updateFrame()
{
    for (int32_t cell = 0; cell < 9; ++cell) {
        if (kCellImages[cell] < 0)
            continue;
        const int32_t column = cell / 3;
        const int32_t row = cell % 3;
        // Cell 7 is column 2, row 1, so its image is aligned right and top.
        getAlignedImageCoords(kCellImages[cell], true, column == 2 ? 1 : -1, row == 2 ? 1 : -1, frameSlots[cell],
                              frameImagePos[cell][0], frameImagePos[cell][1]);
    }
}

void CFrame::draw()
{
    const CColor* fill = nullptr;
    int32_t shade = 0;
    getImageColor(kFillImage, true, fill, shade);
    if (!hasBorders) {
        if (fill != nullptr)
            fillDrawSlot(mainDrawSlot, fill, shade);
        return;
    }
    if (!isFrameBuilt)
        return;
    if (fill != nullptr)
        fillDrawSlot(frameSlots[4], fill, shade);
    for (int32_t cell = 0; cell < 9; ++cell) {
        if (kCellImages[cell] < 0)
            continue;
        // Column 1 repeats across (cells 3 and 5) and row 1 repeats down (cells 1 and 7); the
        // corners get neither flag.
        drawImage(kCellImages[cell], true, frameImagePos[cell][0], frameImagePos[cell][1], frameSlots[cell], 1.0,
                  cell / 3 == 1, cell % 3 == 1, isIgnoreColorOpacity);
    }
}

} // namespace brv
