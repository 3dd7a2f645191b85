/*
 * Routes a view's pointer, key and focus events from the handler maps to virtual methods and gives
 * the pointer events their default behaviour. enterHandlers registers one small function per name,
 * which casts the object, calls the method through the virtual table and passes a failure on. Most
 * pointer methods hand the event to runCommand; enter and exit also switch the "hover" state.
 * dropFocus goes the other way, from the view to the renderer of its window.
 */
#include "UI/Views/CViewBaseCtlEvents.h"

#include "Core/Objects/CAttrMap.h"

namespace brv {
namespace {

using E = CViewBaseCtlEvents;

/// The handler entries: each calls the object's virtual operation and adds this file's
/// location to a failure.
template <CErrorChain* (E::*Op)(CAttrMap&)>
CErrorChain* eventThunk(CObject* object, CAttrMap& attributes)
{
    // A pointer to a virtual method still dispatches by the object's real type, so an override in
    // a derived control runs. The cast is unchecked, so these entries may serve only objects
    // derived from CViewBaseCtlEvents.
    if (CErrorChain* error = (static_cast<E*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// Taking the method as a template argument gives each event its own plain function, whose address
// the handler map can hold without extra data.
template <CErrorChain* (E::*Op)()>
CErrorChain* plainThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<E*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (E::*Op)(CAttrValue&)>
CErrorChain* attrThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = (static_cast<E*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

void CViewBaseCtlEvents::enterHandlers(CTypeHandlers* handlers)
{
    handlers->attrHandlers.setAttrHandler(CString("is-click-through"), &attrThunk<&E::attrIsClickThrough>);
    // The registration call has to fit the method's signature: setEventHandler takes the
    // plainThunk form, setEventHandlerWithAttrs the eventThunk form that receives the attribute
    // map.
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandler(CString("blur"), &plainThunk<&E::onBlur>);
    events.setEventHandlerWithAttrs(CString("focus"), &eventThunk<&E::onFocus>);
    events.setEventHandlerWithAttrs(CString("key-press"), &eventThunk<&E::onKeyPress>);
    events.setEventHandlerWithAttrs(CString("key-release"), &eventThunk<&E::onKeyRelease>);
    events.setEventHandler(CString("mouse-cancel"), &plainThunk<&E::onMouseCancel>);
    events.setEventHandler(CString("mouse-cancel-r"), &plainThunk<&E::onMouseCancelR>);
    events.setEventHandler(CString("mouse-enter"), &plainThunk<&E::onMouseEnter>);
    events.setEventHandler(CString("mouse-exit"), &plainThunk<&E::onMouseExit>);
    events.setEventHandler(CString("mouse-top-exit"), &plainThunk<&E::onMouseTopExit>);
    events.setEventHandlerWithAttrs(CString("mouse-move"), &eventThunk<&E::onMouseMove>);
    events.setEventHandlerWithAttrs(CString("mouse-press"), &eventThunk<&E::onMousePress>);
    events.setEventHandlerWithAttrs(CString("mouse-press-r"), &eventThunk<&E::onMousePressR>);
    events.setEventHandlerWithAttrs(CString("mouse-release"), &eventThunk<&E::onMouseRelease>);
    events.setEventHandlerWithAttrs(CString("mouse-release-r"), &eventThunk<&E::onMouseReleaseR>);
    events.setEventHandlerWithAttrs(CString("mouse-wheel"), &eventThunk<&E::onMouseWheel>);
    events.setEventHandlerWithAttrs(CString("mouse-xbutton-press"), &eventThunk<&E::onMouseXButtonPress>);
    events.setEventHandlerWithAttrs(CString("mouse-xbutton-release"), &eventThunk<&E::onMouseXButtonRelease>);
}

CErrorChain* CViewBaseCtlEvents::init()
{
    if (CErrorChain* error = CViewBaseState::init())
        return BRV_PASS(error, fullName);
    // The member starts as true, so a view counts as click-through until this line has run; from
    // here an absent attribute means false.
    isClickThrough = getAttrBool(CString("is-click-through"));
    isFocusable = getAttrBool(CString("is-focusable"));
    isIntercepting = getAttrBool(CString("is-intercepting"));
    isInterceptingAllowChilds = getAttrBool(CString("is-intercepting-allow-childs"));
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::attrIsClickThrough(CAttrValue& value)
{
    bool flag = false;
    // getBool runs before the right side of && reads flag, so a failed conversion gives false
    // whatever flag holds.
    isClickThrough = value.getBool(flag) && flag;
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onBlur()
{
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onFocus(CAttrMap&)
{
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onKeyPress(CAttrMap&)
{
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onKeyRelease(CAttrMap&)
{
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseCancel()
{
    if (CErrorChain* error = runCommand(CString("mouse-cancel"), nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseCancelR()
{
    if (CErrorChain* error = runCommand(CString("mouse-cancel-r"), nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseEnter()
{
    // If a command fails, the method returns here and "hover" is not set.
    if (CErrorChain* error = runCommand(CString("mouse-enter"), nullptr))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setStates(CString("hover"), 0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseExit()
{
    // CViewBasePlacement::setDisabled runs this event too, so a view loses its hover when its
    // disabled state changes. A failing command returns before the state is touched, and "hover"
    // then stays.
    if (CErrorChain* error = runCommand(CString("mouse-exit"), nullptr))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = unsetStates(CString("hover"), 0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseTopExit()
{
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseMove(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-move"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMousePress(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-press"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMousePressR(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-press-r"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseRelease(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-release"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseReleaseR(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-release-r"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseWheel(CAttrMap&)
{
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseXButtonPress(CAttrMap&)
{
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::onMouseXButtonRelease(CAttrMap&)
{
    return nullptr;
}

CErrorChain* CViewBaseCtlEvents::dropFocus()
{
    // A view that has no root yet searches from itself.
    CObject* rootObject = rootPlacement != nullptr ? static_cast<CObject*>(rootPlacement) : this;
    const CString path(rootObject->getAttrString(CString("window")));
    // The path is resolved from the root view, so the views under one root reach the same renderer
    // wherever they sit in the tree. An empty path is not searched at all.
    CObject* renderer = path.isEmpty() ? nullptr : rootObject->findObject(path);
    if (renderer == nullptr)
        return nullptr;
    if (CErrorChain* error = renderer->runEvent(CString("focus-lost")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
