/*
 * Sorts a container definition's children by kind after the base has collected the parameter ones,
 * and supplies the bare CAudioProcess that createProcess then fills in.
 */
#include "Audio/Graph/CAudioProcessDef.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"

namespace brv {

CObject* CAudioProcessDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioProcessDef(), handlers);
}

CErrorChain* CAudioProcessDef::initChilds()
{
    if (CErrorChain* chain = CAudioProcessDefBase::initChilds())
        return BRV_PASS(chain, fullName);

    isAutoLinks = getAttrBool(CString("is-auto-links"));
    for (CObject* child : children) {
        // The cast is to the common base, so modules and nested containers both match. A child of
        // none of the three kinds is skipped without an error.
        if (auto* def = dynamic_cast<CAudioProcessDefBase*>(child))
            childDefs.append(def);
        else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child))
            linksByState.findOrInsert(link->stateId)->value.append(link);
        else if (auto* state = dynamic_cast<CAudioProcessBypassStateDef*>(child))
            bypassStates.append(state);
    }
    return nullptr;
}

CAudioProcessBase* CAudioProcessDef::newProcess()
{
    return new CAudioProcess;
}

} // namespace brv
