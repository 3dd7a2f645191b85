/*
 * Copies a changed ui-param value, shifted by "incr", into the attribute "attr" of the object
 * named by "target". The two flags are read once in init, while target, attribute name and
 * increment are looked up at every change.
 */
#include "UI/Params/CUIParamConverter.h"

#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CUIParam.h"

namespace brv {

CObject* CUIParamConverter::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CUIParamConverter(), handlers);
}

CErrorChain* CUIParamConverter::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    isIgnoreNegative = getAttrBool(CString("is-ignore-negative"));
    isInteger = getAttrBool(CString("is-integer"));
    return nullptr;
}

CErrorChain* CUIParamConverter::onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t /*count*/)
{
    CObject* target = nullptr;
    if (CErrorChain* error = findObjectByAttr(&target, CString("target"), true))
        return BRV_PASS(error, fullName);
    // Only the first component of the first changed element is used, taken from the current group.
    const double value = uiParam->getValue(first, -1).v[0];
    const CString& attr = getAttrString(CString("attr"));
    if (target->readOnly || attr.isEmpty())
        return nullptr;
    CErrorChain* error = nullptr;
    if (isInteger) {
        // Summed in 64 bits and then clamped: 2147483647 plus 1 stays 2147483647 instead of
        // overflowing.
        const int64_t sum = static_cast<int64_t>(roundToInt32(value, 0)) + getAttrInt(CString("incr"));
        const int32_t n = sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum));
        // Tested after the increment: value 2 with "incr" -3 gives -1, so the attribute keeps its
        // old value.
        if (isIgnoreNegative && n < 0)
            return nullptr;
        error = target->setAttrInt(attr, n, true);
    } else {
        error = target->setAttrReal(attr, value + getAttrReal(CString("incr")), true);
    }
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
