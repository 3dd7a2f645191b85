#pragma once

#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CButton.h"

namespace brv {

class CPluginControl;
class CView;

/// Type "ui:button-ab": the button that switches the plug-in between its two stored states,
/// A and B. A click makes the other state current: it writes the A/B ui-param (the child
/// ".ui-param-ab-state", 0 for A and 1 for B) and asks the plug-in control
/// ("ui.plugin-control") to swap the states ("on-ab"). A change of the ui-param from
/// elsewhere only shows. The current state shows on the labels ".labels.a" and ".labels.b"
/// (the current one bold) and as the view state "b-state" on the button and on its copy
/// button ("copy-button-path"), which may be made after it and catches up at its
/// "view-ready". While pushed, the labels move one unit right and down.
///
/// Without the plug-in control (init failed) a click changes nothing and is logged: the
/// button never shows a state the plug-in does not have.
///
/// Owned by its parent in the object tree; the views and the plug-in control are not owned.
/// User-interface thread only.
class CButtonAB : public CButton
{
public:
    CButtonAB() = default;
    ~CButtonAB() override;

    /// The button's init, then the A/B slot, the copy button and the plug-in control.
    [[nodiscard]] CErrorChain* init() override;
    /// The view's initChilds, then the labels, then the current state shown.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// "mouse-release": the other state (telling the plug-in), then the button's release.
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;
    /// The labels' "inner-border": "LT1" while pushed, "BR1" otherwise.
    [[nodiscard]] CErrorChain* setPushedLook(bool pushed) override;
    /// The button's ui-param handling, then the A/B ui-param shown (0 A, else B).
    [[nodiscard]] CErrorChain* onNamedUIParamChanged(const CUIParamUpdateInfo& info) override;
    /// "copy-button-ready": the current state shown again, now on the copy button too.
    [[nodiscard]] virtual CErrorChain* onCopyButtonReady();

    /// Makes A (isA) or B current and shows it; with notify also writes the ui-param and
    /// asks the plug-in control to swap.
    [[nodiscard]] CErrorChain* setABState(bool isA, bool notify);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- fields, after the button's, in this order
    CTarget<CButton*> copyButton;            // "copy-button-path"
    bool isAState = true;
    CView* labelsView = nullptr;             // ".labels"
    CView* labelA = nullptr;                 // ".labels.a"
    CView* labelB = nullptr;                 // ".labels.b"
    CPluginControl* pluginControl = nullptr; // "ui.plugin-control"
    int32_t abStateSlot = -1;                // ".ui-param-ab-state"

private:
    /// "b-state" set (B) or unset (A) on view.
    [[nodiscard]] CErrorChain* showState(CView* view);
};

} // namespace brv
