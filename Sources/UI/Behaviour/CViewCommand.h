#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

class CView;

/// Type "ui:view-command": binds one event name of its parent view ("on-event") to a fixed
/// set of actions, so that the document, not code, says what a click, a hover or the end of
/// an animation does. It registers with its view at init and unregisters when it leaves the
/// tree; the view runs it (CViewBaseState::runCommand), reading its attributes at each run:
/// "condition-state-set", "condition-state-unset"; "run-event" on the blank-separated
/// "run-event-target" paths with the attributes of "run-event-params"' "ui:param-data"
/// children and those named by "run-event-forward-params" (posted with
/// "is-run-event-bridged"); "set-state", "unset-state", "toggle-state" on "state-target";
/// "set-attr" = "set-attr-value" on "set-attr-target"; "toggle-attr" on
/// "toggle-attr-target"; "reset-shared-attr".
///
/// Owned by its view in the object tree; user-interface thread only.
class CViewCommand : public CObject
{
public:
    CViewCommand() = default;

    /// CObject::init, then registration with the parent view under "on-event". Fails under
    /// a parent that is no view ("Parent object is not a view."), unregistered.
    [[nodiscard]] CErrorChain* init() override;
    /// Unregisters from the view, under the name it registered with (a later change of
    /// "on-event" does not keep it registered), then leaves the parent.
    void detachFromParent() override;

    static CObject* create(CTypeHandlers* handlers);

    // --- data
    CView* parentView = nullptr;    // set by init when the parent is a view
    CString registeredEvent;        // "on-event" as it was when the command registered

private:
    CViewCommand(const CViewCommand&) = delete;
    CViewCommand& operator=(const CViewCommand&) = delete;
};

} // namespace brv
