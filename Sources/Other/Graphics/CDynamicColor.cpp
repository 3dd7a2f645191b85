/*
 * Manages the colours a dynamic palette entry owns: an ordered gradient and one optional fixed
 * colour. Both setters copy the ramp through CColor::setOwned() and clean up after a failed
 * allocation.
 */
#include "Other/Graphics/CDynamicColor.h"

#include "Other/Graphics/CColor.h"

namespace brv {

CDynamicColor::~CDynamicColor()
{
    for (CColor* color : gradient)
        delete color;
    delete fixedColor;
}

CObject* CDynamicColor::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CDynamicColor(), handlers);
}

CErrorChain* CDynamicColor::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    link.init(this, CString::emptyString, CString::emptyString, nullptr, CString("link"));
    return nullptr;
}

bool CDynamicColor::appendGradientColor(double opacity, const uint8_t* ramp)
{
    auto* color = new CColor();
    // The tests run in order, and the append comes last, so a colour that fails any of them is not
    // in the gradient and can be deleted.
    if (color == nullptr || !color->setOwned(opacity, ramp) || gradient.append(color) == nullptr) {
        delete color;
        return false;
    }
    return true;
}

bool CDynamicColor::setFixedColor(double opacity, const uint8_t* ramp)
{
    if (fixedColor == nullptr)
        fixedColor = new CColor();
    if (fixedColor != nullptr && fixedColor->setOwned(opacity, ramp))
        return true;
    delete fixedColor;
    fixedColor = nullptr;
    return false;
}

} // namespace brv
