/*
 * Enters an object as a named state of its parent view after its own children are initialised, and
 * takes the entry out on detach.
 */
#include "UI/Behaviour/CViewState.h"

#include "UI/Views/CView.h"

namespace brv {

CObject* CViewState::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CViewState(), handlers);
}

CErrorChain* CViewState::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    parentView = dynamic_cast<CView*>(parent);
    if (parentView == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CViewState_initChilds_InvalidParent Parent object is not a view.");
    stateName = getAttrString(CString("state-name"));
    if (stateName.isEmpty())
        return BRV_ERROR(fullName, "@brvstr_CViewState_initChilds_NoStateName State name is empty.");
    if (CErrorChain* error = parentView->registerViewState(stateName, this))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CViewState::detachFromParent()
{
    // parentView is set before the registration is tried, so a definition that stayed entered
    // after a failed registration is still removed here.
    if (parentView != nullptr) {
        parentView->removeViewState(stateName);
        parentView = nullptr;
    }
    CObject::detachFromParent();
}

} // namespace brv
