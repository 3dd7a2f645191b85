/*
 * Turns drags, wheel steps, scalings and resets into writes of normalized values to one parameter.
 * A gesture is armed with a snapshot of its elements in startValues, each step computes new values
 * from that snapshot, and finishing closes the change and the drag. Values are written at once,
 * or, while an update timer exists, parked in pendingValues until its tick or the end of the
 * gesture. The change is opened by the first write, and isChangeOpen records that it must be
 * closed again. Wheel, one-shot scaling and reset work without arming a gesture.
 */
#include "UI/Controls/CUIParamController.h"

#include <algorithm>
#include <cmath>

#include "Audio/Values/CAudioParamConverter.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CHandlerMap.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CElementSelection.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace brv {
namespace {

// The editor's preferences where no "ui.global-settings" is found: the settings' defaults.
constexpr double kDefaultDragPreference = 0.8;
constexpr double kDefaultWheelPreference = 0.5;
constexpr double kDefaultFinePreference = 0.5;
// How far past a bound a computed value may go before the drag is pinned there.
constexpr double kLimitSlack = 0.0001;

// Not a number passes through unchanged, since both comparisons are false for it.
double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

template <CErrorChain* (CUIParamController::*operation)(CAttrMap&)>
CErrorChain* eventThunk(CObject* object, CAttrMap& attributes)
{
    // The member is a template argument, so each handler gets a plain function of its own that
    // fits the event map.
    if (CErrorChain* error = (static_cast<CUIParamController*>(object)->*operation)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* updateFpsThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CUIParamController*>(object)->onUpdateFps(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CUIParamController::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CUIParamController(), handlers);
}

void CUIParamController::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("update-fps"), &updateFpsThunk);
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandlerWithAttrs(CString("advance-scale"), &eventThunk<&CUIParamController::onAdvanceScale>);
    events.setEventHandlerWithAttrs(CString("finish-scale"), &eventThunk<&CUIParamController::onFinishScale>);
    events.setEventHandlerWithAttrs(CString("scale"), &eventThunk<&CUIParamController::onScale>);
    events.setEventHandlerWithAttrs(CString("start-scale"), &eventThunk<&CUIParamController::onStartScale>);
    // This event is the one onUpdateFps has the timer's "tick" delivered as.
    events.setEventHandlerWithAttrs(CString("update-timer"), &eventThunk<&CUIParamController::onUpdateTimer>);
}

CUIParamController::~CUIParamController() = default;

CErrorChain* CUIParamController::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    // These three are read once, and no handler here follows later changes of them.
    isAxisZero = getAttrBool(CString("is-axis-zero"));
    useFirstElementReset = getAttrBool(CString("use-first-element-reset"));
    sensitivity = getAttrReal(CString("sensitivity"));
    globalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    globalSettings.logIfMissing = true;
    return nullptr;
}

void CUIParamController::uninit()
{
    // A controller that goes in the middle of a gesture leaves no change open and no pointer
    // hidden. The parameter is looked up again: a sibling destroyed before this one is gone.
    if (isDragging || isChangeOpen || !pendingValues.isEmpty()) {
        CUIParam* param = nullptr;
        const CString& path = getAttrString(CString("ui-param"));
        // The kept pointer is used only if the path still leads to that very object. Otherwise the
        // parked values are dropped and no endChange is called.
        if (uiParam != nullptr && !path.isEmpty() && dynamic_cast<CUIParam*>(findObject(path)) == uiParam) {
            // Comes before the test of isChangeOpen because flushing may itself open the change
            // that then has to be closed.
            writePending();
            if (isChangeOpen)
                uiParam->endChange();
            param = uiParam;
        }
        (void)param;
        pendingValues.clear();
        isChangeOpen = false;
        if (isDragging)
            dragInfo.endDrag();
        startValues.resize(0);
        isDragging = false;
        master = nullptr;
    }
    if (updateTimer != nullptr) {
        // Needs the timer's name, so it runs before the pointer is cleared.
        unlistenObject(updateTimer->fullName, CString("tick"));
        updateTimer = nullptr;
    }
    CView::uninit();
}

// ---------------------------------------------------------------------------------------
// Links and settings

void CUIParamController::resolveLinks()
{
    // Every drag step comes here: the names are made once.
    static const CString kControlSurface("control-surface");
    static const CString kUIParam("ui-param");
    static const CString kUIParamCount("ui-param-count");
    // A link once found is kept. One that was not found is searched for again on each call, unless
    // its attribute is known to be absent or empty.
    if (controlSurface == nullptr && !isKnownUnnamed(surfaceUnnamed)) {
        CElementSelection* found = nullptr;
        if (CErrorChain* error = findObjectByAttr(&found, kControlSurface, false))
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
        else if ((controlSurface = found) == nullptr)
            noteUnnamed(surfaceUnnamed, kControlSurface);
    }
    // No absence is noted for the parameter, so every call searches until it turns up; callers
    // give up while it is null.
    if (uiParam == nullptr) {
        CUIParam* found = nullptr;
        if (CErrorChain* error = findObjectByAttr(&found, kUIParam, false)) {
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
        } else if (found != nullptr) {
            uiParam = found;
            // A parameter with two components is driven through its second one, index 1; the first
            // is then only carried along by writeValue.
            isSecondComponent = uiParam->getComponentCount() == 2;
        }
    }
    if (uiParamCount == nullptr && !isKnownUnnamed(countUnnamed)) {
        CUIParam* found = nullptr;
        if (CErrorChain* error = findObjectByAttr(&found, kUIParamCount, false))
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
        else if ((uiParamCount = found) == nullptr)
            noteUnnamed(countUnnamed, kUIParamCount);
    }
}

// Tells whether a search can be skipped. A negative entriesCount means nothing has been noted yet.
// The size and the stamp are compared before link.entry is touched, because the iterator is good
// only while no entry has come or gone.
bool CUIParamController::isKnownUnnamed(const CUnnamedLink& link)
{
    // No entry added or removed since: an absent name is absent still, and a kept entry is
    // the name's own, whose text may have changed.
    if (link.entriesCount < 0 || attributes.size() != link.entriesCount || attributes.entriesStamp() != link.stamp)
        return false;
    // A name with a text whose object was not found gives false, so the search goes on until that
    // object exists.
    return link.entry == attributes.end() || link.entry->value.getText().isEmpty();
}

void CUIParamController::noteUnnamed(CUnnamedLink& link, const CString& name)
{
    link.entry = attributes.find(name);
    link.stamp = attributes.entriesStamp();
    link.entriesCount = attributes.size();
}

// Fills activeGroups with indices counted from 0: the entry "Front;3" gives group 2. The list
// stays empty when the owner does not collect groups or the value list is not found, and writes
// then reach the current group alone.
void CUIParamController::collectActiveGroups()
{
    activeGroups.resize(0);
    if (!useActiveGroups)
        return;
    auto* list = dynamic_cast<CValueList*>(findObject(getAttrString(CString("active-audio-groups"))));
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < list->texts.count(); ++i) {
        CStringList pieces;
        list->texts[i].split(pieces, ';', true);
        // An entry with no ";" or with more than one separated number is passed over.
        if (pieces.count() != 2)
            continue;
        bool isNumber = false;
        const int32_t group = pieces[1].toInt(&isNumber) - 1;
        // An item whose number does not read names no group: the current group is moved by
        // the write itself and must not get the difference a second time.
        if (isNumber && group >= 0)
            activeGroups.append(group);
    }
}

// The count parameter, when linked, wins over the parameter's own element count.
int32_t CUIParamController::countedElements()
{
    if (uiParamCount != nullptr) {
        const double counted = roundHalfAway(uiParamCount->getValue(0).v[0]);
        // Limited before the cast, since converting a double outside the range of int32_t is
        // undefined. Negative counts and not a number give 0, and 2.6 has been rounded to 3.
        return counted > 0.0 ? (counted < 1.0e9 ? static_cast<int32_t>(counted) : 1000000000) : 0;
    }
    return uiParam != nullptr ? uiParam->getElementCount(-1) : 0;
}

// Needs uiParam set; callers check it after resolveLinks.
double CUIParamController::drivenComponent(int32_t element, int32_t group)
{
    return uiParam->getNormalizedValue(element, group).v[isSecondComponent ? 1 : 0];
}

// The midpoint between the extremes, not the mean: 0.2, 0.3 and 0.8 give 0.5. With no elements the
// starting values 1 and 0 also give 0.5.
double CUIParamController::centreOfElements()
{
    if (isAxisZero)
        return 0.5;
    double smallest = 1.0;
    double largest = 0.0;
    const int32_t count = countedElements();
    for (int32_t e = 0; e < count; ++e) {
        const double v = drivenComponent(e);
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
    }
    return (smallest + largest) / 2.0;
}

// The fallback is a preference, not a factor, so it goes through the conversion that
// CGlobalSettings provides.
double CUIParamController::dragFactor()
{
    CGlobalSettings* settings = globalSettings.find();
    return settings != nullptr ? settings->dragPrecision : CGlobalSettings::dragPrecisionFor(kDefaultDragPreference);
}

double CUIParamController::wheelFactor()
{
    CGlobalSettings* settings = globalSettings.find();
    return settings != nullptr ? settings->mouseWheelPrecision
                               : CGlobalSettings::mouseWheelPrecisionFor(kDefaultWheelPreference);
}

// Applied to wheel steps only; a drag hands its fine flag to dragInfo instead.
double CUIParamController::fineFactor()
{
    CGlobalSettings* settings = globalSettings.find();
    return settings != nullptr ? settings->shiftKeyPrecision
                               : CGlobalSettings::shiftKeyPrecisionFor(kDefaultFinePreference);
}

// True only with a bridge present, which is what lets roundedToWhole and the wheel use the bridge
// without a test of their own.
bool CUIParamController::isDiscrete()
{
    if (!uiParam->isActive() || uiParam->bridge == nullptr)
        return false;
    const CAudioParamInfo& info = uiParam->bridge->info;
    return info.converters.count() > 0 && info.converters[0] != nullptr && info.converters[0]->isDiscrete;
}

// Rounds in plain units, not normalized ones. For a linear range from 0 to 10, 0.34 becomes 3.4,
// then 3, and returns 0.3.
double CUIParamController::roundedToWhole(double v)
{
    const int32_t component = isSecondComponent ? 1 : 0;
    CParamBridge* bridge = uiParam->bridge;
    return bridge->plainToNormalized(roundHalfAway(bridge->normalizedToPlain(v, component)), component);
}

// ---------------------------------------------------------------------------------------
// Writes

void CUIParamController::openChange()
{
    // Called before every direct write of a gesture, so a gesture that moves nothing opens no
    // change. Once the change is open, the set of active groups stays as it was collected.
    if (isChangeOpen)
        return;
    collectActiveGroups();
    // A follower on the same bridge as its master opens no change of its own, unless active groups
    // have to be covered as well.
    const bool coveredByMaster =
        master != nullptr && master->uiParam != nullptr && master->uiParam->bridge == uiParam->bridge;
    if (!activeGroups.isEmpty() || !coveredByMaster) {
        uiParam->beginChange(0, -1, &activeGroups);
        isChangeOpen = true;
    }
}

void CUIParamController::writeValue(int32_t element, double v)
{
    const int32_t component = isSecondComponent ? 1 : 0;
    // A value of one component written in the current group alone keeps nothing of the value
    // it replaces: the read-back (a conversion per component) is left out.
    if (component == 0 && activeGroups.isEmpty() &&
        (uiParam->bridge == nullptr || uiParam->bridge->elementSize() == 1)) {
        CElementValue values;
        values.v[0] = v;
        uiParam->setNormalizedValue(element, values, -1);
        return;
    }
    // Read back so that the other component is written unchanged and the difference from the old
    // value is known.
    CElementValue values = uiParam->getNormalizedValue(element, -1);
    const double old = values.v[component];
    values.v[component] = v;
    uiParam->setNormalizedValue(element, values, -1);
    // The other groups move by the same difference and do not take the same value. When the
    // current group goes from 0.4 to 0.5, a group at 0.7 goes to 0.8 and one at 0.95 stops at 1.
    for (const int32_t group : activeGroups) {
        if (group == uiParam->currentGroup)
            continue;
        CElementValue other = uiParam->getNormalizedValue(element, group);
        other.v[component] = clamp01(other.v[component] + (v - old));
        uiParam->setNormalizedValue(element, other, group);
    }
}

void CUIParamController::writePending()
{
    // Without a parameter the parked values are kept, as both calls below need it.
    if (uiParam == nullptr || pendingValues.isEmpty())
        return;
    for (CIntMap<double>::Node* node : pendingValues) {
        // Must precede writeValue, which reads the activeGroups collected here.
        openChange();
        writeValue(node->key, node->value);
    }
    // Emptied so that a tick with no movement since the last one writes nothing.
    pendingValues.clear();
}

// ---------------------------------------------------------------------------------------
// Gestures

void CUIParamController::armGesture(int32_t first, int32_t count, CUIParamController* followed)
{
    int32_t elements = count;
    // A -1 in either argument means all elements, from 0.
    if (first == -1 || count == -1) {
        firstElement = 0;
        elements = countedElements();
    } else {
        firstElement = first;
    }
    // The steps compute from this snapshot and not from the values last written, so rounding and
    // clamping do not add up over a drag. If the reserve fails the list stays empty and the steps
    // write nothing.
    startValues.resize(0);
    if (elements > 0 && startValues.reserve(elements))
        for (int32_t i = 0; i < elements; ++i)
            startValues.append(drivenComponent(firstElement + i));
    // Fixed for the whole gesture; taken anew at each step it would move with the values being
    // scaled.
    scaleCentre = centreOfElements();
    master = followed;
    isCursorKept = gestureMode != kAbsolute;
    const bool hide = gestureMode != kAbsolute;
    // A follower's drag is tied to its master's dragInfo. A failure is only logged, and the
    // gesture is armed all the same.
    if (CErrorChain* error =
            dragInfo.startDrag(parentView, followed != nullptr ? &followed->dragInfo : nullptr, true, hide, hide))
        CErrorChain::logAndFree(BRV_PASS(error, fullName));
    // Left closed until the first write calls openChange.
    isChangeOpen = false;
    isDragging = true;
}

void CUIParamController::startGesture(int32_t mode, int32_t first, int32_t count, CUIParamController* followed)
{
    resolveLinks();
    if (uiParam == nullptr)
        return;
    // A follower takes its master's sensitivity, so both cover the same distance. The product is
    // fixed here, and a setting changed during the drag counts from the next one.
    dragScale = dragFactor() * (followed != nullptr ? followed->sensitivity : sensitivity);
    gestureMode = mode;
    armGesture(first, count, followed);
}

void CUIParamController::advanceGesture(bool isFine, bool isInverse, bool isLimited)
{
    // Absolute gestures get their values through setGestureValue instead.
    if (!isDragging || gestureMode == kAbsolute)
        return;
    resolveLinks();
    if (uiParam == nullptr)
        return;
    dragInfo.updateDrag(isFine);
    // Left to the master when there is one.
    if (isCursorKept && master == nullptr)
        dragInfo.keepCursorInWindow(false);
    const double travel = isInverse ? -dragInfo.posY : dragInfo.posY;
    const bool discrete = updateTimer == nullptr && isDiscrete();
    for (int32_t i = 0; i < startValues.count(); ++i) {
        const int32_t element = firstElement + i;
        const double start = startValues[i];
        double h = 0.0;
        if (gestureMode == kOffset) {
            // Positive travel lowers the value: start 0.5, dragScale 0.01 and travel 20 give 0.3.
            h = start - dragScale * travel;
        } else {
            // Scaling touches selected elements only, or all of them when no control surface is
            // linked.
            if (controlSurface != nullptr && !controlSurface->isElementSelected(uiParam, element))
                continue;
            // With centre 0.5, start 0.7 and dragScale * travel = 0.5, the distance 0.2 halves and
            // h is 0.6. A product of 1 brings all elements to the centre, and a larger one mirrors
            // them.
            h = (start - scaleCentre) * (1.0 - dragScale * travel) + scaleCentre;
        }
        // Tests h and not v, because the clamped value no longer shows how far the drag has
        // overshot.
        if (isLimited && (h < -kLimitSlack || h > 1.0 + kLimitSlack))
            dragInfo.limitAtCurrent();
        double v = clamp01(h);
        if (updateTimer != nullptr) {
            // One entry per element, so between two ticks the latest value replaces the earlier
            // ones.
            if (CIntMap<double>::Node* node = pendingValues.findOrInsert(element))
                node->value = v;
            continue;
        }
        openChange();
        if (discrete)
            v = roundedToWhole(v);
        writeValue(element, v);
    }
}

// Gives every element of the gesture the same value and ignores pointer travel. It acts only while
// an absolute gesture is armed.
void CUIParamController::setGestureValue(double value)
{
    resolveLinks();
    if (uiParam == nullptr || !isDragging || gestureMode != kAbsolute)
        return;
    const double v = clamp01(value);
    for (int32_t i = 0; i < startValues.count(); ++i) {
        const int32_t element = firstElement + i;
        if (updateTimer != nullptr) {
            if (CIntMap<double>::Node* node = pendingValues.findOrInsert(element))
                node->value = v;
            continue;
        }
        openChange();
        writeValue(element, v);
    }
}

CErrorChain* CUIParamController::onUpdateTimer(CAttrMap& /*attributes*/)
{
    writePending();
    return nullptr;
}

void CUIParamController::finishGesture()
{
    // Values parked since the last tick are written before endChange, so they belong to the same
    // change as the rest of the gesture.
    if (updateTimer != nullptr)
        writePending();
    if (isChangeOpen) {
        uiParam->endChange();
        isChangeOpen = false;
    }
    if (isDragging)
        dragInfo.endDrag();
    startValues.resize(0);
    isDragging = false;
    master = nullptr;
}

void CUIParamController::applyWheel(double delta, int32_t first, int32_t count, bool isFine)
{
    // The wheel is ignored once a drag has written. A drag that is armed but has not written yet
    // lets it through, and startValues is then adjusted below.
    if (isChangeOpen)
        return;
    resolveLinks();
    if (uiParam == nullptr)
        return;
    const bool discrete = isDiscrete();
    double step = 0.0;
    if (!discrete)
        step = delta * wheelFactor() * (isFine ? fineFactor() : 1.0);
    collectActiveGroups();
    // The wheel brackets its own change and leaves isChangeOpen alone. The element is named only
    // when exactly one is turned.
    uiParam->beginChange(1, count == 1 ? first : -1, &activeGroups);
    const int32_t component = isSecondComponent ? 1 : 0;
    for (int32_t e = first; e < first + count; ++e) {
        const double now = drivenComponent(e);
        double v = 0.0;
        if (discrete) {
            // One whole plain step from the value the element has, whatever its range.
            CParamBridge* bridge = uiParam->bridge;
            const double plain = roundHalfAway(bridge->normalizedToPlain(now, component));
            // The size of delta does not matter here: from plain 3.4, rounded to 3, a delta of 2.5
            // leads to 4. The clamp holds the value at the ends of the range.
            v = clamp01(bridge->plainToNormalized(plain + (delta > 0.01 ? 1.0 : -1.0), component));
        } else {
            v = clamp01(now + step);
        }
        writeValue(e, v);
        const int32_t index = e - firstElement;
        // Moves the snapshot along, so an armed drag goes on from the turned value. A continuous
        // step is added unclamped: start 0.95 and step 0.1 write 1 but leave 1.05 here.
        if (index >= 0 && index < startValues.count())
            startValues[index] += discrete ? v - now : step;
    }
    uiParam->endChange();
}

void CUIParamController::resetToDefault(int32_t first, int32_t count)
{
    resolveLinks();
    if (uiParam == nullptr)
        return;
    if (first == -1 || count == -1) {
        first = 0;
        count = countedElements();
    }
    // The groups of this press: every active one while the owner collects them, else the
    // current group alone (a reset for group -1 would reach every group). The active groups
    // of an element are reset under one record, so one undo step takes them all back.
    collectActiveGroups();
    // Null for an inactive parameter, which sends the reset through resetValues below.
    CParamBridge* bridge = uiParam->isActive() ? uiParam->bridge : nullptr;
    for (int32_t e = first; e < first + count; ++e) {
        // The bridge counts elements from its own start, so the parameter's offset is added;
        // resetValues takes e without it.
        if (!activeGroups.isEmpty() && bridge != nullptr)
            bridge->resetGroups(activeGroups, uiParam->element + e, useFirstElementReset);
        else
            uiParam->resetValues(e, true, useFirstElementReset, uiParam->currentGroup, -1);
    }
}

// ---------------------------------------------------------------------------------------
// Handlers

CErrorChain* CUIParamController::onUpdateFps(CAttrValue& value)
{
    int32_t fps = 0;
    bool isNumber = false;
    fps = value.getText().toInt(&isNumber);
    // A text that is no number, or a rate below 1, removes the timer, and later steps write
    // directly.
    if (!isNumber || fps < 1) {
        if (updateTimer != nullptr) {
            unlistenObject(updateTimer->fullName, CString("tick"));
            CObject* timer = updateTimer;
            // Cleared before the release, so nothing that runs during it finds the old timer here.
            updateTimer = nullptr;
            timer->releaseBridged();
        }
        return nullptr;
    }
    // An existing timer only gets the new rate and keeps its listener.
    if (updateTimer != nullptr) {
        if (CErrorChain* error = updateTimer->setAttrInt(CString("fps"), fps, true))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    // Passed at creation, so the timer has its rate from the start.
    CAttrMap initial;
    initial.findOrInsertValue("fps").setInt(fps);
    CObject* timer = nullptr;
    if (CErrorChain* error =
            createChild(&timer, getAttrString(CString("timer-tag")), CString("update-timer"), false, nullptr, &initial))
        return BRV_PASS(error, fullName);
    // From here on the steps park their values instead of writing them.
    updateTimer = timer;
    listenObject(timer->fullName, CString("tick"), CString("update-timer"));
    return nullptr;
}

// Succeeds only when both numbers are given and neither is -1. An "element" of 3 without a count
// returns false with both set to -1, so a half-given range is never used.
bool CUIParamController::readRange(CAttrMap& attributes, int32_t& first, int32_t& count)
{
    const bool hasFirst = eventInt(attributes, "element", first);
    const bool hasCount = eventInt(attributes, "element-count", count);
    if (hasFirst && hasCount && first != -1 && count != -1)
        return true;
    first = count = -1;
    return false;
}

CErrorChain* CUIParamController::onStartScale(CAttrMap& attributes)
{
    int32_t first = 0;
    int32_t count = 0;
    // The result is not needed, because armGesture itself takes -1 as all elements.
    readRange(attributes, first, count);
    resolveLinks();
    if (uiParam == nullptr)
        return nullptr;
    dragScale = dragFactor() * sensitivity;
    gestureMode = kScale;
    armGesture(first, count, nullptr);
    return nullptr;
}

CErrorChain* CUIParamController::onAdvanceScale(CAttrMap& attributes)
{
    // A drag started by event is neither inverted nor pinned at the bounds.
    advanceGesture(eventBool(attributes, "is-shift"), false, false);
    return nullptr;
}

CErrorChain* CUIParamController::onFinishScale(CAttrMap& /*attributes*/)
{
    finishGesture();
    return nullptr;
}

CErrorChain* CUIParamController::onScale(CAttrMap& attributes)
{
    const double factor = eventReal(attributes, "scale");
    int32_t first = 0;
    int32_t count = 0;
    const bool ranged = readRange(attributes, first, count);
    resolveLinks();
    if (uiParam == nullptr)
        return nullptr;
    // Taken over all elements even when a range is given, and before the first write, which could
    // shift it.
    const double centre = centreOfElements();
    // The loop below runs over real indices, so the -1 pair is replaced here.
    if (!ranged) {
        first = 0;
        count = countedElements();
    }
    // Comes first because both beginChange and writeValue use the collected groups. With centre
    // 0.5 and factor 0.5, a value of 0.9 becomes 0.7; factor 0 puts every element on the centre.
    collectActiveGroups();
    uiParam->beginChange(0, -1, &activeGroups);
    for (int32_t e = first; e < first + count; ++e)
        writeValue(e, clamp01((drivenComponent(e) - centre) * factor + centre));
    uiParam->endChange();
    return nullptr;
}

} // namespace brv
