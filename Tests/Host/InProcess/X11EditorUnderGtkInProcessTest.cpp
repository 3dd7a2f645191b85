// The editor's X errors under a host such as Ardour with GTK 2: the host's GUI thread swaps
// the process's error handler in and out as GTK's error traps do, while the editor lives on
// another thread (Ardour opens, idles and closes it from an event loop of its own) inside a
// window manager's frame, which the manager destroys when the user closes the window. GTK's
// handler ends the host at an error it did not make, so none of the editor's may reach it,
// nor the host's own; and errors that are the host's must still reach the handler it meant
// them for. The library's code is linked into the test program, so that the test also reads
// how many errors the editor's connection made at all. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "Platform/X11ErrorTrap.h"
#include "Support/X11GtkErrorTraps.h"
#include "X11InProcessFixture.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

using X11EditorUnderGtkInProcess = X11InProcessFixture<testing::Test>;

// Hundreds of editor opens and closes in a window manager's frame, closed as a manager
// closes a window (the host withdraws its window, the manager gives it back to the root and
// destroys the frame), the editor's thread idling once more before the close every other
// time, while the GUI thread swaps the handler: the editor's connection makes no error at
// all, none reaches either handler, GTK's reach the ones GTK meant, and the host's handler
// is in place at the end.
TEST_F(X11EditorUnderGtkInProcess, ClosesInAManagersFrameMakeNoErrorAndNoneReachesTheHostsHandlers)
{
    Display* host = x11.display;
    const char* name = useX11TestDisplay();
    Display* manager = XOpenDisplay(name);
    ASSERT_NE(manager, nullptr);
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    const XErrorHandler fixtureHandler = XSetErrorHandler(&countingHostErrorHandler);
    const uint64_t droppedBefore = brv::CX11ErrorTrap::droppedErrors();

    GtkErrorTrapThread gui(name);
    ASSERT_NE(gui.display, nullptr);
    constexpr int kCycles = 200;
    int cycles = 0;
    const Window root = DefaultRootWindow(host);
    for (; cycles < kCycles; ++cycles) {
        // The host's window with the socket the editor goes in, taken into the manager's frame.
        const Window frame = XCreateSimpleWindow(manager, DefaultRootWindow(manager), 40, 40, 600, 420, 0, 0, 0);
        const Window client = XCreateSimpleWindow(host, root, 0, 0, 580, 400, 0, 0, 0);
        const Window socket = XCreateSimpleWindow(host, client, 0, 20, 560, 360, 0, 0, 0);
        XMapWindow(host, socket);
        XSync(host, False);
        XReparentWindow(manager, client, frame, 10, 10);
        XMapWindow(manager, client);
        XMapWindow(manager, frame);
        XSync(manager, False);
        if (instance.dispatch(effEditOpen, 0, 0, windowHandle(socket)) != 1) {
            ADD_FAILURE() << "the open of cycle " << cycles << " failed";
            break;
        }
        instance.dispatch(effEditIdle);
        instance.dispatch(effEditIdle);

        XUnmapWindow(host, client);
        XSync(host, False);
        XReparentWindow(manager, client, DefaultRootWindow(manager), 40, 40);
        XDestroyWindow(manager, frame);
        XSync(manager, False);
        if (cycles % 2 == 1)
            instance.dispatch(effEditIdle);
        instance.dispatch(effEditClose);
        XDestroyWindow(host, client);
        XSync(host, False);
    }
    gui.join();
    const uint64_t dropped = brv::CX11ErrorTrap::droppedErrors() - droppedBefore;

    const X11HeardErrors& heard = heardX11Errors();
    EXPECT_EQ(XSetErrorHandler(fixtureHandler), &countingHostErrorHandler) << "the host's handler stayed in place";
    EXPECT_EQ(cycles, kCycles);
    EXPECT_GT(gui.traps.load(), kCycles) << "the GUI thread swapped the handler all along";
    EXPECT_EQ(dropped, 0u) << "errors the editor's connection made and its traps dropped";
    EXPECT_EQ(heard.others.load(), 0) << "errors of the editor's connection heard by the host's handlers";
    EXPECT_EQ(heard.gtkByGtk.load(), gui.trapped.load());
    EXPECT_EQ(heard.gtkByHost.load(), gui.untrapped.load());
    XCloseDisplay(manager);
}

} // namespace
