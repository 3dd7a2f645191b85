#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Views/CViewAttrMorph.h"
#include "UI/Views/CViewBasePlacement.h"
#include "UI/Views/CViewVisualState.h"

namespace brv {

/// The state part of every view, between its placement part and its input events: named
/// view states, the commands that the document binds to the view's events, and the morphs
/// that carry a change of states over the window's frames.
///
/// States. A "ui:view-state" child registers a state (registerViewState): the attributes it
/// lists and the values they take while it is active, with two durations. The view records
/// its own values of those attributes once (baseValues). Whenever the active set changes
/// (setStates, unsetStates, toggleStates, the events "set-state" and "unset-state") the
/// view lays the active states' values over its own in name order (applyStates): most
/// attributes are set at once, "opacity", "width" and "height" move over the state's
/// "duration" (startAttrMorph), and the colour state and image-set range cross-fade over its
/// "morph-duration" (startVisualMorph). States set before initChilds are applied there.
///
/// Commands. "ui:view-command" children register under their "on-event" (addCommand);
/// runCommand runs those of one event name in registration order. The map holds the command
/// objects without owning them: they are the view's children, and each removes itself when
/// it leaves the tree.
///
/// Morphs. While anything moves the view listens to its window renderer's "render" with its
/// handler "timer" (onTimer) and steps on the UI clock (CUIClock, seconds); once everything
/// rests it runs its "state-ready" commands and stops listening. The view's drawing reads
/// visualMorphRunning, currentVisual, targetVisual and morphProgress.
///
/// Its handler-map builder also enters the input events' entries (CViewBaseCtlEvents), so
/// every view type's map holds them from the same place.
///
/// Owned by the object tree; user-interface thread only.
class CViewBaseState : public CViewBasePlacement
{
public:
    CViewBaseState() = default;
    /// The definitions and commands are the tree's: only the maps go.
    ~CViewBaseState() override = default;

    /// The placement part's init, then ownColorState ("color-state"), ownImageSetRange
    /// ("image-set-range") and the three visual records from them.
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initChilds, then the states active by now are applied (applyStates).
    [[nodiscard]] CErrorChain* initChilds() override;

    // --- the state handlers, in slot order

    /// "set-state": setStates of the event's "state", not immediate.
    [[nodiscard]] virtual CErrorChain* onSetState(CAttrMap& attributes);
    /// "timer", called by the renderer's "render" while the view listens: one step of the
    /// cross-fade and the attribute morphs; once both rest, "state-ready" and the view stops
    /// listening. A failing step or "state-ready" command is logged and the frame goes on:
    /// the attribute morphs end, and the view stops listening once the cross-fade rests.
    [[nodiscard]] virtual CErrorChain* onTimer();
    /// "unset-state": unsetStates of the event's "state", not immediate.
    [[nodiscard]] virtual CErrorChain* onUnsetState(CAttrMap& attributes);
    /// "run-command": runCommand of the event name in the event's "command", with the event's
    /// attributes, so that an object below the views (a list that meets damage) has a view's
    /// command run by posting an event to it rather than by knowing the view's class.
    [[nodiscard]] CErrorChain* onRunCommand(CAttrMap& attributes);

    // --- states

    /// Makes the blank-separated names active and applies; immediate (non-zero) gives every
    /// morph of the change no time. An empty text does nothing.
    [[nodiscard]] CErrorChain* setStates(const CString& names, int32_t immediate);
    /// Makes the names inactive and applies; an empty text does nothing.
    [[nodiscard]] CErrorChain* unsetStates(const CString& names, int32_t immediate);
    /// When the whole text is one active state name, unsetStates of it, else setStates; so a
    /// list of several names is always set. An empty text does nothing.
    [[nodiscard]] CErrorChain* toggleStates(const CString& names, int32_t immediate);
    /// Whether name is an active state.
    bool isStateActive(const CString& name) const { return activeStates.find(name) != activeStates.end(); }
    /// Enters state (a "ui:view-state", borrowed from the tree) under name, replacing an
    /// earlier one, and records the view's own values of the attributes it lists, "duration"
    /// and "morph-duration" among them. A faulty state stays entered, with nothing recorded.
    [[nodiscard]] CErrorChain* registerViewState(const CString& name, CObject* state);
    /// Erases the definition of name, whichever object it is; the active states and the
    /// recorded values stay and nothing is applied.
    void removeViewState(const CString& name);
    /// out := the attribute set of state: "duration" and "morph-duration" as reals, then each
    /// name of its "state-attrs" with its value. Fails on an empty list or a reserved name
    /// ("full-name", "state-attrs", "state-name", "duration", "morph-duration").
    [[nodiscard]] CErrorChain* addViewState(CObject* state, CAttrMap& out);
    /// Lays the active states over the view's own values and applies the result: nothing
    /// before CObject::initChilds has run (state below 3). A failure leaves applied what was
    /// applied before it.
    [[nodiscard]] CErrorChain* applyStates(int32_t immediate);

    // --- commands

    /// Registers command (a "ui:view-command" child, borrowed) under event, once; the list
    /// keeps registration order.
    void addCommand(const CString& event, CObject* command);
    /// Removes command from event's list; the entry goes with its last command. Anything not
    /// registered changes nothing.
    void removeCommand(const CString& event, CObject* command);
    /// Runs the commands registered under event, in order, with the handled event's
    /// attributes (null: none to forward); the first failure ends the run. A command that
    /// leaves the view while the run goes on is not run, nor used again.
    [[nodiscard]] CErrorChain* runCommand(const CString& event, CAttrMap* attributes);
    /// Whether command is registered under event.
    bool hasCommand(const CString& event, const CObject* command) const;

    // --- morphs

    /// Starts morph (opacityMorph, widthMorph or heightMorph) of the attribute name from its
    /// current text to target over time seconds, and steps it at once; "state-ready" follows
    /// at once when nothing keeps running.
    [[nodiscard]] CErrorChain* startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& target,
                                              double time);
    /// Starts a cross-fade to visual over time seconds, or, while one runs, queues visual to
    /// follow it; the view is redrawn.
    [[nodiscard]] CErrorChain* startVisualMorph(const CViewVisualState& visual, double time);
    /// Steps the three attribute morphs in order; attrMorphRunning tells whether one runs on.
    [[nodiscard]] CErrorChain* stepAttrMorphs();
    /// One step of morph; sets running when it has not ended.
    [[nodiscard]] CErrorChain* stepAttrMorph(CViewAttrMorph& morph, bool& running);
    /// The eased progress (1 + sin(pi p - pi/2)) / 2 of p = (now - start) / (end - start)
    /// limited to 0 … 1; 1 when end is not after start.
    static double easedProgress(double start, double end, double now);

    /// The placement part's entries, then "set-state", "timer", "unset-state" and the
    /// input events' eighteen (CViewBaseCtlEvents::enterHandlers).
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    /// Event name -> the commands registered under it (borrowed), in registration order.
    CStringMap<CSmallArray<CObject*, 4>> commandMap;
    CStringMap<uint8_t> activeStates;   // the active state names
    CString initialStateText;           // the visual records' state text at init; empty
    CString ownColorState;              // "color-state" at init
    CString ownImageSetRange;           // "image-set-range" at init
    CAttrMap baseValues;                // the view's own values of what its states set
    bool visualMorphRunning = false;    // a cross-fade runs
    bool attrMorphRunning = false;      // an attribute morph ran on at its last step
    CViewVisualState currentVisual;     // being left; drawn alone when no cross-fade runs
    double morphProgress = 0.0;         // eased weight of targetVisual, 0 … 1
    CViewVisualState targetVisual;      // being entered
    CViewVisualState queuedVisual;      // the last asked for; follows the running cross-fade
    double visualMorphDuration = 0.0;   // seconds, for the cross-fades from the queue
    double visualMorphStart = 0.0;      // UI clock
    double visualMorphEnd = 0.0;
    CViewAttrMorph opacityMorph;
    CViewAttrMorph widthMorph;
    CViewAttrMorph heightMorph;
    /// State name -> its "ui:view-state" (borrowed), the one registered last.
    CStringMap<CObject*> stateDefs;
    /// The full name of the renderer whose "render" the view listens to; empty while it
    /// does not listen.
    CString timerSource;

private:
    /// The cross-fade's step: ends it when both ends show the same state text, else moves
    /// morphProgress and, past 0.95, takes the next end from the queue.
    void stepCrossFade();
    /// setStates (set) or unsetStates of the event's "state", not immediate.
    [[nodiscard]] CErrorChain* applyStateEvent(CAttrMap& attributes, bool set);
    /// The "state-ready" commands, without attributes.
    [[nodiscard]] CErrorChain* runStateReady();
    /// Listens to the window renderer's "render" with "timer"; stops listening.
    void listenToRenderer();
    void stopListening();
    /// The actions of one command for event, in their fixed order.
    [[nodiscard]] CErrorChain* runOneCommand(CObject* command, const CString& event, CAttrMap* attributes);
    /// A "run-event" of command on each of its targets.
    [[nodiscard]] CErrorChain* runCommandEvent(CObject* command, const CString& runEvent, const CString& event,
                                               CAttrMap* attributes);
    /// The attribute set of a "run-event": the children of the parameter object, then what
    /// is forwarded from attributes.
    [[nodiscard]] CErrorChain* buildEventAttributes(CObject* command, CAttrMap* attributes, CAttrMap& out);
    /// Applies states named by names to the view found at the command's "state-target".
    enum class EStateAction { kSet, kUnset, kToggle };
    [[nodiscard]] CErrorChain* runStateAction(CObject* command, EStateAction action, const CString& names);
    /// Writes "<text> // <full name>" to the diagnostic log (the text alone without a name),
    /// the text cut at 1023 bytes and the line at 2047.
    void logNamedLine(const char* text) const;

    CViewBaseState(const CViewBaseState&) = delete;
    CViewBaseState& operator=(const CViewBaseState&) = delete;
};

} // namespace brv
