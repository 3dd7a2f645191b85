#pragma once

#include "UI/Views/CViewBaseState.h"

namespace brv {

/// The input part of every view: its four input flags, which the window host's pointer
/// dispatch and key focus read, and the pointer, key and focus events the window host sends
/// it. The pointer events run the commands the document binds to their names
/// (CViewBaseState::runCommand); "mouse-enter" then sets the state "hover" and "mouse-exit"
/// clears it, so the commands of an enter run before the view shows its hover, those of an
/// exit while it still does. Focus, key, wheel, extra-button and top-exit events do nothing
/// here. Controls change an event's behaviour by overriding its operation: the handler
/// entries call the operations through the virtual table.
///
/// Owned by the object tree; user-interface thread only.
class CViewBaseCtlEvents : public CViewBaseState
{
public:
    CViewBaseCtlEvents() = default;

    /// The state part's init, then "is-click-through", "is-focusable", "is-intercepting"
    /// and "is-intercepting-allow-childs" (each false when absent).
    [[nodiscard]] CErrorChain* init() override;

    // --- the attribute handler and the seventeen event handlers, in slot order. The pointer
    // handlers run the commands of their event, "mouse-move", "mouse-press", "mouse-press-r",
    // "mouse-release" and "mouse-release-r" with the event's attributes to forward; the
    // others do nothing.
    /// "is-click-through": isClickThrough takes the value (false when it does not convert).
    /// The other three flags are read by init only.
    [[nodiscard]] virtual CErrorChain* attrIsClickThrough(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onBlur();
    [[nodiscard]] virtual CErrorChain* onFocus(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onKeyPress(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onKeyRelease(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseCancel();
    [[nodiscard]] virtual CErrorChain* onMouseCancelR();
    [[nodiscard]] virtual CErrorChain* onMouseEnter();
    [[nodiscard]] virtual CErrorChain* onMouseExit();
    [[nodiscard]] virtual CErrorChain* onMouseTopExit();
    [[nodiscard]] virtual CErrorChain* onMouseMove(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMousePress(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMousePressR(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseRelease(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseReleaseR(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseWheel(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseXButtonPress(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onMouseXButtonRelease(CAttrMap& attributes);

    /// Tells the view's window renderer (named by its root view's "window") that the key
    /// focus is lost ("focus-lost"); without one nothing happens.
    [[nodiscard]] CErrorChain* dropFocus();

    /// Enters "is-click-through" and the seventeen events, each calling its operation above
    /// and adding this file's location to a failure (called by CViewBaseState's builder).
    static void enterHandlers(CTypeHandlers* handlers);

    // --- data
    bool isClickThrough = true;             // a press passes to the parent view
    bool isFocusable = false;               // the view can take the key focus
    bool isIntercepting = false;            // after a press it takes the pointer until the release
    bool isInterceptingAllowChilds = false; // ... except over its own child views
};

} // namespace brv
