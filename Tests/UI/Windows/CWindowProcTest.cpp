/*
 * Feeds window records and key messages to the window procedure and checks which events it runs on
 * the renderer. The fixture makes one hosted window and puts the test renderer in its user data;
 * records enter through headlessWindowInject, keys through keyReceiver, and both end up in the
 * windowEvents() list that the tests read. That list keeps growing, so a test clears it before it
 * counts again. The double-click memory, the host vendor and the focus window are global as well,
 * which is why the fixture sets or resets them around each test.
 */
#include "UI/Windows/CWindowProc.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Input.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Windows/CWindowClass.h"
#include "WindowTestTypes.h"

namespace brv {
namespace {

using windowtest::windowEvents;

constexpr PlatformWindow kHostWindow = 300;
// These are X11 keysym values, the form in which the receiver takes its key codes.
constexpr uint32_t kDeadAcute = 0xFE51;
constexpr uint32_t kKeysymHome = 0xFF50;
constexpr uint32_t kKeysymDelete = 0xFFFF;
constexpr uint32_t kKeysymBackSpace = 0xFF08;

// One editor: its hosted window made from "UIWindow" with the test renderer in its user data.
class WindowProcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CWindowClass::init(CString("Brelvin Punchwright ")), nullptr);
        // The last press is remembered outside the window, so one from an earlier test could
        // otherwise turn the first press here into a double click.
        CWindowProc::resetDoubleClick();
        windowSystemSetHostVendor("Cockos");
        root = editor.window("main", 0);
        renderer = editor.rendererOf(root);
        WindowCreateParams params;
        params.className = CWindowClass::uiClassName().text8();
        params.parent = kHostWindow;
        params.width = 540;
        params.height = 338;
        window = windowCreate(params, nullptr);
        ASSERT_NE(window, kNoPlatformWindow);
        // Events run on the renderer found in the user data, so it has to be set before the first
        // record is injected.
        ASSERT_EQ(windowSetUserData(window, renderer), 0);
        // Drops whatever the setup recorded, so that each test counts its events from zero.
        windowEvents().clear();
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the window goes while the
        // renderer in its user data still exists.
        windowDestroy(window);
        windowSystemSetHostVendor(nullptr);
        headlessSetFocusWindow(kNoPlatformWindow);
    }

    // Injects one button record. The state has the left button's bit only for a left press, so
    // releases and other buttons carry 0. A failed ASSERT here leaves only this helper and the
    // calling test goes on.
    void press(int32_t button, int32_t x, int32_t y, uint32_t timeMs, bool down = true)
    {
        WindowRecord record;
        record.event = down ? WindowEvent::ButtonDown : WindowEvent::ButtonUp;
        record.button = button;
        record.x = x;
        record.y = y;
        record.timeMs = timeMs;
        record.state = down && button == kButtonLeft ? kStateLeft : 0;
        ASSERT_TRUE(headlessWindowInject(window, record));
    }
    // Calls the receiver directly with the keyboard hook's message numbers; no window record is
    // injected.
    void key(bool release, uint32_t code, uint32_t modifiers)
    {
        CWindowProc::keyReceiver(window, release ? CKeyboardHook::kKeyUpMessage : CKeyboardHook::kKeyDownMessage, code,
                                 modifiers);
    }

    windowtest::EditorTree editor;
    CObject* root = nullptr;
    CObject* renderer = nullptr;
    PlatformWindow window = kNoPlatformWindow;
};

TEST_F(WindowProcTest, KeysBecomeOneEventPerUnitWithEditingAndNamedCodes)
{
    struct Case
    {
        const char* what;
        // Pressed in order; a 0 fills the unused second place and is skipped.
        uint32_t keys[2];
        uint32_t modifiers;
        std::vector<int32_t> codes;
        bool marked;    // the named keys' codes are marked special, typed text is not
    };
    // Ctrl+A turns 'a' (97) into 'A' (65), but Ctrl+H is control code 8, the same as Backspace, so
    // both give the marked 0x7F04. A dead acute followed by 'e' runs a single event with 0xE9;
    // followed by 'x', which has no composed form, it runs two, 0xB4 and then 'x'.
    const Case cases[] = {
        {"Ctrl+A gives the letter", {'a', 0}, kKeyCtrl, {65}, false},
        {"Ctrl+H is Backspace's unit", {'h', 0}, kKeyCtrl, {0x7F04}, true},
        {"Backspace", {kKeysymBackSpace, 0}, 0, {0x7F04}, true},
        {"Home is named", {kKeysymHome, 0}, 0, {0x7F07}, true},
        {"Delete is named before its text 0x7F", {kKeysymDelete, 0}, 0, {0x7F03}, true},
        {"Escape", {0xFF1B, 0}, 0, {0x7F01}, true},
        {"a plain letter", {'q', 0}, kKeyShift, {'q'}, false},
        {"a dead key that combines", {kDeadAcute, 'e'}, 0, {0xE9}, false},
        {"a dead key then one that does not combine: two presses", {kDeadAcute, 'x'}, 0, {0xB4, 'x'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windowEvents().clear();
        for (uint32_t code : c.keys)
            if (code != 0)
                key(false, code, c.modifiers);
        // A dead key runs nothing by itself, so the count equals the number of expected codes and
        // not the number of keys pressed.
        ASSERT_EQ(windowEvents().size(), c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(windowEvents()[i].event, "key-press");
            EXPECT_EQ(windowEvents()[i].ints["keycode"], c.codes[i]);
            EXPECT_EQ(windowEvents()[i].ints["is-ctrl"], (c.modifiers & kKeyCtrl) ? 1 : 0);
            EXPECT_EQ(windowEvents()[i].ints["is-shift"], (c.modifiers & kKeyShift) ? 1 : 0);
            // Tests whether the attribute is present at all, since reading it with [] would give 0
            // for a missing name.
            EXPECT_EQ(windowEvents()[i].ints.count(CWindowProc::kSpecialKeyAttr), c.marked ? 1u : 0u);
        }
    }
}

TEST_F(WindowProcTest, AReleaseRepeatsItsPressUnits)
{
    key(false, kDeadAcute, 0);
    key(false, 'x', 0);
    windowEvents().clear();
    // Only 'x' is released, yet both units come back: the release repeats what the press produced,
    // 0xB4 and then 'x', instead of translating the key afresh.
    key(true, 'x', 0);
    ASSERT_EQ(windowEvents().size(), 2u);
    EXPECT_EQ(windowEvents()[0].event, "key-release");
    EXPECT_EQ(windowEvents()[0].ints["keycode"], 0xB4);
    EXPECT_EQ(windowEvents()[1].ints["keycode"], 'x');
}

TEST_F(WindowProcTest, ASecondPressCloseInTimeAndPlaceIsADoubleClickAndTheThirdAPress)
{
    struct Case
    {
        const char* what;
        int32_t dx;
        uint32_t dt;
        int32_t secondButton;
        int32_t doubled;
    };
    // Both limits are inclusive: 4 px and 500 ms still make a double click, while 5 px or 501 ms
    // do not. Both presses must also use the same button.
    const Case cases[] = {
        {"same place at once", 0, 0, kButtonLeft, 1},
        {"4 px and 500 ms away", 4, 500, kButtonLeft, 1},
        {"5 px away", 5, 10, kButtonLeft, 0},
        {"501 ms later", 0, 501, kButtonLeft, 0},
        {"another button", 0, 10, kButtonRight, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again at (100, 100) and time 1000, so without the reset its first press
        // could pair with the last press of the case before.
        CWindowProc::resetDoubleClick();
        windowEvents().clear();
        press(kButtonLeft, 100, 100, 1000);
        press(kButtonLeft, 100, 100, 1000, false);
        press(c.secondButton, 100 + c.dx, 100, 1000 + c.dt);
        press(c.secondButton, 100 + c.dx, 100, 1000 + c.dt, false);
        ASSERT_EQ(windowEvents().size(), 4u);
        // The order is press, release, press, release, so index 2 is the second press.
        auto& second = windowEvents()[2];
        EXPECT_EQ(second.event, "mouse-button");
        // Buttons are reported as letters: 76 is 'L' and 82 is 'R'.
        EXPECT_EQ(second.ints["button"], c.secondButton == kButtonLeft ? 76 : 82);
        EXPECT_EQ(second.ints["is-button-down"], 1);
        EXPECT_EQ(second.ints["is-double-click"], c.doubled);
        EXPECT_EQ(windowEvents()[3].ints["is-button-down"], 0);
        EXPECT_EQ(windowEvents()[3].ints["is-double-click"], 0);
    }
    windowEvents().clear();
    // Three presses 100 ms apart. The second completes a double click and uses up the pair, so the
    // third starts over although it is just as close to the second. No reset is needed first: the
    // last case ended with a right press 990 ms earlier.
    press(kButtonLeft, 100, 100, 2000);
    press(kButtonLeft, 100, 100, 2100);
    press(kButtonLeft, 100, 100, 2200);
    ASSERT_EQ(windowEvents().size(), 3u);
    EXPECT_EQ(windowEvents()[1].ints["is-double-click"], 1);
    EXPECT_EQ(windowEvents()[2].ints["is-double-click"], 0) << "the third press is a press";
}

TEST_F(WindowProcTest, ExtraButtonsAreNumberedTheOtherWayRound)
{
    WindowRecord record;
    record.event = WindowEvent::ButtonDown;
    record.button = kButtonExtra1;
    // With both extra bits set, this record shows only that the button number is swapped: extra
    // button 1 is reported as xbutton 2.
    record.state = kStateExtra1 | kStateExtra2 | kStateCtrl;
    record.x = -20;
    record.y = 7;
    ASSERT_TRUE(headlessWindowInject(window, record));
    record.button = kButtonExtra2;
    record.event = WindowEvent::ButtonUp;
    // A single state bit shows that the flags are swapped too: kStateExtra1 comes out as
    // is-xbutton2, and is-xbutton1 stays 0.
    record.state = kStateExtra1;
    ASSERT_TRUE(headlessWindowInject(window, record));
    ASSERT_EQ(windowEvents().size(), 2u);
    auto& first = windowEvents()[0];
    EXPECT_EQ(first.event, "mouse-xbutton");
    EXPECT_EQ(first.ints["button"], 88);
    EXPECT_EQ(first.ints["xbutton"], 2);
    EXPECT_EQ(first.ints["is-xbutton1"], 1);
    EXPECT_EQ(first.ints["is-xbutton2"], 1);
    EXPECT_EQ(first.ints["is-ctrl"], 1);
    // A point left of the window keeps its negative coordinate.
    EXPECT_EQ(first.ints["x"], -20);
    EXPECT_EQ(first.ints.count("is-alt"), 0u) << "not reported for extra buttons";
    auto& second = windowEvents()[1];
    EXPECT_EQ(second.ints["xbutton"], 1);
    EXPECT_EQ(second.ints["is-button-down"], 0);
    EXPECT_EQ(second.ints["is-xbutton1"], 0);
    EXPECT_EQ(second.ints["is-xbutton2"], 1);
}

TEST_F(WindowProcTest, APressTakesTheKeyFocusExceptUnderSteinberg)
{
    // The focus starts on the host's window, so that a press taking it can be told from one
    // leaving it.
    headlessSetFocusWindow(kHostWindow);
    windowSystemSetHostVendor("Steinberg");
    press(kButtonLeft, 10, 10, 0);
    EXPECT_EQ(headlessFocusWindow(), kHostWindow);
    // The vendor has to match as a whole: "Steinberg Media" is not "Steinberg", so this press
    // takes the focus.
    windowSystemSetHostVendor("Steinberg Media");
    press(kButtonLeft, 10, 10, 5000);
    EXPECT_EQ(headlessFocusWindow(), window);
    // The vendor affects only the focus; both presses ran their event.
    EXPECT_EQ(windowEvents().size(), 2u);
}

TEST_F(WindowProcTest, PointerWheelPaintAndWindowRecordsRunTheirEvents)
{
    struct Case
    {
        const char* what;
        WindowRecord record;
        const char* event;
        std::map<std::string, int32_t> ints;
    };
    WindowRecord move;
    move.event = WindowEvent::PointerMove;
    move.x = 5;
    move.y = -3;
    move.state = kStateLeft | kStateShift | kStateAlt;
    WindowRecord wheelDown;
    wheelDown.event = WindowEvent::Wheel;
    // Only the direction of the wheel is passed on: -3 arrives as a delta of -1.
    wheelDown.wheel = -3;
    WindowRecord wheelUp = wheelDown;
    wheelUp.wheel = 1;
    WindowRecord paint;
    paint.event = WindowEvent::Paint;
    paint.x = 2;
    paint.y = 3;
    paint.width = 10;
    paint.height = 20;
    WindowRecord plain;
    const Case cases[] = {
        {"move", move, "mouse-move",
         {{"x", 5}, {"y", -3}, {"is-button-l", 1}, {"is-button-r", 0}, {"is-shift", 1}, {"is-alt", 1}, {"is-ctrl", 0}}},
        {"wheel towards the user", wheelDown, "mouse-wheel", {{"delta", -1}}},
        {"wheel away", wheelUp, "mouse-wheel", {{"delta", 1}}},
        {"paint", paint, "paint", {{"x", 2}, {"y", 3}, {"width", 10}, {"height", 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windowEvents().clear();
        ASSERT_TRUE(headlessWindowInject(window, c.record));
        ASSERT_EQ(windowEvents().size(), 1u);
        EXPECT_EQ(windowEvents()[0].event, c.event);
        for (const auto& [name, value] : c.ints)
            EXPECT_EQ(windowEvents()[0].ints[name], value) << name;
    }
    // These records need nothing but their kind. The focus loss leaves its other window at the
    // default, which counts as leaving the editor.
    const std::pair<WindowEvent, const char*> simple[] = {
        {WindowEvent::PointerLeave, "mouse-exit"},       {WindowEvent::Close, "close-app"},
        {WindowEvent::Activate, "activate-window"},      {WindowEvent::Deactivate, "deactivate-window"},
        {WindowEvent::FocusLost, "focus-lost"},
    };
    for (const auto& [event, name] : simple) {
        SCOPED_TRACE(name);
        windowEvents().clear();
        plain.event = event;
        ASSERT_TRUE(headlessWindowInject(window, plain));
        ASSERT_EQ(windowEvents().size(), 1u);
        EXPECT_EQ(windowEvents()[0].event, name);
    }
}

TEST_F(WindowProcTest, PaintsQueuedWhileARecordRunsFollowItJoined)
{
    // The two areas span x 10 to 15, y 10 to 15 and x 0 to 5, y 20 to 25. The smallest rectangle
    // around both starts at (0, 10) and is 15 wide and 15 high, which is what the single paint
    // reports.
    ASSERT_EQ(windowInvalidate(window, 10, 10, 5, 5), 0);
    ASSERT_EQ(windowInvalidate(window, 0, 20, 5, 5), 0);
    WindowRecord move;
    ASSERT_TRUE(headlessWindowInject(window, move));
    // The injected record's own event comes first and the joined paint second.
    ASSERT_EQ(windowEvents().size(), 2u);
    EXPECT_EQ(windowEvents()[1].event, "paint");
    EXPECT_EQ(windowEvents()[1].ints["x"], 0);
    EXPECT_EQ(windowEvents()[1].ints["y"], 10);
    EXPECT_EQ(windowEvents()[1].ints["width"], 15);
    EXPECT_EQ(windowEvents()[1].ints["height"], 15);
    EXPECT_EQ(windowSystemPump(), 0) << "nothing left to paint";
}

TEST_F(WindowProcTest, FocusLossToAHelperWindowOfTheInstanceRunsNothing)
{
    // 77 is the window id that the loss record below names as the one receiving the focus; 78
    // belongs to no window of this editor.
    CObject* helperRoot = editor.window("helper", 77);
    ASSERT_EQ(helperRoot->setAttrInt(CString("is-helper-window"), 1, true), nullptr);
    WindowRecord lost;
    lost.event = WindowEvent::FocusLost;
    lost.other = 77;
    ASSERT_TRUE(headlessWindowInject(window, lost));
    EXPECT_TRUE(windowEvents().empty());
    lost.other = 78;
    ASSERT_TRUE(headlessWindowInject(window, lost));
    EXPECT_EQ(windowEvents().size(), 1u);
    // The last pressed window being a helper also keeps the focus.
    windowEvents().clear();
    // The record still names the unknown window 78, so only the click window can be what holds the
    // event back this time.
    editor.shared->setClickWindow(editor.rendererOf(helperRoot));
    ASSERT_TRUE(headlessWindowInject(window, lost));
    EXPECT_TRUE(windowEvents().empty());
}

// A press in another window of the editor moves the key focus itself, and a view focused
// there takes the system focus for its keys: the loss the window hears then runs nothing,
// whether that window is a helper or not. The host's window, the hosted window's top-level,
// still takes the focus away.
TEST_F(WindowProcTest, FocusLossToAnyWindowOfTheInstanceRunsNothing)
{
    CObject* otherRoot = editor.window("other", 79);
    ASSERT_EQ(renderer->setAttrInt(CString("handle"), static_cast<int32_t>(window), true), nullptr);
    // The renderer now knows the host's window as its top. The second loss shows that this does
    // not make it one of the editor's own windows.
    ASSERT_EQ(renderer->setAttrInt(CString("top"), static_cast<int32_t>(kHostWindow), true), nullptr);
    ASSERT_NE(otherRoot, nullptr);
    WindowRecord lost;
    lost.event = WindowEvent::FocusLost;
    lost.other = 79;
    ASSERT_TRUE(headlessWindowInject(window, lost));
    EXPECT_TRUE(windowEvents().empty());
    lost.other = kHostWindow;
    ASSERT_TRUE(headlessWindowInject(window, lost));
    ASSERT_EQ(windowEvents().size(), 1u);
    EXPECT_EQ(windowEvents()[0].event, "focus-lost");
}

// A press in a helper window (the on-screen keyboard) leaves the system focus where it is:
// with the window of the field it types into.
TEST_F(WindowProcTest, APressInAHelperWindowLeavesTheSystemFocus)
{
    CObject* helperRoot = editor.window("helper", 0);
    ASSERT_EQ(helperRoot->setAttrInt(CString("is-helper-window"), 1, true), nullptr);
    WindowCreateParams params;
    params.className = CWindowClass::uiClassName().text8();
    params.popup = true;
    params.takesFocus = false;
    params.width = 340;
    params.height = 150;
    const PlatformWindow helper = windowCreate(params, nullptr);
    ASSERT_NE(helper, kNoPlatformWindow);
    ASSERT_EQ(windowSetUserData(helper, editor.rendererOf(helperRoot)), 0);
    // Set after the helper is created, so that the press alone can be what moves the focus. The
    // vendor is not "Steinberg" here, so that exception is not what keeps it in place.
    headlessSetFocusWindow(window);
    WindowRecord record;
    record.event = WindowEvent::ButtonDown;
    record.button = kButtonLeft;
    record.state = kStateLeft;
    ASSERT_TRUE(headlessWindowInject(helper, record));
    EXPECT_EQ(headlessFocusWindow(), window);
    ASSERT_EQ(windowEvents().size(), 1u);
    EXPECT_EQ(windowEvents()[0].event, "mouse-button");
    // TearDown destroys only the fixture's own window, so the helper has to go here.
    windowDestroy(helper);
}

TEST_F(WindowProcTest, AFocusLossServedAfterTheFocusCameBackRunsNothing)
{
    // The key focus moving between two views of one window hands the system focus to the
    // host and takes it back; the loss arrives when the window holds the focus again.
    WindowRecord lost;
    lost.event = WindowEvent::FocusLost;
    // The window named as taking the focus is the very one that is told of the loss, so nothing
    // was really lost.
    lost.other = window;
    ASSERT_TRUE(headlessWindowInject(window, lost));
    EXPECT_TRUE(windowEvents().empty());
    lost.other = kNoPlatformWindow;
    ASSERT_TRUE(headlessWindowInject(window, lost));
    ASSERT_EQ(windowEvents().size(), 1u);
    EXPECT_EQ(windowEvents()[0].event, "focus-lost");
}

TEST_F(WindowProcTest, AnotherApplicationActivatedClosesThePopupNotTheWindowTold)
{
    WindowRecord app;
    app.event = WindowEvent::AppDeactivate;
    ASSERT_TRUE(headlessWindowInject(window, app));
    EXPECT_TRUE(windowEvents().empty()) << "no popup: nothing";
    CObject* popupRoot = editor.window("popup", 90);
    // From here on the same record closes the popup: the event runs on the popup's renderer,
    // though the record went to the main window.
    editor.shared->setPopup(root, editor.rendererOf(popupRoot));
    ASSERT_TRUE(headlessWindowInject(window, app));
    ASSERT_EQ(windowEvents().size(), 1u);
    EXPECT_EQ(windowEvents()[0].event, "close-window");
    EXPECT_EQ(windowEvents()[0].object, pwtest::str(editor.rendererOf(popupRoot)->fullName));
}

TEST_F(WindowProcTest, AFailingEventIsLoggedAndTheWindowGoesOn)
{
    // The test renderer records an event before failing it, so a failed event still counts in the
    // list.
    ASSERT_EQ(renderer->setAttrText(CString("fail-on"), CString("key-press"), true), nullptr);
    key(false, kDeadAcute, 0);
    // The dead acute and 'x' make two units, but the first one fails, so the second is not run.
    key(false, 'x', 0);
    EXPECT_EQ(windowEvents().size(), 1u) << "the first failing unit ends the key";
    WindowRecord move;
    ASSERT_TRUE(headlessWindowInject(window, move));
    // The list was not cleared: one failed key press plus the move that still got through.
    EXPECT_EQ(windowEvents().size(), 2u);
}

} // namespace
} // namespace brv
