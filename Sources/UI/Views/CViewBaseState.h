#pragma once

#include "Core/Base/CString.h"
#include "UI/Views/CViewBasePlacement.h"

namespace brv {

/// One end of a colour-state cross-fade: a row name of the colour-slot table and an
/// image-set range name.
struct CViewStateEnd
{
    CString colorState;
    CString imageSetRange;
};

/// The state part of every view, between its placement part and its input events: the
/// view's colour state ("color-state") and the image-set range of its states
/// ("image-set-range"), the cross-fade between two states that drawing blends, and the
/// three state handlers "set-state", "timer" and "unset-state". View states and the
/// commands bound to events come with the view behaviour; until then the handlers succeed
/// without changing anything and no event has commands.
///
/// Its handler-map builder also enters the input events' entries (CViewBaseCtlEvents), so
/// every view type's map holds them from the same place.
///
/// Owned by the object tree; user-interface thread only.
class CViewBaseState : public CViewBasePlacement
{
public:
    CViewBaseState() = default;

    /// The placement part's init, then "color-state" and "image-set-range"; the state the
    /// view draws in (morphSource) starts as these two.
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initChilds; the view's initial states are applied here once states exist.
    [[nodiscard]] CErrorChain* initChilds() override;

    // --- the state handlers, in slot order
    [[nodiscard]] virtual CErrorChain* onSetState(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onTimer();
    [[nodiscard]] virtual CErrorChain* onUnsetState(CAttrMap& attributes);

    /// Runs, in order, the view's commands bound to the event named event with the event's
    /// attributes; the first failure is returned. No event has commands yet: null.
    [[nodiscard]] CErrorChain* runCommand(const CString& event, CAttrMap& attributes);

    /// The placement part's entries, then "set-state", "timer", "unset-state" and the
    /// input events' eighteen (CViewBaseCtlEvents::enterHandlers).
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data
    CString colorStateName;         // "color-state": the colour-slot row the view draws in
    CString stateImageSetRange;     // "image-set-range" as the states see it
    /// Colour-state cross-fade: morphFraction is the weight of morphTarget (0 … 1). Without
    /// an active morph, morphSource holds the view's current state and range.
    bool morphActive = false;
    double morphFraction = 0.0;
    CViewStateEnd morphSource;
    CViewStateEnd morphTarget;
};

} // namespace brv
