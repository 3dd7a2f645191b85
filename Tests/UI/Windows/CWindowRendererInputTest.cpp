/*
 * Checks how a window renderer routes pointer, key and focus events to the views below it. A test
 * builds a small tree of views, runs window events with screen coordinates on a renderer, and
 * compares the view events recorded in viewEvents(). The outcome depends on state in the shared
 * data, such as the capture button, the pressed and intercepting views, the focus view and the
 * popup, so an earlier press decides where later moves and releases go. Tests that loop over cases
 * therefore build a new tree for each one.
 */
#include "UI/Windows/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "RendererTestTypes.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowProc.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

using renderertest::eventNames;
using renderertest::RendererTree;
using renderertest::runWith;
using renderertest::viewEvents;
using renderertest::WindowShape;
using Names = std::vector<std::string>;

// A main window with two views side by side and a child inside the first:
//   a (10, 10, 50, 50) with its child a.inner (20, 20, 10, 10), b (100, 10, 50, 50).
struct Editor
{
    // Rectangles are in window coordinates even for a nested view: (25, 25) lies in inner, while
    // (15, 15) lies in a alone. Events recorded during the building are cleared at the end, so
    // tests see only their own.
    Editor()
    {
        main = tree.open(WindowShape());
        root = main->parent;
        a = tree.view("a", root, CRealRect{10, 10, 50, 50}, 0x111111, "is-focusable=true");
        inner = tree.view("inner", a, CRealRect{20, 20, 10, 10}, 0x222222);
        b = tree.view("b", root, CRealRect{100, 10, 50, 50}, 0x333333, "is-focusable=true");
        viewEvents().clear();
    }

    // Screen point of window pixel (x, y) of window w (default: the main window).
    int32_t sx(double x, CWindowRenderer* w = nullptr) { return static_cast<int32_t>((w ? w : main)->windowOriginX + x); }
    int32_t sy(double y, CWindowRenderer* w = nullptr) { return static_cast<int32_t>((w ? w : main)->windowOriginY + y); }

    // Runs a press or release at a window pixel, converted to the screen point that the event
    // carries. The letter 'X' selects the separate event for extra buttons. Entries in more are
    // kept, except for the four names set here.
    CErrorChain* button(int32_t letter, bool down, double x, double y, CWindowRenderer* w = nullptr,
                        std::map<std::string, int32_t> more = {})
    {
        more["button"] = letter;
        more["is-button-down"] = down ? 1 : 0;
        more["x"] = sx(x, w);
        more["y"] = sy(y, w);
        return runWith(w ? w : main, letter == 'X' ? "mouse-xbutton" : "mouse-button", more);
    }

    RendererTree tree;
    CWindowRenderer* main = nullptr;
    CObject* root = nullptr;
    CView* a = nullptr;
    CView* inner = nullptr;
    CView* b = nullptr;
};

TEST(CWindowRendererInput, PressAndReleaseGoToTheViewUnderThePointerInItsCoordinates)
{
    Editor editor;
    ASSERT_EQ(editor.button('L', true, 15, 25, nullptr, {{"is-double-click", 1}, {"is-shift", 1}}), nullptr);
    ASSERT_EQ(editor.button('L', false, 15, 25), nullptr);
    // The focus moves before the press is delivered, so the view already has it when it handles
    // the press.
    ASSERT_EQ(eventNames(), (Names{"a:focus", "a:mouse-press", "a:mouse-release"}));
    const renderertest::ViewEvent& press = viewEvents()[1];
    // The window point (15, 25) less a's origin (10, 10) gives (5, 15).
    EXPECT_DOUBLE_EQ(press.x, 5.0);
    EXPECT_DOUBLE_EQ(press.y, 15.0);
    EXPECT_EQ(press.ints.at("is-double-click"), 1);
    EXPECT_EQ(press.ints.at("is-shift"), 1);
    EXPECT_EQ(viewEvents()[2].ints.count("is-double-click"), 0u) << "only a press carries it";
    // '?' stands for no captured button. The click window, in contrast, is still remembered after
    // the release.
    EXPECT_EQ(editor.tree.editor.shared->captureButton, '?');
    EXPECT_EQ(editor.tree.editor.shared->getClickWindow(), editor.main);
}

TEST(CWindowRendererInput, ButtonSequencesFollowCaptureAndPressState)
{
    struct Step
    {
        int32_t button;
        bool down;
        double x;
        double y;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        Names events;
    };
    // The first button pressed holds the capture until its own release, so the R events in between
    // vanish. A release at (110, 15) is over b and only cancels a's press; one at (25, 25) is over
    // inner, so a hears a cancel and then still the release. The middle press gives b no focus
    // event.
    const Case cases[] = {
        {"L then R: R is ignored", {{'L', true, 15, 15}, {'R', true, 15, 15}, {'R', false, 15, 15}, {'L', false, 15, 15}},
         {"a:focus", "a:mouse-press", "a:mouse-release"}},
        {"release outside the pressed view: cancel only", {{'L', true, 15, 15}, {'L', false, 110, 15}},
         {"a:focus", "a:mouse-press", "a:mouse-cancel"}},
        {"release over a child of the pressed view: cancel, then release",
         {{'L', true, 15, 15}, {'L', false, 25, 25}},
         {"a:focus", "a:mouse-press", "a:mouse-cancel", "a:mouse-release"}},
        {"middle button: the right-hand events", {{'M', true, 110, 15}, {'M', false, 200, 100}},
         {"b:mouse-press-r", "b:mouse-cancel-r"}},
        {"a press on nothing sends nothing", {{'L', true, 5, 100}, {'L', false, 5, 100}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor editor;
        for (const Step& step : c.steps)
            ASSERT_EQ(editor.button(step.button, step.down, step.x, step.y), nullptr);
        // The root view fills the window: a press "on nothing" lands on it.
        Names names;
        // A search limited to position 0 can match only at the start, so this skips the names that
        // begin with "main:".
        for (const std::string& n : eventNames())
            if (n.rfind("main:", 0) != 0)
                names.push_back(n);
        EXPECT_EQ(names, c.events);
        // Whatever the sequence, nothing may stay captured or pressed; a leftover capture would
        // make the next press of another button be ignored, as in the first case.
        EXPECT_EQ(editor.tree.editor.shared->captureButton, '?');
        EXPECT_TRUE(editor.tree.editor.shared->pressedView.isEmpty());
    }
}

TEST(CWindowRendererInput, ExtraButtonsCarryTheirNumbers)
{
    Editor editor;
    ASSERT_EQ(editor.button('X', true, 110, 15, nullptr, {{"xbutton", 2}, {"is-xbutton1", 0}, {"is-xbutton2", 1}}),
              nullptr);
    ASSERT_EQ(editor.button('X', false, 110, 15, nullptr, {{"xbutton", 2}, {"is-xbutton1", 0}, {"is-xbutton2", 0}}),
              nullptr);
    // An extra button does not move the key focus: b is focusable, but no focus event comes before
    // the press.
    ASSERT_EQ(eventNames(), (Names{"b:mouse-xbutton-press", "b:mouse-xbutton-release"}));
    EXPECT_EQ(viewEvents()[0].ints.at("xbutton"), 2);
    EXPECT_EQ(viewEvents()[0].ints.at("is-xbutton2"), 1);
    EXPECT_EQ(viewEvents()[1].ints.at("is-xbutton2"), 0);
}

TEST(CWindowRendererInput, ARightPressOnATextViewKeepsTheKeyFocus)
{
    Editor editor;
    CView* text = editor.tree.view("text", editor.root, CRealRect{10, 70, 50, 20}, 0, "is-focusable=true",
                                   "test:text-view");
    ASSERT_NE(text, nullptr);
    // The focus is first put on b, so that the right press on the text view has something to take
    // away.
    ASSERT_EQ(editor.button('L', true, 110, 15), nullptr);
    ASSERT_EQ(editor.button('L', false, 110, 15), nullptr);
    ASSERT_EQ(editor.button('R', true, 15, 75), nullptr);
    ASSERT_EQ(editor.button('R', false, 15, 75), nullptr);
    EXPECT_EQ(editor.tree.editor.shared->focusView, editor.b->fullName) << "the text view did not take it";
    ASSERT_EQ(editor.button('R', true, 15, 15), nullptr);
    EXPECT_EQ(editor.tree.editor.shared->focusView, editor.a->fullName) << "elsewhere a right press moves it";
}

TEST(CWindowRendererInput, MovesAndWheelStepsCarryTheCaptureButtonAndTheDelta)
{
    Editor editor;
    // The point (30, 12) is inside a but above inner, which starts at y 20, so a gets the events;
    // its x becomes 30 - 10 = 20.
    ASSERT_EQ(runWith(editor.main, "mouse-move", {{"x", editor.sx(30)}, {"y", editor.sy(12)}, {"is-ctrl", 1}}),
              nullptr);
    ASSERT_EQ(runWith(editor.main, "mouse-wheel",
                      {{"x", editor.sx(30)}, {"y", editor.sy(12)}, {"delta", -1}}),
              nullptr);
    ASSERT_EQ(runWith(editor.main, "mouse-wheel", {{"x", editor.sx(30)}, {"y", editor.sy(12)}, {"delta", 0}}),
              nullptr);
    ASSERT_EQ(eventNames(), (Names{"a:mouse-move", "a:mouse-wheel", "a:mouse-move"}));
    // A move reports the captured button, and none is held here.
    EXPECT_EQ(viewEvents()[0].ints.at("button"), '?');
    EXPECT_EQ(viewEvents()[0].ints.at("is-ctrl"), 1);
    EXPECT_DOUBLE_EQ(viewEvents()[0].x, 20.0);
    EXPECT_EQ(viewEvents()[1].ints.at("delta"), -1);
    EXPECT_EQ(viewEvents()[2].ints.count("delta"), 0u) << "a zero step is a move";
}

TEST(CWindowRendererInput, AnInterceptingViewTakesThePointerFromItsPressToItsRelease)
{
    struct Case
    {
        const char* what;
        bool allowChilds;
        Names events;
    };
    const Case cases[] = {
        {"every move goes to it", false,
         {"a:focus", "a:mouse-press", "a:mouse-move", "a:mouse-move", "a:mouse-release", "b:mouse-move"}},
        {"except over its own children", true,
         {"a:focus", "a:mouse-press", "a:mouse-move", "inner:mouse-move", "a:mouse-release", "b:mouse-move"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor editor;
        // Set directly on the fields, because the view was already initialised and a change to the
        // attribute would come too late.
        editor.a->CViewBaseCtlEvents::isIntercepting = true;    // "is-intercepting", read at init
        editor.a->CViewBaseCtlEvents::isInterceptingAllowChilds = c.allowChilds;
        ASSERT_EQ(editor.button('L', true, 15, 15), nullptr);
        EXPECT_EQ(editor.tree.editor.shared->interceptView, editor.a->fullName);
        // The pointer is over b, yet the move goes to a, which took over at its press. The next
        // move, over inner, is the one point where the two cases differ.
        ASSERT_EQ(runWith(editor.main, "mouse-move", {{"x", editor.sx(120)}, {"y", editor.sy(15)}}), nullptr);
        ASSERT_EQ(runWith(editor.main, "mouse-move", {{"x", editor.sx(25)}, {"y", editor.sy(25)}}), nullptr);
        // Released outside a, but a receives a real release; without interception it would have
        // been a cancel. The move that follows reaches b again.
        ASSERT_EQ(editor.button('L', false, 120, 15), nullptr);
        EXPECT_TRUE(editor.tree.editor.shared->interceptView.isEmpty());
        ASSERT_EQ(runWith(editor.main, "mouse-move", {{"x", editor.sx(120)}, {"y", editor.sy(15)}}), nullptr);
        EXPECT_EQ(eventNames(), c.events);
    }
}

TEST(CWindowRendererInput, TheMoveAtAWarpedPointIsDroppedOnce)
{
    Editor editor;
    CInputState& input = editor.tree.editor.shared->inputState;
    // Arms the drop for one screen point. The first move, at x 120, does not match, so it reaches
    // b and the drop stays armed. The second matches, is swallowed and disarms it. The third, at
    // the same point, goes to a.
    input.skipNextMove = 1;
    input.skipX = editor.sx(30);
    input.skipY = editor.sy(12);
    ASSERT_EQ(runWith(editor.main, "mouse-move", {{"x", editor.sx(120)}, {"y", editor.sy(12)}}), nullptr);
    ASSERT_EQ(runWith(editor.main, "mouse-move", {{"x", editor.sx(30)}, {"y", editor.sy(12)}}), nullptr);
    ASSERT_EQ(runWith(editor.main, "mouse-move", {{"x", editor.sx(30)}, {"y", editor.sy(12)}}), nullptr);
    EXPECT_EQ(eventNames(), (Names{"b:mouse-move", "a:mouse-move"}));
    EXPECT_EQ(input.skipNextMove, 0);
}

TEST(CWindowRendererInput, MovesOverDecorativeViewsGoToTheirNearestPlainAncestor)
{
    Editor editor;
    // The label lies inside b and covers the point (112, 22), but being decorative it is passed
    // over and its parent b gets the move.
    CView* label = editor.tree.view("label", editor.b, CRealRect{110, 20, 10, 10}, 0, "is-decorative=true");
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(runWith(editor.main, "mouse-move", {{"x", editor.sx(112)}, {"y", editor.sy(22)}}), nullptr);
    EXPECT_EQ(eventNames(), (Names{"b:mouse-move"}));
}

// A drop-down: b opens a popup window whose root view hangs under b; the popup holds an item.
// With pressFirst the popup opens while b is pressed, as b's press handler would open it.
struct DropDown : Editor
{
    explicit DropDown(bool dropDownDisabled = false, bool pressFirst = false)
    {
        // Set before the press and the popup, so that both already see it. EXPECT is used because
        // ASSERT returns from the function, which a constructor does not allow.
        if (dropDownDisabled) {
            EXPECT_EQ(b->setAttrText(CString("is-drop-down-behavior-disabled"), CString("true"), true), nullptr);
        }
        if (pressFirst) {
            EXPECT_EQ(button('L', true, 110, 15), nullptr);
        }
        popup = tree.openPopup(b, "list");
        // The item starts at the popup's own origin, so (5, 5) given together with the popup's
        // window hits it.
        item = tree.view("item", popup->parent, CRealRect{0, 0, 100, 20}, 0x444444);
    }

    CWindowRenderer* popup = nullptr;
    CView* item = nullptr;
};

TEST(CWindowRendererInput, DropDownsKeepTheOpenersPressAndTakeTheReleaseInThePopup)
{
    struct Case
    {
        const char* what;
        bool dropDownDisabled;
        bool releaseInPopup;
        Names events;
    };
    // All three cases share the opener's press and the effects of opening; only the fate of the
    // release differs.
    const Case cases[] = {
        // Opening the popup drops the key focus, and its first frame hovers the pointer.
        {"release on the opener is dropped", false, false, {"b:focus", "b:mouse-press", "b:blur", "b:mouse-move"}},
        {"release on an item of the popup goes to the item", false, true,
         {"b:focus", "b:mouse-press", "b:blur", "b:mouse-move", "item:mouse-release"}},
        {"with the drop-down behaviour disabled the opener gets it", true, false,
         {"b:focus", "b:mouse-press", "b:blur", "b:mouse-move", "b:mouse-release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropDown editor(c.dropDownDisabled, true);
        ASSERT_EQ(editor.tree.editor.shared->getPopupWindow(), editor.popup);
        // The popup has its own origin, so its renderer has to be passed for the right screen
        // point.
        if (c.releaseInPopup)
            ASSERT_EQ(editor.button('L', false, 5, 5, editor.popup), nullptr);
        else
            ASSERT_EQ(editor.button('L', false, 110, 15), nullptr);
        EXPECT_EQ(eventNames(), c.events);
    }
}

TEST(CWindowRendererInput, APressOutsideAnOpenPopupClosesIt)
{
    DropDown editor;
    // Removes the events of opening the popup, so the list starts with the press.
    viewEvents().clear();
    ASSERT_EQ(editor.button('L', true, 15, 15), nullptr);
    // The press is not used up by closing the popup: the popup closes and its opener is told, and
    // only then does a get the focus and the press.
    EXPECT_EQ(eventNames(), (Names{"list:close-window", "b:popup-closed", "a:focus", "a:mouse-press"}));
    EXPECT_EQ(editor.tree.editor.shared->getPopupWindow(), nullptr);
}

TEST(CWindowRendererInput, KeysGoToTheKeyFocusViewAfterTheEditingTranslation)
{
    // Named keys come marked by the window procedure; the same code unmarked was typed (an
    // ideograph of U+7F00 … U+7F19) and stays a character: no command made of it, none
    // dropped, and it arrives unmarked.
    struct Case
    {
        const char* what;
        int32_t ctrl;
        int32_t shift;
        int32_t code;
        int32_t marked;
        int32_t delivered;   // 0: nothing
        int32_t deliveredMarked;
    };
    // Ctrl turns both 'a' and 'A' into the marked 32532, and a marked 0x7F02 into 32534; Shift
    // turns the latter into 32535, and with both held Ctrl wins. Ctrl with a key that has no
    // command, such as B, delivers nothing. An unmarked 0x7F02 passes unchanged with Shift, but is
    // dropped with Ctrl like any letter without a command.
    const Case cases[] = {
        {"Ctrl+a", 1, 0, 'a', 0, 32532, 1},           {"Ctrl+A", 1, 0, 'A', 0, 32532, 1},
        {"Ctrl+Insert", 1, 0, 0x7F02, 1, 32534, 1},   {"Ctrl+B", 1, 0, 'B', 0, 0, 0},
        {"Ctrl+Left", 1, 0, 0x7F0B, 1, 0, 0},         {"Shift+Insert", 0, 1, 0x7F02, 1, 32535, 1},
        {"Ctrl+Shift+Insert", 1, 1, 0x7F02, 1, 32534, 1}, {"Ctrl+Shift+Z", 1, 1, 'Z', 0, 32537, 1},
        {"Ctrl+Y", 1, 0, 'Y', 0, 32537, 1},           {"Shift+a", 0, 1, 'a', 0, 'a', 0},
        {"a dropped code", 0, 0, 0x7F0F, 1, 0, 0},    {"Left", 0, 0, 0x7F0B, 1, 0x7F0B, 1},
        {"typed U+7F0F", 0, 0, 0x7F0F, 0, 0x7F0F, 0}, {"Shift and typed U+7F02", 0, 1, 0x7F02, 0, 0x7F02, 0},
        {"Shift and typed U+7F18", 0, 1, 0x7F18, 0, 0x7F18, 0}, {"Ctrl and typed U+7F02", 1, 0, 0x7F02, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor editor;
        CAttrMap focus;
        focus.findOrInsertValue("key-focus-view").setText(editor.a->fullName);
        // Moves the focus by its own event instead of a click, so no button or capture state is
        // involved. The focus event this causes is cleared below.
        ASSERT_EQ(editor.main->runEvent(CString("change-key-focus"), focus), nullptr);
        viewEvents().clear();
        std::map<std::string, int32_t> key{{"is-ctrl", c.ctrl}, {"is-shift", c.shift}, {"keycode", c.code}};
        // The mark counts by being present, so an unmarked key leaves the attribute out instead of
        // setting it to 0.
        if (c.marked != 0)
            key[CWindowProc::kSpecialKeyAttr] = 1;
        ASSERT_EQ(runWith(editor.main, "key-press", key), nullptr);
        if (c.delivered == 0) {
            EXPECT_TRUE(viewEvents().empty());
        } else {
            ASSERT_EQ(eventNames(), (Names{"a:key-press"}));
            EXPECT_EQ(viewEvents()[0].ints.at("keycode"), c.delivered);
            EXPECT_EQ(viewEvents()[0].ints.count(CWindowProc::kSpecialKeyAttr), static_cast<size_t>(c.deliveredMarked));
        }
        // The modifier is stored even when the key itself is dropped, as with Ctrl+B.
        EXPECT_EQ(editor.tree.editor.shared->inputState.isCtrl, c.ctrl);
    }
}

TEST(CWindowRendererInput, AFocusLossInsideTheTextViewsGracePeriodKeepsTheFocus)
{
    // The grace covers the on-screen keyboard's window taking the activation as it opens: a
    // view that does not use the keyboard, or a user who turned it off, gets none.
    struct Case
    {
        uint32_t afterMs;
        const char* keyboard;   // "is-virtual-keyboard-allowed"
        const char* shown;      // the global settings' "show-virtual-keyboard"
        bool kept;
    };
    // Only the first case meets all three conditions. The others each change one: 300 ms is past
    // the grace, the view does not allow the keyboard, or the setting hides it.
    const Case cases[] = {{100, "true", "true", true},
                          {300, "true", "true", false},
                          {100, "false", "true", false},
                          {100, "true", "false", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.afterMs) + c.keyboard + c.shown);
        // Created before the editor, so the tree runs on this clock from the start and is
        // destroyed before it.
        CPumpManualClock clock(5000);
        Editor editor;
        ASSERT_NE(editor.tree.settings, nullptr);
        ASSERT_EQ(editor.tree.settings->setAttrText(CString("show-virtual-keyboard"), CString(c.shown), true), nullptr);
        const std::string extra = std::string("is-focusable=true;is-virtual-keyboard-allowed=") + c.keyboard;
        CView* text = editor.tree.view("text", editor.root, CRealRect{10, 70, 50, 20}, 0, extra.c_str(),
                                       "test:text-view");
        ASSERT_EQ(editor.main->update(), nullptr);
        CAttrMap focus;
        focus.findOrInsertValue("key-focus-view").setText(text->fullName);
        ASSERT_EQ(editor.main->runEvent(CString("change-key-focus"), focus), nullptr);
        // Time moves only through this call, so the loss comes exactly afterMs after the focus
        // change.
        clock.advance(c.afterMs);
        ASSERT_EQ(editor.main->update(), nullptr);
        ASSERT_EQ(editor.main->runEvent(CString("focus-lost")), nullptr);
        // When the focus is not kept, the shared focus view no longer names the text view.
        EXPECT_EQ(editor.tree.editor.shared->focusView == text->fullName, c.kept);
    }
}

} // namespace
} // namespace brv
