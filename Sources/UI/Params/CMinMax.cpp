/*
 * Keeps one numeric range and tells listeners when it moves. The bounds arrive by two routes that
 * share minValue and maxValue: the attribute handlers go through setBound, one bound at a time,
 * while the ui-param callbacks go through updateFromUIParams, which sets both together. Each route
 * compares with the stored bounds first, so a repeated value sends no event.
 */
#include "UI/Params/CMinMax.h"

#include <cmath>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CUIParam.h"

namespace brv {

CObject* CMinMax::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CMinMax(), handlers);
}

void CMinMax::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("min"), &CMinMax::onMinAttr);
    handlers->attrHandlers.setAttrHandler(CString("max"), &CMinMax::onMaxAttr);
}

CErrorChain* CMinMax::onMinAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CMinMax*>(object)->attrMin(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CMinMax::onMaxAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CMinMax*>(object)->attrMax(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CMinMax::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    isLog = getAttrBool(CString("is-log"));
    scalePower = getAttrReal(CString("scale-power"));
    return nullptr;
}

CErrorChain* CMinMax::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = sendEvent(CString("min-max-ready")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// A value that does not read as a number counts as 0. Starting from 0, a bound of -60 differs by
// 60, is stored and announced; the same -60 again differs by 0 and returns silently.
CErrorChain* CMinMax::setBound(double& bound, CAttrValue& value)
{
    double next = 0.0;
    if (!value.getReal(next))
        next = 0.0;
    if (std::fabs(next - bound) <= kTolerance)
        return nullptr;
    bound = next;
    if (CErrorChain* error = sendEvent(CString("min-max-update")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CMinMax::attrMin(CAttrValue& value)
{
    return setBound(minValue, value);
}

CErrorChain* CMinMax::attrMax(CAttrValue& value)
{
    return setBound(maxValue, value);
}

// Only remembers the parameter by its name. The range stays as it is until an activation or a
// change calls updateFromUIParams.
void CMinMax::onUIParamRegistered(CUIParam* uiParam)
{
    const CString& name = uiParam->getAttrString(CString("name"));
    if (CString::compare(name, CString("ui-param-min")) == 0)
        minParam = uiParam;
    else if (CString::compare(name, CString("ui-param-max")) == 0)
        maxParam = uiParam;
}

void CMinMax::setActivity(CUIParam* uiParam, bool isActive)
{
    if (uiParam == minParam)
        isMinActive = isActive;
    else if (uiParam == maxParam)
        isMaxActive = isActive;
    else
        return;
    // The activation callbacks return nothing, so an error from a listener is logged here instead
    // of being passed up.
    CErrorChain::logAndFree(updateFromUIParams());
}

void CMinMax::onUIParamActivated(CUIParam* uiParam)
{
    setActivity(uiParam, true);
}

void CMinMax::onUIParamDeactivated(CUIParam* uiParam)
{
    setActivity(uiParam, false);
}

CErrorChain* CMinMax::onUIParamChanged(CUIParam*, int32_t, int32_t)
{
    if (CErrorChain* error = updateFromUIParams())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CMinMax::updateFromUIParams()
{
    // Until both parameters are registered, the range given by the attributes stays in force.
    if (minParam == nullptr || maxParam == nullptr)
        return nullptr;
    double low = 0.0;
    double high = 0.0;
    // One inactive parameter is enough to drop both bounds to 0. From -60 to 12, deactivating the
    // maximum leaves low = high = 0, which differs from the stored range, so 0 to 0 is stored and
    // announced.
    if (isMinActive && isMaxActive) {
        low = minParam->getDisplayedNumber(minParam->getNormalizedValue(0, -1).v[0], 0);
        high = maxParam->getDisplayedNumber(maxParam->getNormalizedValue(0, -1).v[0], 0);
    }
    if (std::fabs(low - minValue) <= kTolerance && std::fabs(high - maxValue) <= kTolerance)
        return nullptr;
    // Both bounds are stored before the one event goes out, so a listener does not see a new
    // minimum beside an old maximum.
    minValue = low;
    maxValue = high;
    if (CErrorChain* error = sendEvent(CString("min-max-update")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
