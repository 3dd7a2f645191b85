#include "Platform/WindowSystem.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Support/X11TestConnection.h"

using namespace brv;

// The popups of an editor and the host's window they belong to, under a reparenting window
// manager that the test plays itself: the host's client window sits in a frame of the
// manager's, marked with WM_STATE, and the editor is embedded in the client or in a window
// inside it. Runs only on a display named for it (PW_TEST_X11_DISPLAY,
// scripts/run-x11-tests.sh); otherwise skipped.

namespace {

void ignore(PlatformWindow, const WindowRecord&) {}

class X11WindowOwner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::openX11TestDisplay(host, pwtest::X11Needs::display);
        if (host == nullptr)
            return;
        ASSERT_EQ(windowRegisterClass("x11-owner-test", &ignore), 0);
        ASSERT_EQ(windowSystemConnect(), 0);
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        windowSystemDisconnect();
        windowUnregisterClass("x11-owner-test");
        if (frame != 0)
            XDestroyWindow(host, frame);
        XCloseDisplay(host);
    }

    // The host's client window, reparented into a frame as a window manager does, both
    // mapped; marked with WM_STATE (normal) when marked; embed is the client itself or, with
    // inner, a mapped window inside it.
    void buildHost(bool marked, bool inner)
    {
        const Window root = DefaultRootWindow(host);
        frame = XCreateSimpleWindow(host, root, 20, 20, 660, 520, 0, 0, 0);
        client = XCreateSimpleWindow(host, root, 0, 0, 640, 480, 0, 0, 0);
        XReparentWindow(host, client, frame, 10, 30);
        if (marked) {
            const Atom wmState = XInternAtom(host, "WM_STATE", False);
            const long state[2] = {1, 0};
            XChangeProperty(host, client, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state), 2);
        }
        embed = client;
        if (inner) {
            embed = XCreateSimpleWindow(host, client, 0, 0, 600, 400, 0, 0, 0);
            XMapWindow(host, embed);
        }
        XMapWindow(host, client);
        XMapWindow(host, frame);
        XSync(host, False);
    }

    void destroyHost()
    {
        XDestroyWindow(host, frame);
        XSync(host, False);
        frame = client = embed = 0;
    }

    PlatformWindow create(bool popup, int32_t width, int32_t height)
    {
        WindowCreateParams params;
        params.className = "x11-owner-test";
        params.parent = embed;
        params.popup = popup;
        params.x = 100;
        params.y = 100;
        params.width = width;
        params.height = height;
        return windowCreate(params, nullptr);
    }

    int mapState(PlatformWindow window)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(host, static_cast<Window>(window), &attributes))
            return -1;
        return attributes.map_state;
    }

    Window transientFor(PlatformWindow window)
    {
        Window owner = 0;
        return XGetTransientForHint(host, static_cast<Window>(window), &owner) ? owner : 0;
    }

    // Serves the editor's events, as its idle calls do, until done() or 2 s have passed.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return pwtest::serveUntil(
            [this] {
                windowSystemPump();
                XSync(host, False);
            },
            done, 2000);
    }

    Display* host = nullptr;
    Window frame = 0;
    Window client = 0;
    Window embed = 0;
};

// The window manager keeps a transient above the window it names only when that is a client
// of its own: the frame it made is none.
TEST_F(X11WindowOwner, PopupsAreTransientForTheHostsClientWindowNotTheWindowManagersFrame)
{
    struct Case
    {
        const char* what;
        bool marked;
        bool inner;
        bool expectClient;      // else the frame, the root's child
    };
    const Case cases[] = {
        {"the editor in the client window", true, false, true},
        {"the editor in a window inside the client", true, true, true},
        {"no window marked by a manager: the root's child", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildHost(c.marked, c.inner);
        const PlatformWindow popup = create(true, 80, 60);
        ASSERT_NE(popup, kNoPlatformWindow);
        EXPECT_EQ(transientFor(popup), c.expectClient ? client : frame);
        EXPECT_EQ(windowDestroy(popup), 0);
        destroyHost();
    }
}

// A host that hides its editor window without closing the editor (unmapping its client
// window, or the manager its frame when it is minimised) takes the editor's popups with it:
// none is left floating over the host, one shown meanwhile waits, and all come back, on top
// and still transient for the client, when the editor can be seen again.
TEST_F(X11WindowOwner, PopupsHideWhileTheEditorCannotBeSeenAndReturnWithIt)
{
    enum class Hidden { client, frame, embed, editor };
    struct Case
    {
        const char* what;
        Hidden hidden;
    };
    const Case cases[] = {
        {"the host unmaps its client window", Hidden::client},
        {"the window manager unmaps its frame", Hidden::frame},
        {"the host unmaps the window the editor is embedded in", Hidden::embed},
        {"the host unmaps the editor's own window", Hidden::editor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildHost(true, true);
        const PlatformWindow editor = create(false, 540, 338);
        ASSERT_NE(editor, kNoPlatformWindow);
        ASSERT_EQ(windowShow(editor), 0);
        const PlatformWindow settings = create(true, 200, 150);
        ASSERT_NE(settings, kNoPlatformWindow);
        ASSERT_EQ(windowShow(settings), 0);
        EXPECT_TRUE(pumpUntil([&] { return mapState(settings) == IsViewable; }));

        const Window hidden = c.hidden == Hidden::client  ? client
                            : c.hidden == Hidden::frame ? frame
                            : c.hidden == Hidden::embed ? embed
                                                        : static_cast<Window>(editor);
        XUnmapWindow(host, hidden);
        XSync(host, False);
        EXPECT_TRUE(pumpUntil([&] { return mapState(settings) == IsUnmapped; })) << "left floating over the host";
        const PlatformWindow later = create(true, 120, 90);
        ASSERT_NE(later, kNoPlatformWindow);
        ASSERT_EQ(windowShow(later), 0);
        // Whatever its showing would set off has had its time.
        for (int i = 0; i < 20; ++i) {
            windowSystemPump();
            XSync(host, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(mapState(later), IsUnmapped) << "shown while the editor cannot be seen";
        EXPECT_EQ(mapState(settings), IsUnmapped);

        XMapWindow(host, hidden);
        XSync(host, False);
        EXPECT_TRUE(pumpUntil([&] { return mapState(settings) == IsViewable && mapState(later) == IsViewable; }));
        EXPECT_EQ(transientFor(settings), client);
        EXPECT_EQ(transientFor(later), client);

        EXPECT_EQ(windowDestroy(later), 0);
        EXPECT_EQ(windowDestroy(settings), 0);
        EXPECT_EQ(windowDestroy(editor), 0);
        destroyHost();
    }
}

} // namespace
