// Turns the platform's pointer events into events run on a single view, finding that view by a hit
// test over the shared data and redirecting it to an intercepting view when there is one. Wheel
// steps go through the move path and extra buttons through the ordinary button path. A press
// claims the capture and records the pressed and intercepting views by name; later moves and the
// release resolve those names again and are steered by them. Button events pass two stages:
// onMouseButton decides whether and to whom an event goes, and deliverButton translates the
// coordinates, runs the event and refreshes hover and hint. Errors travel up as chains, and an
// event that is dropped returns null like one that succeeded.
#define BRV_SOURCE_FILE "Sources/UI/Windows/CWindowRenderer.cpp"
// The renderer's pointer input: which view of which window of the instance receives a
// button, move or wheel event, with the capture, press, intercept and drop-down popup state
// of the window shared data.

#include "Core/Objects/CAttrMap.h"
#include "Platform/WindowSystem.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

// Stored in captureButton while no button is held, so it must differ from every button code,
// including the 0 that onMouseButton uses for a missing one. onMouseMove also passes it on to
// views as the "button" of a plain move.
constexpr int32_t kNoButton = '?';

// Copies attribute name of from into to: the whole value, or a value of type none.
void copyAttr(CAttrMap& from, CAttrMap& to, const char* name)
{
    // Inserting before the lookup makes the name exist in the event even when the source lacks it.
    CAttrValue& target = to.findOrInsertValue(name);
    if (CAttrMap::Node* node = from.find(CString(name))) {
        target.assign(node->value);
    } else {
        CAttrValue none;
        target.assign(none);
    }
}

CViewRole* roleOf(CObject* object)
{
    // Gives null for a null object as well as for one that is no CViewRole; the click-through loop
    // in onMouseButton ends on that.
    return dynamic_cast<CViewRole*>(object);
}

// view lies inside other: it is other or a descendant of it.
bool isInside(CObject* view, CObject* other)
{
    // The null tests come first because both pointers are dereferenced after them. An other
    // without a name contains nothing.
    return view != nullptr && other != nullptr && view->isSelfOrDescendantOf(other->fullName) &&
           !other->fullName.isEmpty();
}

} // namespace

CErrorChain* CWindowRenderer::onMouseXButton(CAttrMap& attributes)
{
    // The extra buttons need no path of their own: deliverButton switches to the xbutton event
    // names when "xbutton" is above zero.
    if (CErrorChain* error = onMouseButton(attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onMouseWheel(CAttrMap& attributes)
{
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    const double x = CWindowRenderer::eventReal(attributes, "x");
    const double y = CWindowRenderer::eventReal(attributes, "y");
    CObject* under = shared->findViewAt(x, y, false);
    // The name is kept instead of the pointer, because the handlers that onMouseMove runs may
    // change the views; if it no longer resolves afterwards, the step ends there.
    const CString underName(under != nullptr ? under->fullName : CString::emptyString);
    if (CErrorChain* error = onMouseMove(attributes))
        return BRV_PASS(error, fullName);
    // The step may have scrolled other content under the still pointer, while the hover and
    // the hint stayed with the view it was delivered to: whatever lies there now is served
    // as though the pointer had just moved onto it. Once per step, and only when the view
    // under the pointer changed, so that a view that keeps the pointer sees no extra move.
    under = shared->resolveView(underName);
    if (under == nullptr)
        return nullptr;
    // Layout has to run before the second hit test, which would otherwise still see the positions
    // from before the scrolling.
    if (CErrorChain* error = roleOf(under)->performLayout())
        return BRV_PASS(error, fullName);
    if (shared->findViewAt(x, y, false) == under)
        return nullptr;
    CAttrMap move;
    move.copyFrom(attributes);
    // A delta of 0 makes onMouseMove take its "mouse-move" branch; with the copied step left in,
    // the content would scroll a second time. The copy also leaves the caller's attributes as they
    // were.
    move.findOrInsertValue("delta").setInt(0);
    if (CErrorChain* error = onMouseMove(move))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// One button owns the pointer at a time. With L held, pressing and releasing R is dropped
// entirely, because captureButton is still 'L'; the release of L then frees the capture. What
// passes this filter gets its view from the interception, click-through and popup rules, in that
// order.
CErrorChain* CWindowRenderer::onMouseButton(CAttrMap& attributes)
{
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    // Updated before any filtering, so the shared pointer position is current even when the event
    // itself is dropped.
    shared->inputState.updateFromMouseEvent(attributes);
    int32_t button = 0;
    if (CAttrMap::Node* node = attributes.find(CString("button")); node == nullptr || !node->value.getInt(button))
        button = 0;
    const bool down = CWindowRenderer::eventBool(attributes, "is-button-down");
    if (CErrorChain* error = updateActualPosition())
        return BRV_PASS(error, fullName);
    const double x = CWindowRenderer::eventReal(attributes, "x");
    const double y = CWindowRenderer::eventReal(attributes, "y");

    // Capture: the first button pressed holds it until its release.
    if (down) {
        // A second press of the held button means that its release never arrived. The old capture
        // is dropped first, or the next test would discard this press too.
        if (shared->captureButton == button) {
            shared->captureButton = kNoButton;
            windowReleaseCapture();
        }
        if (shared->captureButton != kNoButton)
            return nullptr;
        shared->captureButton = button;
        if (window != kNoPlatformWindow)
            (void)windowCapture(window);
    } else {
        if (shared->captureButton != button) {
            // A release with no capture held also ends an interception that was left over, so that
            // later moves are not drawn to that view.
            if (shared->captureButton == kNoButton)
                shared->interceptView = CString::emptyString;
            return nullptr;
        }
        shared->captureButton = kNoButton;
        windowReleaseCapture();
    }

    CObject* hit = shared->findViewAt(x, y, false);
    CObject* intercept = shared->resolveView(shared->interceptView);
    CObject* pressed = shared->resolveView(shared->pressedView);
    CObject* opener = shared->resolve(shared->popupOpener);
    CObject* popupRoot = shared->getPopupRootView();

    // The interceptor takes the event wherever the pointer is, except over its own descendants
    // when it allows them. A null hit fails childOk and so becomes the interceptor as well.
    if (intercept != nullptr) {
        CViewRole* interceptRole = roleOf(intercept);
        const bool childOk = interceptRole->isInterceptingAllowChilds() && hit != nullptr && isInside(hit, intercept);
        if (!childOk)
            hit = intercept;
        // Ends the interception after hit was chosen, so this release still reaches the
        // interceptor.
        if (!down)
            shared->interceptView = CString::emptyString;
        if (down && hit == nullptr)
            return nullptr;
    } else {
        // Climbs past click-through views to the first ancestor that takes clicks. When the
        // parents run out, hit is null and the loop ends.
        while (CViewRole* role = roleOf(hit)) {
            if (!role->isClickThrough())
                break;
            hit = role->parentViewObject();
        }
        // A press on nothing only closes the open popup. A release on nothing continues, because
        // the pressed view still has to get its cancel event.
        if (down && hit == nullptr) {
            if (popupRoot != nullptr)
                if (CErrorChain* error = popupRoot->runEvent(CString("close-window")))
                    return BRV_PASS(error, fullName);
            return nullptr;
        }
    }

    if (!down) {
        const bool popupOpen = popupRoot != nullptr && opener != nullptr;
        if (pressed != nullptr && hit != pressed) {
            // Dragging from a drop-down's opener into its popup is how an item is picked in one
            // gesture, so the opener's press is not cancelled.
            const bool dragIntoPopup = pressed == opener && isInside(hit, popupRoot);
            if (!dragIntoPopup && !roleOf(pressed)->isDisabled())
                if (CErrorChain* error =
                        pressed->runEvent(CString(button == 'L' ? "mouse-cancel" : "mouse-cancel-r")))
                    return BRV_PASS(error, fullName);
        }
        // Cleared in shared data only; the local pressed is still needed by the delivery tests
        // below.
        shared->pressedView = CString::emptyString;
        // With the popup open, a release back on its opener is swallowed here unless the opener
        // disables this behavior.
        if (popupOpen && hit == opener && !opener->getAttrBool(CString("is-drop-down-behavior-disabled")))
            return nullptr;
        if (hit == nullptr)
            return nullptr;
        // A release on a descendant of the pressed view counts as one on the pressed view itself,
        // such as a press on a button's edge that ends on the label inside it. Both roots must
        // name the same "window", so a view nested in another window does not qualify.
        if (!popupOpen && pressed != nullptr && hit != pressed && hit->isDescendantOf(pressed->fullName)) {
            CObject* hitRoot = roleOf(hit)->rootViewObject();
            CObject* pressedRoot = roleOf(pressed)->rootViewObject();
            if (hitRoot != nullptr && pressedRoot != nullptr &&
                hitRoot->getAttrString(CString("window")) == pressedRoot->getAttrString(CString("window")))
                hit = pressed;
        }
        // A release needs its own press on the same view. The exception is the drag from the
        // opener, or a view inside it, into the popup: the item there gets a release without
        // having had a press.
        const bool deliver = hit == pressed || (popupOpen && pressed != nullptr && isInside(pressed, opener) &&
                                                isInside(hit, popupRoot));
        if (!deliver)
            return nullptr;
    } else if (popupRoot != nullptr && opener != nullptr && !isInside(hit, popupRoot)) {
        // The press goes on to deliverButton afterwards, so a single click both closes the popup
        // and reaches the view outside it.
        if (CErrorChain* error = popupRoot->runEvent(CString("close-window")))
            return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = deliverButton(attributes, hit, button, down))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Event coordinates become relative to the view by taking off the window's origin and the view's
// place in it: x 500 with origin 300 and total.x 50 arrives as 150. The target window is the one
// that holds the view, which need not be this renderer.
CErrorChain* CWindowRenderer::deliverButton(CAttrMap& attributes, CObject* hit, int32_t button, bool down)
{
    CWindowSharedData* shared = sharedData.find();
    CViewRole* hitRole = roleOf(hit);
    CWindowRenderer* target = windowOfView(hit);
    // Tested before anything is recorded, so a press in a blocked window changes neither the
    // pressed view nor the focus.
    if (target == nullptr || target->getAttrBool(CString("is-blocked")))
        return nullptr;
    // A failure is only logged, and the event is delivered with the origin the window already
    // holds.
    if (CErrorChain* error = target->updateActualPosition())
        CErrorChain::logAndFree(error);
    const CRealRect total = hitRole->totalRect();
    CAttrMap event;
    event.findOrInsertValue("x").setReal(CWindowRenderer::eventReal(attributes, "x") - target->windowOriginX - total.x);
    event.findOrInsertValue("y").setReal(CWindowRenderer::eventReal(attributes, "y") - target->windowOriginY - total.y);
    copyAttr(attributes, event, "is-alt");
    copyAttr(attributes, event, "is-ctrl");
    copyAttr(attributes, event, "is-shift");
    if (down) {
        // Recorded ahead of the disabled test further down: a disabled view still becomes the
        // pressed view and can take focus, but no button event runs on it.
        shared->pressedView = hit->fullName;
        // A right press on a text view leaves the focus and the click window alone.
        if (button == 'L' || (button == 'R' && !hitRole->isTextView())) {
            if (helperWindow == 0)
                if (CErrorChain* error = shared->setFocusView(this, hit, 0))
                    return BRV_PASS(error, fullName);
            shared->setClickWindow(this);
        }
        // From here on, moves go to this view by the rules in onMouseMove until the release clears
        // the name.
        if (hitRole->isIntercepting())
            shared->interceptView = hit->fullName;
        copyAttr(attributes, event, "is-double-click");
    }
    const char* name = button == 'L' ? (down ? "mouse-press" : "mouse-release")
                                     : (down ? "mouse-press-r" : "mouse-release-r");
    int32_t xbutton = 0;
    if (CAttrMap::Node* node = attributes.find(CString("xbutton"));
        node != nullptr && node->value.getInt(xbutton) && xbutton > 0) {
        event.findOrInsertValue("xbutton").setInt(xbutton);
        copyAttr(attributes, event, "is-xbutton1");
        copyAttr(attributes, event, "is-xbutton2");
        name = down ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }
    if (hitRole->isDisabled())
        return nullptr;
    if (CErrorChain* error = hit->runEvent(CString(name), event))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = hitRole->performLayout())
        return BRV_PASS(error, fullName);
    // The handler and the layout may have put another view under the pointer, so the hit test is
    // repeated at the latest shared position, not at the event's.
    CObject* hover = shared->findViewAt(shared->inputState.x, shared->inputState.y, false);
    if (hover != hit)
        if (CErrorChain* error = shared->updateHover(hover))
            return BRV_PASS(error, fullName);
    CObject* hint = shared->findViewAt(shared->inputState.x, shared->inputState.y, true);
    if (hint != hit) {
        if (CErrorChain* error = shared->setHintView(hint, nullptr))
            return BRV_PASS(error, fullName);
        // onMouseExit then has to look at the hover chain to tell whether the hover is still in
        // this window.
        target->isHoverOwner = 0;
    }
    return nullptr;
}

// Serves moves, wheel steps and the replayed position from onContentReady, which holds just "x"
// and "y". A missing or zero "delta" makes it a move.
CErrorChain* CWindowRenderer::onMouseMove(CAttrMap& attributes)
{
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    CInputState& input = shared->inputState;
    // Swallows one move, and only at exactly the stored point. A move to any other point is
    // handled normally and leaves the flag set.
    if (input.skipNextMove != 0 && CWindowRenderer::eventReal(attributes, "x") == input.skipX && CWindowRenderer::eventReal(attributes, "y") == input.skipY) {
        input.skipNextMove = 0;
        return nullptr;
    }
    shared->inputState.updateFromMouseEvent(attributes);
    if (CErrorChain* error = updateActualPosition())
        return BRV_PASS(error, fullName);
    const double x = CWindowRenderer::eventReal(attributes, "x");
    const double y = CWindowRenderer::eventReal(attributes, "y");
    CObject* intercept = shared->resolveView(shared->interceptView);
    CObject* hit = shared->findViewAt(x, y, false);
    CObject* hintView = shared->findViewAt(x, y, true);
    // Unlike in onMouseButton, a null hit stays null when the interceptor allows childs;
    // onMouseExit then does nothing, since the interception is still in force.
    if (intercept != nullptr &&
        (!roleOf(intercept)->isInterceptingAllowChilds() || (hit != nullptr && !isInside(hit, intercept)))) {
        hit = intercept;
        // While the cursor is hidden, the hint stays with the interceptor, not with whatever lies
        // under the unseen pointer.
        if (shared->inputState.isCursorVisible == 0)
            hintView = intercept;
    }
    if (hit == nullptr) {
        if (CErrorChain* error = onMouseExit())
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    while (auto* decorative = dynamic_cast<CSectorView*>(hit)) {
        if (!decorative->isDecorative())
            break;
        // A decorative view passes the pointer to its parent. If no parent is left, the method
        // ends without touching the hover.
        hit = roleOf(hit)->parentViewObject();
        if (hit == nullptr)
            return nullptr;
    }
    CWindowRenderer* target = windowOfView(hit);
    if (target != nullptr && target->getAttrBool(CString("is-blocked")))
        return nullptr;
    CObject* popup = shared->getPopupWindow();
    CObject* opener = shared->resolve(shared->popupOpener);
    // With a popup open, a view in another window and outside the opener gets its hover and hint
    // before its event too, even if its window is then found to be null.
    if (popup != nullptr && target != popup && (opener == nullptr || !isInside(hit, opener))) {
        if (CErrorChain* error = shared->updateHover(hit))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = shared->setHintView(hintView, nullptr))
            return BRV_PASS(error, fullName);
    }
    if (target == nullptr)
        return nullptr;
    // Set for disabled views as well, because their hover is updated below and has to end when the
    // pointer leaves.
    target->isHoverOwner = 1;
    CViewRole* hitRole = roleOf(hit);
    if (!hitRole->isDisabled()) {
        if (CErrorChain* error = target->updateActualPosition())
            CErrorChain::logAndFree(error);
        const CRealRect total = hitRole->totalRect();
        CAttrMap event;
        event.findOrInsertValue("button").setInt(shared->captureButton);
        copyAttr(attributes, event, "is-button-l");
        copyAttr(attributes, event, "is-button-r");
        copyAttr(attributes, event, "is-alt");
        copyAttr(attributes, event, "is-ctrl");
        copyAttr(attributes, event, "is-shift");
        event.findOrInsertValue("x").setReal(x - target->windowOriginX - total.x);
        event.findOrInsertValue("y").setReal(y - target->windowOriginY - total.y);
        int32_t delta = 0;
        CAttrMap::Node* deltaNode = attributes.find(CString("delta"));
        const bool wheel = deltaNode != nullptr && deltaNode->value.getInt(delta) && delta != 0;
        // Only the direction is passed on: a delta of -240 becomes -1.
        if (wheel)
            event.findOrInsertValue("delta").setInt(delta < 0 ? -1 : 1);
        if (CErrorChain* error = hit->runEvent(CString(wheel ? "mouse-wheel" : "mouse-move"), event))
            return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = shared->updateHover(hit))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = shared->setHintView(hintView, nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onMouseExit()
{
    if (getAttrBool(CString("is-blocked")))
        return nullptr;
    CWindowSharedData* shared = sharedData.find();
    // An active interception keeps the hover, so a drag can leave the window and return.
    if (shared == nullptr || shared->resolveView(shared->interceptView) != nullptr)
        return nullptr;
    // A release whose hint view is not the released view gives up the hover's ownership,
    // but the hovered views stay hovered: the pointer's leaving still ends their hover, or
    // a knob dragged out of the window would keep its labels until the pointer came back.
    if (isHoverOwner == 0) {
        // The first entry stands for the whole chain: if its view is in another window, that
        // window's hover must not be ended from here.
        CObject* hovered = shared->hoverChain.count() > 0 ? shared->resolve(shared->hoverChain[0]) : nullptr;
        if (hovered == nullptr || windowOfView(hovered) != this)
            return nullptr;
    }
    isHoverOwner = 0;
    if (CErrorChain* error = shared->updateHover(nullptr))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = shared->setHintView(nullptr, this))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
