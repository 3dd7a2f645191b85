#include "Platform/WindowSystem.h"
#include "Platform/X11ErrorTrap.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <vector>

#include "Support/X11TestConnection.h"

using namespace brv;

// The X11 backend against a real X server: a second connection plays the host with its
// top-level window, into which the editor's window is embedded. Runs only on a display
// named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

namespace {

std::vector<WindowRecord> g_records;
// Whether a record reached the procedure while an error trap lived: errors of the
// procedure's requests would then be dropped unseen.
bool g_handledUnderATrap = false;
XErrorHandler g_hostHandler = nullptr;

void collect(PlatformWindow, const WindowRecord& record)
{
    g_records.push_back(record);
    if (g_hostHandler != nullptr)
        g_handledUnderATrap = g_handledUnderATrap || CX11ErrorTrap::livingOnThisThread() > 0;
}

int g_hostErrors = 0;

int countHostError(Display*, XErrorEvent*)
{
    ++g_hostErrors;
    return 0;
}

class X11Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::openX11TestDisplay(host, pwtest::X11Needs::display);
        if (host == nullptr)
            return;
        hostWindow = pwtest::mapX11HostWindow(host);
        ASSERT_EQ(windowRegisterClass("x11-test", &collect), 0);
        ASSERT_EQ(windowSystemConnect(), 0);
        g_records.clear();
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        windowSystemDisconnect();
        windowUnregisterClass("x11-test");
        XDestroyWindow(host, hostWindow);
        XCloseDisplay(host);
    }

    PlatformWindow createHosted(int32_t width, int32_t height)
    {
        WindowCreateParams params;
        params.className = "x11-test";
        params.parent = hostWindow;
        params.width = width;
        params.height = height;
        return windowCreate(params, nullptr);
    }

    /// The parameters of an 80 × 60 popup of the host's window.
    WindowCreateParams popupParams()
    {
        WindowCreateParams params;
        params.className = "x11-test";
        params.popup = true;
        params.parent = hostWindow;
        params.width = 80;
        params.height = 60;
        return params;
    }

    Display* host = nullptr;
    Window hostWindow = 0;
};

TEST_F(X11Window, TheEditorIsAChildOfTheHostWindowAtItsOriginAndShowsItsPixels)
{
    EXPECT_TRUE(windowSystemIsX11());
    const PlatformWindow window = createHosted(540, 338);
    ASSERT_NE(window, kNoPlatformWindow);
    ASSERT_EQ(windowShow(window), 0);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(host, window, &root, &parent, &children, &count));
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(parent, hostWindow);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, window, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 540);
    EXPECT_EQ(attributes.height, 338);
    EXPECT_EQ(attributes.visual->c_class, TrueColor);

    std::vector<uint32_t> tile(128 * 128);
    for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    windowSystemPump();
    ASSERT_EQ(windowBlit(window, tile.data(), 128, 128, 0, 128, 128), 0);
    XImage* image = XGetImage(host, window, 128, 0, 128, 128, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int mismatches = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != tile[static_cast<size_t>(y) * 128 + x])
                ++mismatches;
    XDestroyImage(image);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(windowDestroy(window), 0);
}

TEST_F(X11Window, AHostWindowThatIsNoWindowFailsAndADestroyedHostEndsNothing)
{
    WindowCreateParams params;
    params.className = "x11-test";
    params.parent = 0x7FFFFF0;
    params.width = 10;
    params.height = 10;
    int error = 0;
    EXPECT_EQ(windowCreate(params, &error), kNoPlatformWindow);
    EXPECT_EQ(error, EINVAL);

    const PlatformWindow window = createHosted(100, 100);
    ASSERT_NE(window, kNoPlatformWindow);
    XDestroyWindow(host, hostWindow);
    XSync(host, False);
    hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 10, 10, 64, 64, 0, 0, 0);
    XSync(host, False);
    // Requests on the gone window are trapped; its destruction is noticed by the pump.
    std::vector<uint32_t> pixels(100 * 100, 0xFF);
    EXPECT_EQ(windowBlit(window, pixels.data(), 100, 0, 0, 100, 100), 0);
    windowSystemPump();
    EXPECT_EQ(windowDestroy(window), EBADF) << "gone with its host";
}

TEST_F(X11Window, PopupsAreTransientForTheHostAndCloseThroughTheWindowManagerProtocol)
{
    WindowCreateParams params = popupParams();
    params.x = 200;
    params.y = 150;
    const PlatformWindow popup = windowCreate(params, nullptr);
    ASSERT_NE(popup, kNoPlatformWindow);
    Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(host, popup, &transientFor));
    EXPECT_EQ(transientFor, hostWindow);
    ASSERT_EQ(windowShow(popup), 0);

    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = popup;
    close.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(host, "WM_DELETE_WINDOW", False));
    XSendEvent(host, popup, False, NoEventMask, &close);
    XSync(host, False);
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        windowSystemPump();
        for (const WindowRecord& record : g_records)
            closed = closed || record.event == WindowEvent::Close;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(windowDestroy(popup), 0);
}

// A popup says in WM_HINTS whether a window manager may give it the focus: a window that
// types into another's field (takesFocus false) asks for none, every other one asks for it.
// When the manager names one of our popups the active window after we destroyed it, no
// other program became active: our other popups hear nothing.
TEST_F(X11Window, PopupsAskForTheFocusAsToldAndOurGonePopupNamedActiveIsNoOtherProgram)
{
    WindowCreateParams params = popupParams();
    const PlatformWindow taking = windowCreate(params, nullptr);
    params.takesFocus = false;
    const PlatformWindow keyboard = windowCreate(params, nullptr);
    ASSERT_NE(taking, kNoPlatformWindow);
    ASSERT_NE(keyboard, kNoPlatformWindow);
    for (const auto& [window, input] : {std::pair{taking, True}, std::pair{keyboard, False}}) {
        XWMHints* hints = XGetWMHints(host, window);
        ASSERT_NE(hints, nullptr);
        EXPECT_NE(hints->flags & InputHint, 0);
        EXPECT_EQ(hints->input, input);
        XFree(hints);
    }
    ASSERT_EQ(windowShow(taking), 0);
    ASSERT_EQ(windowDestroy(keyboard), 0);
    windowSystemPump();
    g_records.clear();
    const Atom active = XInternAtom(host, "_NET_ACTIVE_WINDOW", False);
    long gone = static_cast<long>(keyboard);
    XChangeProperty(host, DefaultRootWindow(host), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&gone), 1);
    XSync(host, False);
    for (int i = 0; i < 20; ++i)
        windowSystemPump();
    for (const WindowRecord& record : g_records)
        EXPECT_NE(record.event, WindowEvent::AppDeactivate);
    // Another program's window named active still tells.
    long other = static_cast<long>(hostWindow);
    XChangeProperty(host, DefaultRootWindow(host), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&other), 1);
    XSync(host, False);
    bool told = false;
    for (int i = 0; i < 100 && !told; ++i) {
        windowSystemPump();
        for (const WindowRecord& record : g_records)
            told = told || record.event == WindowEvent::AppDeactivate;
    }
    EXPECT_TRUE(told);
    XDeleteProperty(host, DefaultRootWindow(host), active);
    XSync(host, False);
    EXPECT_EQ(windowDestroy(taking), 0);
}

} // namespace

namespace {

TEST_F(X11Window, TheLastEditorsDisconnectDestroysTheWindowsLeftAndTheNextConnectsAgain)
{
    ASSERT_EQ(windowSystemConnect(), 0);
    ASSERT_NE(createHosted(50, 50), kNoPlatformWindow);
    windowSystemDisconnect();
    EXPECT_TRUE(windowSystemIsX11()) << "another editor still holds the connection";
    windowSystemDisconnect();
    EXPECT_FALSE(windowSystemIsX11());
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(host, hostWindow, &root, &parent, &children, &count));
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(count, 0u) << "the window left was destroyed on the server";
    ASSERT_EQ(windowSystemConnect(), 0);
    EXPECT_NE(createHosted(50, 50), kNoPlatformWindow);
}

TEST_F(X11Window, TheWorkAreaIsTheMonitorHoldingMostOfTheWindowCutToTheDesktopsWorkArea)
{
    // Two monitors side by side, as XRandR reports them, and a panel along the bottom of the
    // desktop's work area. The left one takes the screen's output, so the server's own
    // monitor of the whole screen gives way to it.
    const Window root = DefaultRootWindow(host);
    XRRScreenResources* resources = XRRGetScreenResources(host, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GT(resources->noutput, 0);
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);
    const int width = DisplayWidth(host, DefaultScreen(host));
    const int height = DisplayHeight(host, DefaultScreen(host));
    const int half = width / 2;
    Atom names[2] = {XInternAtom(host, "PW-LEFT", False), XInternAtom(host, "PW-RIGHT", False)};
    for (int i = 0; i < 2; ++i) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(host, i == 0 ? 1 : 0);
        ASSERT_NE(monitor, nullptr);
        if (i == 0)
            monitor->outputs[0] = output;
        monitor->name = names[i];
        monitor->x = i * half;
        monitor->y = 0;
        monitor->width = half;
        monitor->height = height;
        monitor->mwidth = 300;
        monitor->mheight = 300;
        XRRSetMonitor(host, root, monitor);
        XRRFreeMonitors(monitor);
    }
    const long workArea[4] = {0, 0, width, height - 40};
    const Atom netWorkArea = XInternAtom(host, "_NET_WORKAREA", False);
    XChangeProperty(host, root, netWorkArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(workArea), 4);
    XSync(host, False);

    struct Case
    {
        const char* what;
        int32_t x, y, w, h;
        int32_t area[4];
    };
    const Case cases[] = {
        {"inside the right monitor", half + 10, 10, 100, 100, {half, 0, width - half, height - 40}},
        {"mostly on the left", half - 80, 10, 100, 100, {0, 0, half, height - 40}},
        {"beyond the right edge: the nearest", width + 500, 10, 100, 100, {half, 0, width - half, height - 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(windowMonitorWorkArea(c.x, c.y, c.w, c.h, x, y, w, h));
        EXPECT_EQ(x, c.area[0]);
        EXPECT_EQ(y, c.area[1]);
        EXPECT_EQ(w, c.area[2]);
        EXPECT_EQ(h, c.area[3]);
    }
    for (Atom name : names)
        XRRDeleteMonitor(host, root, name);
    XDeleteProperty(host, root, netWorkArea);
    XSync(host, False);
}

// Pointer motion is served as it comes: no event waits for the server to answer (on a remote
// display each wait is a network round trip), and the window's procedure runs under the
// host's error handler, so that an error of the editor's own would be seen, not dropped.
TEST_F(X11Window, ABurstOfPointerMotionIsServedWithoutWaitingForTheServer)
{
    const PlatformWindow window = createHosted(200, 150);
    ASSERT_NE(window, kNoPlatformWindow);
    ASSERT_EQ(windowShow(window), 0);
    XSync(host, False);
    for (int i = 0; i < 20; ++i)
        windowSystemPump();
    g_records.clear();
    g_hostErrors = 0;
    g_hostHandler = &countHostError;
    const XErrorHandler before = XSetErrorHandler(g_hostHandler);
    g_handledUnderATrap = false;

    constexpr int kBurst = 100;
    XEvent motion = {};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.window = static_cast<Window>(window);
    motion.xmotion.root = DefaultRootWindow(host);
    motion.xmotion.same_screen = True;
    for (int i = 0; i < kBurst; ++i) {
        motion.xmotion.x = motion.xmotion.x_root = 10 + i;
        motion.xmotion.y = motion.xmotion.y_root = 20 + i % 50;
        XSendEvent(host, static_cast<Window>(window), False, PointerMotionMask, &motion);
    }
    XSync(host, False);
    const uint64_t roundTrips = CX11ErrorTrap::roundTrips();
    int moves = 0;
    for (int i = 0; i < 1000 && moves < kBurst; ++i) {
        windowSystemPump();
        moves = 0;
        for (const WindowRecord& record : g_records)
            moves += record.event == WindowEvent::PointerMove ? 1 : 0;
    }
    const uint64_t waited = CX11ErrorTrap::roundTrips() - roundTrips;
    g_hostHandler = nullptr;
    XSetErrorHandler(before);
    ASSERT_EQ(moves, kBurst) << "every motion reached the window";
    EXPECT_EQ(waited, 0u) << static_cast<double>(waited) / kBurst << " round trips an event";
    EXPECT_FALSE(g_handledUnderATrap) << "the procedure ran under an error trap";
    EXPECT_EQ(g_hostErrors, 0);
    EXPECT_EQ(windowDestroy(window), 0);
}

} // namespace
