#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Behaviour/CStateSwitchState.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace brv {

/// Type "ui:state-switch": sets attributes of other objects of the editor by the current
/// values of audio parameters, and can replace objects by new instances of a run-time
/// template. The document hides, shows or disables views with it.
///
/// Every "ui:state-data" below the switch (at any depth) describes one state: the
/// condition "if", the names of the attributes to apply ("state-attrs", their values the
/// state-data's own attributes of those names), the receivers ("state-target", paths
/// relative to the switch) and a template tag ("state-tag") that replaces the objects of
/// the switch's "target". State-data without "if" together form the default state, applied
/// whenever no other state holds.
///
/// "if": groups separated by "|" (any may hold), each of conditions separated by "&" (all
/// must hold); a condition is [bridge path ["[" element "]"] ["!"] "="] ["!"] integers,
/// the bridge path defaulting to the switch's "bridge". "ui.a != 0", "ui.a=!0" and
/// "ui.a!=!0" are one negation; "==" counts as one "=".
///
/// Set-up runs when the switch's children are ready (initChilds): targets, default bridge,
/// states, then a first evaluation. From then on states, targets and default bridge are
/// fixed. Every evaluation applies the chosen states again; what a state set stays until
/// another state sets it.
///
/// Conditions read their parameters through ui-params the switch makes as its own children
/// ("ui-param-dynamic", from the run-time template "ui:ui-param"), one per bridge, keyed by
/// the bridge's full name: conditions on one bridge share its ui-param, and a condition
/// finds its ui-param by its bridge text, so documents name bridges by their full names.
/// The ui-params take the switch's "group-selector" as it was at set-up, and follow its
/// "element" live. Every change one of them reports evaluates all states again.
///
/// Owned by the editor's object tree; owns its states, groups, conditions and target
/// references (its ui-params are its children). User-interface thread only, no lock.
class CStateSwitch : public CObject, public CUIParamUpdateHandler
{
public:
    CStateSwitch() = default;
    /// Frees the states, groups, conditions and target references.
    ~CStateSwitch() override;

    /// CObject::initChilds, then: binds one reference per path of "target" (blank-
    /// separated, relative to the switch, a missing object logged); takes "bridge" as the
    /// default bridge; registers the states of the subtree; evaluates, forced.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// Turns every "ui:state-data" at or below object into state data: a state of its own
    /// for a non-empty "if", else a part of the default state. Fails with NoStateAttrs
    /// (neither names nor tag) or ReservedStateName; a compilation failure is returned with
    /// the partly built state left in the list.
    [[nodiscard]] CErrorChain* registerState(CObject* object);
    /// Compiles the "if" text into state's condition groups (messages CondGroupsEmpty,
    /// CondsEmpty, NoDefBridge, BadSyntax, ValuesEmpty, NotNotAllowed, InvalidValue).
    [[nodiscard]] CErrorChain* buildExpression(const CString& text, CStateSwitchState* state);
    /// Makes sure a ui-param reads the condition's bridge: nothing when one is entered under
    /// its bridge text, else a "ui:ui-param" child on the bridge found at that path (FindError
    /// for none, CastError for an object that is no bridge; the template's absence fails the
    /// creation).
    [[nodiscard]] CErrorChain* bindCondition(const CStateSwitchCondition& condition);
    /// Determines the states that hold (each by its first group that holds), then applies
    /// each in list order, or the default state when none holds; the first failure ends the
    /// pass. Unforced, nothing happens before the switch's tree is completely built.
    [[nodiscard]] CErrorChain* updateStates(bool force);
    /// The state's template swap (when it has a tag), then its attribute sets in key order,
    /// each to every object its key names, handlers run at once.
    [[nodiscard]] CErrorChain* applyState(CStateSwitchState* state);
    /// Replaces each target object by a new instance of the run-time template tag under the
    /// same parent and name, and binds the reference to it. Nothing happens when tag is the
    /// current one. Every target found must have the template within reach of its parent
    /// before any is destroyed (else NoTemplate, nothing changed); a target that names
    /// nothing is logged and left alone. After a failure the current tag stays.
    [[nodiscard]] CErrorChain* replaceTargets(const CString& tag);

    /// Append an empty record and return it (null when out of memory).
    CStateSwitchState* addState();
    CTarget<CObject*>* addTarget();

    CString defaultBridge;              // "bridge": the bridge of conditions without "="
    CStateSwitchState defaultState;     // the default state; never has groups
    CString currentTag;                 // the template tag last applied to the targets
    CSmallArray<CStateSwitchState*, 4> states;       // the states with a condition, in order
    CSmallArray<CTarget<CObject*>*, 2> targets;      // one per path of "target"
    CStringMap<CUIParam*> uiParams;     // by the full name of the bridge read; children, not owned

    /// Enters uiParam under its bridge's full name, replacing an earlier entry of that name.
    void onUIParamRegistered(CUIParam* uiParam) override;
    /// Any change of a ui-param of the switch: all states evaluated again, unforced.
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count) override;

    /// The factory of "ui:state-switch" (CObject::buildHandlerMap serves as its builder:
    /// the type has no handlers of its own).
    static CObject* create(CTypeHandlers* handlers);

private:
    /// Whether the condition holds now, by the value of its element in its ui-param's current
    /// group (an inactive ui-param reads 0). A condition without a ui-param under its bridge
    /// text is logged ("No UIParam for ...") and passed over: it does not make its group fail.
    bool conditionHolds(const CStateSwitchCondition& condition);
    /// Whether state holds now: by its first group whose conditions all hold.
    bool stateHolds(const CStateSwitchState& state);

    CStateSwitch(const CStateSwitch&) = delete;
    CStateSwitch& operator=(const CStateSwitch&) = delete;
};

} // namespace brv
