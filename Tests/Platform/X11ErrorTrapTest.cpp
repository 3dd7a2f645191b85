#include "Platform/X11ErrorTrap.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <thread>

#include "Support/X11TestDisplay.h"

using namespace brv;

// The error trap against a real X server: requests that name a window which is gone, as a
// host's editor thread makes them when a window goes between two requests. Runs only on a
// display named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

namespace {

int g_heard = 0;

// The host's own handler: every error that reaches it would end a host such as Ardour.
int hostHandler(Display*, XErrorEvent*)
{
    ++g_heard;
    return 0;
}

// Asks for a property of window, as the editor asks for a window's process id.
void getProperty(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XA_WM_NAME, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                       &data);
    if (data != nullptr)
        XFree(data);
}

// The display's window that is gone, made and destroyed on it.
Window goneWindow(Display* display)
{
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    return gone;
}

// The editor's connection to the test display with a window of it that is gone, and the
// host's error handler installed; skipped without a test display.
class X11ErrorTrap : public testing::Test
{
protected:
    void SetUp() override
    {
        name = pwtest::useX11TestDisplay();
        if (name == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        ours = XOpenDisplay(name);
        ASSERT_NE(ours, nullptr);
        gone = goneWindow(ours);
        before = XSetErrorHandler(&hostHandler);
        g_heard = 0;
    }
    void TearDown() override
    {
        if (ours == nullptr)
            return;
        XSetErrorHandler(before);
        XCloseDisplay(ours);
    }

    const char* name = nullptr;
    Display* ours = nullptr;
    Window gone = 0;
    XErrorHandler before = nullptr;
};

// Traps nest: inside an inner trap the errors of the editor's display are dropped and
// those of another display (the host's) reach the host's handler once; after the inner
// trap the outer one still drops the editor's errors and still hands the host's on; after
// both the host's handler is back for everyone.
TEST_F(X11ErrorTrap, NestedTrapsDropTheirDisplaysErrorsAndHandOnTheHostsOnce)
{
    Display* host = XOpenDisplay(name);
    ASSERT_NE(host, nullptr);
    {
        CX11ErrorTrap outer(ours);
        {
            CX11ErrorTrap inner(ours);
            getProperty(ours, gone);
            EXPECT_EQ(inner.sync(), BadWindow);
            getProperty(host, gone);
            EXPECT_EQ(g_heard, 1) << "the host's error inside the inner trap";
        }
        getProperty(ours, gone);
        EXPECT_EQ(g_heard, 1) << "the editor's error after the inner trap reached the host";
        getProperty(host, gone);
        EXPECT_EQ(g_heard, 2) << "the host's error after the inner trap";
        EXPECT_EQ(outer.sync(), BadWindow);
    }
    getProperty(ours, gone);
    EXPECT_EQ(g_heard, 3) << "no trap: the host's handler hears everything again";
    XCloseDisplay(host);
}

// A trap waits for the server only for a request of its own that no answer has covered
// yet: each wait is a round trip, a network's on a remote display. Xlib hands the errors to
// the handler in the order the server answers, so a reply to a later request brings the
// error of an earlier one; none of them may reach the host's handler.
TEST_F(X11ErrorTrap, ATrapWaitsForTheServerOnlyWhileARequestOfItsIsUnanswered)
{
    const Window root = DefaultRootWindow(ours);
    struct Case
    {
        const char* what;
        void (*requests)(Display*, Window gone, Window root);
        uint64_t roundTrips;
        int error;
    };
    const Case cases[] = {
        {"no request", [](Display*, Window, Window) {}, 0, 0},
        {"a reply", [](Display* d, Window, Window r) { getProperty(d, r); }, 0, 0},
        {"a failed request with a reply", [](Display* d, Window g, Window) { getProperty(d, g); }, 0, BadWindow},
        {"a failed request without one", [](Display* d, Window g, Window) { XMapWindow(d, g); }, 1, BadWindow},
        {"a failed one without, then a reply",
         [](Display* d, Window g, Window r) {
             XMapWindow(d, g);
             getProperty(d, r);
         },
         0, BadWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_heard = 0;
        const uint64_t roundTrips = CX11ErrorTrap::roundTrips();
        {
            CX11ErrorTrap trap(ours);
            c.requests(ours, gone, root);
            EXPECT_EQ(trap.sync(), c.error);
        }
        EXPECT_EQ(CX11ErrorTrap::roundTrips() - roundTrips, c.roundTrips);
        XSync(ours, False);
        EXPECT_EQ(g_heard, 0) << "an error of the trap's reached the host";
    }
}

// A trap begins without waiting for the server: the errors of requests made before it still
// go to the handler it found, once, and are not the trap's.
TEST_F(X11ErrorTrap, ErrorsOfRequestsMadeBeforeTheTrapGoToTheHandlerItFound)
{
    XMapWindow(ours, gone);     // unanswered, not even sent yet
    {
        CX11ErrorTrap trap(ours);
        getProperty(ours, DefaultRootWindow(ours));
        EXPECT_EQ(trap.sync(), 0) << "the earlier request's error is not the trap's";
        EXPECT_EQ(g_heard, 1) << "the earlier request's error reached the handler found";
    }
    XSync(ours, False);
    EXPECT_EQ(g_heard, 1);
}

// What the handlers of a host such as Ardour with GTK 2 hear, by connection: the host's own
// handler, and GTK's trap handler, which gdk_error_trap_push installs process-wide and
// gdk_error_trap_pop takes away again, from the host's GUI thread.
struct HeardByConnection
{
    std::atomic<Display*> ours{nullptr};
    std::atomic<Display*> gtk{nullptr};
    std::atomic<int> oursByAnyone{0};
    std::atomic<int> gtkByGtk{0};
    std::atomic<int> gtkByHost{0};
    std::atomic<int> strangers{0};
};
HeardByConnection g_byConnection;

int countingHostHandler(Display* display, XErrorEvent*)
{
    if (display == g_byConnection.ours.load())
        ++g_byConnection.oursByAnyone;
    else if (display == g_byConnection.gtk.load())
        ++g_byConnection.gtkByHost;
    else
        ++g_byConnection.strangers;
    return 0;
}

int gtkTrapHandler(Display* display, XErrorEvent*)
{
    if (display == g_byConnection.ours.load())
        ++g_byConnection.oursByAnyone;
    else if (display == g_byConnection.gtk.load())
        ++g_byConnection.gtkByGtk;
    else
        ++g_byConnection.strangers;
    return 0;
}

// While another thread swaps the process's handler as GTK's traps do, each with a request of
// its own that fails now and then, nested traps on the editor's connection hold every error
// of theirs: none reaches the host's handler or GTK's. The editor's errors made outside a
// trap still reach whichever handler the host has in place, once each, and GTK's errors go
// where GTK meant them: inside its traps to its own handler, outside them to the host's.
TEST_F(X11ErrorTrap, TrapsHoldTheirErrorsWhileAnotherThreadSwapsTheProcessHandler)
{
    Display* gtk = XOpenDisplay(name);
    ASSERT_NE(gtk, nullptr);
    const Window gtkGone = goneWindow(gtk);
    g_byConnection.ours = ours;
    g_byConnection.gtk = gtk;
    XSetErrorHandler(&countingHostHandler);

    std::atomic<bool> stop{false};
    std::atomic<int> gtkTrapped{0};
    std::atomic<int> gtkUntrapped{0};
    std::atomic<int> gtkTraps{0};
    std::thread gui([&] {
        for (int i = 0; !stop.load(); ++i) {
            const XErrorHandler old = XSetErrorHandler(&gtkTrapHandler);    // gdk_error_trap_push
            if (i % 2 == 0) {
                getProperty(gtk, gtkGone);
                ++gtkTrapped;
            }
            XSync(gtk, False);                                              // gdk_error_trap_pop
            XSetErrorHandler(old);
            ++gtkTraps;
            if (i % 16 == 0) {
                getProperty(gtk, gtkGone);
                ++gtkUntrapped;
            }
        }
    });

    constexpr int kRounds = 2000;
    int untrapped = 0;
    int innerFailures = 0;
    int outerFailures = 0;
    for (int i = 0; i < kRounds; ++i) {
        {
            CX11ErrorTrap outer(ours);
            getProperty(ours, gone);
            {
                CX11ErrorTrap inner(ours);
                XMapWindow(ours, gone);
                innerFailures += inner.sync() == BadWindow ? 1 : 0;
            }
            XMapWindow(ours, gone);
            outerFailures += outer.sync() == BadWindow ? 1 : 0;
        }
        if (i % 10 == 0) {
            getProperty(ours, gone);
            ++untrapped;
        }
    }
    stop = true;
    gui.join();
    XSync(ours, False);

    EXPECT_EQ(XSetErrorHandler(before), &countingHostHandler) << "the host's handler stayed in place";
    EXPECT_GT(gtkTraps.load(), 100) << "the GUI thread swapped the handler all along";
    EXPECT_EQ(innerFailures, kRounds);
    EXPECT_EQ(outerFailures, kRounds);
    EXPECT_EQ(g_byConnection.oursByAnyone.load(), untrapped) << "of " << untrapped << " untrapped errors";
    EXPECT_EQ(g_byConnection.gtkByGtk.load(), gtkTrapped.load());
    EXPECT_EQ(g_byConnection.gtkByHost.load(), gtkUntrapped.load());
    EXPECT_EQ(g_byConnection.strangers.load(), 0);
    XCloseDisplay(gtk);
}

} // namespace
