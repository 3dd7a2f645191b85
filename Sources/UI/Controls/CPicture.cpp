/*
 * Reads the layout attributes once in init, works out the image position at each area update and
 * paints from that stored position in draw. The steps share drawSlot, which init sets to the
 * view's main slot or, with crop, to an added one.
 */
#include "UI/Controls/CPicture.h"

#include "Core/App/Application.h"

namespace brv {

CObject* CPicture::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CPicture(), handlers);
}

int32_t CPicture::alignmentOf(const CString& text, const char* farWord)
{
    if (text == CString("center"))
        return 0;
    return text == CString(farWord) ? 1 : -1;
}

CErrorChain* CPicture::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    picAlignH = alignmentOf(getAttrString(CString("pic-alignment-h")), "right");
    picAlignV = alignmentOf(getAttrString(CString("pic-alignment-v")), "bottom");
    const CString crop = getAttrString(CString("crop"));
    // Only the exact text "0" turns cropping off; an empty text still goes to parseBorder and gets
    // its own slot.
    isCrop = !(crop == CString("0"));
    isTilingX = getAttrBool(CString("is-tiling-x"));
    isTilingY = getAttrBool(CString("is-tiling-y"));
    if (!isCrop) {
        drawSlot = mainDrawSlot;
        return nullptr;
    }
    double sides[4] = {0.0, 0.0, 0.0, 0.0};
    parseBorder(crop, false, true, sides);
    cropLeft = sides[0];
    cropTop = sides[1];
    cropRight = sides[2];
    cropBottom = sides[3];
    drawSlot = addDrawSlot();
    return nullptr;
}

CErrorChain* CPicture::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    // Must come before the alignment below, which works inside this slot. A view 100 wide with
    // left 10 and right 20 gives a slot at 10 that is 70 wide.
    if (isCrop)
        setDrawSlotRect(drawSlot, cropLeft, cropTop, total.width - cropLeft - cropRight,
                        total.height - cropTop - cropBottom);
    getAlignedImageCoords(0, true, picAlignH, picAlignV, drawSlot, imagePos[0], imagePos[1]);
    return nullptr;
}

CErrorChain* CPicture::updateCompactSize()
{
    double width = 0.0;
    double height = 0.0;
    getImageSize(0, true, width, height);
    // Pixels to document units: 200 pixels at a scale of 2 give 100.
    if (CErrorChain* error = setAttrReal(CString("compact-width"), width / g_uiScale, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrReal(CString("compact-height"), height / g_uiScale, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CPicture::draw()
{
    drawImage(0, true, imagePos[0], imagePos[1], drawSlot, 1.0, isTilingX, isTilingY, false);
}

} // namespace brv
