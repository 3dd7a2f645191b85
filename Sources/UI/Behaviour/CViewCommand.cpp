/*
 * Enters an object as a command of its parent view under an event name, and takes it out again on
 * detach.
 */
#include "UI/Behaviour/CViewCommand.h"

#include "UI/Views/CView.h"

namespace brv {

CObject* CViewCommand::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CViewCommand(), handlers);
}

CErrorChain* CViewCommand::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    parentView = dynamic_cast<CView*>(parent);
    if (parentView == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CViewCommand_init_InvalidParent Parent object is not a view.");
    registeredEvent = getAttrString(CString("on-event"));
    parentView->addCommand(registeredEvent, this);
    return nullptr;
}

void CViewCommand::detachFromParent()
{
    // Null unless init found a view and no detach has run since, so a repeated call does not
    // unregister twice.
    if (parentView != nullptr) {
        parentView->removeCommand(registeredEvent, this);
        parentView = nullptr;
    }
    CObject::detachFromParent();
}

} // namespace brv
