// The control surface and the mouse: presses start the gestures, moves drive them, releases
// end them; the wheel, the extra buttons, the popup's answer and the mouse leaving the view.

#include "UI/Surface/CControlSurfaceEvents.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Surface/CSpectrumContainer.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

// Turns mouse events into point edits. A press chooses the points and arms one gesture: a point or
// segment drag, an area for selecting or zooming, a sweep, a pan or a freehand stroke. Moves test
// the gesture flags in a fixed order and change the point records, which are flagged dirty and
// written later by flushPointChanges. The releases flush what is left, commit or cancel the change
// group and clear the flags, so a new gesture flag needs its reset there. Records hold normalized
// positions with y upward, while the mouse works in pixels with y downward.
constexpr int32_t kLeftButton = 76;             // 'L': the left button holds the capture
constexpr double kDeadZone = 1.0;               // pixels a drag must travel before it moves points
// Inner points of a simple-xy curve stop this far, in normalized x, from the first and last point,
// so they cannot land on the ends.
constexpr double kSimpleXyEndMargin = 0.001;
// Tolerance for rounding: a value a hair past 0 or 1 does not yet limit the drag.
constexpr double kValueOvershoot = 0.0001;
// Stands for "no neighbour on this side". Half of it is still far beyond a real pixel position, so
// the outermost point also follows the mouse outside the row of points.
constexpr double kNoGap = 1e10;
// An area drag shorter than this leaves the zoom as it is.
constexpr double kMinZoomPixels = 10.0;
// An area thinner than this in either direction counts as not drawn.
constexpr double kMinAreaExtent = 0.00001;

// The value starts at 0, which stays the result when eventInt writes nothing.
int32_t readInt(CAttrMap& attributes, const char* name)
{
    int32_t value = 0;
    eventInt(attributes, name, value);
    return value;
}

// clampValue works in place; this returns the clamped copy, so it can stand inside an expression.
double clamped(double v)
{
    CControlSurfaceBase::clampValue(v, 0.0, 1.0);
    return v;
}

bool contains(const CControlSurfaceStructs::PointList& list, const CControlSurfacePointRef& ref)
{
    return std::find(list.begin(), list.end(), ref) != list.end();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Helpers

double CControlSurfaceEvents::shiftFactor()
{
    // Without settings the factor is 1.0, so Shift makes no difference.
    CGlobalSettings* settings = globalSettings.find();
    return settings != nullptr ? settings->shiftKeyPrecision : 1.0;
}

double CControlSurfaceEvents::wheelFactor()
{
    // Without settings the factor is 0.0. onMouseWheel multiplies by it, so the wheel then moves
    // values by nothing.
    CGlobalSettings* settings = globalSettings.find();
    return settings != nullptr ? settings->mouseWheelPrecision : 0.0;
}

bool CControlSurfaceEvents::isTabletMode()
{
    CGlobalSettings* settings = globalSettings.find();
    return settings != nullptr && settings->isTabletMode;
}

CValueList* CControlSurfaceEvents::filterTypes(int32_t layer)
{
    CControlSurfaceLayerRecord* record = layerAt(layer);
    if (record == nullptr || record->filterModeValueList.isEmpty())
        return nullptr;
    // dynamic_cast gives null for a missing object and for one of another type, so callers need a
    // single test.
    return dynamic_cast<CValueList*>(findObject(record->filterModeValueList));
}

void CControlSurfaceEvents::listenUpdateTimer(bool on)
{
    // Both directions name the same object and event, so the calls belong in pairs: a press
    // switches the ticks on and the release switches them off.
    CObject* timer = updateTimer.find();
    if (timer == nullptr)
        return;
    if (on)
        listenObject(timer->fullName, CString("tick"), CString("update-timer"));
    else
        unlistenObject(timer->fullName, CString("tick"));
}

// Starts a stroke of length zero at the press position, from which the first freehandStrokeTo
// measures. Clearing gestureParams matters, because that method adds a parameter to the change
// group only while the list is empty.
void CControlSurfaceEvents::beginFreehand(double x, double y)
{
    freehandStrokeLength = 0.0;
    freehandLastX = x;
    freehandLastY = y;
    resetHover();
    hoverBand = CControlSurfacePointRef();
    isFreehandStrokeActive = true;
    gestureParams.clear();
}

// Ends the bandwidth drag alone. The point drag in dragInfo may still be running, so only its
// cursor setting is touched here.
void CControlSurfaceEvents::endValueDrag()
{
    isValueDragActive = false;
    valueDragInfo.endDrag();
    dragInfo.keepCursorInWindow(true);
}

// ---------------------------------------------------------------------------------------
// Presses

CErrorChain* CControlSurfaceEvents::onMousePress(CAttrMap& attributes)
{
    // Runs before the press changes any state here, so an error leaves no half-started gesture
    // behind.
    if (CErrorChain* error = runCommand(CString("mouse-press"), &attributes))
        return BRV_PASS(error, fullName);
    const bool isDouble = eventBool(attributes, "is-double-click");
    const bool alt = eventBool(attributes, "is-alt");
    const bool ctrl = eventBool(attributes, "is-ctrl");
    const bool shift = eventBool(attributes, "is-shift");
    const double x = eventReal(attributes, "x");
    const double y = eventReal(attributes, "y");

    if (alt && isZoomingEnabled && isDouble) {
        isZoomAreaActive = false;
        if (CErrorChain* error = resetZoom())
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    CControlSurfaceLayerRecord* active = layerAt(activeLayer);
    // With freeform drawing on, a plain left press draws instead of selecting. Ctrl and Shift fall
    // through to the normal press below.
    if (isSimpleXyParamMode && active != nullptr && active->isFreeformDrawing && !ctrl && !shift) {
        beginFreehand(x, y);
        freehandStrokeTo(x, y, ctrl);
        listenUpdateTimer(true);
        return nullptr;
    }
    if (isSliderMode) {
        if (isDouble) {
            resetPointAt(x, y, ctrl);
            return nullptr;
        }
    } else if (isDouble) {
        // Ctrl with a double click works on the selection, not on the point under the mouse. A
        // lone simple-xy point goes to resetEndPoint; otherwise the y parameter of each selected
        // point is reset.
        if (ctrl) {
            if (isSimpleXyParamMode && selection.size() == 1) {
                if (CErrorChain* error = resetEndPoint(selection[0]))
                    return BRV_PASS(error, fullName);
            } else {
                for (const CControlSurfacePointRef& ref : selection) {
                    CControlSurfaceLayerRecord* record = layerAt(ref.layer);
                    if (record != nullptr && record->params[Slot::kY] != nullptr)
                        record->params[Slot::kY]->resetValues(ref.point, true, false,
                                                              record->params[Slot::kY]->currentGroup, -1);
                }
                // The press returns with no drag armed, so this flag tells the next release to
                // clear it and do nothing else.
                isResetByDoubleClick = true;
            }
            return nullptr;
        }
        const int32_t found = findPointAt(x, y, true, false);
        if (found >= 0) {
            const CControlSurfaceShownPoint& shown = shownPoints[static_cast<size_t>(found)];
            const CControlSurfacePointRef ref{shown.layer, shown.point};
            if (ref.isSet()) {
                if (isSimpleXyParamMode) {
                    if (CErrorChain* error = removePoint(ref, false, -1))
                        return BRV_PASS(error, fullName);
                } else {
                    changeFilterType(ref, false, true);
                }
                return nullptr;
            }
        } else if (isDblclickAddPoint && !layers.empty()) {
            int32_t count = 0;
            int32_t maximum = 0;
            if (CErrorChain* error = getPointCount(activeLayer, count, maximum, -1))
                return BRV_PASS(error, fullName);
            // A full layer swallows the double click: nothing is added and no drag begins.
            if (count >= maximum)
                return nullptr;
            if (CErrorChain* error = addPoint(activeLayer, x, y, false, -1))
                return BRV_PASS(error, fullName);
            // When the added point is also the selected one, the press carries on below, so the
            // new point can be dragged without letting go of the button.
            if (lastAddedPoint != selectedPoint)
                return nullptr;
        }
    }

    // Taken before the selection code below changes them. After a sweep the release restores both.
    currentPointAtPress = currentPoint;
    selectionAtPress = selection;
    // Lets the release tell a click that merely dropped a selection from one on an already empty
    // selection; only the second may set kReset.
    hadSelectionAtPress = !selection.empty();
    isSelectionAreaActive = false;
    // A press on one of several selected points keeps the group, so it can be dragged as a whole.
    // With one selected point, selectAt builds the selection again.
    if (isSelectedPointAt(x, y)) {
        if (!shift && selection.size() <= 1)
            clearSelection(true);
        if (CErrorChain* error = selectAt(x, y, shift, true))
            return BRV_PASS(error, fullName);
    } else {
        const size_t before = selection.size();
        if (!shift) {
            // Saved because the release restores it when a segment was grabbed. A press on a
            // segment also keeps the selection for the moment, while other places clear it.
            selectionBeforeGrab = selection;
            if (findSegmentAt(x, y, true) < 0)
                clearSelection(true);
        }
        if (findSegmentAt(x, y, true) >= 0 && selection.size() == 1)
            clearSelection(true);
        if (CErrorChain* error = selectAt(x, y, shift, true))
            return BRV_PASS(error, fullName);
        // With Shift, an unchanged count means the press added no point, so it opens a selection
        // area instead.
        if (shift && selection.size() == before)
            isSelectionAreaActive = true;
    }

    // The counterpart is startUnholdTimer, which onMouseRelease calls once the gesture's values
    // are flushed and committed.
    holdLayerUpdates();
    isPointDragArmed = true;
    // The release tests this to skip its click handling, which could otherwise clear a selection
    // built up with Shift.
    isShiftPress = shift;
    if (selection.empty()) {
        // With nothing selected, Ctrl starts a sweep, except on sliders and on simple-xy curves
        // whose sweepFilterMode is -1. The remaining presses open an area.
        if (ctrl && !isSliderMode && !(isSimpleXyParamMode && sweep.sweepFilterMode == -1)) {
            isSelectionAreaActive = false;
            if (CErrorChain* error = sweep.start(x, y))
                return BRV_PASS(error, fullName);
        } else {
            isSelectionAreaActive = true;
        }
    }
    selectionAreaRect = CRealRect();
    selectionAreaStart = CPointD{x, y};
    clearDrawSlot(selectionAreaSlot);
    // An area needs a purpose: selecting must be enabled, or zooming together with Alt. If neither
    // applies, the press ends here without starting a drag.
    if (isSelectionAreaActive && !isSelectionAreaEnabled && !(isZoomingEnabled && alt)) {
        isSelectionAreaActive = false;
        return nullptr;
    }
    if (CErrorChain* error = dragInfo.startDrag(this, nullptr, isVerticalBands != 0, true, false))
        return BRV_PASS(error, fullName);
    isDragGestureStarted = false;
    isSegmentGrabLost = false;

    // The target is settled in this order: the sweep's point, the point under the mouse, the
    // segment under it. A held segment leaves dragPoint unset, and the other cases set dragSegment
    // to -1, which the move code tests to tell them apart.
    if (sweep.isRunning()) {
        dragPoint = sweep.sweepMainPoint;
        dragSegment = -1;
    } else if (const int32_t found = findPointAt(x, y, true, false); found >= 0) {
        const CControlSurfaceShownPoint& shown = shownPoints[static_cast<size_t>(found)];
        dragPoint = CControlSurfacePointRef{shown.layer, shown.point};
        dragSegment = -1;
    } else {
        dragPoint = CControlSurfacePointRef();
        const int32_t segment = findSegmentAt(x, y, true);
        if (segment >= 0 && static_cast<size_t>(segment) < segments.size()) {
            dragSegment = segment;
            CPointD projection;
            grabbedSegmentFraction = projectOnSegment(x, y, segments[static_cast<size_t>(segment)], projection);
        } else {
            grabbedSegmentFraction = 0.0;
            dragSegment = -1;
        }
    }
    CPointD dragged;
    // A press seldom hits the exact centre of a point. The offset is kept so that the release can
    // restore it: a press at 103 on a point at 100 gives 3, and with the point let go at 150 the
    // cursor goes to 153.
    if (getDragPosition(dragged)) {
        grabOffsetX = x - dragged.x;
        grabOffsetY = y - dragged.y;
    } else {
        grabOffsetX = 0.0;
        grabOffsetY = 0.0;
    }

    // One entry is pushed per selected point, even when its record is missing, so index j fits
    // selection[j] during the drag. Moves start from these positions rather than from the last
    // result, which keeps rounding and clamping from piling up.
    dragStartPositions.clear();
    // The ranges start inverted, so the first point sets both ends. y is turned over for the
    // screen: points (0.2, 0.3) and (0.6, 0.8) span 0.2 to 0.6 across and 0.2 to 0.7 down, a box
    // of 0.4 by 0.5 of the plot.
    double minX = 1.0;
    double maxX = 0.0;
    double minY = 1.0;
    double maxY = 0.0;
    for (const CControlSurfacePointRef& ref : selection) {
        CPointD start;
        if (CControlSurfacePoint* record = getPointRecord(ref))
            start = CPointD{clamped(record->x), clamped(record->y)};
        dragStartPositions.push_back(start);
        minX = std::min(minX, start.x);
        maxX = std::max(maxX, start.x);
        minY = std::min(minY, 1.0 - start.y);
        maxY = std::max(maxY, 1.0 - start.y);
    }
    dragInfo.setLimitsFromRects(CRealRect{plotLeft, plotTop, plotWidth, plotHeight},
                                CRealRect{minX * plotWidth + plotLeft, minY * plotHeight + plotTop,
                                          (maxX - minX) * plotWidth, (maxY - minY) * plotHeight});
    hoverList = selection;
    // Marks the presses after which the release puts the cursor back and drops the drag target.
    isPointPress = !isSelectionAreaActive;
    // Zooming reuses the area gesture, so both flags are set. The anchor is a clamped fraction, on
    // the same scale as the end point that the release hands to zoomToRect.
    if (isSelectionAreaActive && alt && isZoomingEnabled) {
        isZoomAreaActive = true;
        zoomAnchorX = clamped(x / plotWidth);
        zoomAnchorY = clamped(y / plotHeight);
    }
    listenUpdateTimer(true);
    if (CErrorChain* error = updateCursorReadout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onMousePressR(CAttrMap& attributes)
{
    const double x = eventReal(attributes, "x");
    const double y = eventReal(attributes, "y");
    const bool alt = eventBool(attributes, "is-alt");
    const bool ctrl = eventBool(attributes, "is-ctrl");
    if (CErrorChain* error = runCommand(CString("mouse-press-r"), &attributes))
        return BRV_PASS(error, fullName);
    // A pan takes no layer hold, timer or change group, which is why onMouseReleaseR can end it
    // with an early return.
    if (alt && isZoomingEnabled) {
        if (CErrorChain* error = dragInfo.startDrag(this, nullptr, isVerticalBands != 0, true, true))
            return BRV_PASS(error, fullName);
        isPanDragActive = true;
        return nullptr;
    }
    holdLayerUpdates();
    // The right button draws where freehand mode is allowed. Elsewhere it opens the popup, whose
    // answer is handled in onPopupResult.
    if (isFreehandModeAllowed) {
        beginFreehand(x, y);
        freehandStrokeTo(x, y, ctrl);
    } else {
        if (CWindowSharedData* shared = windowSharedData.find())
            shared->interceptView = CString();
        if (CErrorChain* error = startUnholdTimer())
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = openPointPopup(x, y))
            return BRV_PASS(error, fullName);
    }
    listenUpdateTimer(true);
    if (area != nullptr && area->valueTable != nullptr)
        area->valueTable->queueChangedLayout(area);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Moves

CErrorChain* CControlSurfaceEvents::onMouseMove(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-move"), &attributes))
        return BRV_PASS(error, fullName);
    const int32_t button = readInt(attributes, "button");
    const bool left = eventBool(attributes, "is-button-l");
    const bool right = eventBool(attributes, "is-button-r");
    const bool alt = eventBool(attributes, "is-alt");
    const bool ctrl = eventBool(attributes, "is-ctrl");
    const bool shift = eventBool(attributes, "is-shift");
    const double x = eventReal(attributes, "x");
    const double y = eventReal(attributes, "y");
    // In slider mode the right button held during a left drag means the same as Shift. Outside it,
    // that pair of buttons drags the bandwidth instead.
    const bool fine = shift || (isSliderMode && button == kLeftButton && right);

    // A pan takes the whole move: points, hover and readout stay untouched.
    if (isPanDragActive) {
        dragInfo.updateDrag(fine);
        CPointD mouse;
        if (!getLocalMousePosition(mouse, true))
            dragInfo.keepCursorInWindow(false);
        if (CErrorChain* error = panBy(dragInfo.stepX / plotWidth, dragInfo.stepY / plotHeight))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    if (!isSliderMode && !sweep.isRunning()) {
        // Set again on each move, so pressing or letting go of Ctrl in the middle of a drag takes
        // effect at once. The lock value is the offset reached so far, not zero, so the points
        // have no reason to jump back.
        dragInfo.lockX = ctrl && !alt;
        dragInfo.lockY = ctrl && alt;
        if (dragInfo.lockX)
            dragInfo.lockValueX = dragInfo.posX;
        if (dragInfo.lockY)
            dragInfo.lockValueY = dragInfo.posY;
    }
    if (dragInfo.active) {
        // A held segment turns the meaning of Ctrl round: without it x is locked at offset zero,
        // with it x is free. This must follow the general rule above, whose lockX it overrides.
        if (dragSegment >= 0) {
            dragInfo.lockX = !ctrl;
            if (!ctrl)
                dragInfo.lockValueX = 0.0;
        } else if (isSimpleXyParamMode && isDrawSegments && selection.size() >= 2) {
            const int32_t layer = selection[0].layer;
            // Only the layer of the first selected point is counted. A curve with just two shown
            // points keeps its freedom in y; with more, y is locked at offset zero unless Ctrl is
            // down.
            size_t shownOfLayer = 0;
            for (const CControlSurfaceShownPoint& shown : shownPoints)
                if (shown.layer == layer)
                    ++shownOfLayer;
            if (shownOfLayer > 2) {
                dragInfo.lockY = !ctrl;
                if (!ctrl)
                    dragInfo.lockValueY = 0.0;
            }
        }
    }

    // Bandwidth drags need the left button as the one behind the event, and on simple-xy surfaces
    // a running sweep as well. Two ways lead in: both buttons, or Alt without Ctrl.
    const bool valueGesturesAllowed = left && button == kLeftButton && !(isSimpleXyParamMode && !sweep.isRunning());
    const bool bothButtons = valueGesturesAllowed && right;
    const bool altDrag = valueGesturesAllowed && !right && alt && !ctrl;
    // As soon as neither way holds, the bandwidth drag ends, and this same move can already
    // continue as a point drag below.
    if (isValueDragActive && !bothButtons && !altDrag)
        endValueDrag();
    bool freehandStepped = false;
    if (!isSliderMode && (bothButtons || altDrag) && !hoverList.empty()) {
        if (!isValueDragActive)
            if (CErrorChain* error = startValueDrag())
                return BRV_PASS(error, fullName);
        valueDragInfo.updateDrag(shift);
        valueDragInfo.keepCursorInWindow(false);
        // Bandwidth follows horizontal travel, with one plot width for the full range. On a plot
        // of 400 pixels, 40 to the right add 0.1; from 0.95 that makes 1.05, past the tolerance,
        // so the drag is told its limit and 1.0 is stored.
        const double d = valueDragInfo.posX / plotWidth;
        for (size_t j = 0; j < selection.size(); ++j) {
            CControlSurfacePoint* record = getPointRecord(selection[j]);
            if (record == nullptr)
                continue;
            double value = (j < valueDragStartValues.size() ? valueDragStartValues[j] : record->bandwidth) + d;
            if (value < -kValueOvershoot || value > 1.0 + kValueOvershoot)
                valueDragInfo.limitAtCurrent();
            record->bandwidth = clamped(value);
            flagPointDirty(selection[j]);
        }
    } else if (!isValueDragActive) {
        // The order matters. isPointDragArmed is also set by presses that open an area, so testing
        // it first would drag points instead of drawing the area.
        if (isFreehandStrokeActive) {
            freehandStrokeTo(x, y, ctrl);
            freehandStepped = true;
        } else if (isSelectionAreaActive) {
            if (CErrorChain* error = updateSelectionArea(x, y))
                return BRV_PASS(error, fullName);
        } else if (isPointDragArmed) {
            CPointD mouse;
            dragSelectedPoints(x, y, isSliderMode && ctrl, fine, !getLocalMousePosition(mouse, true));
        } else {
            updateHover(x, y);
        }
    }
    if (isPointDragArmed || freehandStepped)
        refreshPointSnapshots();
    if (CErrorChain* error = updateCursorReadout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Uses a drag object of its own, so the point drag keeps its offsets. The bandwidths noted here
// are the base for later moves; a call while the drag is active returns early and keeps them.
CErrorChain* CControlSurfaceEvents::startValueDrag()
{
    if (isValueDragActive)
        return nullptr;
    isValueDragActive = true;
    if (CErrorChain* error = valueDragInfo.startDrag(this, nullptr, false, true, true))
        return BRV_PASS(error, fullName);
    valueDragStartValues.clear();
    for (const CControlSurfacePointRef& ref : selection)
        if (CControlSurfacePoint* record = getPointRecord(ref))
            valueDragStartValues.push_back(record->bandwidth);
    return nullptr;
}

// Places the selected points at their start positions plus the drag's total offset, then puts the
// touched layers back in order. Only records change here. The parameters are written by
// flushPointChanges, which this method calls itself only for simple-xy layers with isDragSegments.
void CControlSurfaceEvents::dragSelectedPoints(double, double, bool queueLinkedMoves, bool fine, bool isOutside)
{
    // Both sizes are divisors below, and under one pixel they would give huge or infinite offsets.
    // In tablet mode a position outside the view is ignored as well.
    if (plotWidth < 1.0 || plotHeight < 1.0 || (isTabletMode() && isOutside))
        return;
    dragInfo.updateDrag(fine);
    // A hand that trembles during a click must not move points. onMouseRelease uses the same limit
    // to recognise a click.
    if (dragInfo.getDistanceFromStart() < kDeadZone)
        return;
    if (isOutside)
        dragInfo.keepCursorInWindow(false);

    // The first real movement, not the press, adds the parameters to the change group, so a plain
    // click adds none here. isDragGestureStarted keeps this to once per press.
    if (!isDragGestureStarted && (isValidRef(dragPoint) || dragSegment >= 0)) {
        isDragGestureStarted = true;
        for (size_t j = 0; j < selection.size(); ++j)
            if (isValidRef(selection[j]))
                changeFilterType(selection[j], true, j + 1 == selection.size());
        int32_t layer = dragPoint.layer;
        // A held segment leaves dragPoint unset, so the layer has to come from the segment.
        if (dragSegment >= 0 && static_cast<size_t>(dragSegment) < segments.size())
            layer = segments[static_cast<size_t>(dragSegment)].startLayer;
        if (CControlSurfaceLayerRecord* record = layerAt(layer)) {
            gestureParams.clear();
            for (Slot slot : {Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn}) {
                if (CUIParam* param = record->params[slot]) {
                    gestureParams.push_back(param);
                    changeGroup.add(param);
                }
            }
        }
    }

    // Pixels become fractions of the plot. On a plot of 500 by 200, 50 to the right and 20 down
    // make 0.1 each: x grows by 0.1 and y falls by 0.1, because y points upward in the records.
    const double ox = dragInfo.posX / plotWidth;
    const double oy = dragInfo.posY / plotHeight;
    for (size_t j = 0; j < selection.size(); ++j) {
        const CControlSurfacePointRef ref = selection[j];
        CControlSurfacePoint* record = getPointRecord(ref);
        if (record == nullptr)
            continue;
        CControlSurfaceLayerRecord& layer = *layers[static_cast<size_t>(ref.layer)];
        const int32_t k = ref.point;
        bool fixedX = record->isFixedX != 0;
        // The first and last point of a simple-xy curve hold its ends, so their x stays. The layer
        // a sweep works on is exempt.
        if (isSimpleXyParamMode && ref.layer != sweep.sweepLayer && (k == 0 || k == layer.pointCount - 1))
            fixedX = true;
        if (!fixedX) {
            // The limits follow one another, and a later one wins where they clash: the curve's
            // ends, the distance to the neighbours, 0 to 1, then the range from mapAxisValue. With
            // minDistance 0.05 and neighbours at 0.3 and 0.5, a wanted 0.48 becomes 0.45.
            double x = j < dragStartPositions.size() ? dragStartPositions[j].x + ox : record->x;
            if (isSimpleXyParamMode && !sweep.isRunning())
                x = std::min(layer.pointAt(layer.pointCount - 1).x - kSimpleXyEndMargin,
                             std::max(layer.pointAt(0).x + kSimpleXyEndMargin, x));
            if (!layer.isVertical && layer.minDistance > 0.0) {
                if (k > 0)
                    x = std::max(x, layer.pointAt(k - 1).x + layer.minDistance);
                if (k + 1 < layer.pointCount)
                    x = std::min(x, layer.pointAt(k + 1).x - layer.minDistance);
            }
            x = clamped(x);
            const double lo = mapAxisValue(0, ref.layer, 0.0, false);
            const double hi = mapAxisValue(0, ref.layer, 1.0, false);
            record->x = x < lo ? lo : std::min(hi, x);
            flagPointDirty(ref);
        }
        if (record->isFixedY == 0) {
            double y = j < dragStartPositions.size() ? dragStartPositions[j].y - oy : record->y;
            // minDistance acts along one axis only: y on a vertical layer, x on the others.
            if (layer.isVertical && layer.minDistance > 0.0) {
                if (k > 0)
                    y = std::max(y, layer.pointAt(k - 1).y + layer.minDistance);
                if (k + 1 < layer.pointCount)
                    y = std::min(y, layer.pointAt(k + 1).y - layer.minDistance);
            }
            y = clamped(y);
            const double lo = mapAxisValue(1, ref.layer, 0.0, false);
            const double hi = mapAxisValue(1, ref.layer, 1.0, false);
            record->y = y < lo ? lo : std::min(hi, y);
            flagPointDirty(ref);
        }
        if (queueLinkedMoves) {
            // Movement for the linked layer is collected, with one entry per layer and point. The
            // search comes first so that repeated moves add to the same entry.
            const int32_t linked = findLayerByName(layer.linkedLayerName);
            CControlSurfacePointMove* move = nullptr;
            for (CControlSurfacePointMove& entry : pendingPointMoves)
                if (entry.layer == linked && entry.point == k)
                    move = &entry;
            if (move == nullptr) {
                pendingPointMoves.push_back(CControlSurfacePointMove{0.0, 0.0, false, false, linked, k});
                move = &pendingPointMoves.back();
            }
            if (record->isFixedX == 0)
                move->moveX = true;
            if (record->isFixedY == 0)
                move->moveY = true;
            // Takes this move's step, not the whole offset, because an existing entry already
            // holds the earlier steps.
            move->dx -= dragInfo.stepX / plotWidth;
            move->dy -= dragInfo.stepY / plotHeight;
        }
    }
    for (int32_t layer : wholeLayerSet)
        sortLayerPoints(layer);
    // The loop compares each element with the one before it, so a layer is sorted just once only
    // if its elements stand together. The ordering therefore has to come first.
    orderDirtyElements();
    for (size_t i = 0; i < dirtyElements.size(); ++i)
        if (i == 0 || dirtyElements[i].layer != dirtyElements[i - 1].layer)
            sortLayerPoints(dirtyElements[i].layer);
    startAutoScroll();
    if (isSimpleXyParamMode) {
        for (const CControlSurfacePointRef& ref : selection) {
            const CControlSurfaceLayerRecord* record = layerAt(ref.layer);
            if (record != nullptr && getPointRecord(ref) != nullptr && record->isDragSegments) {
                // This method has no way to return an error, so it is logged and freed. One flush
                // is enough for the whole selection, hence the break.
                if (CErrorChain* error = flushPointChanges())
                    CErrorChain::logAndFree(BRV_PASS(error, fullName));
                break;
            }
        }
    }
}

// Draws a line from the last mouse position to this one and moves the points it passes: in y on
// vertical layers, in x on the others. With keepValues, a point on a vertical layer gets back the
// y its parameter holds.
void CControlSurfaceEvents::freehandStrokeTo(double x, double y, bool keepValues)
{
    const double px = freehandLastX;
    const double py = freehandLastY;
    // The last position advances even while the stroke is too short to draw, so the length adds up
    // piece by piece. Once the threshold is reached, only the newest piece is drawn.
    freehandLastX = x;
    freehandLastY = y;
    freehandStrokeLength += std::hypot(x - px, y - py);
    if (!isSliderMode && freehandStrokeLength < freehandRightButtonDelta)
        return;

    // Gathered first, so that the gaps below are measured only between points that can be drawn
    // on. The pointers lead into shownPoints, so nothing called in the loop may rebuild that list.
    std::vector<const CControlSurfaceShownPoint*> candidates;
    for (const CControlSurfaceShownPoint& shown : shownPoints) {
        const CControlSurfaceLayerRecord* record = layerAt(shown.layer);
        if (record != nullptr && record->isEditable && !record->isInactive &&
            getPointRecord(CControlSurfacePointRef{shown.layer, shown.point}) != nullptr)
            candidates.push_back(&shown);
    }
    for (const CControlSurfaceShownPoint* shown : candidates) {
        CControlSurfaceLayerRecord& layer = *layers[static_cast<size_t>(shown->layer)];
        const bool vertical = layer.isVertical;
        const double o = vertical ? shown->x : shown->y;
        const double p = vertical ? px : py;
        const double n = vertical ? x : y;
        // Half the gap to the nearest neighbour on each side bounds the strip in which a point
        // follows the mouse directly. For points at 100, 200 and 400, the middle one owns 150 to
        // 300. A point at the very same position does not count as a neighbour.
        double gapBelow = kNoGap;
        double gapAbove = kNoGap;
        for (const CControlSurfaceShownPoint* other : candidates) {
            if (other == shown)
                continue;
            const double c = vertical ? other->x : other->y;
            if (c < o)
                gapBelow = std::min(gapBelow, o - c);
            else if (c > o)
                gapAbove = std::min(gapAbove, c - o);
        }
        // f tells how far along the line the point is met, and -1 means not at all. Inside the
        // strip it is 1, the line's end. A fast move that jumps past the strip uses the crossing:
        // going from 100 to 200, a point at 120 gets 0.2, so a height running from 50 to 100 is
        // read as 60.
        double f = -1.0;
        if (n > o - gapBelow * 0.5 && n < o + gapAbove * 0.5)
            f = 1.0;
        else if (o > std::min(p, n) && o < std::max(p, n))
            f = std::fabs(n - p) <= kTiny ? 1.0 : std::fabs((o - p) / (n - p));
        if (f <= 0.0)
            continue;
        const CControlSurfacePointRef ref{shown->layer, shown->point};
        CControlSurfacePoint* record = getPointRecord(ref);
        CUIParam* gesture = layer.params[Slot::kXY];
        if (vertical) {
            const double crossing = py - f * (py - y);
            record->y = clamped(1.0 - (crossing - plotTop) / plotHeight);
            if (gesture == nullptr)
                gesture = layer.params[Slot::kY];
        } else {
            const double crossing = px - f * (px - x);
            record->x = clamped((crossing - plotLeft) / plotWidth);
            if (gesture == nullptr)
                gesture = layer.params[Slot::kX];
        }
        changeFilterType(ref, true, true);
        if (vertical && keepValues && layer.params[Slot::kY] != nullptr)
            record->y = layer.params[Slot::kY]->getNormalizedComponent(ref.point, 0);
        flagPointDirty(ref);
        // An empty list marks the first point touched by the stroke. Only then does a parameter
        // join the change group, so later points do not add it again.
        if (gestureParams.empty() && gesture != nullptr) {
            changeGroup.add(gesture);
            gestureParams.push_back(gesture);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Pan and zoom

CErrorChain* CControlSurfaceEvents::panBy(double dx, double dy)
{
    // Describes one axis, so both go through the same limits. ratio and offset are the indexes
    // read from the view's area, and name is the attribute written back.
    struct Axis
    {
        CTarget<CView*>* view;
        int32_t ratio;
        int32_t offset;
        const char* name;
        double delta;
    };
    const Axis axes[2] = {{&scrollerBaseViewX, CViewArea::kRatioX, CViewArea::kOffsetX, "offset-x", dx},
                          {&scrollerBaseViewYAlt, CViewArea::kRatioY, CViewArea::kOffsetY, "offset-y", dy}};
    for (const Axis& axis : axes) {
        CView* view = axis.view->find();
        if (view == nullptr)
            continue;
        // Without a scrollable area there is nothing to read. Ratio 1 and offset 0 stand for a
        // full view, and the limits below then give an offset of 0 whatever the delta.
        const bool laidOut = view->area != nullptr && view->area->isScrollable;
        const double ratio = laidOut ? view->area->value(axis.ratio) : 1.0;
        const double offset = laidOut ? view->area->value(axis.offset) : 0.0;
        // The visible part must stay within 0 to 1. With ratio 0.25, offset 0.7 and delta 0.1, the
        // sum 0.25 + 0.8 is 1.05, so the offset stops at 0.75.
        double next = std::max(0.0, offset + axis.delta);
        if (ratio + next > 1.0)
            next = 1.0 - ratio;
        if (CErrorChain* error = view->setAttrReal(CString(axis.name), next, true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::resetZoom()
{
    const std::pair<CTarget<CView*>*, const char*> axes[2] = {{&scrollerBaseViewX, "x"}, {&scrollerBaseViewYAlt, "y"}};
    for (const auto& [reference, axis] : axes) {
        CView* view = reference->find();
        if (view == nullptr)
            continue;
        CString offset("offset-");
        offset.append(axis);
        CString ratio("ratio-");
        ratio.append(axis);
        // The offset goes to 0 before the ratio grows to 1. In the other order, their sum would
        // pass 1 for a moment in a view that was scrolled.
        if (CErrorChain* error = view->setAttrReal(offset, 0.0, true))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = view->setAttrReal(ratio, 1.0, true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::zoomToRect(double endX, double endY)
{
    // The fractions are scaled back to pixels, so a nearly still click does not zoom, whatever the
    // plot size.
    if (std::hypot((endX - zoomAnchorX) * plotWidth, (endY - zoomAnchorY) * plotHeight) < kMinZoomPixels)
        return nullptr;
    // Pairs the two ends of the area with the attributes of one axis. The ends may come in either
    // order, as the area can be drawn in any direction.
    struct Axis
    {
        CTarget<CView*>* view;
        double anchor;
        double end;
        const char* minRatio;
        const char* ratio;
        const char* offset;
    };
    const Axis axes[2] = {{&scrollerBaseViewX, zoomAnchorX, endX, "min-ratio-x", "ratio-x", "offset-x"},
                          {&scrollerBaseViewYAlt, zoomAnchorY, endY, "min-ratio-y", "ratio-y", "offset-y"}};
    for (const Axis& axis : axes) {
        CView* view = axis.view->find();
        if (view == nullptr)
            continue;
        // A narrow area is widened to the view's minimum, which can push it over the far edge.
        // From 0.95 to 1.0 with a minimum of 0.1, the width becomes 0.1; 1.05 passes 1, so the
        // offset is set to 0.9.
        double w = std::max(axis.anchor, axis.end) - std::min(axis.anchor, axis.end);
        const double minimum = view->getAttrReal(CString(axis.minRatio));
        if (w < minimum)
            w = minimum;
        if (CErrorChain* error = view->setAttrReal(CString(axis.ratio), w, true))
            return BRV_PASS(error, fullName);
        const double m = std::min(axis.anchor, axis.end);
        if (CErrorChain* error = view->setAttrReal(CString(axis.offset), w + m > 1.0 ? 1.0 - w : m, true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Releases

CErrorChain* CControlSurfaceEvents::onMouseRelease(CAttrMap& attributes)
{
    const double x = eventReal(attributes, "x");
    const double y = eventReal(attributes, "y");
    const bool alt = eventBool(attributes, "is-alt");
    isFreehandStrokeActive = false;
    if (isResetByDoubleClick) {
        isResetByDoubleClick = false;
        return nullptr;
    }
    bool hasReturnPoint = false;
    CPointD returnPoint;
    // Read first, while the dragged point can still be found: the sweep, the selection and the
    // drag end further down. In tablet mode the cursor is left alone.
    if (!isTabletMode() && getDragPosition(returnPoint)) {
        hasReturnPoint = true;
        returnPoint.x += grabOffsetX;
        returnPoint.y += grabOffsetY;
    }
    bool endedSweep = false;
    if (sweep.isRunning()) {
        if (CErrorChain* error = sweep.stop())
            return BRV_PASS(error, fullName);
        endedSweep = true;
    }
    // Under one pixel of travel, without Shift and without a bandwidth drag, the press was a
    // click. The selection is then cleared unless the click hit one of its points.
    if (!isShiftPress && std::hypot(dragInfo.posX, dragInfo.posY) < kDeadZone && !isValueDragActive) {
        const int32_t found = findPointAt(x, y, true, false);
        const bool onSelected =
            found >= 0 && contains(selection, CControlSurfacePointRef{shownPoints[static_cast<size_t>(found)].layer,
                                                                      shownPoints[static_cast<size_t>(found)].point});
        if (!onSelected)
            clearSelection(true);
        if (!isSimpleXyParamMode || lastAddedPoint == selectedPoint)
            if (CErrorChain* error = selectAt(x, y, false, true))
                return BRV_PASS(error, fullName);
        // A plain click on empty ground sets the active layer's kReset parameter. The conditions
        // rule out other meanings: Alt belongs to zooming, a selection at the press was merely
        // being dropped, and a drawn area was for selecting.
        if (!alt && !hadSelectionAtPress &&
            (selectionAreaRect.width < kMinAreaExtent || selectionAreaRect.height < kMinAreaExtent) &&
            selection.empty() && !layers.empty()) {
            if (CControlSurfaceLayerRecord* active = layerAt(activeLayer))
                if (CUIParam* reset = active->params[Slot::kReset])
                    reset->setValue(0, CElementValue{}, -1);
            if (CSpectrumContainer* container = spectrumContainer.find())
                if (CErrorChain* error = container->finishParamChanges())
                    return BRV_PASS(error, fullName);
        }
    }
    hadSelectionAtPress = false;

    // Zooming must be tested first, because a zoom area has both flags set and would otherwise
    // select points.
    if (isSelectionAreaActive && isZoomAreaActive) {
        if (CErrorChain* error = zoomToRect(clamped(x / plotWidth), clamped(y / plotHeight)))
            return BRV_PASS(error, fullName);
    } else if (isSelectionAreaActive) {
        selection.clear();
        selection2.clear();
        for (const CControlSurfaceShownPoint& shown : shownPoints) {
            const CControlSurfaceLayerRecord* record = layerAt(shown.layer);
            if (record != nullptr && record->isEditable && isInZoomRect(shown.x, shown.y))
                addToSelection(CControlSurfacePointRef{shown.layer, shown.point}, true);
        }
        // A single point found in the area becomes the selected point only if there is no valid
        // current point.
        if (selection.size() == 1 && !isValidRef(currentPoint))
            publishSelectedPoint(selection[0]);
    } else if (grabbedSegment != -1) {
        selection = selectionBeforeGrab;
        grabbedSegment = -1;
        grabbedSegmentEnds.clear();
    }
    // Noted before slider mode clears the selection, because the name of the commit below depends
    // on it.
    const bool isGroup = selection.size() > 1;
    if (isSliderMode)
        clearSelection(true);
    // The gesture's last staged values belong to its own entry, not to the next gesture's.
    if (CErrorChain* error = flushPointChanges())
        return BRV_PASS(error, fullName);
    // What a sweep changed is not kept: its group is cancelled here, and the selection and current
    // point from before the press return near the end.
    if (endedSweep)
        changeGroup.cancel();
    else
        changeGroup.commit(CString(isGroup ? "Control points group position change" : "Control point position change"));
    gestureParams.clear();
    dragInfo.endDrag();
    if (isValueDragActive)
        endValueDrag();
    isPointDragArmed = false;
    isShiftPress = false;
    isSelectionAreaActive = false;
    isSegmentGrabLost = false;
    // Cleared only now, since the zoom branch above still needed it.
    if (isZoomAreaActive) {
        isZoomAreaActive = false;
        if (CTextView* label = zoomInLabel.find())
            if (CErrorChain* error = label->setAttrInt(CString("is-hidden"), 1, true))
                return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = dropFocus())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = flushPointChanges())
        return BRV_PASS(error, fullName);
    if (isPointPress) {
        isPointPress = false;
        if (hasReturnPoint)
            setCursorPosition(returnPoint.x, returnPoint.y, false);
        dragPoint = CControlSurfacePointRef();
        dragSegment = -1;
    }
    listenUpdateTimer(false);
    if (CErrorChain* error = startUnholdTimer())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateCursorReadout())
        return BRV_PASS(error, fullName);
    refreshPointSnapshots();
    // Placed after the drag state is cleared, because indexes held for a drag would not fit points
    // in a new order.
    if (isSimpleXyParamMode)
        for (size_t layer = 0; layer < layers.size(); ++layer)
            if (CErrorChain* error = sortSimpleXyPoints(static_cast<int32_t>(layer), true, -1, false, 0.0, 0.0))
                return BRV_PASS(error, fullName);
    lastAddedPoint = selectedPoint;
    if (endedSweep) {
        selection = selectionAtPress;
        selectionAtPress.clear();
        publishSelectedPoint(currentPointAtPress);
    }
    if (CErrorChain* error = runCommand(CString("mouse-release"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onMouseReleaseR(CAttrMap& attributes)
{
    const double x = eventReal(attributes, "x");
    const double y = eventReal(attributes, "y");
    // Nothing else to close: the press that began the pan returned before it took the hold or
    // started the timer.
    if (isPanDragActive) {
        dragInfo.endDrag();
        isPanDragActive = false;
        return nullptr;
    }
    if (CErrorChain* error = flushPointChanges())
        return BRV_PASS(error, fullName);
    changeGroup.commit(CString("Control point position change"));
    gestureParams.clear();
    isFreehandStrokeActive = false;
    if (area != nullptr && area->valueTable != nullptr)
        area->valueTable->queueChangedLayout(area);
    listenUpdateTimer(false);
    if (CErrorChain* error = startUnholdTimer())
        return BRV_PASS(error, fullName);
    if (isValueDragActive)
        endValueDrag();
    // A right click that neither drew nor hit a selected point selects the points of the active
    // layer. The stroke length decides: from freehandRightButtonDelta on, it was drawing, the same
    // limit freehandStrokeTo applies outside slider mode.
    if (!isSelectedPointAt(x, y) && !isSliderMode &&
        (!isFreehandModeAllowed || freehandStrokeLength < freehandRightButtonDelta)) {
        selection.clear();
        selection2.clear();
        const CControlSurfaceLayerRecord* active = layerAt(activeLayer);
        if (active != nullptr && active->isEditable)
            for (const CControlSurfaceShownPoint& shown : shownPoints)
                if (shown.layer == activeLayer)
                    addToSelection(CControlSurfacePointRef{shown.layer, shown.point}, true);
    }
    if (CErrorChain* error = runCommand(CString("mouse-release-r"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Wheel, extra buttons, popup answer, exit

CErrorChain* CControlSurfaceEvents::onMouseWheel(CAttrMap& attributes)
{
    const double factor = eventBool(attributes, "is-shift") ? shiftFactor() : 1.0;
    // Shift scales the step: a delta of 1 with wheel precision 0.05 and Shift precision 0.1 moves
    // a value by 0.005.
    const double step = factor * eventReal(attributes, "delta") * wheelFactor();
    CControlSurfacePointRef target;
    bool single = false;
    // Sliders move the hovered band, and simple-xy curves move the point under the mouse unless a
    // sweep is running there. In the remaining case the wheel changes bandwidth. The first two
    // ignore the wheel while a point drag is armed.
    if (isSliderMode && !isSimpleXyParamMode) {
        if (!isValidRef(hoverBand) || isPointDragArmed)
            return nullptr;
        target = hoverBand;
        single = true;
    } else if (isSimpleXyParamMode && (isSliderMode || !sweep.isRunning())) {
        if (isPointDragArmed)
            return nullptr;
        const int32_t found = findPointAt(eventReal(attributes, "x"), eventReal(attributes, "y"), true, true);
        if (found < 0)
            return nullptr;
        target = CControlSurfacePointRef{shownPoints[static_cast<size_t>(found)].layer,
                                         shownPoints[static_cast<size_t>(found)].point};
        single = true;
    }
    if (single) {
        CControlSurfacePoint* record = isLayerEligible(target.layer) ? getPointRecord(target) : nullptr;
        if (record != nullptr) {
            if (!isPointDragArmed)
                changeGroup.commitAndContinue();
            // The wheel works on x, unless x is fixed or the surface is simple-xy; then it changes
            // y.
            if (record->isFixedX == 0 && !isSimpleXyParamMode)
                record->x = clamped(record->x + step);
            else
                record->y = clamped(record->y + step);
            flagPointDirty(target);
            if (CErrorChain* error = flushPointChanges())
                return BRV_PASS(error, fullName);
            refreshPointSnapshots();
            if (!isPointDragArmed)
                changeGroup.commit(CString());
        }
    } else {
        if (!isPointDragArmed)
            changeGroup.commitAndContinue();
        // A copy, because clearSelection and publishSelectedPoint are called inside the loop.
        // During a drag the selected points change together, otherwise only the hovered one.
        const PointList targets = isPointDragArmed ? selection : PointList{hoverPoint};
        bool first = true;
        for (const CControlSurfacePointRef& ref : targets) {
            CControlSurfacePoint* record = getPointRecord(ref);
            if (record == nullptr)
                continue;
            record->bandwidth = clamped(record->bandwidth + step);
            flagPointDirty(ref);
            if (CErrorChain* error = flushPointChanges())
                return BRV_PASS(error, fullName);
            // Outside a drag, the point under the wheel becomes the selected one. During a drag
            // the selection has to stay, since its order matches the noted start positions.
            if (first && !isPointDragArmed) {
                clearSelection(true);
                publishSelectedPoint(ref);
            }
            first = false;
        }
        if (!isPointDragArmed)
            changeGroup.commit(CString());
    }
    if (isValidRef(hoverPoint))
        if (CErrorChain* error = updateCursorReadout())
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onMouseXButtonRelease(CAttrMap& attributes)
{
    // This check must come first, because the next line uses the layer as an index without testing
    // it.
    if (!isValidRef(hoverPoint))
        return nullptr;
    CUIParam* mode = layers[static_cast<size_t>(hoverPoint.layer)]->params[Slot::kFilterMode];
    CValueList* list = filterTypes(hoverPoint.layer);
    if (mode == nullptr || list == nullptr)
        return nullptr;
    const int32_t current = roundToInt32(mode->getValue(hoverPoint.point, -1).v[0], 0);
    const int32_t button = readInt(attributes, "xbutton");
    int32_t next = button == 1 ? current + 1 : button == 2 ? current - 1 : current;
    // Leading texts are not filter types and do not count. Eight texts with two leading ones leave
    // types 0 to 5: stepping on from 5 wraps to 0, and back from 0 to 5.
    const int32_t last = list->texts.count() - list->leadingCount - 1;
    if (next < 0)
        next = last;
    else if (next > last)
        next = 0;
    changeGroup.commitAndContinue();
    changeGroup.add(mode);
    CElementValue value;
    value.v[0] = next;
    mode->setValue(hoverPoint.point, value, -1);
    changeGroup.commit(CString());
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onPopupResult(CAttrMap& attributes)
{
    if (CErrorChain* error = CView::onPopupResult(attributes))
        return BRV_PASS(error, fullName);
    // With nothing selected, the answer adds a point at the layer and position kept in the
    // popupAdd fields.
    if (selection.empty()) {
        if (CErrorChain* error = addPoint(popupAddLayer, popupAddPositionX, popupAddPositionY, false, -1))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    // A copy keeps the loop steady if removing a point or setting a value changes the selection.
    const PointList targets = selection;
    for (const CControlSurfacePointRef& ref : targets) {
        CValueList* list = filterTypes(ref.layer);
        if (getPointRecord(ref) == nullptr || list == nullptr)
            continue;
        // Entries ahead of the filter types come out negative. With two leading ones, index 0
        // gives -2 and index 2 gives type 0. Removal is -2, or -1 on a simple-xy surface; other
        // negative results change nothing here.
        const int32_t t = readInt(attributes, "index") - list->leadingCount;
        if (t == (isSimpleXyParamMode ? -1 : -2)) {
            if (CErrorChain* error = removePoint(ref, false, -1))
                return BRV_PASS(error, fullName);
            return nullptr;
        }
        CUIParam* mode = layers[static_cast<size_t>(ref.layer)]->params[Slot::kFilterMode];
        if (t >= 0 && mode != nullptr) {
            changeGroup.add(mode);
            CElementValue value;
            value.v[0] = t;
            mode->setValue(ref.point, value, -1);
            changeGroup.commit(CString());
        }
    }
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onMouseExit()
{
    // The hover state goes first, so the readout and snapshots below are made without it. A
    // running drag is left alone and ends with its release.
    resetHover();
    hoverSegment = -1;
    isMouseOutside = true;
    if (CErrorChain* error = updateCursorReadout())
        return BRV_PASS(error, fullName);
    refreshPointSnapshots();
    return nullptr;
}

} // namespace brv
