#include "Platform/X11ErrorTrap.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

// Traps nest: inside an inner trap the errors of the editor's display are dropped and
// those of another display (the host's) reach the host's handler once; after the inner
// trap the outer one still drops the editor's errors and still hands the host's on; after
// both the host's handler is back for everyone.
TEST(X11ErrorTrap, NestedTrapsDropTheirDisplaysErrorsAndHandOnTheHostsOnce)
{
    const char* name = pwtest::useX11TestDisplay();
    if (name == nullptr)
        GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
    Display* ours = XOpenDisplay(name);
    Display* host = XOpenDisplay(name);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(host, nullptr);
    const Window gone = XCreateSimpleWindow(ours, DefaultRootWindow(ours), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(ours, gone);
    XSync(ours, False);
    const XErrorHandler before = XSetErrorHandler(&hostHandler);
    g_heard = 0;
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
    XSetErrorHandler(before);
    XCloseDisplay(host);
    XCloseDisplay(ours);
}

} // namespace
