#pragma once

#include "UI/Views/CViewBaseState.h"

namespace brv {

/// The input part of every view: its four input flags, which the window host's pointer
/// dispatch and key focus read, and the pointer, key and focus events the window host sends
/// it. The events reach the views' behaviour (hover and pressed states, commands bound to
/// the events) once that exists; until then each succeeds without changing anything.
/// Controls change an event's behaviour by overriding its operation: the handler entries
/// call the operations through the virtual table.
///
/// Owned by the object tree; user-interface thread only.
class CViewBaseCtlEvents : public CViewBaseState
{
public:
    CViewBaseCtlEvents() = default;

    /// The state part's init, then "is-click-through", "is-focusable", "is-intercepting"
    /// and "is-intercepting-allow-childs" (each false when absent).
    [[nodiscard]] CErrorChain* init() override;

    // --- the attribute handler and the seventeen event handlers, in slot order
    /// "is-click-through": isClickThrough takes the value (false when it does not convert).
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
