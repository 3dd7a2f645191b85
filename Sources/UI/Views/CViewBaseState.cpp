/*
 * Keeps a view's set of named active states and turns it into attribute values, fades and
 * commands. A change of the set leads to applyStates, which lays the active states' attributes
 * over the recorded base values and then writes the result, morphs opacity, width and height, or
 * cross-fades the visual. Running morphs are stepped by onTimer, reached through the window
 * renderer's "render" event while the view listens to it. Once both kinds of morph have ended,
 * onTimer runs the "state-ready" commands. Commands are registered per event name and may set
 * states again, so this code can be re-entered from its own calls.
 */
#include "UI/Views/CViewBaseState.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "Core/App/CSharedAttribute.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Views/CViewBaseCtlEvents.h"
#include "UI/Windows/CUIClock.h"

namespace brv {
namespace {

/// The handler entry of a state event: calls the virtual operation and adds this file's
/// location to a failure.
template <CErrorChain* (CViewBaseState::*Op)(CAttrMap&)>
CErrorChain* stateThunk(CObject* object, CAttrMap& attributes)
{
    // The static_cast is unchecked: these entries may stand only in the handler maps of types
    // derived from CViewBaseState.
    if (CErrorChain* error = (static_cast<CViewBaseState*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// The same entry for events that carry no attributes.
template <CErrorChain* (CViewBaseState::*Op)()>
CErrorChain* statePlainThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CViewBaseState*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// A cross-fade this far along counts as done: the last steps of the curve are too small to
// see, and the next state follows sooner.
constexpr double kCrossFadeDone = 0.95;

// The diagnostic line's two buffers: the formatted text, then the text with the name.
constexpr size_t kLogTextBytes = 1024;
// Larger than the text buffer, so that a full text still leaves room for the name; snprintf cuts
// off what exceeds either size.
constexpr size_t kLogLineBytes = 2048;

/// The attributes that a state's "state-attrs" must not list: its own bookkeeping.
const char* const kReservedStateAttrs[] = {"full-name", "state-attrs", "state-name", "duration", "morph-duration"};

// The two durations are reserved because addViewState enters them itself for a state; the
// comparison is on the whole name.
bool isReservedStateAttr(const CString& name)
{
    for (const char* reserved : kReservedStateAttrs)
        if (name == CString(reserved))
            return true;
    return false;
}

/// Whether text ends in "%"; if so the sign is taken off.
bool takePercent(CString& text)
{
    const int32_t length = text.length();
    // The length test comes first, as an empty text has no last unit to read. "50%" becomes "50"
    // and gives true; "50" stays as it is and gives false.
    if (length == 0 || text.unitAt(length - 1) != '%')
        return false;
    text = text.mid(0, length - 1);
    return true;
}

/// A morph's number: the attribute number rule, 0 for any text that breaks it.
double morphNumber(const CString& text)
{
    double value = 0.0;
    // "12,5" gives 12.5 and the empty text 0. Returning a literal 0 on failure keeps out whatever
    // parseNumber may have stored before it gave up.
    if (!CViewBasePlacement::parseNumber(text, &value))
        return 0.0;
    return value;
}

/// The 8-bit form of text for a diagnostic line.
CString narrow8(const CString& text)
{
    return text.isWide() ? text.narrowed() : text;
}

} // namespace

// "timer" is the event name under which listenToRenderer receives the renderer's "render", so the
// two strings must stay equal or morphs stop after their first step.
void CViewBaseState::buildHandlerMap(CTypeHandlers* handlers)
{
    CViewBasePlacement::buildHandlerMap(handlers);
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandlerWithAttrs(CString("set-state"), &stateThunk<&CViewBaseState::onSetState>);
    events.setEventHandler(CString("timer"), &statePlainThunk<&CViewBaseState::onTimer>);
    events.setEventHandlerWithAttrs(CString("unset-state"), &stateThunk<&CViewBaseState::onUnsetState>);
    events.setEventHandlerWithAttrs(CString("run-command"), &stateThunk<&CViewBaseState::onRunCommand>);
    CViewBaseCtlEvents::enterHandlers(handlers);
}

// ---------------------------------------------------------------------------------------
// Set-up

CErrorChain* CViewBaseState::init()
{
    if (CErrorChain* error = CViewBasePlacement::init())
        return BRV_PASS(error, fullName);
    ownColorState = getAttrString(CString("color-state"));
    ownImageSetRange = getAttrString(CString("image-set-range"));
    // All three visuals start with the same state text. Equal texts of current and target are what
    // stepCrossFade and startVisualMorph take as "no fade in progress".
    for (CViewVisualState* visual : {&currentVisual, &targetVisual, &queuedVisual}) {
        visual->stateText = initialStateText;
        visual->colorState = ownColorState;
        visual->imageSetRange = ownImageSetRange;
    }
    return nullptr;
}

CErrorChain* CViewBaseState::initChilds()
{
    if (CErrorChain* error = CViewBasePlacement::initChilds())
        return BRV_PASS(error, fullName);
    // The 0 means not immediate: this first composition uses the durations of the base values or
    // of the active states, as later ones do.
    if (CErrorChain* error = applyStates(0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// State handlers

CErrorChain* CViewBaseState::onSetState(CAttrMap& attributes)
{
    if (CErrorChain* error = applyStateEvent(attributes, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseState::onUnsetState(CAttrMap& attributes)
{
    if (CErrorChain* error = applyStateEvent(attributes, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseState::onRunCommand(CAttrMap& attributes)
{
    CAttrMap::Node* command = attributes.find(CString("command"));
    // An event without "command" is accepted and does nothing.
    if (command == attributes.end())
        return nullptr;
    // A copy, because the attribute set is handed on to the commands, which may change it while
    // the name is still in use.
    const CString event(command->value.getText());
    if (CErrorChain* error = runCommand(event, &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Shared body of "set-state" and "unset-state": set picks the direction, and an event without
// "state" leaves the view as it is.
CErrorChain* CViewBaseState::applyStateEvent(CAttrMap& attributes, bool set)
{
    CAttrMap::Node* names = attributes.find(CString("state"));
    if (names == attributes.end())
        return nullptr;
    // A copy: the states' handlers may change the event's set.
    const CString text(names->value.getText());
    CErrorChain* error = set ? setStates(text, 0) : unsetStates(text, 0);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseState::onTimer()
{
    // The step that ends the fade also redraws, so the last frame shows the state come to rest.
    if (visualMorphRunning) {
        stepCrossFade();
        invalidate();
    }
    // The frame belongs to every view of the window: a fault of this view is logged and
    // ends what caused it, instead of ending every later frame of the window.
    if (attrMorphRunning) {
        if (CErrorChain* error = stepAttrMorphs()) {
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
            for (CViewAttrMorph* morph : {&opacityMorph, &widthMorph, &heightMorph})
                morph->isFinished = true;
            // The failed pass may have set this flag for a morph stepped before the faulty one, so
            // it is cleared here together with the finished marks.
            attrMorphRunning = false;
            if (!visualMorphRunning)
                stopListening();
            // "state-ready" is not run in this frame. If a cross-fade is still going, it follows
            // when that fade ends.
            return nullptr;
        }
    }
    // Both kinds of morph must have ended: a fade that outlasts the width morph holds back
    // "state-ready" until its own end.
    if (visualMorphRunning || attrMorphRunning)
        return nullptr;
    if (CErrorChain* error = runStateReady())
        CErrorChain::logAndFree(BRV_PASS(error, fullName));
    // "state-ready" may have started new morphs, which listen again.
    if (!visualMorphRunning && !attrMorphRunning)
        stopListening();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// States

CErrorChain* CViewBaseState::setStates(const CString& names, int32_t immediate)
{
    // An empty list returns before applyStates, so it does not restart the morphs.
    if (names.isEmpty())
        return nullptr;
    CStringList list;
    names.split(list, ' ', true);
    // Setting a state that is already active keeps its one entry, yet applyStates still runs and
    // starts the attribute morphs again from their present values. A name without a definition may
    // be active too.
    for (int i = 0; i < list.count(); ++i)
        activeStates.findOrInsert(list[i])->value = 1;
    if (CErrorChain* error = applyStates(immediate))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseState::unsetStates(const CString& names, int32_t immediate)
{
    if (names.isEmpty())
        return nullptr;
    CStringList list;
    names.split(list, ' ', true);
    for (int i = 0; i < list.count(); ++i) {
        // Names that are not active are skipped; the states are applied again even if nothing was
        // removed.
        CStringMap<uint8_t>::Node* node = activeStates.find(list[i]);
        if (node != activeStates.end())
            activeStates.erase(node);
    }
    if (CErrorChain* error = applyStates(immediate))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseState::toggleStates(const CString& names, int32_t immediate)
{
    if (names.isEmpty())
        return nullptr;
    // One decision is made for the whole list: its names are either all unset or all set, not
    // flipped one by one.
    CErrorChain* error = isStateActive(names) ? unsetStates(names, immediate) : setStates(names, immediate);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Stores the state's object under name, then records the view's own present value of each
// attribute the state lists. Those base values are what applyStates returns to when the state is
// left. The view's new look is not computed here; that takes a call of applyStates.
CErrorChain* CViewBaseState::registerViewState(const CString& name, CObject* state)
{
    CStringMap<CObject*>::Node* definition = stateDefs.findOrInsert(name);
    if (definition == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CViewBaseState_registerViewState_NoMemory Not enough memory to register "
                                   "the state '%1'.",
                         name);
    definition->value = state;
    CAttrMap set;
    if (CErrorChain* error = addViewState(state, set))
        return BRV_PASS(error, fullName);
    const CString stateName("state-name");
    for (CAttrMap::Node* entry : set) {
        if (entry->key == stateName)
            continue;
        // The value is taken at registration. If the attribute is written directly afterwards, the
        // next applyStates puts this recorded value, or an active state's, back over it.
        const CString own(getAttrString(entry->key));
        CAttrMap::Node* base = baseValues.findOrInsertString(entry->key);
        if (base != nullptr)
            base->value.setText(own);
    }
    return nullptr;
}

// Takes away the definition and nothing else: the base values recorded for it stay, the name may
// remain active, and the view keeps its look until states are applied again.
void CViewBaseState::removeViewState(const CString& name)
{
    CStringMap<CObject*>::Node* node = stateDefs.find(name);
    if (node != stateDefs.end())
        stateDefs.erase(node);
}

// Reads a state object into out: its two durations, then the attributes named in "state-attrs".
// The values are read anew at each call, so a changed state object takes effect at the next
// applyStates. An empty list or a reserved name is an error, and out may then be partly filled.
CErrorChain* CViewBaseState::addViewState(CObject* state, CAttrMap& out)
{
    out.clear();
    CStringList names;
    state->getAttrString(CString("state-attrs")).split(names, ' ', true);
    if (names.count() == 0)
        return BRV_ERROR(fullName, "@brvstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute is empty in %1",
                         state->fullName);
    out.findOrInsertValue("duration").setReal(state->getAttrReal(CString("duration")));
    out.findOrInsertValue("morph-duration").setReal(state->getAttrReal(CString("morph-duration")));
    for (int i = 0; i < names.count(); ++i) {
        if (isReservedStateAttr(names[i]))
            return BRV_ERROR(fullName,
                             "@brvstr_CViewBaseState_addViewState_ReservedStateName Reserved attribute name specified "
                             "in state-attrs in %1",
                             state->fullName);
        const CString value(state->getAttrString(names[i]));
        out.findOrInsertString(names[i])->value.setText(value);
    }
    return nullptr;
}

// Composes the view's attributes from the base values and the active states, later states in the
// map's order winning, then writes or morphs them. Any nonzero immediate makes both durations 0.
CErrorChain* CViewBaseState::applyStates(int32_t immediate)
{
    // Below this stage of the object's life the call does nothing. Names set earlier stay in
    // activeStates and take part in the first call that gets past this test.
    if (state < 3)
        return nullptr;
    // A local set, because the writes further down can run "state-ready" commands that enter
    // applyStates again; the loop over it is not disturbed by that.
    CAttrMap composition;
    composition.copyFrom(baseValues);
    const CString durationName("duration");
    const CString morphDurationName("morph-duration");
    const CString colorStateKey("color-state");
    // A missing or non-numeric duration counts as 0, which means no morph time.
    auto realOf = [](CAttrMap& map, const CString& name) {
        CAttrMap::Node* node = map.find(name);
        double value = 0.0;
        if (node != map.end() && !node->value.getReal(value))
            value = 0.0;
        return value;
    };
    double attrDuration = realOf(baseValues, durationName);
    double crossFadeDuration = realOf(baseValues, morphDurationName);

    CString stateText;
    CAttrMap set;
    for (CStringMap<uint8_t>::Node* active : activeStates) {
        if (!stateText.isEmpty())
            stateText.append(" ");
        stateText.append(active->key);
        CStringMap<CObject*>::Node* definition = stateDefs.find(active->key);
        // An undefined state adds its name to the state text but no attributes, and leaves the
        // durations alone.
        if (definition == stateDefs.end())
            continue;
        if (CErrorChain* error = addViewState(definition->value, set))
            return BRV_PASS(error, fullName);
        for (CAttrMap::Node* entry : set) {
            if (entry->key == durationName || entry->key == morphDurationName)
                continue;
            CAttrValue& target = composition.findOrInsertString(entry->key)->value;
            if (entry->key == colorStateKey) {
                const CString& stateColor = entry->value.getText();
                // Colour states add up unless one starts with "/", which replaces what came
                // before. With base "blue", a state "-hover" gives "blue-hover"; a following
                // "/red" gives "red".
                if (!stateColor.isEmpty() && stateColor.unitAt(0) == '/') {
                    target.setText(stateColor.mid(1, -1));
                } else {
                    CString joined(target.getText());
                    joined.append(stateColor);
                    target.setText(joined);
                }
            } else {
                target.assign(entry->value);
            }
        }
        // The last defined active state decides both durations: after one with 200 and then one
        // with 50, the result is 50, not the longer or the sum.
        attrDuration = realOf(set, durationName);
        crossFadeDuration = realOf(set, morphDurationName);
    }

    CViewVisualState visual;
    visual.stateText = stateText;
    // Starting from the current visual keeps the colour state when the composition holds just an
    // image range, and the other way round.
    visual.colorState = currentVisual.colorState;
    visual.imageSetRange = currentVisual.imageSetRange;
    bool crossFade = false;
    const CString imageSetRangeName("image-set-range");
    const CString opacityName("opacity");
    const CString widthName("width");
    const CString heightName("height");
    for (CAttrMap::Node* entry : composition) {
        const CString& name = entry->key;
        if (name == colorStateKey) {
            visual.colorState = entry->value.getText();
            crossFade = true;
        } else if (name == imageSetRangeName) {
            visual.imageSetRange = entry->value.getText();
            crossFade = true;
        } else if (name == opacityName || name == widthName || name == heightName) {
            // These three attributes have a morph of their own and move over attrDuration; the
            // rest, apart from the two visual ones, are written at once.
            CViewAttrMorph& morph = name == opacityName ? opacityMorph : (name == widthName ? widthMorph : heightMorph);
            const CString target(entry->value.getText());
            if (CErrorChain* error = startAttrMorph(morph, name, target, immediate != 0 ? 0.0 : attrDuration))
                return BRV_PASS(error, fullName);
        } else {
            const CString text(entry->value.getText());
            if (CErrorChain* error = setAttrText(name, text, true))
                return BRV_PASS(error, fullName);
        }
    }
    // Started after the loop, so that a change of both colour state and image range makes one
    // fade, not two.
    if (crossFade)
        if (CErrorChain* error = startVisualMorph(visual, immediate != 0 ? 0.0 : crossFadeDuration))
            return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Morphs

double CViewBaseState::easedProgress(double start, double end, double now)
{
    // Written as a negated test so that a zero or negative span, and a NaN, all count as finished.
    // Without it a zero span would divide by zero below.
    if (!(end - start > 0.0))
        return 1.0;
    double p = (now - start) / (end - start);
    // The negated form also turns a NaN into 0.
    if (!(p > 0.0))
        p = 0.0;
    else if (p > 1.0)
        p = 1.0;
    // Half a sine wave, slow at both ends: a quarter of the time gives about 0.146, half gives
    // 0.5, three quarters about 0.854.
    return (1.0 + std::sin(std::numbers::pi * p - std::numbers::pi / 2.0)) / 2.0;
}

CErrorChain* CViewBaseState::startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& target,
                                            double time)
{
    const double now = CUIClock::now();
    morph.attrName = name;
    morph.isFinished = false;
    morph.startTime = now;
    morph.endTime = now + time;
    // The start is the attribute's present text, not the former target. A morph from 1 to 0 that
    // is turned back at 0.4 therefore continues from 0.4 without a jump.
    CString startText(getAttrString(name));
    CString targetText(target);
    morph.isStartPercent = takePercent(startText);
    morph.isTargetPercent = takePercent(targetText);
    morph.startValue = morphNumber(startText);
    morph.targetValue = morphNumber(targetText);
    // A percentage and a plain number cannot be mixed along the way: the target, in its
    // own unit, is written from the first step on.
    if (morph.isStartPercent != morph.isTargetPercent) {
        // From "50%" to "200" the value 200 is written at the first step; the morph still runs for
        // its full time, and "state-ready" waits for it.
        morph.startValue = morph.targetValue;
        morph.isStartPercent = morph.isTargetPercent;
    }
    attrMorphRunning = true;
    // The first step is taken now instead of at the next frame. It also steps the other unfinished
    // attribute morphs and works out attrMorphRunning afresh.
    if (CErrorChain* error = stepAttrMorphs())
        return BRV_PASS(error, fullName);
    if (attrMorphRunning) {
        listenToRenderer();
        return nullptr;
    }
    if (CErrorChain* error = runStateReady())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseState::stepAttrMorphs()
{
    // The flag is rebuilt in each pass: it is cleared here, and any morph that has not reached its
    // end sets it again through the reference.
    attrMorphRunning = false;
    for (CViewAttrMorph* morph : {&opacityMorph, &widthMorph, &heightMorph})
        if (CErrorChain* error = stepAttrMorph(*morph, attrMorphRunning))
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseState::stepAttrMorph(CViewAttrMorph& morph, bool& running)
{
    if (morph.isFinished)
        return nullptr;
    const double now = CUIClock::now();
    // A span of 0 yields the target directly, so an immediate change is written in full at its
    // first step.
    const double value =
        morph.endTime - morph.startTime <= 0.0
            ? morph.targetValue
            : morph.startValue +
                  (morph.targetValue - morph.startValue) * easedProgress(morph.startTime, morph.endTime, now);
    // The test is strict. At exactly endTime the target is written but the morph still counts as
    // running, and a later step finishes it.
    if (now > morph.endTime) {
        morph.currentValue = morph.targetValue;
        morph.isFinished = true;
    } else {
        morph.currentValue = value;
        running = true;
    }
    CErrorChain* error = nullptr;
    // Start and target share one unit by now, since startAttrMorph aligned them, so this flag
    // speaks for both.
    if (morph.isStartPercent) {
        CString text = CString::fromReal(morph.currentValue, 4);
        text.append("%");
        error = setAttrText(morph.attrName, text, true);
    } else {
        error = setAttrReal(morph.attrName, morph.currentValue, true);
    }
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Starts a fade to visual, or queues it behind the fade in progress. The queue holds one entry: if
// "pressed" and then "hover" are requested during a fade, "pressed" is dropped and "hover"
// follows.
CErrorChain* CViewBaseState::startVisualMorph(const CViewVisualState& visual, double time)
{
    const double now = CUIClock::now();
    // Equal texts mean that no fade is in progress, so the new visual becomes the target at once.
    // Otherwise the target and its times stay, and the fade under way is completed.
    if (currentVisual.stateText == targetVisual.stateText) {
        targetVisual = visual;
        visualMorphStart = now;
        visualMorphEnd = now + time;
    }
    // Set in both cases. After a single fade the target then equals the current visual, which is
    // how stepCrossFade recognises the end.
    queuedVisual = visual;
    visualMorphDuration = time;
    visualMorphRunning = true;
    stepCrossFade();
    invalidate();
    if (visualMorphRunning) {
        listenToRenderer();
        return nullptr;
    }
    if (CErrorChain* error = runStateReady())
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CViewBaseState::stepCrossFade()
{
    // The end is judged by the state text alone, not by colour or image range. It is noticed in
    // the step after the handover below, so a fade rests one step after it arrives.
    if (currentVisual.stateText == targetVisual.stateText) {
        visualMorphRunning = false;
        return;
    }
    const double now = CUIClock::now();
    morphProgress = easedProgress(visualMorphStart, visualMorphEnd, now);
    // The eased value passes 0.95 at about 86 % of the time: a fade of length 200 hands over at
    // the first step after about 171.
    if (morphProgress > kCrossFadeDone) {
        currentVisual = targetVisual;
        // If the queued visual differs from the one just reached, the next fade starts here with
        // the duration of the latest request.
        targetVisual = queuedVisual;
        visualMorphStart = now;
        morphProgress = 0.0;
        visualMorphEnd = now + visualMorphDuration;
    }
}

// There is no event behind "state-ready", hence the null attributes: its commands have nothing to
// forward.
CErrorChain* CViewBaseState::runStateReady()
{
    if (CErrorChain* error = runCommand(CString("state-ready"), nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CViewBaseState::listenToRenderer()
{
    // Without a root view the view's own "window" attribute is used.
    CObject* rootObject = rootPlacement != nullptr ? static_cast<CObject*>(rootPlacement) : this;
    const CString path(rootObject->getAttrString(CString("window")));
    if (path.isEmpty())
        return;
    // The root view names its renderer by full name; a path from the view serves as well.
    CObject* renderer = rootObject->findObject(path);
    const CString source(renderer != nullptr ? renderer->fullName : path);
    // Already listening to this renderer; a second morph must not subscribe again.
    if (source == timerSource)
        return;
    // The renderer has changed, so the old subscription goes before the new one is made;
    // timerSource holds one name at a time.
    stopListening();
    listenObject(source, CString("render"), CString("timer"));
    timerSource = source;
}

void CViewBaseState::stopListening()
{
    if (timerSource.isEmpty())
        return;
    // The name is copied because timerSource is emptied before the call that still needs it.
    const CString source(timerSource);
    timerSource = CString::emptyString;
    unlistenObject(source, CString("render"));
}

// ---------------------------------------------------------------------------------------
// Commands

void CViewBaseState::addCommand(const CString& event, CObject* command)
{
    // Commands of one event run in the order they were added, and a second registration of the
    // same command is ignored.
    CStringMap<CSmallArray<CObject*, 4>>::Node* entry = commandMap.findOrInsert(event);
    if (entry == nullptr)
        return;
    for (CObject* registered : entry->value)
        if (registered == command)
            return;
    // If the first append fails, the new entry is taken out again: an event in the map has at
    // least one command, and removeCommand keeps to this as well.
    if (entry->value.append(command) == nullptr && entry->value.isEmpty())
        commandMap.erase(entry);
}

void CViewBaseState::removeCommand(const CString& event, CObject* command)
{
    CStringMap<CSmallArray<CObject*, 4>>::Node* entry = commandMap.find(event);
    if (entry == commandMap.end())
        return;
    CSmallArray<CObject*, 4>& list = entry->value;
    for (int i = 0; i < list.count(); ++i)
        if (list[i] == command) {
            list.removeAt(i);
            // One removal is enough, as addCommand admits no duplicates.
            break;
        }
    if (list.isEmpty())
        commandMap.erase(entry);
}

bool CViewBaseState::hasCommand(const CString& event, const CObject* command) const
{
    CStringMap<CSmallArray<CObject*, 4>>::Node* entry = commandMap.find(event);
    if (entry == commandMap.end())
        return false;
    // Compares addresses without reading the command, so runCommand can ask about one that has
    // been removed and destroyed meanwhile.
    for (CObject* registered : entry->value)
        if (registered == command)
            return true;
    return false;
}

CErrorChain* CViewBaseState::runCommand(const CString& event, CAttrMap* attributes)
{
    CStringMap<CSmallArray<CObject*, 4>>::Node* entry = commandMap.find(event);
    if (entry == commandMap.end())
        return nullptr;
    // An action may add or remove commands of this view (a target that rebuilds the view's
    // children, a state change that runs "state-ready"): the run walks the list as it stood
    // and skips every command that is no longer registered when its turn comes.
    const CString eventName(event);
    // Commands added during the run are not in this copy and wait for the next event.
    CSmallArray<CObject*, 8> commands;
    for (CObject* command : entry->value)
        if (commands.append(command) == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CViewBaseState_runCommand_NoMemory Not enough memory to run the "
                                       "commands of '%1'.",
                             eventName);
    for (CObject* command : commands) {
        if (!hasCommand(eventName, command))
            continue;
        // The first failure ends the run; the commands after it are not tried.
        if (CErrorChain* error = runOneCommand(command, eventName, attributes))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

// Checks the command's conditions, then carries out the actions it names in a fixed order: run
// event, set, unset and toggle states, set an attribute, toggle an attribute, reset a shared
// attribute. One command may name several.
CErrorChain* CViewBaseState::runOneCommand(CObject* command, const CString& event, CAttrMap* attributes)
{
    // Guards: a conditional command waits until the view's morphs have come to rest.
    const bool morphing = visualMorphRunning || attrMorphRunning;
    const CString& whenSet = command->getAttrString(CString("condition-state-set"));
    // A command refused here is skipped, not kept for later. It gets another chance when one of
    // its events is run again, such as "state-ready" after the morphs.
    if (!whenSet.isEmpty() && (!isStateActive(whenSet) || morphing))
        return nullptr;
    const CString& whenUnset = command->getAttrString(CString("condition-state-unset"));
    if (!whenUnset.isEmpty() && (isStateActive(whenUnset) || morphing))
        return nullptr;

    // Each action may change the tree; the command is looked for again before the next.
    const CString runEvent(command->getAttrString(CString("run-event")));
    if (!runEvent.isEmpty())
        if (CErrorChain* error = runCommandEvent(command, runEvent, event, attributes))
            return BRV_PASS(error, fullName);
    const EStateAction actions[] = {EStateAction::kSet, EStateAction::kUnset, EStateAction::kToggle};
    const char* const actionNames[] = {"set-state", "unset-state", "toggle-state"};
    for (int i = 0; i < 3; ++i) {
        if (!hasCommand(event, command))
            return nullptr;
        const CString names(command->getAttrString(CString(actionNames[i])));
        if (!names.isEmpty())
            if (CErrorChain* error = runStateAction(command, actions[i], names))
                return BRV_PASS(error, fullName);
    }

    if (!hasCommand(event, command))
        return nullptr;
    const CString setName(command->getAttrString(CString("set-attr")));
    if (!setName.isEmpty()) {
        const CString value(command->getAttrString(CString("set-attr-value")));
        CObject* target = findObject(command->getAttrString(CString("set-attr-target")));
        // A target that is not found means this view, unlike the state actions, which then do
        // nothing.
        if (target == nullptr)
            target = this;
        if (CErrorChain* error = target->setAttrText(setName, value, true))
            return BRV_PASS(error, fullName);
    }

    if (!hasCommand(event, command))
        return nullptr;
    const CString toggleName(command->getAttrString(CString("toggle-attr")));
    if (!toggleName.isEmpty()) {
        CObject* target = findObject(command->getAttrString(CString("toggle-attr-target")));
        if (target == nullptr)
            target = this;
        // The toggle reads the target's present value and writes 1 or 0, so it follows changes
        // made elsewhere.
        const bool was = target->getAttrBool(toggleName);
        if (CErrorChain* error = target->setAttrInt(toggleName, was ? 0 : 1, true))
            return BRV_PASS(error, fullName);
    }

    if (!hasCommand(event, command))
        return nullptr;
    const CString& resetPath = command->getAttrString(CString("reset-shared-attr"));
    if (!resetPath.isEmpty()) {
        // The cast gives null for a path that finds nothing as well as for an object of another
        // type; both are passed over.
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(resetPath))) {
            const CString defaultText(shared->getAttrString(CString("def-value")));
            if (CErrorChain* error = shared->storeValue(defaultText))
                return BRV_PASS(error, fullName);
        }
    }
    return nullptr;
}

CErrorChain* CViewBaseState::runCommandEvent(CObject* command, const CString& runEvent, const CString& event,
                                             CAttrMap* attributes)
{
    CStringList targets;
    command->getAttrString(CString("run-event-target")).split(targets, ' ', true);
    // A bridged event is posted instead of run here, so its outcome does not come back to this
    // call.
    const bool bridged = command->getAttrBool(CString("is-run-event-bridged"));
    for (int i = 0; i < targets.count(); ++i) {
        // The command may have left with the previous target's event.
        if (i > 0 && !hasCommand(event, command))
            return nullptr;
        const CString& path = targets[i];
        CObject* target = findObject(path);
        CAttrMap set;
        // The set is built anew for each target, because a handler may change the one it receives.
        // It is built before the target is checked, so a wrong parameter tag is an error even if
        // the target is missing.
        if (CErrorChain* error = buildEventAttributes(command, attributes, set))
            return BRV_PASS(error, fullName);
        if (target == nullptr) {
            char text[kLogTextBytes];
            // The narrowed texts are temporaries that live until this statement ends; their
            // pointers must not be kept beyond it.
            std::snprintf(text, sizeof text, "Target not found: '%s' (command %s)", narrow8(path).text8(),
                          narrow8(event).text8());
            logNamedLine(text);
            continue;
        }
        if (bridged) {
            postObjectEvent(target, fullName, runEvent, set);
            continue;
        }
        if (CErrorChain* error = target->runEvent(runEvent, set))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

// Fills out with the fixed parameters first and the forwarded ones second, so a forwarded value
// wins: a fixed "index" of 1 and an event's "index" of 5 give 5.
CErrorChain* CViewBaseState::buildEventAttributes(CObject* command, CAttrMap* attributes, CAttrMap& out)
{
    const CString paramsPath(command->getAttrString(CString("run-event-params")));
    // This path is searched from the command, whereas event and state targets are searched from
    // the view.
    if (CObject* params = paramsPath.isEmpty() ? nullptr : command->findObject(paramsPath)) {
        const CString paramTag("ui:param-data");
        for (CObject* child : params->children) {
            if (child->typeTag != paramTag)
                return BRV_ERROR(fullName,
                                 "@brvstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', expected <param>.",
                                 child->typeTag);
            const CString value(child->getAttrString(CString("value")));
            out.findOrInsertString(child->getAttrString(CString("attr")))->value.setText(value);
        }
        const CString popupTag(params->getAttrString(CString("popup-tag")));
        if (!popupTag.isEmpty())
            out.findOrInsertValue("popup-tag").setText(popupTag);
    }
    const CString& forward = command->getAttrString(CString("run-event-forward-params"));
    if (forward.isEmpty() || attributes == nullptr)
        return nullptr;
    CStringList names;
    forward.split(names, ' ', true);
    for (int i = 0; i < names.count(); ++i) {
        CAttrMap::Node* given = attributes->find(names[i]);
        // A name the event does not carry is left out, and a fixed parameter of that name then
        // stays.
        if (given != attributes->end())
            out.findOrInsertString(names[i])->value.assign(given->value);
    }
    return nullptr;
}

CErrorChain* CViewBaseState::runStateAction(CObject* command, EStateAction action, const CString& names)
{
    auto* target = dynamic_cast<CViewBaseState*>(findObject(command->getAttrString(CString("state-target"))));
    // A missing target, or one that is not a view with states, is no error: the action is dropped.
    if (target == nullptr)
        return nullptr;
    CErrorChain* error = nullptr;
    switch (action) {
    // The 0 lets the target use its own durations, so a command's state change is animated.
    case EStateAction::kSet: error = target->setStates(names, 0); break;
    case EStateAction::kUnset: error = target->unsetStates(names, 0); break;
    case EStateAction::kToggle: error = target->toggleStates(names, 0); break;
    }
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CViewBaseState::logNamedLine(const char* text) const
{
    // Without a name the text is logged alone, with no trailing separator.
    if (fullName.isEmpty()) {
        debugLog(CString(text));
        return;
    }
    char line[kLogLineBytes];
    std::snprintf(line, sizeof line, "%s // %s", text, narrow8(fullName).text8());
    debugLog(CString(line));
}

} // namespace brv
