#include "Platform/X11ErrorTrap.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "Support/X11GtkErrorTraps.h"
#include "Support/X11TestConnection.h"

using namespace brv;
using namespace pwtest;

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

// The editor's connection to the test display with a window of it that is gone, and the
// host's error handler installed; skipped without a test display.
class X11ErrorTrap : public testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::openX11TestDisplay(ours, pwtest::X11Needs::display);
        if (ours == nullptr)
            return;
        name = pwtest::useX11TestDisplay();     // for the host's connections of the tests
        gone = goneX11Window(ours);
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
            getX11Property(ours, gone);
            EXPECT_EQ(inner.sync(), BadWindow);
            getX11Property(host, gone);
            EXPECT_EQ(g_heard, 1) << "the host's error inside the inner trap";
        }
        getX11Property(ours, gone);
        EXPECT_EQ(g_heard, 1) << "the editor's error after the inner trap reached the host";
        getX11Property(host, gone);
        EXPECT_EQ(g_heard, 2) << "the host's error after the inner trap";
        EXPECT_EQ(outer.sync(), BadWindow);
    }
    getX11Property(ours, gone);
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
        {"a reply", [](Display* d, Window, Window r) { getX11Property(d, r); }, 0, 0},
        {"a failed request with a reply", [](Display* d, Window g, Window) { getX11Property(d, g); }, 0, BadWindow},
        {"a failed request without one", [](Display* d, Window g, Window) { XMapWindow(d, g); }, 1, BadWindow},
        {"a failed one without, then a reply",
         [](Display* d, Window g, Window r) {
             XMapWindow(d, g);
             getX11Property(d, r);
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
        getX11Property(ours, DefaultRootWindow(ours));
        EXPECT_EQ(trap.sync(), 0) << "the earlier request's error is not the trap's";
        EXPECT_EQ(g_heard, 1) << "the earlier request's error reached the handler found";
    }
    XSync(ours, False);
    EXPECT_EQ(g_heard, 1);
}

// While another thread swaps the process's handler as GTK's traps do, each with a request of
// its own that fails now and then, nested traps on the editor's connection hold every error
// of theirs: none reaches the host's handler or GTK's. The editor's errors made outside a
// trap still reach whichever handler the host has in place, once each, and GTK's errors go
// where GTK meant them: inside its traps to its own handler, outside them to the host's.
TEST_F(X11ErrorTrap, TrapsHoldTheirErrorsWhileAnotherThreadSwapsTheProcessHandler)
{
    XSetErrorHandler(&countingHostErrorHandler);
    GtkErrorTrapThread gui(name);
    ASSERT_NE(gui.display, nullptr);

    constexpr int kRounds = 2000;
    int untrapped = 0;
    int innerFailures = 0;
    int outerFailures = 0;
    for (int i = 0; i < kRounds; ++i) {
        {
            CX11ErrorTrap outer(ours);
            getX11Property(ours, gone);
            {
                CX11ErrorTrap inner(ours);
                XMapWindow(ours, gone);
                innerFailures += inner.sync() == BadWindow ? 1 : 0;
            }
            XMapWindow(ours, gone);
            outerFailures += outer.sync() == BadWindow ? 1 : 0;
        }
        if (i % 10 == 0) {
            getX11Property(ours, gone);
            ++untrapped;
        }
    }
    gui.join();
    XSync(ours, False);

    const X11HeardErrors& heard = heardX11Errors();
    EXPECT_EQ(XSetErrorHandler(before), &countingHostErrorHandler) << "the host's handler stayed in place";
    EXPECT_GT(gui.traps.load(), 100) << "the GUI thread swapped the handler all along";
    EXPECT_EQ(innerFailures, kRounds);
    EXPECT_EQ(outerFailures, kRounds);
    EXPECT_EQ(heard.others.load(), untrapped) << "of " << untrapped << " untrapped errors of the editor's";
    EXPECT_EQ(heard.gtkByGtk.load(), gui.trapped.load());
    EXPECT_EQ(heard.gtkByHost.load(), gui.untrapped.load());
}

} // namespace
