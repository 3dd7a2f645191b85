#include "Core/Objects/CAttrDoubler.h"

#include "Core/Base/CDebugLog.h"

namespace brv {

CObject* CAttrDoubler::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAttrDoubler(), handlers);
}

void CAttrDoubler::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler("value", &CAttrDoubler::onValue);
}

CErrorChain* CAttrDoubler::onValue(CObject* object, CAttrValue& value)
{
    CErrorChain* error = static_cast<CAttrDoubler*>(object)->valueChanged(value);
    if (error != nullptr)
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CAttrDoubler::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);

    CStringList words;
    getAttrString("targets").split(words, ' ', true);
    if (words.count() == 0)
        return BRV_ERROR(fullName, "@brvstr_CAttrDoubler_init_NoTargets No target objects specified.");

    for (int i = 0; i < words.count(); ++i) {
        if (findObject(words[i]) == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.",
                             words[i]);
        targets.append(words[i]);
    }

    targetAttr = getAttrString("attr");
    return nullptr;
}

CErrorChain* CAttrDoubler::valueChanged(CAttrValue& value)
{
    // Doublers that name each other (or one that names itself) would forward the value
    // round the ring without end: a value that comes back while it is being forwarded stops.
    if (forwarding) {
        debugLogFormat("Attribute doubler '%s' reached again by its own value; not forwarded again.",
                       fullName.narrowed().text8());
        return nullptr;
    }
    forwarding = true;
    CErrorChain* failure = forward(value);
    forwarding = false;
    return failure;
}

CErrorChain* CAttrDoubler::forward(CAttrValue& value)
{
    for (int i = 0; i < targets.count(); ++i) {
        CObject* target = findObject(targets[i]);
        if (target == nullptr)
            continue;
        // Read for each target, and copied: a target's handler may change "value" itself,
        // and the text it reads must not change under it.
        CString text(value.getText());
        if (CErrorChain* error = target->setAttrText(targetAttr, text, true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

} // namespace brv
