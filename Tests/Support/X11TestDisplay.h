#pragma once

// The virtual display the X11 tests run on: scripts/run-x11-tests.sh names it in
// PW_TEST_X11_DISPLAY, and without it the tests skip. The code under test finds it through
// DISPLAY.

#include <X11/Xlib.h>

#include <cstdlib>

namespace pwtest {

/// The test display's name, with DISPLAY set to it; null when no test display is named.
inline const char* useX11TestDisplay()
{
    const char* name = std::getenv("PW_TEST_X11_DISPLAY");
    if (name != nullptr)
        setenv("DISPLAY", name, 1);
    return name;
}

/// A mapped 640 × 480 top-level window at (10, 10) standing for the host's, synced.
inline Window mapX11HostWindow(Display* host)
{
    const Window window = XCreateSimpleWindow(host, DefaultRootWindow(host), 10, 10, 640, 480, 0, 0, 0);
    XMapWindow(host, window);
    XSync(host, False);
    return window;
}

} // namespace pwtest
