/*
 * Turns a scope's attributes into a parameter name and two optional flags, each stored with
 * whether it was given.
 */
#include "Audio/Params/CAudioParamScopeDef.h"

namespace brv {

namespace {

// Exact and case-sensitive: "TRUE" is given but false.
bool flagOf(const CString& text)
{
    return text == CString("1") || text == CString("true");
}

} // namespace

CObject* CAudioParamScopeDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamScopeDef(), handlers);
}

CErrorChain* CAudioParamScopeDef::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    // Keeps a pointer, not a copy, so the attribute's text must stay in place as long as paramName
    // is used.
    paramName = &getAttrString(CString("param-name"));
    if (paramName->isEmpty())
        return BRV_ERROR(fullName,
                         "@brvstr_CAudioParamScopeDef_init_InvalidParamName Invalid parameter name specified.");
    const CString& group0 = getAttrString(CString("is-group0"));
    // "0" gives hasGroup0 true and isGroup0 false; an empty text leaves both false.
    hasGroup0 = !group0.isEmpty();
    isGroup0 = hasGroup0 && flagOf(group0);
    const CString& element0 = getAttrString(CString("is-element0"));
    hasElement0 = !element0.isEmpty();
    isElement0 = hasElement0 && flagOf(element0);
    return nullptr;
}

} // namespace brv
