#include "Platform/Input.h"
#include "Platform/WindowSystem.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Support/X11TestConnection.h"

using namespace brv;

// The X11 backend's key text against a real X server: a second connection plays the host,
// types with XTest and maps spare key codes to the symbols a test needs (a dead key, a
// symbol beyond the basic plane). The editor's window holds the key focus and its keys are
// turned into text by windowKeyText as the window procedure does. Runs only on a display
// named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

namespace {

struct Typed
{
    bool release = false;
    int32_t count = 0;
    std::u16string units;
    uint32_t keysym = 0;
};

std::vector<Typed> g_typed;

void noRecords(PlatformWindow, const WindowRecord&) {}

void collect(void*, PlatformWindow, bool release, uint32_t keyCode, uint32_t modifiers)
{
    KeyText text;
    windowKeyText(keyCode, modifiers, release, text);
    Typed typed;
    typed.release = release;
    typed.count = text.count;
    typed.keysym = text.keysym;
    if (text.count > 0)
        typed.units.assign(text.units, text.units + text.count);
    g_typed.push_back(typed);
}

class X11Keys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::openX11TestDisplay(host, pwtest::X11Needs::xtest);
        if (host == nullptr)
            return;
        spareKeys.display = host;
        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow(host, hostWindow);
        XSync(host, False);
        ASSERT_EQ(windowRegisterClass("x11-keys-test", &noRecords), 0);
        ASSERT_EQ(windowSystemConnect(), 0);
        WindowCreateParams params;
        params.className = "x11-keys-test";
        params.parent = hostWindow;
        params.width = 200;
        params.height = 100;
        window = windowCreate(params, nullptr);
        ASSERT_NE(window, kNoPlatformWindow);
        ASSERT_EQ(windowShow(window), 0);
        serve(50);
        XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
        XSync(host, False);
        ASSERT_TRUE(inputAttachKeyTarget(window, &collect, nullptr));
        serve(50);
        g_typed.clear();
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        spareKeys.restore();
        inputDetachKeyTarget(window);
        windowSystemDisconnect();
        windowUnregisterClass("x11-keys-test");
        XDestroyWindow(host, hostWindow);
        XCloseDisplay(host);
    }

    // A key code with no symbol, now giving symbol (restored at the end).
    KeyCode mapSpare(KeySym symbol)
    {
        const KeyCode spare = spareKeys.map(symbol);
        serve(100);     // the mapping's notice reaches the editor before any key
        return spare;
    }

    KeyCode codeOf(KeySym symbol) { return XKeysymToKeycode(host, symbol); }

    void press(KeyCode code, bool down)
    {
        XTestFakeKeyEvent(host, code, down ? True : False, CurrentTime);
        XSync(host, False);
    }
    // Presses and releases code, with the modifier keys held around it.
    void typeCode(KeyCode code, std::initializer_list<KeySym> held = {})
    {
        for (const KeySym modifier : held)
            press(codeOf(modifier), true);
        press(code, true);
        press(code, false);
        for (const KeySym modifier : held)
            press(codeOf(modifier), false);
    }

    // Serves the editor's events as its idle loop does, for waitMs.
    static void serve(int waitMs)
    {
        for (int waited = 0; waited < waitMs; waited += 10) {
            windowSystemPump();
            poll(nullptr, 0, 10);
        }
    }

    // The presses and releases of keys other than the modifiers, in order.
    static std::vector<Typed> typedKeys()
    {
        std::vector<Typed> keys;
        for (const Typed& typed : g_typed)
            if (typed.keysym < XK_Shift_L || typed.keysym > XK_Hyper_R)
                keys.push_back(typed);
        return keys;
    }

    Display* host = nullptr;
    Window hostWindow = 0;
    PlatformWindow window = kNoPlatformWindow;
    pwtest::X11SpareKeys spareKeys;
};

TEST_F(X11Keys, KeysGiveTheirTextOrTheirSymbolAndReleasesRepeatThePress)
{
    struct Case
    {
        const char* what;
        KeySym key;
        std::initializer_list<KeySym> held;
        std::u16string units;
        uint32_t keysym;
    };
    const Case cases[] = {
        {"a letter", XK_a, {}, u"a", XK_a},
        {"with Shift", XK_a, {XK_Shift_L}, u"A", XK_A},
        {"Ctrl+H is a backspace unit", XK_h, {XK_Control_L}, u"\u0008", XK_h},
        {"Backspace", XK_BackSpace, {}, u"\u0008", XK_BackSpace},
        {"Enter", XK_Return, {}, u"\r", XK_Return},
        {"Escape", XK_Escape, {}, u"\u001B", XK_Escape},
        // Xlib's text for Delete is 0x7F; the key is named by its symbol, with no text.
        {"Delete", XK_Delete, {}, u"", XK_Delete},
        {"Home", XK_Home, {}, u"", XK_Home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeyCode code = codeOf(c.key);
        ASSERT_NE(code, 0);
        g_typed.clear();
        typeCode(code, c.held);
        serve(100);
        const std::vector<Typed> keys = typedKeys();
        ASSERT_EQ(keys.size(), 2u);
        for (const Typed& typed : keys) {
            EXPECT_EQ(typed.units, c.units);
            EXPECT_EQ(typed.keysym, c.keysym);
            EXPECT_EQ(typed.count, static_cast<int32_t>(c.units.size()));
        }
        EXPECT_FALSE(keys[0].release);
        EXPECT_TRUE(keys[1].release);
    }
}

TEST_F(X11Keys, ASymbolBeyondTheBasicPlaneGivesASurrogatePair)
{
    // U+1F600 as a Unicode keysym.
    const KeyCode code = mapSpare(0x101F600);
    ASSERT_NE(code, 0);
    typeCode(code);
    serve(100);
    const std::vector<Typed> keys = typedKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].units, u"\U0001F600");
    EXPECT_EQ(keys[1].units, u"\U0001F600");
}

TEST_F(X11Keys, ADeadKeyGivesNothingAndTheInputMethodComposesTheNextKey)
{
    const KeyCode dead = mapSpare(XK_dead_acute);
    ASSERT_NE(dead, 0);
    // Xlib's own input method composes without a server, so every display has one; its
    // table for the C locale is the Latin-1 one. A key that does not combine ends the
    // composition with nothing: its press is taken, and its release gives nothing either.
    struct Case
    {
        const char* what;
        KeySym next;
        std::u16string units;   // of the press and of its release; empty: no event
    };
    const Case cases[] = {
        {"a vowel combines", XK_a, u"\u00E1"},
        {"a space gives the method's spacing form", XK_space, u"'"},
        {"a key that does not combine", XK_b, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_typed.clear();
        typeCode(dead);
        serve(100);
        EXPECT_TRUE(typedKeys().empty()) << "the dead key gave an event";
        g_typed.clear();
        typeCode(codeOf(c.next));
        serve(100);
        const std::vector<Typed> keys = typedKeys();
        if (c.units.empty()) {
            EXPECT_TRUE(keys.empty());
            continue;
        }
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].units, c.units);
        EXPECT_FALSE(keys[0].release);
        // The release repeats the press's text, though Xlib gives a release no composed text.
        EXPECT_EQ(keys[1].units, c.units);
        EXPECT_TRUE(keys[1].release);
    }
    // After a composition the keys give their own text again.
    g_typed.clear();
    typeCode(codeOf(XK_a));
    serve(100);
    const std::vector<Typed> keys = typedKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].units, u"a");
    EXPECT_EQ(keys[1].units, u"a");
}

TEST_F(X11Keys, AKeyLookedUpAloneUsesTheModifiersGiven)
{
    // A key translated apart from the event being served (handed on later) is looked up by
    // its code and modifier bits alone, without the input method.
    const KeyCode dead = mapSpare(XK_dead_grave);
    ASSERT_NE(dead, 0);
    struct Case
    {
        const char* what;
        uint32_t keyCode;
        uint32_t modifiers;
        int32_t count;
        std::u16string units;
    };
    const Case cases[] = {
        {"a letter", codeOf(XK_b), 0, 1, u"b"},
        {"with Shift", codeOf(XK_b), kKeyShift, 1, u"B"},
        {"with Ctrl", codeOf(XK_b), kKeyCtrl, 1, u"\u0002"},
        {"Delete", codeOf(XK_Delete), 0, 0, u""},
        {"a dead key", dead, 0, -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyText text;
        windowKeyText(c.keyCode, c.modifiers, false, text);
        EXPECT_EQ(text.count, c.count);
        EXPECT_EQ(std::u16string(text.units, text.units + std::max(text.count, 0)), c.units);
    }
}

} // namespace
