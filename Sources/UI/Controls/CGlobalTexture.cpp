#include "UI/Controls/CGlobalTexture.h"

#include "Core/Base/RoundToInt32.h"

namespace brv {

CObject* CGlobalTexture::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CGlobalTexture(), handlers);
}

CErrorChain* CGlobalTexture::init()
{
    if (CErrorChain* error = CPicture::init())
        return BRV_PASS(error, fullName);
    posX = getAttrReal(CString("pos-x"));
    posY = getAttrReal(CString("pos-y"));
    return nullptr;
}

CErrorChain* CGlobalTexture::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CPicture::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    const CRealRect window = rootAsView()->totalRect();
    double width = 0.0;
    double height = 0.0;
    getImageSize(0, true, width, height);
    // Each term is rounded on its own, so the picture's own aligned position cancels out
    // exactly and only the window's point and the parallax remain.
    imagePos[0] = imagePos[0] - roundToInt32(total.x, 0) +
                  roundToInt32(posX * window.width - width * 0.5 + total.x * 0.25, 0);
    imagePos[1] = imagePos[1] - roundToInt32(total.y, 0) +
                  roundToInt32(posY * window.height - height * 0.5 + total.y * 0.25, 0);
    return nullptr;
}

} // namespace brv
