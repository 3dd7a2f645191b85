/*
 * Builds a parameter declaration from a document element in two steps: the factory makes an empty
 * object, then init fills it from the attributes.
 */
#include "Audio/Params/CAudioParamAllocDef.h"

namespace brv {

CObject* CAudioParamAllocDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamAllocDef(), handlers);
}

CErrorChain* CAudioParamAllocDef::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);

    paramName = getAttrString(CString("param-name"));
    if (paramName.isEmpty())
        return BRV_ERROR(fullName, "@brvstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");

    slotIndex = getAttrInt(CString("index"));
    // Cannot be looked up yet: the owning process definition matches them by name once its
    // children exist.
    paramDef = nullptr;
    scopeDef = nullptr;
    return nullptr;
}

} // namespace brv
