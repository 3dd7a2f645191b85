#include "UI/Behaviour/CGlobalSettings.h"

#include <cmath>

namespace brv {

namespace {

/// Stores the value as a boolean, off when it is none; never fails.
CErrorChain* storeBool(bool& field, CAttrValue& value)
{
    bool on = false;
    field = value.getBool(on) && on;
    return nullptr;
}

double realOf(CAttrValue& value)
{
    double x = 0.0;
    return value.getReal(x) ? x : 0.0;
}

/// factor × base^x through the logarithms, as every plug-in of the maker computes it, so
/// that a setting shared between them means the same everywhere. A result that is no finite
/// number above 0 (x too large either way, or not a number) would stop drags or wheel steps
/// dead or make them jump: the x = 0 value serves instead.
double curve(double x, double lnBase, double lnFactor)
{
    const double result = std::exp(x * lnBase + lnFactor);
    return std::isfinite(result) && result > 0.0 ? result : std::exp(lnFactor);
}

// The double one step below 0.025.
const double kWheelBase = std::nextafter(0.025, 0.0);

} // namespace

double CGlobalSettings::dragPrecisionFor(double x)
{
    return curve(x, std::log(0.02), std::log(0.05));
}

double CGlobalSettings::mouseWheelPrecisionFor(double x)
{
    return curve(x, std::log(kWheelBase), std::log(0.2));
}

double CGlobalSettings::shiftKeyPrecisionFor(double x)
{
    // The divisor 1.5 × 6.666...^x comes out of the same curve; only what it leads to, its
    // inverse, must be finite and above 0 (the divisor being so too).
    return 1.0 / curve(x, std::log(6.666666666666667), std::log(1.5));
}

CObject* CGlobalSettings::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CGlobalSettings(), handlers);
}

namespace {

/// The handler-map entry of one attribute: calls the operation through the virtual table.
template <CErrorChain* (CGlobalSettings::*operation)(CAttrValue&)>
CErrorChain* handle(CObject* object, CAttrValue& value)
{
    return (static_cast<CGlobalSettings*>(object)->*operation)(value);
}

} // namespace

void CGlobalSettings::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    CHandlerMap& map = handlers->attrHandlers;
    map.setAttrHandler(CString("builtin-refresh"), &handle<&CGlobalSettings::attrBuiltinRefresh>);
    map.setAttrHandler(CString("drag-precision"), &handle<&CGlobalSettings::attrDragPrecision>);
    map.setAttrHandler(CString("mouse-wheel-precision"), &handle<&CGlobalSettings::attrMouseWheelPrecision>);
    map.setAttrHandler(CString("oversampling-level"), &handle<&CGlobalSettings::attrOversamplingLevel>);
    map.setAttrHandler(CString("radial-knob-mode"), &handle<&CGlobalSettings::attrRadialKnobMode>);
    map.setAttrHandler(CString("shift-key-precision"), &handle<&CGlobalSettings::attrShiftKeyPrecision>);
    map.setAttrHandler(CString("show-knob-labels"), &handle<&CGlobalSettings::attrShowKnobLabels>);
    map.setAttrHandler(CString("show-virtual-keyboard"), &handle<&CGlobalSettings::attrShowVirtualKeyboard>);
    map.setAttrHandler(CString("tablet-mode"), &handle<&CGlobalSettings::attrTabletMode>);
}

CErrorChain* CGlobalSettings::attrBuiltinRefresh(CAttrValue& value)
{
    return storeBool(isBuiltinRefresh, value);
}

CErrorChain* CGlobalSettings::attrDragPrecision(CAttrValue& value)
{
    dragPrecision = dragPrecisionFor(realOf(value));
    return nullptr;
}

CErrorChain* CGlobalSettings::attrMouseWheelPrecision(CAttrValue& value)
{
    mouseWheelPrecision = mouseWheelPrecisionFor(realOf(value));
    return nullptr;
}

CErrorChain* CGlobalSettings::attrOversamplingLevel(CAttrValue& value)
{
    int32_t level = 0;
    oversamplingLevel = value.getInt(level) ? level : 0;
    return nullptr;
}

CErrorChain* CGlobalSettings::attrRadialKnobMode(CAttrValue& value)
{
    return storeBool(isRadialKnobMode, value);
}

CErrorChain* CGlobalSettings::attrShiftKeyPrecision(CAttrValue& value)
{
    shiftKeyPrecision = shiftKeyPrecisionFor(realOf(value));
    return nullptr;
}

CErrorChain* CGlobalSettings::attrShowKnobLabels(CAttrValue& value)
{
    return storeBool(isShowKnobLabels, value);
}

CErrorChain* CGlobalSettings::attrShowVirtualKeyboard(CAttrValue& value)
{
    return storeBool(isShowVirtualKeyboard, value);
}

CErrorChain* CGlobalSettings::attrTabletMode(CAttrValue& value)
{
    return storeBool(isTabletMode, value);
}

} // namespace brv
