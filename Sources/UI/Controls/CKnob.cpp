/*
 * Draws a knob as one frame of an image range and turns pointer input into gestures on its
 * parameter controller, for itself and for the knobs linked to it. A press picks vertical or
 * radial mode, moves advance the gesture and a release finishes it; dragMode and isLinkActive
 * carry that state between events. The drawn value comes back through onUIParamChanged, not from
 * the pointer. The multi-change overlay and the controller's useActiveGroups flag are switched
 * together by setOverlayShown. init must read element before initChilds runs, because
 * updateDisabled depends on it.
 */
#include "UI/Controls/CKnob.h"

#include <algorithm>
#include <cmath>

#include "Core/App/Application.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CHandlerMap.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// The tolerance within which onUIParamChanged takes two normalised values as equal, so that
// rounding alone causes no redraw.
constexpr double kSameValue = 2.220446049250313e-16;
// The button numbers of "mouse-move"'s "button".
constexpr int32_t kRightButton = 82;
// The overlay's top above the knob, at scale 1, with and without the labels.
constexpr double kOverlayTopWithLabels = -62.0;
constexpr double kOverlayTopWithoutLabels = -50.0;

CErrorChain* elementThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CKnob*>(object)->attrElement(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

const CString& showState()
{
    static const CString name("show");
    return name;
}

} // namespace

CObject* CKnob::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CKnob(), handlers);
}

void CKnob::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("element"), &elementThunk);
}

CKnob::~CKnob()
{
    // The list owns the references, not the knobs they point to, so only the CTarget objects are
    // deleted here.
    for (int32_t i = linkedKnobs.count() - 1; i >= 0; --i)
        delete linkedKnobs[i];
    linkedKnobs.resize(0);
}

// ---------------------------------------------------------------------------------------
// Life cycle

CErrorChain* CKnob::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    colorSwatch.init(this, CString::emptyString, CString::emptyString, nullptr, CString("color-swatch"));
    colorSwatch.logIfMissing = true;
    globalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    globalSettings.logIfMissing = true;
    isLinkActive = false;
    linkInversion = false;
    isLinkInversed = getAttrBool(CString("is-link-inversed"));
    isMultiChangeShown = false;
    centerX = getAttrReal(CString("center-x"));
    centerY = getAttrReal(CString("center-y"));
    zoneStart = getAttrReal(CString("zone-start"));
    zoneEnd = getAttrReal(CString("zone-end"));
    innerRadius = getAttrReal(CString("inner-radius"));
    outerRadius = getAttrReal(CString("outer-radius"));
    colorIndex = getAttrInt(CString("color-index"));
    element = getAttrInt(CString("element"));

    // The frames' layers are tinted by slot: the cap in the knob's own colour, the
    // indicator, and the ring in the knob's series colour (a palette colour from the root).
    if (colorSlots != nullptr) {
        colorSlots->setSlotName(0, CString::emptyString);
        colorSlots->setSlotName(1, CString("Indicator"));
        CString swatchColour("/");
        if (CColorSwatch* swatch = colorSwatch.getChecked())
            swatchColour.append(swatch->colorAt(colorIndex));
        colorSlots->setSlotName(2, swatchColour);
    }
    return nullptr;
}

CErrorChain* CKnob::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    CUIParamController* found = nullptr;
    if (CErrorChain* error = findObjectChecked(&found, CString(".ui-param-controller")))
        return BRV_PASS(error, fullName);
    // The controller is the one child that must exist, since its failed lookup ends initChilds.
    // The labels and the overlay are references looked up at use; the overlay's has no
    // logIfMissing set, because a knob may do without one.
    controller = found;
    knobLabels.init(this, CString(".knob-labels"), CString::emptyString, nullptr, CString::emptyString);
    knobLabels.logIfMissing = true;
    multiChangeView.init(this, CString::emptyString, CString::emptyString, nullptr, CString("knob-multichange"));
    if (CErrorChain* error = updateDisabled())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CKnob::updateDisabled()
{
    // Before a parameter is registered only the element index counts. A negative index means that
    // the knob shows no element, so it stays disabled even with an active parameter.
    const bool disabled = (uiParam != nullptr && !uiParam->isActive()) || element < 0;
    if (CErrorChain* error = setDisabled(disabled))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CKnob::attrElement(CAttrValue& value)
{
    int32_t next = 0;
    // A value that is not an integer selects element 0 rather than disabling the knob.
    if (!value.getInt(next))
        next = 0;
    if (next == element)
        return nullptr;
    element = next;
    if (CErrorChain* error = updateDisabled())
        return BRV_PASS(error, fullName);
    // The new element may hold another value although the parameter itself sent no change, so the
    // shown value is fetched again.
    if (uiParam != nullptr)
        refreshShownValue();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The ui-parameter

void CKnob::onUIParamRegistered(CUIParam* param)
{
    if (param->getAttrString(CString("name")) == CString("ui-param"))
        uiParam = param;
}

void CKnob::onUIParamActivated(CUIParam* param)
{
    if (param == uiParam)
        CErrorChain::logAndFree(updateDisabled());
}

void CKnob::onUIParamDeactivated(CUIParam* param)
{
    // Both notices end in updateDisabled, which asks the parameter for its present state, so one
    // handler serves both.
    onUIParamActivated(param);
}

CErrorChain* CKnob::onUIParamChanged(CUIParam* param, int32_t first, int32_t count)
{
    // A count of 0 means that the whole parameter may have changed and skips the range test;
    // refreshShownValue relies on this. Otherwise element 5 reacts to first 4 with count 2
    // (elements 4 and 5) but not to first 6.
    if (element < 0 || param != uiParam || (count > 0 && (element < first || element >= first + count)))
        return nullptr;
    const double v = uiParam->getNormalizedValue(element, -1).v[0];
    if (std::fabs(v - shownValue) <= kSameValue)
        return nullptr;
    shownValue = v;
    invalidate();
    return nullptr;
}

void CKnob::refreshShownValue()
{
    if (uiParam != nullptr)
        CErrorChain::logAndFree(onUIParamChanged(uiParam, 0, 0));
}

// ---------------------------------------------------------------------------------------
// Geometry and drawing

const CString& CKnob::currentRangeName() const
{
    // A range given by the current state takes precedence over the view's own.
    return stateImageSetRange.isEmpty() ? imageSetRange : stateImageSetRange;
}

CErrorChain* CKnob::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    getAlignedImageCoords(0, true, -1, -1, mainDrawSlot, imageX, imageY);
    centerPxX = total.width * centerX;
    centerPxY = total.height * centerY;
    // Both radii scale with the width, so the hit zones stay circles when the area is not square.
    // A radius of 0.3 in an area 80 wide gives 24.
    innerRadiusPx = total.width * innerRadius;
    outerRadiusPx = total.width * outerRadius;
    // First 0 with last -1 is the empty range. It remains when there is no image set or the set
    // lacks the named range, and draw tests for it.
    rangeFirst = 0;
    rangeLast = -1;
    if (imageSet != nullptr)
        if (auto* range = imageSet->ranges.find(currentRangeName())) {
            rangeFirst = range->value.first;
            rangeLast = range->value.last;
        }
    return nullptr;
}

int32_t CKnob::frameOf(double value) const
{
    const double v = std::clamp(value, 0.0, 1.0);
    // The frame is counted from the start of the range, not of the set: a range of 10 to 110 at
    // value 0.5 gives 50. The clamp keeps a value outside 0 to 1 on the first or last frame.
    return static_cast<int32_t>(roundHalfAway((rangeLast - rangeFirst) * v));
}

void CKnob::draw()
{
    if (imageSet == nullptr)
        return;
    if (rangeFirst > rangeLast) {
        // No frame; a range the set lacks is still reported at every draw.
        if (!currentRangeName().isEmpty())
            drawImage(0, true, imageX, imageY, mainDrawSlot, 1.0, false, false, false);
        return;
    }
    drawImage(frameOf(shownValue), true, imageX, imageY, mainDrawSlot, 1.0, false, false, false);
}

// ---------------------------------------------------------------------------------------
// Settings

bool CKnob::isRadialMode()
{
    CGlobalSettings* settings = globalSettings.find();
    // The two settings fall back differently when the settings object is missing: radial mode is
    // off, labels are on.
    return settings != nullptr && settings->isRadialKnobMode;
}

bool CKnob::isShowingLabels()
{
    CGlobalSettings* settings = globalSettings.find();
    return settings == nullptr || settings->isShowKnobLabels;
}

double CKnob::radialPosition(double x, double y) const
{
    // The angle becomes a fraction of a turn from 0 to 1: with y growing downwards, 0.25 is
    // straight up, 0.5 right and 0.75 straight down. The usable arc runs from zoneStart through
    // the wrap at 1 to zoneEnd, so the gap lies between zoneEnd and zoneStart.
    const double a = std::atan2(y - centerPxY, x - centerPxX) / kTwoPi + 0.5;
    const double span = 1.0 - zoneStart + zoneEnd;
    // In the gap the nearer end wins. With zoneStart 0.875 and zoneEnd 0.625 the middle is 0.75,
    // so 0.8 gives 0 and 0.7 gives 1.
    if (zoneEnd < a && a < zoneStart)
        return a > (zoneStart + zoneEnd) * 0.5 ? 0.0 : 1.0;
    if (!(span > 0.0))
        return 0.0;
    // Positions past the wrap get a full turn added. With zoneStart 0.875 and zoneEnd 0.625 the
    // span is 0.75, and straight up gives (0.25 + 1 - 0.875) / 0.75 = 0.5.
    return a <= zoneEnd ? (a + 1.0 - zoneStart) / span : (a - zoneStart) / span;
}

// ---------------------------------------------------------------------------------------
// Pointer

CErrorChain* CKnob::onMousePress(CAttrMap& attributes)
{
    if (isDisabled())
        return nullptr;
    return press(attributes, eventBool(attributes, "is-ctrl"));
}

CErrorChain* CKnob::onMousePressR(CAttrMap& attributes)
{
    if (isDisabled())
        return nullptr;
    // A right press takes the linked knobs along without Ctrl, which a left press needs for that.
    return press(attributes, true);
}

// Shared by both buttons. A double click resets and leaves dragMode alone, so no drag starts from
// it; a press on the ring starts a radial drag if that mode is set, and any other hit starts a
// vertical one. The linked knobs follow the same choice when follow is set.
CErrorChain* CKnob::press(CAttrMap& attributes, bool follow)
{
    const double x = eventReal(attributes, "x");
    const double y = eventReal(attributes, "y");
    const bool isDouble = eventBool(attributes, "is-double-click");
    const bool isForwarded = eventBool(attributes, "is-from-level-meter");
    const double d2 = (x - centerPxX) * (x - centerPxX) + (y - centerPxY) * (y - centerPxY);
    // Squared distances are compared, which spares the root. A press forwarded from the level
    // meter counts as inner wherever it lies, so it can't start a radial drag.
    const bool inner = d2 < innerRadiusPx * innerRadiusPx || isForwarded;
    const bool ring = !inner && d2 < outerRadiusPx * outerRadiusPx;
    if (inner || ring) {
        // ALT decides which groups this press acts on, the reset included.
        if (controller != nullptr && element >= 0) {
            if (isDouble) {
                // The flag is set for the reset alone and then returned to what the overlay's
                // state calls for. Without an overlay ALT has no effect here.
                controller->useActiveGroups = eventBool(attributes, "is-alt") && multiChangeView.find() != nullptr;
                controller->resetToDefault(element, 1);
                controller->useActiveGroups = isMultiChangeShown;
            } else if (ring && isRadialMode()) {
                dragMode = kRadialDrag;
                controller->startGesture(CUIParamController::kAbsolute, element, 1, nullptr);
                // An absolute gesture takes its value at once, so the knob jumps to the pointer on
                // the press and does not wait for a move.
                controller->setGestureValue(radialPosition(x, y));
            } else {
                dragMode = kVerticalDrag;
                controller->startGesture(CUIParamController::kOffset, element, 1, nullptr);
            }
        }
        // Cleared first, because setLinkedGesture does nothing when the link already counts as
        // active, and a link left over from before would keep the linked knobs from starting.
        isLinkActive = false;
        linkInversion = false;
        resolveLinkedKnobs();
        setLinkedGesture(follow, x, y, isDouble);
    }
    // Done for a press outside both radii too, so ALT shows the overlay anywhere on the knob. The
    // items are filled afterwards because updateMultiChangeItems returns at once while the overlay
    // is hidden.
    if (CErrorChain* error = showMultiChange(eventBool(attributes, "is-alt")))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateMultiChangeItems())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CKnob::onMouseMove(CAttrMap& attributes)
{
    if (isDisabled() || dragMode == kNoDrag)
        return nullptr;
    int32_t button = 0;
    eventInt(attributes, "button", button);
    const bool isRight = button == kRightButton;
    // Shift, or holding the other mouse button during the drag, selects fine steps.
    const bool isFine = eventBool(attributes, "is-shift") || (!isRight && eventBool(attributes, "is-button-r")) ||
                        (isRight && eventBool(attributes, "is-button-l"));
    const bool follow = isRight || eventBool(attributes, "is-ctrl");
    const bool fromMeter = eventBool(attributes, "is-from-level-meter-and-inverse");
    // On a right drag Ctrl reverses the knob's own is-link-inversed setting: with that off, Ctrl
    // gives true; with it on, Ctrl gives false. A move flagged by the meter then flips the result.
    bool inversion = isRight && (eventBool(attributes, "is-ctrl") != isLinkInversed);
    if (fromMeter)
        inversion = !inversion;
    // The pointer's place serves the linked knobs' starts and the radial drag only: a plain
    // vertical drag leaves it unread.
    const bool placed = inversion != linkInversion || (follow && !isLinkActive) || dragMode == kRadialDrag;
    const double x = placed ? eventReal(attributes, "x") : 0.0;
    const double y = placed ? eventReal(attributes, "y") : 0.0;
    // A changed direction ends the linked gestures and starts new ones, so the linked knobs go on
    // from the values they have now. If follow is off, the call after this block ends them again.
    if (inversion != linkInversion) {
        linkInversion = inversion;
        setLinkedGesture(false, x, y, false);
        setLinkedGesture(true, x, y, false);
    }
    setLinkedGesture(follow, x, y, false);

    // Runs after the link state is settled, since followOverlay decides by isLinkActive.
    for (CTarget<CKnob*>* link : linkedKnobs)
        if (CKnob* linked = link->find())
            if (CErrorChain* error = followOverlay(linked))
                return BRV_PASS(error, fullName);

    if (controller != nullptr) {
        if (dragMode == kVerticalDrag) {
            // This knob's own direction depends on the meter flag alone, while the linked knobs
            // get the combined inversion. On a right drag with Ctrl and is-link-inversed off, this
            // controller receives false and the linked ones true.
            controller->advanceGesture(isFine, fromMeter, !isLinkActive);
            if (isLinkActive)
                for (CTarget<CKnob*>* link : linkedKnobs)
                    if (CKnob* linked = link->find(); linked != nullptr && linked->controller != nullptr)
                        linked->controller->advanceGesture(isFine, inversion, false);
        } else if (dragMode == kRadialDrag) {
            controller->setGestureValue(radialPosition(x, y));
            if (isLinkActive)
                for (CTarget<CKnob*>* link : linkedKnobs)
                    if (CKnob* linked = link->find(); linked != nullptr && linked->controller != nullptr)
                        linked->controller->setGestureValue(linked->radialPosition(x, y));
        }
    }

    if (CErrorChain* error = updateMultiChangeItems())
        return BRV_PASS(error, fullName);
    for (CTarget<CKnob*>* link : linkedKnobs)
        if (CKnob* linked = link->find())
            if (CErrorChain* error = linked->updateMultiChangeItems())
                return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CKnob::followOverlay(CKnob* linked)
{
    CView* overlay = linked->multiChangeView.find();
    if (overlay == nullptr)
        return nullptr;
    // A linked knob shows its overlay only while this knob shows one and the link is active. The
    // comparison below keeps repeated moves from setting the same state again.
    const bool wanted = isMultiChangeShown && isLinkActive;
    if (wanted == linked->isMultiChangeShown)
        return nullptr;
    if (CErrorChain* error = linked->setOverlayShown(overlay, wanted))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CKnob::setOverlayShown(CView* overlay, bool show)
{
    // The view state changes first. If that fails, neither flag is touched, so isMultiChangeShown
    // and useActiveGroups still agree with each other.
    CErrorChain* error = show ? overlay->setStates(showState(), 0) : overlay->unsetStates(showState(), 0);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    if (controller != nullptr)
        controller->useActiveGroups = show;
    isMultiChangeShown = show;
    return nullptr;
}

CErrorChain* CKnob::onMouseRelease(CAttrMap& /*attributes*/)
{
    // A knob that became disabled during its drag still ends it: the change closes and the
    // hidden pointer comes back.
    if (isDisabled() && dragMode == kNoDrag)
        return nullptr;
    dragMode = kNoDrag;
    if (controller != nullptr)
        controller->finishGesture();
    // Compares the shown value with the parameter once more after the gesture has closed, and
    // redraws only if they differ.
    refreshShownValue();
    if (isLinkActive) {
        for (CTarget<CKnob*>* link : linkedKnobs)
            if (CKnob* linked = link->find())
                endGesture(linked);
        isLinkActive = false;
        linkInversion = false;
    }
    if (CErrorChain* error = showMultiChange(false))
        return BRV_PASS(error, fullName);
    // followOverlay runs only from moves, so after the last one the linked overlays have to be
    // closed here. The link flag is not asked, because it has already been cleared above.
    for (CTarget<CKnob*>* link : linkedKnobs) {
        CKnob* linked = link->find();
        if (linked == nullptr || !linked->isMultiChangeShown)
            continue;
        if (CView* overlay = linked->multiChangeView.find())
            if (CErrorChain* error = linked->setOverlayShown(overlay, false))
                return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CKnob::onMouseReleaseR(CAttrMap& attributes)
{
    if (isDisabled() && dragMode == kNoDrag)
        return nullptr;
    if (CErrorChain* error = onMouseRelease(attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CKnob::onMouseWheel(CAttrMap& attributes)
{
    if (isDisabled() || element < 0 || controller == nullptr)
        return nullptr;
    const double delta = eventReal(attributes, "delta");
    const bool isFine = eventBool(attributes, "is-shift");
    // The wheel acts in one step, without a gesture, so dragMode stays as it is and no release has
    // to follow.
    controller->applyWheel(delta, element, 1, isFine);
    resolveLinkedKnobs();
    if (eventBool(attributes, "is-ctrl"))
        for (CTarget<CKnob*>* link : linkedKnobs)
            if (CKnob* linked = link->find(); linked != nullptr && linked->controller != nullptr)
                linked->controller->applyWheel(delta, element, 1, isFine);
    return nullptr;
}

CErrorChain* CKnob::onMouseEnter()
{
    if (isDisabled())
        return nullptr;
    resolveLinkedKnobs();
    CKnobLabels* labels = knobLabels.find();
    if (labels != nullptr && isShowingLabels())
        if (CErrorChain* error = labels->setStates(showState(), 0))
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CKnob::onMouseExit()
{
    if (isDisabled()) {
        // A knob disabled during its drag ends the drag here at the latest, and its labels go.
        if (dragMode != kNoDrag) {
            // An empty map is enough, because onMouseRelease reads no attributes.
            CAttrMap none;
            if (CErrorChain* error = onMouseRelease(none))
                return BRV_PASS(error, fullName);
        }
        if (CKnobLabels* labels = knobLabels.find())
            if (CErrorChain* error = labels->unsetStates(showState(), 0))
                return BRV_PASS(error, fullName);
        return nullptr;
    }
    resolveLinkedKnobs();
    // The labels setting is not asked here, so labels shown on entry still go if the setting was
    // switched off in between.
    if (CKnobLabels* labels = knobLabels.find())
        if (CErrorChain* error = labels->unsetStates(showState(), 0))
            return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Linked knobs

void CKnob::resolveLinkedKnobs()
{
    // Resolved on first need and then kept, so the pointer handlers can call this freely. Once the
    // list has an entry, a later change of "linked-knob" is not taken up; while it is empty, each
    // call tries again.
    if (!linkedKnobs.isEmpty() || parentView == nullptr)
        return;
    const CString& text = getAttrString(CString("linked-knob"));
    if (text.isEmpty())
        return;
    CStringList names;
    text.split(names, ' ', false);
    // Names are separated by spaces: "a b" gives the paths "a.knob-base" and "b.knob-base",
    // resolved from the parent view. The knob's own name is skipped, so several knobs can share
    // one list without a knob driving itself.
    for (int32_t i = 0; i < names.count(); ++i) {
        CString path(names[i]);
        path.append(".knob-base");
        const CString full = parentView->resolveFullName(path);
        if (full == fullName)
            continue;
        auto* link = new CTarget<CKnob*>();
        if (link == nullptr)
            continue;
        // A null result means that the list did not take the reference, so it is still owned here
        // and must be deleted.
        if (linkedKnobs.append(link) == nullptr) {
            delete link;
            continue;
        }
        // Only the name is stored, and find looks the knob up when it is needed. That is why the
        // loops over linkedKnobs test for null.
        link->init(this, full, CString::emptyString, nullptr, CString::emptyString);
        link->logIfMissing = true;
    }
}

// Brings the linked knobs into or out of the gesture. A call that asks for the state already held
// does nothing, so onMouseMove can pass the current follow at each move. With reset the linked
// knobs go to their defaults and no gesture starts.
void CKnob::setLinkedGesture(bool start, double x, double y, bool reset)
{
    if (start) {
        if (isLinkActive)
            return;
        isLinkActive = true;
        for (CTarget<CKnob*>* link : linkedKnobs) {
            CKnob* linked = link->find();
            if (linked == nullptr || linked->isDisabled() || linked->element < 0 || linked->controller == nullptr)
                continue;
            if (reset) {
                // Each linked knob is reset or dragged at its own element, which may differ from
                // this knob's. Its mode follows the leading knob: after a press on the inner disc
                // the linked knobs move vertically too, even in radial mode.
                linked->controller->resetToDefault(linked->element, 1);
            } else if (isRadialMode() && dragMode != kVerticalDrag) {
                linked->dragMode = kRadialDrag;
                linked->controller->startGesture(CUIParamController::kAbsolute, linked->element, 1, nullptr);
                linked->controller->setGestureValue(linked->radialPosition(x, y));
            } else {
                linked->dragMode = kVerticalDrag;
                linked->controller->startGesture(CUIParamController::kOffset, linked->element, 1, controller);
            }
            // A linked knob begins with its own link off, so one drag reaches only the knobs
            // listed by the leading one and does not spread through their lists.
            linked->isLinkActive = false;
            linked->linkInversion = false;
            linked->resolveLinkedKnobs();
        }
        return;
    }
    if (!isLinkActive)
        return;
    for (CTarget<CKnob*>* link : linkedKnobs)
        if (CKnob* linked = link->find())
            endGesture(linked);
    isLinkActive = false;
}

// Closes the gesture of a knob driven from elsewhere. If that knob had itself taken others along,
// those are ended first and its link flags are cleared afterwards.
void CKnob::endGesture(CKnob* knob)
{
    knob->dragMode = kNoDrag;
    if (knob->controller != nullptr)
        knob->controller->finishGesture();
    knob->refreshShownValue();
    if (knob->isLinkActive) {
        for (CTarget<CKnob*>* link : knob->linkedKnobs)
            if (CKnob* linked = link->find())
                endGesture(linked);
        knob->isLinkActive = false;
        knob->linkInversion = false;
    }
}

// ---------------------------------------------------------------------------------------
// Multi-change overlay

CErrorChain* CKnob::showMultiChange(bool show)
{
    CView* overlay = multiChangeView.find();
    if (overlay == nullptr || show == isMultiChangeShown)
        return nullptr;
    if (CErrorChain* error = setOverlayShown(overlay, show))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Builds two parallel lists, one name and one value text for each group. Both are emptied first,
// so a knob without a parameter yields no items.
CErrorChain* CKnob::collectGroupValues(CStringList& names, CStringList& values)
{
    names.clear();
    values.clear();
    if (uiParam == nullptr)
        return nullptr;
    CValueList* list = nullptr;
    if (CErrorChain* error = findObjectByAttr(&list, CString("active-audio-groups"), true))
        return BRV_PASS(error, fullName);
    for (int32_t i = 0; i < list->texts.count(); ++i) {
        CStringList pieces;
        list->texts[i].split(pieces, ';', true);
        // An entry has the form "Drums;3": the name, then a number counted from 1, which becomes
        // group index 2 below. A second piece that is not a number gives -1. Entries with another
        // number of pieces are left out of both lists, which keeps their indexes matched.
        if (pieces.count() != 2)
            continue;
        bool isNumber = false;
        const int32_t number = pieces[1].toInt(&isNumber);
        CString text;
        uiParam->getValueText(element, text, 0, isNumber ? number - 1 : -1, 0);
        names.append(pieces[0]);
        values.append(text);
    }
    return nullptr;
}

// Refills the overlay with one item for each group and places it over the knob. Existing items are
// reused, since this runs during drags: with 3 present and 5 needed, two are created; with 2
// needed, one is released.
CErrorChain* CKnob::updateMultiChangeItems()
{
    // Asked at every move of every drag: the flag first, the overlay's lookup only while shown.
    if (!isMultiChangeShown)
        return nullptr;
    CView* overlay = multiChangeView.find();
    if (overlay == nullptr)
        return nullptr;
    CStringList names;
    CStringList values;
    if (CErrorChain* error = collectGroupValues(names, values))
        return BRV_PASS(error, fullName);
    const int32_t count = names.count();
    CView* items = nullptr;
    if (CErrorChain* error = overlay->findObjectChecked(&items, CString(".items")))
        return BRV_PASS(error, fullName);
    for (int32_t made = items->children.count(); made < count; ++made) {
        CView* item = nullptr;
        if (CErrorChain* error = items->createChild(&item, overlay->getAttrString(CString("multichange-item-tag")),
                                                    CString("item"), true, nullptr, nullptr))
            return BRV_PASS(error, fullName);
    }
    // Surplus items go after the event; the ones kept are the first count children.
    for (int32_t i = items->children.count() - 1; i >= count; --i)
        items->children[i]->releaseBridged();
    for (int32_t i = 0; i < count; ++i) {
        CObject* item = items->children[i];
        if (CErrorChain* error = item->setAttrText(CString("group-name"), names[i], true))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = item->setAttrText(CString("value"), values[i], true))
            return BRV_PASS(error, fullName);
    }
    // The layout must run before the placement below, which uses the overlay's width and would
    // otherwise miss the items and texts just set.
    if (area != nullptr)
        if (CErrorChain* error = area->performLayout())
            return BRV_PASS(error, fullName);
    CView* root = this;
    // The topmost view supplies the width that limits the overlay on the right.
    while (root->parentView != nullptr)
        root = root->parentView;
    if (area != nullptr && overlay->area != nullptr && root->area != nullptr) {
        const CRealRect& knob = area->totalRect;
        const CRealRect& shown = overlay->area->totalRect;
        const double rootWidth = root->area->totalRect.width;
        // Centres the overlay on the knob, then keeps it inside the root; the offset is relative
        // to the knob. With the knob at x 10 and 40 wide, an overlay of 100 would sit at -30 but
        // is held at -10, the left edge. If the overlay is wider than the root, the right limit
        // wins and it overhangs on the left.
        const double left = std::min(rootWidth - knob.x - shown.width, std::max(-knob.x, (knob.width - shown.width) * 0.5));
        // Kept inside the window at the top as at the sides: a knob of the first row would
        // otherwise lift it above the window's edge.
        const double above = (isShowingLabels() ? kOverlayTopWithLabels : kOverlayTopWithoutLabels) * g_uiScale;
        // At scale 1 with labels the overlay would start 62 above the knob; for a knob at y 20 it
        // is held at -20, the top edge.
        const double top = std::max(-knob.y, above);
        overlay->area->setOuterBorderLeft(left);
        overlay->area->setOuterBorderTop(top);
    }
    return nullptr;
}

} // namespace brv
