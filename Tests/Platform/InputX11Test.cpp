#include "Platform/Input.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdlib>
#include <vector>

using namespace brv;

// The key focus against a real X server: a second connection plays the host, with a
// top-level window that holds our editor's child window, and a third plays another
// application; XTest types. The tests move the display's focus, so they run only on a
// display named for them (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh), one at a time;
// otherwise they are skipped.

namespace {

// Bounds every wait for the server, so that a broken exchange fails instead of hanging.
constexpr int kServerWaitMs = 5000;

struct Key
{
    PlatformWindow target;
    bool release;
    uint32_t keyCode;
};

std::vector<Key> g_keys;

void collect(void*, PlatformWindow target, bool release, uint32_t keyCode, uint32_t)
{
    g_keys.push_back({target, release, keyCode});
}

Window focusOf(Display* display)
{
    Window focus = None;
    int revert = 0;
    XSync(display, False);
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

class X11Input : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* name = std::getenv("PW_TEST_X11_DISPLAY");
        if (name == nullptr || (editor = XOpenDisplay(name)) == nullptr)
            GTEST_SKIP() << "no X display named by PW_TEST_X11_DISPLAY";
        host = XOpenDisplay(name);
        other = XOpenDisplay(name);
        ASSERT_NE(host, nullptr);
        ASSERT_NE(other, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(editor, &event, &error, &major, &minor));

        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow(host, hostWindow);
        otherWindow = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 400, 200, 200, 0, 0, 0);
        XMapWindow(other, otherWindow);
        XSync(host, False);
        XSync(other, False);

        // Our editor inside the host's window, and a popup of ours beside it.
        child = XCreateSimpleWindow(editor, hostWindow, 0, 0, 200, 200, 0, 0, 0);
        popup = XCreateSimpleWindow(editor, DefaultRootWindow(editor), 500, 0, 200, 200, 0, 0, 0);
        XSelectInput(editor, child, KeyPressMask | KeyReleaseMask);
        XSelectInput(editor, popup, KeyPressMask | KeyReleaseMask);
        XMapWindow(editor, child);
        XMapWindow(editor, popup);
        XSync(editor, False);
        setInputDisplay(editor);
        inputSetOwnWindow(child, true);
        inputSetOwnWindow(popup, true);
        g_keys.clear();
    }

    void TearDown() override
    {
        if (editor != nullptr) {
            inputDetachKeyTarget(child);
            inputSetOwnWindow(child, false);
            inputSetOwnWindow(popup, false);
            setInputDisplay(nullptr);
            XCloseDisplay(editor);
        }
        if (host != nullptr)
            XCloseDisplay(host);
        if (other != nullptr)
            XCloseDisplay(other);
    }

    void focusHost()
    {
        XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
        XSync(host, False);
    }

    void pointerOver(int x, int y)
    {
        XTestFakeMotionEvent(editor, -1, x, y, CurrentTime);
        XSync(editor, False);
    }

    void type(KeySym symbol, bool press)
    {
        XTestFakeKeyEvent(editor, XKeysymToKeycode(editor, symbol), press ? True : False, CurrentTime);
        XSync(editor, False);
    }

    // Serves our connection's events as the editor's event loop would, for waitMs.
    void serve(int waitMs)
    {
        for (int waited = 0; waited < waitMs; waited += 10) {
            while (XPending(editor) > 0) {
                XEvent event;
                XNextEvent(editor, &event);
                inputHandleX11Event(&event);
            }
            poll(nullptr, 0, 10);
        }
    }

    Display* editor = nullptr;
    Display* host = nullptr;
    Display* other = nullptr;
    Window hostWindow = 0;
    Window otherWindow = 0;
    Window child = 0;
    Window popup = 0;
};

TEST_F(X11Input, KeysReachTheTargetWhicheverOfOurWindowsThePointerIsOver)
{
    focusHost();
    ASSERT_TRUE(inputAttachKeyTarget(child, &collect, nullptr));
    EXPECT_EQ(focusOf(host), child) << "the focus moved from the host's window to ours";

    const uint32_t a = XKeysymToKeycode(editor, XK_a);
    for (const auto& [x, y] : {std::pair{100, 100}, std::pair{600, 100}}) {
        SCOPED_TRACE(x);
        g_keys.clear();
        pointerOver(x, y);
        type(XK_a, true);
        type(XK_a, false);
        serve(200);
        ASSERT_EQ(g_keys.size(), 2u);
        EXPECT_EQ(g_keys[0].target, child);
        EXPECT_FALSE(g_keys[0].release);
        EXPECT_EQ(g_keys[0].keyCode, a);
        EXPECT_TRUE(g_keys[1].release);
    }
}

TEST_F(X11Input, AHeldKeyGivesPressesThenOneRelease)
{
    focusHost();
    ASSERT_TRUE(inputAttachKeyTarget(child, &collect, nullptr));
    XAutoRepeatOn(editor);
    type(XK_b, true);
    serve(1500);    // beyond the server's repeat delay
    type(XK_b, false);
    serve(200);
    ASSERT_GE(g_keys.size(), 3u);
    for (size_t i = 0; i + 1 < g_keys.size(); ++i)
        EXPECT_FALSE(g_keys[i].release) << i;
    EXPECT_TRUE(g_keys.back().release);
}

TEST_F(X11Input, DetachHandsTheFocusBackToTheHostWindow)
{
    focusHost();
    ASSERT_TRUE(inputAttachKeyTarget(child, &collect, nullptr));
    ASSERT_EQ(focusOf(host), child);
    inputDetachKeyTarget(child);
    EXPECT_EQ(focusOf(host), hostWindow);
    EXPECT_EQ(inputKeyTarget(), kNoPlatformWindow);
}

TEST_F(X11Input, AnInactiveHostNeverLosesTheFocusToUs)
{
    XSetInputFocus(other, otherWindow, RevertToParent, CurrentTime);
    XSync(other, False);
    EXPECT_FALSE(inputAttachKeyTarget(child, &collect, nullptr));
    EXPECT_EQ(focusOf(other), otherWindow) << "another application's focus is never taken";
    inputDetachKeyTarget(child);
    EXPECT_EQ(focusOf(other), otherWindow);
}

TEST_F(X11Input, ThePointerIsReadFromTheServer)
{
    pointerOver(123, 45);
    PointerState state;
    ASSERT_TRUE(inputReadPointer(state));
    EXPECT_EQ(state.x, 123.0);
    EXPECT_EQ(state.y, 45.0);
    EXPECT_FALSE(state.left);
    EXPECT_EQ(inputTopLevelOf(child), hostWindow);
    EXPECT_EQ(inputTopLevelOf(popup), popup);
}

} // namespace
