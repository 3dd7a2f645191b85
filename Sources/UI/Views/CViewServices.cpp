// Converts pointer positions between the screen and a view's rectangle, moves and hides the
// pointer, and hands wheel events from view to view. Pointer reads and writes go through one input
// state inside the window's shared data, so a warp or a visibility change made through one view is
// seen by others that find the same data. Both cursor setters end in warpPointer, which updates
// that state before it moves the real pointer. Wheel events go to a vertical scroller bar or to
// the parent view, with their coordinates converted on the way.
#define BRV_SOURCE_FILE "Sources/UI/Views/CView.cpp"
// The view's window, pointer, cursor and scroller services: what drags, text views, the
// file dialog and the window's frame ask of any view.

#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "Platform/WindowSystem.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
namespace {

// A pointer this close outside a view's rectangle still counts as inside it.
constexpr double kEdgeTolerance = 0.01;

} // namespace

uint64_t CView::getWindow()
{
    auto* renderer = dynamic_cast<CWindowRenderer*>(getWindowRenderer());
    return renderer != nullptr ? renderer->windowHandle() : 0;
}

// Outside the view the point is still filled in and only the result is false; (-1, -1) stands for
// a position that could not be determined.
bool CView::getLocalMousePosition(CPointD& point, bool useClip)
{
    auto* renderer = dynamic_cast<CWindowRenderer*>(getWindowRenderer());
    CInputState* input = getMousePosition();
    if (renderer == nullptr || renderer->isWindowOpen == 0 || input == nullptr || area == nullptr) {
        point.x = -1.0;
        point.y = -1.0;
        return false;
    }
    // The window origin is subtracted below, so it is refreshed first; a failure is only logged
    // and the origin already held is used.
    if (CErrorChain* error = renderer->updateActualPosition())
        CErrorChain::logAndFree(error);
    // The choice moves the point's origin as well as the bounds: with useClip the point is
    // relative to the clip rectangle's corner.
    const CRealRect& rect = useClip ? area->clipRect : area->totalRect;
    point.x = input->x - renderer->windowOriginX - rect.x;
    point.y = input->y - renderer->windowOriginY - rect.y;
    return point.x > -kEdgeTolerance && point.y > -kEdgeTolerance && point.x < rect.width + kEdgeTolerance &&
           point.y < rect.height + kEdgeTolerance;
}

CInputState* CView::getMousePosition()
{
    CWindowSharedData* shared = windowSharedData.find();
    return shared != nullptr ? &shared->inputState : nullptr;
}

void CView::setScreenCursorPos(double x, double y, bool skip)
{
    // Written as negated comparisons so that NaN is refused along with negative values.
    if (!(x >= 0.0) || !(y >= 0.0))
        return;
    warpPointer(x, y, skip);
}

void CView::warpPointer(double x, double y, bool skip)
{
    const int32_t screenX = roundToInt32(x, 0);
    const int32_t screenY = roundToInt32(y, 0);
    if (CInputState* input = getMousePosition()) {
        input->notePointerMoved(x, y);
        // The window reports the warp as a move to the whole pixel: that one is dropped.
        input->skipNextMove = skip ? 1 : 0;
        input->skipX = screenX;
        input->skipY = screenY;
    }
    windowWarpPointer(screenX, screenY);
}

void CView::setCursorPosition(double x, double y, bool skip)
{
    CObject* window = getWindowRenderer();
    if (window == nullptr || area == nullptr)
        return;
    if (CErrorChain* error = window->runEvent(CString("update-window-origin")))
        CErrorChain::logAndFree(error);
    // View to screen: a window at 300, a view at 40 and x = 5 give 345.
    const double screenX = window->getAttrReal(CString("actual-x")) + x + area->totalRect.x;
    if (!(screenX >= 0.0))
        return;
    const double screenY = window->getAttrReal(CString("actual-y")) + y + area->totalRect.y;
    if (!(screenY >= 0.0))
        return;
    warpPointer(screenX, screenY, skip);
}

void CView::showCursor(bool visible)
{
    CInputState* input = getMousePosition();
    if (input == nullptr)
        return;
    const uint8_t flag = visible ? 1 : 0;
    // The window system is called only when the stored flag changes, so repeated calls do not
    // stack up.
    if (input->isCursorVisible == flag)
        return;
    input->isCursorVisible = flag;
    windowShowPointer(visible);
}

namespace {

/// Runs "mouse-wheel" on to with attributes whose "x" and "y" (from's view coordinates) are
/// taken to to's.
CErrorChain* passWheel(CView& from, CView& to, CAttrMap& attributes)
{
    // Works on a copy, so the caller's attributes keep the coordinates of the sending view.
    CAttrMap moved;
    moved.copyFrom(attributes);
    if (from.area != nullptr && to.area != nullptr) {
        for (const char* axis : {"x", "y"}) {
            CAttrMap::Node* node = moved.find(CString(axis));
            double value = 0.0;
            if (node == nullptr || !node->value.getReal(value))
                continue;
            const bool isX = axis[0] == 'x';
            // With from at 100 and to at 340, an x of 250 becomes 250 + 100 - 340 = 10.
            value += isX ? from.area->totalRect.x - to.area->totalRect.x : from.area->totalRect.y - to.area->totalRect.y;
            node->value.setReal(value);
        }
    }
    return to.runEvent(CString("mouse-wheel"), moved);
}

} // namespace

CErrorChain* CView::forwardWheelToScroller(CAttrMap& attributes)
{
    CView* bar = scrollerBarV.find();
    if (bar == nullptr)
        return nullptr;
    if (CErrorChain* error = passWheel(*this, *bar, attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::onMouseWheel(CAttrMap& attributes)
{
    if (area != nullptr && area->isScrollable && scrollerBarV.find() != nullptr)
        return forwardWheelToScroller(attributes);
    // The root view ends the climb: a wheel event that nothing took is dropped there without an
    // error.
    if (parentView == nullptr || rootView == this)
        return nullptr;
    if (CErrorChain* error = passWheel(*this, *parentView, attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
