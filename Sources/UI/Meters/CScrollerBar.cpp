/*
 * Keeps a scroll bar in step with the view it scrolls and turns mouse, wheel and timer input into
 * changes of that view's visible window. The window is held as offset and ratio, fractions of the
 * whole, while handleOffset and handleRatio describe the drawn handle, which a minimum length can
 * make larger. Changes pass through setOffset and setRatio, which clamp, write to the view and the
 * bound parameters on request, and have layoutParts place the parts. In the other direction
 * updateFromView reads the view without writing back. While dragPart is not -1, the view's reports
 * are ignored.
 */
#include "UI/Meters/CScrollerBar.h"

#include <cmath>

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CElementValue.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CUIClock.h"

namespace brv {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;   // 2^-52

// A missing or unconvertible attribute reads as 0, so a "scroll-by" without "delta" leaves the bar
// where it is.
double readReal(CAttrMap& attributes, const char* name)
{
    auto* node = attributes.find(CString(name));
    double out = 0.0;
    if (node == attributes.end() || !node->value.getReal(out))
        return 0.0;
    return out;
}

bool readBool(CAttrMap& attributes, const char* name)
{
    auto* node = attributes.find(CString(name));
    bool out = false;
    if (node == attributes.end() || !node->value.getBool(out))
        return false;
    return out;
}

int32_t readInt(CAttrMap& attributes, const char* name)
{
    auto* node = attributes.find(CString(name));
    int32_t out = 0;
    if (node == attributes.end() || !node->value.getInt(out))
        return 0;
    return out;
}

double roundTenth(double v)
{
    return roundNearest(v * 10.0) / 10.0;
}

// Wraps a method in a plain function whose address the handler map can store. The cast is
// unchecked, so the object must be a CScrollerBar or derived from it.
template <CErrorChain* (CScrollerBar::*Op)(CAttrMap&)>
CErrorChain* barAttrsThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CScrollerBar*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CScrollerBar::*Op)()>
CErrorChain* barPlainThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CScrollerBar*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CScrollerBar::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CScrollerBar(), handlers);
}

// Adds the bar's events to those of CView. "scroll-start" and "scroll-stop" bracket a held press
// beside the handle, "scroll-timer" serves the ticks in between, and "update-scroller" is also
// what the bar listens for on the scrolled view.
void CScrollerBar::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandlerWithAttrs(CString("change-ratio-by"), &barAttrsThunk<&CScrollerBar::onChangeRatioBy>);
    events.setEventHandlerWithAttrs(CString("scroll"), &barAttrsThunk<&CScrollerBar::onScroll>);
    events.setEventHandlerWithAttrs(CString("scroll-by"), &barAttrsThunk<&CScrollerBar::onScrollBy>);
    events.setEventHandlerWithAttrs(CString("scroll-start"), &barAttrsThunk<&CScrollerBar::onScrollStart>);
    events.setEventHandler(CString("scroll-stop"), &barPlainThunk<&CScrollerBar::onScrollStop>);
    events.setEventHandler(CString("scroll-timer"), &barPlainThunk<&CScrollerBar::onScrollTimer>);
    events.setEventHandler(CString("scrolled-view-changed"), &barPlainThunk<&CScrollerBar::onScrolledViewChanged>);
    events.setEventHandler(CString("switch-snapshot"), &barPlainThunk<&CScrollerBar::onSwitchSnapshot>);
    events.setEventHandler(CString("update-scroller"), &barPlainThunk<&CScrollerBar::onUpdateScroller>);
}

CScrollerBar::~CScrollerBar() = default;

// ---------------------------------------------------------------------------------------
// Life

CErrorChain* CScrollerBar::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    // A bar without ui-params stays enabled; an inactive bound one still disables it.
    isDisableWhenMissing = false;
    offsetParamSlot = declareUIParam(CString(".ui-param-offset"), true);
    ratioParamSlot = declareUIParam(CString(".ui-param-ratio"), true);
    snapshotIndex = 0;
    isResizeable = getAttrBool(CString("is-resizeable"));
    isShowRealRange = getAttrBool(CString("is-show-real-range"));
    isSnapshotsEnabled = getAttrBool(CString("is-snapshots-enabled"));
    isVertical = getAttrBool(CString("is-vertical"));
    // setRatio measures from this moment: during the first second it shows or hides the bar at
    // once.
    initTime = CUIClock::now();
    // Slot 0 takes the handle's body, 1 and 2 its end and start caps, 3 and 4 the end and start
    // grips for resizing.
    for (int32_t& slot : partSlots)
        slot = addDrawSlot();
    if (isShowRealRange)
        realRangeSlot = addDrawSlot();

    CAttrMap overrides;
    overrides.findOrInsertValue("fps").setReal(getAttrReal(CString("scroll-fps")));
    if (CErrorChain* error = createChild(&scrollTimer, getAttrString(CString("timer-tag")), CString("scroll-timer"),
                                         true, &overrides, nullptr))
        return BRV_PASS(error, fullName);
    if (colorSlots != nullptr) {
        colorSlots->setSlotName(0, CString::emptyString);
        colorSlots->setSlotName(1, CString("Edge"));
    }
    // A bar that can resize is shown from the start; setRatio leaves the "shown" state alone for
    // such a bar.
    if (isResizeable && parentView != nullptr)
        if (CErrorChain* error = parentView->setStates(CString("shown"), 1))
            return BRV_PASS(error, fullName);
    // The view's name is resolved against the parent, not the bar. Listening to the view's
    // "update-scroller" lets the bar follow scrolling that begins elsewhere.
    if (parent != nullptr) {
        scrolledView.init(parent, CString::emptyString, CString("scrolled-view-changed"), this,
                          CString("scrolled-view"));
        const CString viewName = parent->resolveFullName(parent->getAttrString(CString("scrolled-view")));
        if (!viewName.isEmpty())
            listenObject(viewName, CString("update-scroller"), CString("update-scroller"));
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Following the view

double CScrollerBar::length() const
{
    if (area == nullptr)
        return 0.0;
    return isVertical ? area->totalRect.height : area->totalRect.width;
}

void CScrollerBar::readViewWindow(CView* view, double* o, double* r) const
{
    *o = 0.0;
    *r = 1.0;
    // A view that cannot scroll keeps offset 0 and ratio 1, that is, everything visible.
    if (view->isScrollable && view->area != nullptr) {
        *o = view->area->value(isVertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
        *r = view->area->value(isVertical ? CViewArea::kRatioY : CViewArea::kRatioX);
    }
}

double CScrollerBar::minRatio(CView* view) const
{
    // The small fallback keeps the ratio above 0 until the view has an area with a limit of its
    // own.
    if (view->area == nullptr)
        return 0.0001;
    return isVertical ? view->area->minRatioY : view->area->minRatioX;
}

CErrorChain* CScrollerBar::updateFromView()
{
    CView* view = scrolledView.find();
    if (view == nullptr)
        return nullptr;
    double o = 0.0;
    double r = 1.0;
    readViewWindow(view, &o, &r);
    if (CErrorChain* error = setOffset(o, false, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setRatio(r, 0, false))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setOffset(o, false, true))
        return BRV_PASS(error, fullName);
    layoutParts();
    return nullptr;
}

CErrorChain* CScrollerBar::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    // The view may have told its ratio before this bar existed or had a length to take it
    // with (a view laid out while its document is still being built): the bar follows it
    // again whenever its own area changes. Unchanged values change nothing.
    if (dragPart == -1)
        if (CErrorChain* error = updateFromView())
            return BRV_PASS(error, fullName);
    // During a drag the branch above is skipped, yet a new area still changes the pixel places of
    // the parts.
    layoutParts();
    return nullptr;
}

// Carries the parameter values into the view and then reads the window back, so the bar shows what
// the view holds. Without a view and both parameters nothing happens.
CErrorChain* CScrollerBar::onNamedUIParamChanged(const CUIParamUpdateInfo& info)
{
    if (info.count != 0)
        return nullptr;
    CView* view = scrolledView.find();
    CUIParam* offsetParam = slotUIParam(offsetParamSlot);
    CUIParam* ratioParam = slotUIParam(ratioParamSlot);
    if (view == nullptr || offsetParam == nullptr || ratioParam == nullptr)
        return nullptr;
    const double o = offsetParam->getNormalizedValue(0).v[0];
    const double r = ratioParam->getNormalizedValue(0).v[0];
    if (CErrorChain* error = view->setAttrReal(CString(isVertical ? "ratio-y" : "ratio-x"), r, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = view->setAttrReal(CString(isVertical ? "offset-y" : "offset-x"), o, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateFromView())
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CScrollerBar::writeParam(int32_t slot, double value)
{
    // Without an active named parameter the view alone receives the change.
    if (!isNamedSlotMode || !isUIParamActive)
        return;
    if (CUIParam* param = slotUIParam(slot)) {
        CElementValue values;
        values.v[0] = value;
        param->setNormalizedValue(0, values, -1);
    }
}

void CScrollerBar::redrawScrolledView()
{
    if (CView* view = scrolledView.find())
        view->invalidate();
}

// ---------------------------------------------------------------------------------------
// Event handlers

CErrorChain* CScrollerBar::onChangeRatioBy(CAttrMap& attributes)
{
    if (!isResizeable)
        return nullptr;
    if (CErrorChain* error = setRatio(ratio + readReal(attributes, "delta"), 0, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CScrollerBar::onScroll(CAttrMap& attributes)
{
    if (CErrorChain* error = setOffset(readReal(attributes, "offset"), true, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CScrollerBar::onScrollBy(CAttrMap& attributes)
{
    if (CErrorChain* error = setOffset(offset + readReal(attributes, "delta"), true, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CScrollerBar::onScrollStart(CAttrMap& attributes)
{
    // The step for one tick is a tenth of "delta". pressAt sends 10 * ratio, so paging moves by
    // one window length at a time.
    scrollStep = readReal(attributes, "delta") * 0.1;
    // The first step runs at once. The delay is set afterwards, as onScrollTimer would otherwise
    // count it down instead of scrolling. Four ticks then pass idle and the fifth scrolls again,
    // so a short click moves one step.
    if (CErrorChain* error = onScrollTimer())
        return BRV_PASS(error, fullName);
    scrollDelayTicks = 4;
    if (scrollTimer != nullptr)
        listenObject(scrollTimer->fullName, CString("tick"), CString("scroll-timer"));
    return nullptr;
}

CErrorChain* CScrollerBar::onScrollStop()
{
    if (scrollTimer != nullptr)
        unlistenObject(scrollTimer->fullName, CString("tick"));
    // A leftover delay would swallow the first step of the next "scroll-start".
    scrollDelayTicks = 0;
    return nullptr;
}

CErrorChain* CScrollerBar::onScrollTimer()
{
    if (scrollDelayTicks > 0) {
        --scrollDelayTicks;
        return nullptr;
    }
    if (CErrorChain* error = setOffset(offset + scrollStep, true, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CScrollerBar::onScrolledViewChanged()
{
    if (scrolledView.find() == nullptr)
        return nullptr;
    // With both parameters bound, a newly found view takes its window from them, by the same path
    // as a parameter change.
    if (slotUIParam(offsetParamSlot) != nullptr && slotUIParam(ratioParamSlot) != nullptr) {
        CUIParamUpdateInfo info;
        if (CErrorChain* error = onNamedUIParamChanged(info))
            return BRV_PASS(error, fullName);
    }
    invalidate();
    return nullptr;
}

CErrorChain* CScrollerBar::onSwitchSnapshot()
{
    if (CErrorChain* error = switchSnapshot())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CScrollerBar::onUpdateScroller()
{
    // During a drag the bar itself sets the window, and following the view's reports would disturb
    // the handle under the mouse.
    if (dragPart != -1)
        return nullptr;
    if (CErrorChain* error = updateFromView())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Offset, ratio and handle

CErrorChain* CScrollerBar::setOffset(double value, bool writeToView, bool moveHandle)
{
    CView* view = scrolledView.find();
    if (view == nullptr)
        return nullptr;
    // The upper bound is where the window's end meets the end of the content: a ratio of 0.2
    // limits the offset to 0.8.
    const double o = value < 0.0 ? 0.0 : std::fmin(value, 1.0 - ratio);
    const double d = o - offset;
    if (!(std::fabs(d) > kEpsilon))
        return nullptr;
    offset = o;
    if (moveHandle) {
        double h = handleOffset + d;
        // A handle enlarged to its minimum length moves by half the change but has to go on
        // covering the true window. With ratio 0.02, handleRatio 0.1, offset 0.4 and handleOffset
        // 0.36, a move by 0.1 gives h = 0.41; the window ends at 0.52, past the handle's end at
        // 0.51, so h becomes 0.42.
        if (handleRatio > ratio) {
            h = handleOffset + d - 0.5 * d;
            if (d < 0.0 && h > o)
                h = o;
            else if (d > 0.0 && o + ratio > h + handleRatio)
                h = o + ratio - handleRatio;
        }
        handleOffset = h < 0.0 ? 0.0 : std::fmin(h, 1.0 - handleRatio);
    }
    if (writeToView) {
        if (CErrorChain* error = view->setAttrReal(CString(isVertical ? "offset-y" : "offset-x"), offset, true))
            return BRV_PASS(error, fullName);
        writeParam(offsetParamSlot, offset);
    }
    layoutParts();
    invalidate();
    view->invalidate();
    return nullptr;
}

// Sets the window's length, where mode names what stays in place: -1 the start, 0 the middle,
// other values the end. The branches work out the handle themselves, since the minimum length can
// keep it from matching the window, and so call setOffset with moveHandle off. Too short a bar is
// turned away because its length is a divisor below.
CErrorChain* CScrollerBar::setRatio(double value, int32_t mode, bool writeToView)
{
    CView* view = scrolledView.find();
    const double l = length();
    if (view == nullptr || !(l >= 0.1))
        return nullptr;
    const double least = minRatio(view);
    const double r = value < least ? least : std::fmin(value, 1.0);
    const double g = ratio;
    double h = r - g;
    if (!(std::fabs(h) > kEpsilon))
        return nullptr;
    // m is the smallest share of the bar the handle may take; a bar shorter than kMinHandlePixels
    // gives 1, a handle as long as the bar.
    const double m = std::fmin(l, kMinHandlePixels) / l;
    const double p = handleOffset;
    const double hr = handleRatio;
    double newHandleRatio = hr;
    double newHandleOffset = p;
    if (mode == -1) {
        // The window's end stops at 1: with offset 0.7, a requested ratio of 0.5 becomes 0.3.
        ratio = offset > 1.0 - r ? 1.0 - offset : r;
        if (ratio > m) {
            newHandleRatio = ratio;
            newHandleOffset = offset;
        } else if (ratio > g && offset - m + ratio > p) {
            // The enlarged handle is pushed along when the growing window's end would pass the
            // handle's end.
            newHandleRatio = m;
            newHandleOffset = offset - m + ratio;
        } else {
            newHandleRatio = m;
            newHandleOffset = p;
        }
    } else if (mode == 0) {
        // The new ratio has to be in place before setOffset, which clamps against it.
        ratio = r;
        // Half the change goes to either side: growing from 0.2 to 0.3 at offset 0.4 moves the
        // offset to 0.35 and leaves the middle at 0.5.
        const double target = offset > 1.01 - r ? 1.0 - r : offset - 0.5 * h;
        if (CErrorChain* error = setOffset(target, writeToView, false))
            return BRV_PASS(error, fullName);
        if (m > ratio) {
            newHandleRatio = m;
            newHandleOffset = offset + 0.5 * (ratio - m);
            newHandleOffset = newHandleOffset < 0.0 ? 0.0 : std::fmin(newHandleOffset, 1.0 - m);
        } else {
            newHandleRatio = ratio;
            newHandleOffset = offset;
        }
    } else {
        const double o = offset;
        // The start cannot pass 0, so growth is limited to the room before it: offset 0.1 and
        // ratio 0.3 with a request for 0.5 end at offset 0 and ratio 0.4, and the window's end
        // stays at 0.4.
        if (o - h < 0.0)
            h = o;
        ratio = g + h;
        const double n = o - h;
        if (ratio > m) {
            newHandleRatio = ratio;
            newHandleOffset = n < 0.0 ? 0.0 : std::fmin(n, 1.0 - ratio);
        } else {
            newHandleRatio = m;
            newHandleOffset = (ratio > g && p > o && p + hr > ratio + o) ? o : p + hr - m;
        }
        if (CErrorChain* error = setOffset(n, writeToView, false))
            return BRV_PASS(error, fullName);
    }
    handleRatio = newHandleRatio;
    handleOffset = newHandleOffset;

    if (writeToView) {
        if (CErrorChain* error = view->setAttrReal(CString(isVertical ? "ratio-y" : "ratio-x"), ratio, true))
            return BRV_PASS(error, fullName);
        writeParam(ratioParamSlot, ratio);
    }
    // A bar that cannot resize has nothing to do while everything is visible, so a ratio of 1
    // takes the "shown" state from its parent.
    if (!isResizeable && parentView != nullptr) {
        const int32_t immediate = CUIClock::now() < initTime + 1.0 ? 1 : 0;
        CErrorChain* error = std::fabs(ratio - 1.0) <= kEpsilon ? parentView->unsetStates(CString("shown"), immediate)
                                                                : parentView->setStates(CString("shown"), immediate);
        if (error != nullptr)
            return BRV_PASS(error, fullName);
    }
    layoutParts();
    invalidate();
    view->invalidate();
    return nullptr;
}

void CScrollerBar::layoutParts()
{
    const double l = length();
    if (!(l >= 0.1) || area == nullptr)
        return;
    double e[5] = {0, 0, 0, 0, 0};
    for (int32_t i = 1; i <= 4; ++i) {
        double width = 0.0;
        double height = 0.0;
        getImageSize(i, true, width, height);
        e[i] = isVertical ? height : width;
    }
    // Grips of size 0 give parts 1 and 2 empty mouse areas, so the whole handle then acts as part
    // 0.
    if (!isResizeable)
        e[3] = e[4] = 0.0;
    const double p = handleOffset * l;
    const double s = handleRatio * l;
    const double cross = isVertical ? area->totalRect.width : area->totalRect.height;
    auto setSlot = [&](int32_t slot, double start, double along) {
        if (isVertical)
            setDrawSlotRect(slot, 0.0, start, cross, along);
        else
            setDrawSlotRect(slot, start, 0.0, along, cross);
    };
    auto setRect = [&](CRealRect& rect, double start, double along) {
        rect = isVertical ? CRealRect{0.0, start, cross, along} : CRealRect{start, 0.0, along, cross};
    };
    // Marks the true window, from offset and ratio, as a band over the middle fifth across the
    // bar, which shows the difference where the handle is enlarged.
    if (isShowRealRange && realRangeSlot >= 0) {
        if (isVertical)
            setDrawSlotRect(realRangeSlot, 0.4 * cross, offset * l, 0.2 * cross, ratio * l);
        else
            setDrawSlotRect(realRangeSlot, offset * l, 0.4 * cross, ratio * l, 0.2 * cross);
    }
    setSlot(partSlots[2], roundTenth(p), e[2]);
    setSlot(partSlots[0], roundTenth(p + e[2]), s - e[2] - e[1]);
    setSlot(partSlots[1], roundTenth(p + s - e[1]), e[1]);
    setSlot(partSlots[4], p, e[4]);
    setSlot(partSlots[3], p + s - e[3], e[3]);
    setRect(partRects[2], p, e[4]);
    setRect(partRects[0], p + e[4], s - e[4] - e[3]);
    setRect(partRects[1], p + s - e[3], e[3]);
    // Image places are worked out at layout, so draw can reuse them as they are.
    for (int32_t i = 0; i < 5; ++i)
        getAlignedImageCoords(i, true, isVertical ? 0 : -1, isVertical ? -1 : 0, partSlots[i], partImagePos[i][0],
                              partImagePos[i][1]);
}

// Swaps between two remembered windows. With snapshotIndex 0, the current window goes into entry
// 0, entry 1 is applied to the view and the index becomes 1, so the next call goes back. The bar
// does not set its own offset and ratio here; it follows through the view's "update-scroller".
CErrorChain* CScrollerBar::switchSnapshot()
{
    CView* view = scrolledView.find();
    if (!isSnapshotsEnabled || view == nullptr)
        return nullptr;
    double o = 0.0;
    double r = 1.0;
    readViewWindow(view, &o, &r);
    const int32_t i = snapshotIndex;
    snapshots[i][0] = o;
    snapshots[i][1] = r;
    snapshotIndex = 1 - i;
    const double targetOffset = snapshots[1 - i][0];
    const double targetRatio = snapshots[1 - i][1];
    if (CErrorChain* error = view->setAttrReal(CString(isVertical ? "offset-y" : "offset-x"), targetOffset, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = view->setAttrReal(CString(isVertical ? "ratio-y" : "ratio-x"), targetRatio, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = view->sendUpdateScroller())
        return BRV_PASS(error, fullName);
    writeParam(offsetParamSlot, targetOffset);
    writeParam(ratioParamSlot, targetRatio);
    hoverPart = -1;
    invalidate();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Drawing

void CScrollerBar::draw()
{
    // The chosen colour row applies to the images drawn after it, which is why it is selected anew
    // before either grip.
    if (colorSlots != nullptr)
        colorSlots->selectRow(CString(hoverPart == 0 ? "Hilite" : ""));
    drawImage(0, true, partImagePos[0][0], partImagePos[0][1], partSlots[0], 1.0, !isVertical, isVertical, false);
    drawImage(1, true, partImagePos[1][0], partImagePos[1][1], partSlots[1], 1.0, false, false, false);
    drawImage(2, true, partImagePos[2][0], partImagePos[2][1], partSlots[2], 1.0, false, false, false);
    if (isResizeable) {
        if (colorSlots != nullptr)
            colorSlots->selectRow(CString(hoverPart == 1 ? "Hover" : ""));
        drawImage(3, true, partImagePos[3][0], partImagePos[3][1], partSlots[3], 1.0, false, false, false);
        if (colorSlots != nullptr)
            colorSlots->selectRow(CString(hoverPart == 2 ? "Hover" : ""));
        drawImage(4, true, partImagePos[4][0], partImagePos[4][1], partSlots[4], 1.0, false, false, false);
    }
    if (isShowRealRange && realRangeSlot >= 0)
        highlightDrawSlot(realRangeSlot);
}

// ---------------------------------------------------------------------------------------
// Mouse

bool CScrollerBar::partContains(int32_t part, double x, double y) const
{
    const CRealRect& r = partRects[part];
    // Start edges belong to a part and end edges do not, so neighbours do not both claim a point
    // and an empty part claims none.
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

void CScrollerBar::endMoveDrag()
{
    drag.endDrag();
    dragPart = -1;
    redrawScrolledView();
    isMoveDrag = false;
}

CErrorChain* CScrollerBar::onMouseExit()
{
    if (hoverPart >= 0) {
        hoverPart = -1;
        invalidate();
    }
    // A drag begun by moving onto the bar ends when the mouse leaves; one begun by a press goes on
    // until the release.
    if (isMoveDrag)
        endMoveDrag();
    return nullptr;
}

// Starts a drag of the part under the point, or paging when the point misses the handle. A pan
// takes the body wherever it lands. onMouseMove passes canPage as false, so moving in with a held
// button can grab the handle but does not page.
CErrorChain* CScrollerBar::pressAt(double x, double y, bool isRightButton, bool isPan, bool canPage)
{
    const double l = length();
    auto start = [&](int32_t part) -> CErrorChain* {
        dragPart = part;
        // An enlarged handle does not keep pace with the cursor, so its drag is among those that
        // hide it. A drag begun by moving keeps the cursor visible in every case.
        bool hide = isPan || isRightButton || part == 1 || part == 2 || handleRatio > ratio;
        if (isMoveDrag)
            hide = false;
        dragHidesCursor = hide;
        if (CErrorChain* error = drag.startDrag(this, nullptr, isVertical, hide, false))
            return error;
        // The limits are the pixels left before and after the window: offset 0.25 and ratio 0.5 on
        // a length of 200 allow -50 to 50.
        if (!isResizeable)
            drag.setLimits(-offset * l, (1.0 - ratio) * l - offset * l);
        return nullptr;
    };
    if (isPan) {
        if (dragPart != 0)
            if (CErrorChain* error = start(0))
                return BRV_PASS(error, fullName);
    } else {
        for (int32_t part = 0; part < 3; ++part)
            if (partContains(part, x, y) && part != dragPart)
                if (CErrorChain* error = start(part))
                    return BRV_PASS(error, fullName);
    }
    // dragPart is still -1 when no part was hit. The event's steps repeat until a release sends
    // "scroll-stop".
    if (canPage && !isRightButton && dragPart == -1) {
        const bool before = isVertical ? y < partRects[0].y : x < partRects[0].x;
        CAttrMap attributes;
        attributes.findOrInsertValue("delta").setReal((before ? -1.0 : 1.0) * 10.0 * ratio);
        if (CErrorChain* error = runEvent(CString("scroll-start"), attributes))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CScrollerBar::onMouseMove(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-move"), &attributes))
        return BRV_PASS(error, fullName);
    const double l = length();
    if (!(l >= 0.1))
        return nullptr;
    const double x = readReal(attributes, "x");
    const double y = readReal(attributes, "y");
    const bool pan = readBool(attributes, "is-pan");
    const int32_t button = readInt(attributes, "button");
    // In a popup window the button may have gone down outside this bar; moving onto a part with it
    // held then starts the drag without a press.
    if (button == 'L' && !isPressed && rootAsView()->getAttrBool(CString("is-popup-window"))) {
        isMoveDrag = true;
        if (CErrorChain* error = pressAt(x, y, false, pan, false))
            return BRV_PASS(error, fullName);
    }
    bool onPart = false;
    bool redraw = false;
    // When idle, the loop looks for the part under the cursor; during a drag it acts for the
    // dragged part alone.
    for (int32_t i = 0; i < 3; ++i) {
        if (dragPart == -1) {
            if (partContains(i, x, y) && !pan) {
                onPart = true;
                if (i != hoverPart) {
                    hoverPart = i;
                    redraw = true;
                }
            }
        } else if (i == dragPart) {
            drag.updateDrag(readBool(attributes, "is-shift"));
            if (dragHidesCursor) {
                if (pan) {
                    ++panMoveCount;
                    if (panMoveCount % 10 == 0)
                        drag.keepCursorInWindow(true);
                } else {
                    const double along = isVertical ? y : x;
                    if (along < 0.0 || along > l)
                        drag.keepCursorInWindow(true);
                }
            }
            // The step in pixels becomes a share of the bar: 20 on a length of 200 is 0.1. The end
            // grip adds it to the ratio and the start grip subtracts it, with the mode that holds
            // the opposite end still. The right button on the body resizes around the middle,
            // where moving down a vertical bar shrinks the window.
            const double u = (isVertical ? drag.stepY : drag.stepX) / l;
            CErrorChain* error = nullptr;
            if (i == 1)
                error = setRatio(ratio + u, -1, true);
            else if (i == 2)
                error = setRatio(ratio - u, 1, true);
            else if (isResizeable && button == 'R')
                error = setRatio(isVertical ? ratio - u : ratio + u, 0, true);
            else
                error = setOffset(offset + u, true, true);
            if (error != nullptr)
                return BRV_PASS(error, fullName);
        }
    }
    if (!onPart && dragPart == -1) {
        hoverPart = -1;
        redraw = true;
    }
    if (redraw)
        invalidate();
    return nullptr;
}

CErrorChain* CScrollerBar::onMousePress(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-press"), &attributes))
        return BRV_PASS(error, fullName);
    // A drag begun by moving is closed first, so that pressAt starts from dragPart -1 and may hide
    // the cursor.
    if (isMoveDrag)
        endMoveDrag();
    // Set before the early returns, so that later moves with the button held count as part of a
    // press on this bar.
    isPressed = true;
    if (scrolledView.find() == nullptr)
        return nullptr;
    const bool pan = readBool(attributes, "is-pan");
    if (readBool(attributes, "is-double-click") && !pan && isSnapshotsEnabled) {
        if (CErrorChain* error = switchSnapshot())
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    if (CErrorChain* error = pressAt(readReal(attributes, "x"), readReal(attributes, "y"), false, pan, true))
        return BRV_PASS(error, fullName);
    if (pan) {
        hoverPart = 0;
        invalidate();
    }
    return nullptr;
}

CErrorChain* CScrollerBar::onMousePressR(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-press-r"), &attributes))
        return BRV_PASS(error, fullName);
    const bool pan = readBool(attributes, "is-pan");
    // With the right button pressAt can start a drag but does no paging, although canPage is
    // passed as true.
    if (CErrorChain* error = pressAt(readReal(attributes, "x"), readReal(attributes, "y"), true, pan, true))
        return BRV_PASS(error, fullName);
    if (pan) {
        hoverPart = 0;
        invalidate();
    }
    return nullptr;
}

CErrorChain* CScrollerBar::onMouseRelease(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-release"), &attributes))
        return BRV_PASS(error, fullName);
    isPressed = false;
    const bool pan = readBool(attributes, "is-pan");
    CInputState* input = getMousePosition();
    // A hidden cursor is put back on the part it dragged. This needs dragPart, so it has to come
    // before the reset.
    if (input != nullptr && input->isCursorVisible == 0 && dragPart >= 0)
        drag.moveCursorToRectCenter(partRects[dragPart]);
    dragPart = -1;
    if (pan) {
        hoverPart = -1;
        invalidate();
    }
    drag.endDrag();
    if (CErrorChain* error = runEvent(CString("scroll-stop")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CScrollerBar::onMouseReleaseR(CAttrMap& attributes)
{
    if (CErrorChain* error = runCommand(CString("mouse-release-r"), &attributes))
        return BRV_PASS(error, fullName);
    const bool pan = readBool(attributes, "is-pan");
    // After a pan the cursor stays where it is and the highlight is given up instead.
    if (dragPart >= 0) {
        if (pan) {
            hoverPart = -1;
            invalidate();
        } else {
            drag.moveCursorToRectCenter(partRects[dragPart]);
        }
        dragPart = -1;
    }
    drag.endDrag();
    return nullptr;
}

CErrorChain* CScrollerBar::onMouseWheel(CAttrMap& attributes)
{
    if (dragPart != -1)
        return nullptr;
    if (hoverPart >= 0) {
        hoverPart = -1;
        invalidate();
    }
    const double d = readReal(attributes, "delta");
    // One unit of "delta" changes the ratio or the offset by 0.1, with opposite signs: delta 1
    // widens the window of a bar that can resize, while another bar at offset 0.5 goes back to
    // 0.4.
    CErrorChain* error =
        isResizeable ? setRatio(ratio + 0.1 * d, 0, true) : setOffset(offset - 0.1 * d, true, true);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    // The handle may have moved under a resting cursor, so a move with the same coordinates finds
    // the hovered part again.
    if (CErrorChain* moveError = onMouseMove(attributes))
        return BRV_PASS(moveError, fullName);
    return nullptr;
}

} // namespace brv
