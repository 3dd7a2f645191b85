/*
 * Keeps the list of exported parameters in step with the object tree by picking out one child type
 * from its notices, which then go on to CObject unless an append fails.
 */
#include "Audio/VST/CAudioExtParamList.h"

#include "Audio/VST/CAudioExtParam.h"

namespace brv {

CObject* CAudioExtParamList::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioExtParamList(), handlers);
}

CErrorChain* CAudioExtParamList::childAdded(CObject* child)
{
    if (auto* param = dynamic_cast<CAudioExtParam*>(child)) {
        if (params.append(param) == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CAudioExtParamList_childAdded_NoMemory Out of memory.");
    }
    return CObject::childAdded(child);
}

void CAudioExtParamList::childRemoved(CObject* child)
{
    for (int32_t i = 0; i < params.count(); ++i) {
        // Only addresses are compared, so a child of another type matches no entry.
        if (static_cast<CObject*>(params[i]) == child) {
            params.removeAt(i);
            break;
        }
    }
    CObject::childRemoved(child);
}

} // namespace brv
