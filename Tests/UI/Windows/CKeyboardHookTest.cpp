/*
 * Drives the keyboard hook and the input state on the headless platform, where a test sets focus,
 * window ownership and pointer by hand. The hook tests attach a window, inject keys and compare
 * what the receiver stored in a shared list; the fixture sets up this process-wide state before
 * each test and undoes it after. The input state tests fill one object from event attributes, from
 * the system's pointer state or from a pointer move made by the program, and compare its fields.
 */
#include "UI/Windows/CKeyboardHook.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Platform/Input.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CHIDInfoUpdateHandler.h"
#include "UI/Windows/CInputState.h"

namespace brv {
namespace {

// Headless windows: the host's top-level window, our editor inside it, a popup of ours, and
// a window of another application.
constexpr PlatformWindow kHost = 100;
constexpr PlatformWindow kEditor = 101;
constexpr PlatformWindow kPopup = 102;
constexpr PlatformWindow kOtherApp = 200;

struct Delivered
{
    uint64_t window;
    uint32_t message;
    uintptr_t key;
};
// Global because the receiver is a plain function with no context argument. SetUp empties it, so a
// test sees the keys of its own run alone.
std::vector<Delivered> g_delivered;

void receive(uint64_t window, uint32_t message, uintptr_t wParam, intptr_t)
{
    g_delivered.push_back({window, message, wParam});
}

class KeyboardHookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_delivered.clear();
        CKeyboardHook::setReceiver(&receive);
        inputSetOwnWindow(kEditor, true);
        inputSetOwnWindow(kPopup, true);
        headlessSetTopLevel(kEditor, kHost);
        headlessSetFocusWindow(kHost);
    }
    void TearDown() override
    {
        // Detaches whatever is the target now, so a test that stops halfway does not leave its
        // window attached for the next one.
        CKeyboardHook::detach(CKeyboardHook::target());
        inputSetOwnWindow(kEditor, false);
        inputSetOwnWindow(kPopup, false);
        headlessSetTopLevel(kEditor, kNoPlatformWindow);
        CKeyboardHook::setReceiver(nullptr);
    }
};

TEST_F(KeyboardHookTest, KeysOfAnyOfOurWindowsReachTheTargetAsKeyMessages)
{
    CKeyboardHook::attach(kEditor);
    EXPECT_TRUE(CKeyboardHook::isAttached());
    EXPECT_EQ(headlessFocusWindow(), kEditor) << "taken from the host's window of the editor";

    EXPECT_TRUE(headlessInjectKey(kPopup, false, 38, 0));
    EXPECT_TRUE(headlessInjectKey(kPopup, false, 38, 0));  // auto-repeat: another press
    EXPECT_TRUE(headlessInjectKey(kEditor, true, 38, 0));
    // A false return means the hook did not take the key, and the list stays at three entries.
    EXPECT_FALSE(headlessInjectKey(kOtherApp, false, 38, 0)) << "not one of ours";
    ASSERT_EQ(g_delivered.size(), 3u);
    for (const Delivered& d : g_delivered) {
        EXPECT_EQ(d.window, kEditor);
        EXPECT_EQ(d.key, 38u);
    }
    EXPECT_EQ(g_delivered[0].message, CKeyboardHook::kKeyDownMessage);
    EXPECT_EQ(g_delivered[1].message, CKeyboardHook::kKeyDownMessage);
    EXPECT_EQ(g_delivered[2].message, CKeyboardHook::kKeyUpMessage);
}

TEST_F(KeyboardHookTest, DetachingAnotherWindowChangesNothingAndTheTargetHandsTheFocusBack)
{
    CKeyboardHook::attach(kEditor);
    // Attached without a detach in between: the popup becomes the target, yet the window to hand
    // the focus back to stays kHost, where it was before the first attach, not kEditor.
    CKeyboardHook::attach(kPopup);      // the focus moves on between our windows
    EXPECT_EQ(CKeyboardHook::target(), kPopup);
    EXPECT_EQ(headlessFocusWindow(), kPopup);
    // The editor is no longer the target, so a late detach from it must not cut off the popup that
    // took over.
    CKeyboardHook::detach(kEditor);
    EXPECT_TRUE(CKeyboardHook::isAttached());
    CKeyboardHook::detach(kPopup);
    EXPECT_FALSE(CKeyboardHook::isAttached());
    EXPECT_EQ(headlessFocusWindow(), kHost) << "back where it came from";
    EXPECT_FALSE(headlessInjectKey(kEditor, false, 38, 0)) << "keys are the window's own again";
}

TEST_F(KeyboardHookTest, AnInactiveHostNeverLosesItsFocusAndAGoneWindowIsNoTarget)
{
    // The focus is outside the editor's top-level window, so attach leaves it there and detach has
    // nothing to hand back.
    headlessSetFocusWindow(kOtherApp);
    CKeyboardHook::attach(kEditor);
    EXPECT_EQ(headlessFocusWindow(), kOtherApp);
    CKeyboardHook::detach(kEditor);
    EXPECT_EQ(headlessFocusWindow(), kOtherApp);

    headlessSetFocusWindow(kHost);
    CKeyboardHook::attach(kEditor);
    inputSetOwnWindow(kEditor, false);  // destroyed without a detach
    EXPECT_FALSE(CKeyboardHook::isAttached());
    // The popup is still ours, but with the target gone the key is not taken.
    EXPECT_FALSE(headlessInjectKey(kPopup, false, 38, 0));
}

// --- input state

struct CountingHandler : CHIDInfoUpdateHandler
{
    void onPointerWarped() override { ++calls; }
    int calls = 0;
};

TEST(CInputState, AMouseEventSetsEveryFieldAndAddsTheAttributesItLacks)
{
    CInputState state;
    // Set beforehand, so that the clearing by an event without "is-button-r" can be seen.
    state.isButtonR = 1;
    CAttrMap event;
    event.findOrInsertValue("x").setInt(120);
    event.findOrInsertValue("y").setInt(-4);
    event.findOrInsertValue("is-button-l").setInt(1);
    event.findOrInsertValue("is-shift").setText(CString("true"));
    state.updateFromMouseEvent(event);
    EXPECT_EQ(state.x, 120.0);
    EXPECT_EQ(state.y, -4.0);
    EXPECT_EQ(state.lastX, 120.0);
    EXPECT_EQ(state.lastY, -4.0);
    EXPECT_EQ(state.isButtonL, 1);
    EXPECT_EQ(state.isButtonR, 0) << "absent: cleared";
    EXPECT_EQ(state.isShift, 1);
    CAttrMap::Node* added = event.find(CString("is-button-r"));
    ASSERT_NE(added, nullptr) << "the missing name joins the event";
    EXPECT_TRUE(added->value.getText().isEmpty());
    EXPECT_NE(event.find(CString("is-alt")), nullptr);

    CAttrMap key;
    key.findOrInsertValue("is-ctrl").setInt(1);
    // This event lacks "is-shift", so the 1 left by the mouse event is cleared.
    state.updateFromKeyEvent(key);
    EXPECT_EQ(state.isCtrl, 1);
    EXPECT_EQ(state.isShift, 0);
    EXPECT_EQ(state.x, 120.0) << "a key leaves the pointer";
}

TEST(CInputState, FromTheSystemThePointerIsReadOnlyWhenAsked)
{
    CInputState state;
    state.x = 5;
    state.y = 6;
    state.lastX = 7;
    state.lastY = 8;
    PointerState system;
    system.x = 300;
    system.y = 200;
    system.right = true;
    system.alt = true;
    headlessSetPointer(system);

    // The second flag works only together with the first: here lastX stays 7 although it is true,
    // and it becomes 300 once both are true. Buttons and modifiers are read without the pointer
    // flag as well.
    state.updateFromSystem(false, true);
    EXPECT_EQ(state.x, 5.0);
    EXPECT_EQ(state.y, 6.0);
    EXPECT_EQ(state.lastX, 7.0);
    EXPECT_EQ(state.lastY, 8.0);
    EXPECT_EQ(state.isButtonR, 1);
    EXPECT_EQ(state.isAlt, 1);

    state.updateFromSystem(true, false);
    EXPECT_EQ(state.x, 300.0);
    EXPECT_EQ(state.lastX, 7.0);
    state.updateFromSystem(true, true);
    EXPECT_EQ(state.lastX, 300.0);
    EXPECT_EQ(state.lastY, 200.0);
    // The headless pointer outlives the test, so it is put back to its defaults.
    headlessSetPointer(PointerState());
}

TEST(CInputState, AProgramMoveTellsEveryListenerInOrder)
{
    CInputState state;
    CountingHandler first;
    CountingHandler second;
    state.inputListeners.append(&first);
    state.inputListeners.append(&second);
    state.notePointerMoved(10.0, 20.0);
    EXPECT_EQ(state.lastX, 10.0);
    EXPECT_EQ(state.lastY, 20.0);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(state.isCursorVisible, 1) << "the cursor flag is not the update's";
}

} // namespace
} // namespace brv
