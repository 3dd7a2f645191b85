/*
 * Applies the surface's display attributes and runs what its timers drive: smooth scrolling, the
 * rubber band and the delayed delivery of ui-param updates. For scrolling, startAutoScroll stores
 * the current offsets as pending ones, onAutoScrollTimer shifts them toward the mouse or the
 * selection, and stepAutoScroll eases the two scroller base views there until neither moves. For
 * updates, holdLayerUpdates starts the collecting, startUnholdTimer begins a short wait, and
 * releaseHeldUpdates delivers. Scrolling can be requested only once initChilds has succeeded.
 * Failures travel up as a CErrorChain, and null means success.
 */
#include "UI/Surface/CControlSurfaceEvents.h"

#include <cmath>
#include <new>

#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CAttrValue.h"
#include "UI/Params/CUIParam.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

// Holding and releasing walk this same list, so a slot that is put into collecting is also
// flushed. A slot added here takes part in both.
constexpr Slot kHeldSlots[] = {Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn, Slot::kFilterMode,
                               Slot::kPrevFilterMode};

/// Unbinds a reference whole: its forwarded events are detached and its names, target and
/// flags emptied, as a reference never bound.
void unbind(CTarget<CObject*>& reference)
{
    // The destructor and the placement new belong together. The reference is a member that its
    // owner destroys later, so a live object must stand at this address again.
    reference.~CTarget<CObject*>();
    ::new (static_cast<void*>(&reference)) CTarget<CObject*>();
}

bool readBool(CAttrValue& value)
{
    // A value that cannot be read as a bool counts as false.
    bool out = false;
    return value.getBool(out) && out;
}

} // namespace

CControlSurfaceEvents::~CControlSurfaceEvents() = default;

CErrorChain* CControlSurfaceEvents::initChilds()
{
    if (CErrorChain* error = CControlSurfaceBase::initChilds())
        return error;
    // Set only after the base has succeeded; until then startAutoScroll returns without effect.
    isSetUp = true;
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onMouseEnter()
{
    // Cleared before the read-out is refreshed, because updateLevelDelta shows no level difference
    // while this flag is set.
    isMouseOutside = false;
    if (CErrorChain* error = updateCursorReadout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Display attributes

CErrorChain* CControlSurfaceEvents::attrIsCrosshairShown(CAttrValue& value)
{
    const bool shown = readBool(value);
    if (shown != isCrosshairShown) {
        isCrosshairShown = shown;
        invalidate();
    }
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::attrIsSliderMode(CAttrValue& value)
{
    const bool slider = readBool(value);
    if (slider == isSliderMode)
        return nullptr;
    isSliderMode = slider;
    // Switching the mode asks for a new layout, which an unchanged value avoids. Before the view
    // has an area and a value table, only the flag changes.
    if (area != nullptr && area->valueTable != nullptr)
        area->valueTable->queueChangedLayout(area);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::attrUiStyleShadowHidden(CAttrValue& value)
{
    isShadowHidden = readBool(value);
    invalidate();
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::attrUpdateFps(CAttrValue& value)
{
    int32_t fps = 0;
    // An unreadable rate becomes 0 and so releases the timer, as an explicit 0 does.
    if (!value.getInt(fps))
        fps = 0;
    CObject* timer = updateTimer.find();
    if (fps <= 0) {
        if (timer != nullptr) {
            timer->releaseBridged();
            // Empties the reference after the release, so that a later positive rate finds no
            // timer and creates one.
            unbind(updateTimer);
        }
        return nullptr;
    }
    if (timer != nullptr) {
        // An existing timer is retuned in place, which keeps the object that others may be
        // listening to.
        if (CErrorChain* error = timer->setAttrInt(CString("fps"), fps, true))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    // The mouse handlers listen to its ticks while a gesture lasts.
    if (CErrorChain* error = createTimer("update-timer", "fps", fps, updateTimer, nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Automatic scrolling

bool CControlSurfaceEvents::scrollState(CView* view, int32_t axis, double& extent, double& offset, double& visible)
{
    // Returning false leaves the three outputs untouched, so callers must supply their own values
    // in that case.
    if (view == nullptr || view->area == nullptr)
        return false;
    const CViewArea& a = *view->area;
    extent = axis == 0 ? a.totalRect.width : a.totalRect.height;
    // A view that does not scroll reports offset 0 and visible 1: the whole extent is in view.
    offset = 0.0;
    visible = 1.0;
    if (a.isScrollable) {
        offset = a.value(axis == 0 ? CViewArea::kOffsetX : CViewArea::kOffsetY);
        visible = a.value(axis == 0 ? CViewArea::kRatioX : CViewArea::kRatioY);
    }
    return true;
}

// The caller must rule out an extent near 0, since it is divided by here. With extent 1000, offset
// 0.2 and visible 0.5 the view spans 200 to 700. Then p = 690 lies past 680 and gives (690 + 20 -
// 500) / 1000 = 0.21, while p = 210 lies before 220 and gives 0.19.
double CControlSurfaceEvents::followOffset(double p, double extent, double offset, double visible, bool& moved)
{
    double target = offset;
    moved = true;
    if (p > extent * offset + extent * visible - kAutoScrollMargin)
        target = (p + kAutoScrollMargin - extent * visible) / extent;
    else if (p < extent * offset + kAutoScrollMargin)
        target = (p - kAutoScrollMargin) / extent;
    else
        moved = false;
    if (target < 0.0)
        target = 0.0;
    // Keeps the view from running past the end: with visible 0.5, a target of 0.51 becomes 0.5.
    // The flag moved stays true even if the limits bring the target back to the old offset.
    if (visible + target > 1.0)
        target = 1.0 - visible;
    return target;
}

void CControlSurfaceEvents::startAutoScroll()
{
    if (!isSetUp)
        return;
    double extent = 0.0;
    double visible = 1.0;
    // The pending field itself receives the offset. When the view or its area is absent it would
    // keep an old target, hence the 0.
    if (!scrollState(scrollerBaseViewX.find(), 0, extent, pendingScrollX, visible))
        pendingScrollX = 0.0;
    if (!scrollState(scrollerBaseViewY.find(), 1, extent, pendingScrollY, visible))
        pendingScrollY = 0.0;
    isAutoScrollPending = true;
}

CErrorChain* CControlSurfaceEvents::onAutoScrollTimer()
{
    const CRealRect total = totalRect();
    // Besides the modes that do not scroll, this rules out a surface without size, whose width and
    // height are divisors below.
    if (isSliderMode || isValueDragActive || isFreehandStrokeActive || total.width < 0.1 || total.height < 0.1)
        return nullptr;
    CTarget<CView*>* bases[2] = {&scrollerBaseViewX, &scrollerBaseViewY};
    double* pending[2] = {&pendingScrollX, &pendingScrollY};

    if (isSelectionAreaActive) {
        CPointD mouse;
        getLocalMousePosition(mouse, false);
        // Repeated on each tick of a rubber band, so an axis whose edge the mouse is not near has
        // its present offset as target and stays put.
        startAutoScroll();
        for (int32_t axis = 0; axis < 2; ++axis) {
            double extent = 0.0;
            double offset = 0.0;
            double visible = 1.0;
            if (!scrollState(bases[axis]->find(), axis, extent, offset, visible) || extent < 0.1)
                continue;
            // Carries the mouse over as a fraction: at 100 of 400 pixels on the surface, it stands
            // at 250 in a base view of extent 1000.
            const double p = axis == 0 ? extent * (mouse.x / total.width) : extent * (mouse.y / total.height);
            bool moved = false;
            const double target = followOffset(p, extent, offset, visible, moved);
            if (moved)
                *pending[axis] = target;
        }
        if (CErrorChain* error = stepAutoScroll())
            return BRV_PASS(error, fullName);
        // The band is updated on the tick as well, so it follows the scrolled content even when no
        // mouse move arrives.
        if (CErrorChain* error = updateSelectionArea(mouse.x, mouse.y))
            return BRV_PASS(error, fullName);
        return nullptr;
    }

    if (isAutoScrollPending) {
        PointList followed = selection;
        // The current point goes last, so where the points do not all fit into the view, its
        // demand is the one applied last.
        followed.push_back(currentPoint);
        bool first[2] = {true, true};
        for (const CControlSurfacePointRef& ref : followed) {
            if (!isValidRef(ref))
                continue;
            const CControlSurfacePoint& point = layers[static_cast<size_t>(ref.layer)]->pointAt(ref.point);
            for (int32_t axis = 0; axis < 2; ++axis) {
                double extent = 0.0;
                double offset = 0.0;
                double visible = 1.0;
                if (!scrollState(bases[axis]->find(), axis, extent, offset, visible) || extent < 0.1)
                    continue;
                // The first valid point is measured against the view's real offset. Each later one
                // starts from the pending offset, so that the shifts add up instead of each point
                // undoing the one before.
                if (!first[axis])
                    offset = *pending[axis];
                first[axis] = false;
                // Point y grows upward and the scroll offset downward, hence the flip: y = 0.9 in
                // an extent of 1000 lies at 100.
                const double p = extent * (axis == 0 ? point.x : 1.0 - point.y);
                bool moved = false;
                const double target = followOffset(p, extent, offset, visible, moved);
                if (moved)
                    *pending[axis] = target;
            }
        }
        if (CErrorChain* error = stepAutoScroll())
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::stepAutoScroll()
{
    CTarget<CView*>* bases[2] = {&scrollerBaseViewX, &scrollerBaseViewY};
    const double pending[2] = {pendingScrollX, pendingScrollY};
    static const char* const kNames[2] = {"offset-x", "offset-y"};
    bool changed = false;
    for (int32_t axis = 0; axis < 2; ++axis) {
        CView* view = bases[axis]->find();
        if (view == nullptr)
            continue;
        double offset = 0.0;
        if (view->area != nullptr && view->area->isScrollable)
            offset = view->area->value(axis == 0 ? CViewArea::kOffsetX : CViewArea::kOffsetY);
        // Covers a fixed share of the remaining way, so the motion slows as it nears its goal.
        // From offset 0.2 toward 0.6, one tick gives 0.15 * 0.6 + 0.85 * 0.2 = 0.26, and the next
        // 0.311.
        const double next = kAutoScrollShare * pending[axis] + (1.0 - kAutoScrollShare) * offset;
        if (std::fabs(view->getAttrReal(CString(kNames[axis])) - next) > kTiny) {
            changed = true;
            if (CErrorChain* error = view->setAttrReal(CString(kNames[axis]), next, true))
                return BRV_PASS(error, fullName);
        }
    }
    // Once neither axis moves by more than kTiny, the pending state ends and later ticks leave the
    // views alone. Missing views count as not moving.
    if (!changed)
        isAutoScrollPending = false;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The rubber band

CErrorChain* CControlSurfaceEvents::updateSelectionArea(double x, double y)
{
    // The extra pixel takes in the one under the pointer when dragging right or down. From 10 to
    // 30 the end becomes 31 and the width 21; from 10 back to 5 the end stays 5 and the width is
    // 5.
    selectionAreaEnd.x = x > selectionAreaStart.x ? x + 1.0 : x;
    selectionAreaEnd.y = y > selectionAreaStart.y ? y + 1.0 : y;
    // The start may lie on either side of the end, so the smaller coordinate becomes the origin
    // and the size is never negative.
    selectionAreaRect.x = std::min(selectionAreaStart.x, selectionAreaEnd.x);
    selectionAreaRect.y = std::min(selectionAreaStart.y, selectionAreaEnd.y);
    selectionAreaRect.width = std::fabs(selectionAreaEnd.x - selectionAreaStart.x);
    selectionAreaRect.height = std::fabs(selectionAreaEnd.y - selectionAreaStart.y);
    // The slot must have its new rectangle before the corner images below are aligned to it.
    setDrawSlotRect(selectionAreaSlot, selectionAreaRect.x, selectionAreaRect.y, selectionAreaRect.width,
                    selectionAreaRect.height);
    getAlignedImageCoords(60, true, -1, -1, selectionAreaSlot, selectionAreaCorners[0][0], selectionAreaCorners[0][1]);
    getAlignedImageCoords(50, true, -1, -1, selectionAreaSlot, selectionAreaCorners[1][0], selectionAreaCorners[1][1]);
    getAlignedImageCoords(60, true, 1, 1, selectionAreaSlot, selectionAreaCorners[2][0], selectionAreaCorners[2][1]);
    getAlignedImageCoords(50, true, 1, 1, selectionAreaSlot, selectionAreaCorners[3][0], selectionAreaCorners[3][1]);

    if (!isZoomAreaActive)
        return nullptr;
    CTextView* label = zoomInLabel.find();
    if (label == nullptr)
        return nullptr;
    const double w = selectionAreaRect.width;
    // The diagonal is reckoned from the width alone, taken for both sides. A width of 7 gives
    // about 9.9 and hides the label; 8 gives about 11.3 and shows it.
    const bool hidden = std::sqrt(2.0 * w * w) < 10.0;
    if (CErrorChain* error = label->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true))
        return BRV_PASS(error, fullName);
    if (!hidden && label->area != nullptr) {
        label->area->setOuterBorderLeft(selectionAreaRect.x + 4.0 * g_uiScale);
        label->area->setOuterBorderTop(selectionAreaRect.y + g_uiScale);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Held updates

void CControlSurfaceEvents::holdLayerUpdates()
{
    for (const auto& record : layers) {
        if (!record->isEditable)
            continue;
        for (Slot slot : kHeldSlots) {
            CUIParam* param = record->params[slot];
            // A ui-param that is already collecting is left alone, so a second press during the
            // wait does not start it anew.
            if (param != nullptr && !param->isCollecting)
                param->startCollecting();
        }
    }
}

CErrorChain* CControlSurfaceEvents::startUnholdTimer()
{
    // A timer still waiting from the last gesture is released and its updates are delivered now,
    // which frees the reference for the new timer.
    if (unholdTimer.find() != nullptr)
        if (CErrorChain* error = releaseHeldUpdates())
            return BRV_PASS(error, fullName);
    if (CErrorChain* error = createTimer("unhold-timer", "interval", kUnholdSeconds, unholdTimer, "unhold-timer"))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::releaseHeldUpdates()
{
    if (CObject* timer = unholdTimer.find()) {
        timer->releaseBridged();
        unlistenObject(timer->fullName, CString("tick"));
        unbind(unholdTimer);
    }
    // Reached with or without a timer, so a direct call delivers too. The timer is already gone
    // here, and an error from a flush cannot leave it ticking.
    for (const auto& record : layers) {
        if (!record->isEditable)
            continue;
        for (Slot slot : kHeldSlots)
            if (CUIParam* param = record->params[slot])
                if (CErrorChain* error = param->flushUpdates())
                    return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onUnholdTimer()
{
    // Drops the timer along with the delivery, so one wait ends in one release.
    if (CErrorChain* error = releaseHeldUpdates())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onUpdateTimer()
{
    // Staged point changes are written on this tick, so the rate given to attrUpdateFps limits how
    // often that happens from here.
    if (CErrorChain* error = flushPointChanges())
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
