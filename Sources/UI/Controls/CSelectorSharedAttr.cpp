/*
 * Links an integer setting to a row of buttons through one fixed offset, valueIncr. showValue
 * subtracts it on the way from the value to "active-button", and selectButton adds it on the way
 * from the button to sharedAttr, so the two must stay inverse.
 */
#include "UI/Controls/CSelectorSharedAttr.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CHandlerMap.h"

namespace brv {
namespace {

CErrorChain* valueThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CSelectorSharedAttr*>(object)->onValue(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CSelectorSharedAttr::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CSelectorSharedAttr(), handlers);
}

void CSelectorSharedAttr::buildHandlerMap(CTypeHandlers* handlers)
{
    CSelector::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("value"), &valueThunk);
}

// With valueIncr 1, the value 3 sets button 2, and choosing button 2 stores "3". The index is not
// limited to the row here.
CErrorChain* CSelectorSharedAttr::showValue(int32_t value)
{
    if (CErrorChain* error = setAttrInt(CString("active-button"), value - valueIncr, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorSharedAttr::onValue(CAttrValue& value)
{
    int32_t number = 0;
    // The fallback 0 is still a value and is offset like the others: with valueIncr 1 it sets -1.
    if (!value.getInt(number))
        number = 0;
    if (CErrorChain* error = showValue(number))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorSharedAttr::initChilds()
{
    if (CErrorChain* error = CSelector::initChilds())
        return BRV_PASS(error, fullName);
    sharedAttr.init(this, CString::emptyString, CString::emptyString, nullptr, CString("shared-attribute"));
    // Must precede showValue, which subtracts it. It is read only here, so a later change of
    // "value-incr" does not move the row.
    valueIncr = getAttrInt(CString("value-incr"));
    if (CErrorChain* error = showValue(getAttrInt(CString("value"))))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorSharedAttr::selectButton(int32_t index, bool store)
{
    auto valueOf = [this](int32_t active) { return CString::fromInt(active + valueIncr, 0, 10); };
    if (CErrorChain* error = selectAndStore(index, store, sharedAttr, valueOf))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
