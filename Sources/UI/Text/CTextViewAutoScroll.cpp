/*
 * Slides an overlong line of text by turning the pointer's x into an eased position and that
 * position into a draw offset. Mouse moves only set the target; step(), run by the timer, on entry
 * and after a measurement, does the easing, updates the offset and decides the arrows. measure()
 * supplies the overflow width that both the offset and the arrows depend on, so it runs whenever
 * the area or compact size is updated. The arrow flags in turn set the clip rectangle, which has
 * to be computed after them.
 */
#include "UI/Text/CTextViewAutoScroll.h"

#include <algorithm>
#include <cmath>

#include "Core/Objects/CAttrMap.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
namespace {

/// Below this the position counts as back at the start.
constexpr double kSettled = 0.001;
/// The offset moves the text by more than this before the view is drawn again.
constexpr double kRedrawStep = 0.1;
/// An offset this small is no offset once the text fits.
constexpr double kResetOffset = 0.4;
/// An arrow shows while the position is past these and the text is wider by more than 1.
constexpr double kLeftArrowFrom = 0.3;
constexpr double kRightArrowUntil = 0.7;

// The cast is unchecked, so this handler may be bound only for types derived from
// CTextViewAutoScroll.
CErrorChain* onAutoScrollTimerThunk(CObject* object)
{
    if (CErrorChain* error = static_cast<CTextViewAutoScroll*>(object)->onAutoScrollTimer())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

void CTextViewAutoScroll::buildHandlerMap(CTypeHandlers* handlers)
{
    CTextView::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("auto-scroll-timer"), &onAutoScrollTimerThunk);
}

CErrorChain* CTextViewAutoScroll::findArrow(const char* path, CView*& arrow)
{
    const CString name(path);
    CObject* found = findObject(name);
    if (found == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CTextViewAutoScroll_initChilds_NoArrow Unable to find object '%1' ('%2')",
                         name, resolveFullName(name));
    // On a wrong type the cast leaves arrow null, whereas a missing object leaves it as it was;
    // both end in an error.
    arrow = dynamic_cast<CView*>(found);
    if (arrow == nullptr)
        return BRV_ERROR(fullName,
                         "@brvstr_CTextViewAutoScroll_initChilds_ArrowType Incompatible type of object '%1' ('%2')",
                         name, resolveFullName(name));
    return nullptr;
}

CErrorChain* CTextViewAutoScroll::initChilds()
{
    if (CErrorChain* error = CTextView::initChilds())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findArrow(".auto-scroll-arrow-left", leftArrow))
        return error;
    if (CErrorChain* error = findArrow(".auto-scroll-arrow-right", rightArrow))
        return error;
    return nullptr;
}

CErrorChain* CTextViewAutoScroll::onMouseEnter()
{
    if (CErrorChain* error = CTextView::onMouseEnter())
        return BRV_PASS(error, fullName);
    // A timer still easing the text back from an earlier leave is kept, so there is never a second
    // child ticking.
    if (autoScrollTimer != nullptr)
        return nullptr;
    CAttrMap attributes;
    attributes.findOrInsertValue("fps").setInt(kTimerFps);
    CObject* timer = nullptr;
    if (CErrorChain* error = createChild(&timer, getAttrString(CString("timer-tag")), CString("auto-scroll-timer"),
                                         true, &attributes, nullptr))
        return BRV_PASS(error, fullName);
    // Stored only once creation has succeeded, so after a failure the next entry tries again.
    autoScrollTimer = timer;
    listenObject(timer->fullName, CString("tick"), CString("auto-scroll-timer"));
    if (CErrorChain* error = step())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextViewAutoScroll::onMouseMove(CAttrMap& attributes)
{
    if (CErrorChain* error = CTextView::onMouseMove(attributes))
        return BRV_PASS(error, fullName);
    const double width = area != nullptr ? area->totalRect.width : 0.0;
    // Guards the division; a view this narrow keeps its former target. With x at 150 in a width of
    // 200 the target is 0.75.
    if (width > 1.0)
        scrollTarget = CWindowRenderer::eventReal(attributes, "x") / width;
    return nullptr;
}

CErrorChain* CTextViewAutoScroll::onMouseExit()
{
    if (CErrorChain* error = CTextView::onMouseExit())
        return BRV_PASS(error, fullName);
    // The timer has to go on ticking to carry the text back, so this only asks for the stop and
    // onAutoScrollTimer() carries it out.
    stopWhenSettled = true;
    scrollTarget = 0.0;
    return nullptr;
}

CErrorChain* CTextViewAutoScroll::onAutoScrollTimer()
{
    if (CErrorChain* error = step())
        return BRV_PASS(error, fullName);
    // Tested after the step, on the new position. From 1.0 the position is multiplied by 0.9 a
    // tick and falls below 0.001 after 66 ticks, about 1.3 seconds.
    if (stopWhenSettled && scrollPos < kSettled) {
        stopWhenSettled = false;
        if (autoScrollTimer != nullptr) {
            // The name is read from the timer, so unlistening comes before the release.
            unlistenObject(autoScrollTimer->fullName, CString("tick"));
            autoScrollTimer->releaseBridged();
            autoScrollTimer = nullptr;
        }
    }
    return nullptr;
}

// changed is only ever set, never cleared, so a caller can pass one flag through both arrows.
CErrorChain* CTextViewAutoScroll::showArrow(CView* arrow, bool& shown, bool wanted, bool immediate, bool& changed)
{
    if (arrow == nullptr || wanted == shown)
        return nullptr;
    shown = wanted;
    changed = true;
    CErrorChain* error = wanted ? arrow->setStates(CString("show"), immediate ? 1 : 0)
                                : arrow->unsetStates(CString("show"), immediate ? 1 : 0);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTextViewAutoScroll::step()
{
    scrollPos = (1.0 - kEase) * scrollPos + kEase * scrollTarget;
    // The slide has dead zones at both ends: the text stays at its start up to position 0.1875 and
    // is at its end from 0.8125. With an overflow of 100, position 0.5 gives -50.
    const double offset = -std::clamp(1.6 * scrollPos - 0.3, 0.0, 1.0) * overflowWidth;
    const bool moved = std::fabs(offset - scrollOffsetX) > kRedrawStep;
    scrollOffsetX = offset;
    if (moved)
        invalidate();
    bool changed = false;
    const bool overflows = overflowWidth > 1.0;
    if (CErrorChain* error = showArrow(leftArrow, leftArrowShown, scrollPos > kLeftArrowFrom && overflows, false,
                                       changed))
        return error;
    if (CErrorChain* error = showArrow(rightArrow, rightArrowShown, scrollPos < kRightArrowUntil && overflows, false,
                                       changed))
        return error;
    // The clip depends on both flags, so it is redone once, after both arrows are settled.
    if (changed) {
        clipText();
        invalidate();
    }
    return nullptr;
}

void CTextViewAutoScroll::clipText()
{
    if (area == nullptr)
        return;
    // The text gets a slot of its own on first use, so the main slot keeps its rectangle.
    if (textDrawSlot == mainDrawSlot)
        textDrawSlot = addDrawSlot();
    const double left = leftArrowShown ? kLeftMargin : 0.0;
    // With both arrows shown in a view 200 wide, the text starts at 11 and is 177 wide.
    const double width = area->totalRect.width - left - (rightArrowShown ? kRightMargin : 0.0);
    setDrawSlotRect(textDrawSlot, left, 0.0, width, area->totalRect.height);
}

CErrorChain* CTextViewAutoScroll::measure()
{
    if (wrapper == nullptr || area == nullptr)
        return nullptr;
    double textWidth = 0.0;
    double textHeight = 0.0;
    wrapper->getTextSize(textWidth, textHeight);
    const double width = area->totalRect.width;
    if (textWidth < 1.0 || width < 1.0)
        return nullptr;
    // A text of 260 in a view of 200 overflows by 60. At rest the position is 0, so the step shows
    // the right arrow even before the pointer enters.
    if (textWidth > width) {
        overflowWidth = textWidth - width;
        return step();
    }
    overflowWidth = 0.0;
    scrollPos = 0.0;
    scrollTarget = 0.0;
    if (std::fabs(scrollOffsetX) > kResetOffset) {
        scrollOffsetX = 0.0;
        invalidate();
    }
    bool changed = false;
    if (CErrorChain* error = showArrow(leftArrow, leftArrowShown, false, true, changed))
        return error;
    if (CErrorChain* error = showArrow(rightArrow, rightArrowShown, false, true, changed))
        return error;
    return nullptr;
}

CErrorChain* CTextViewAutoScroll::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CTextView::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = measure())
        return BRV_PASS(error, fullName);
    // step() clips again only when an arrow changes, so a new view size needs this call, made
    // after measure() has updated the flags.
    clipText();
    invalidate();
    return nullptr;
}

CErrorChain* CTextViewAutoScroll::updateCompactSize()
{
    if (CErrorChain* error = CTextView::updateCompactSize())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = measure())
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
