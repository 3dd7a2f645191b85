#pragma once

// The X11 tests' own connection to the test display (X11TestDisplay.h), through which they
// play the host and, with XTest, the user; and the loop that serves the code under test while
// the server answers, each suite giving its own turn of serving. Include after gtest (or
// before any Xlib header): Xlib defines None, which gtest uses as a name.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

#include "Support/X11TestDisplay.h"

namespace pwtest {

/// Whether display's server has the XTest extension, through which the tests move the
/// pointer, press buttons and type.
inline bool hasXTest(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

/// What a test's connection must offer beyond the display itself.
enum class X11Needs
{
    display,    // the display only
    xtest,      // XTest too: the test plays the user
};

/// Opens the test display as the test's own connection into display, with DISPLAY set to it
/// for the code under test. Leaves display null, the test skipped, when no test display is
/// named; leaves it null, the test failed (fatally), when the display cannot be opened or
/// lacks what needs asks. The caller returns when display is null.
inline void openX11TestDisplay(Display*& display, X11Needs needs)
{
    display = nullptr;
    const char* name = useX11TestDisplay();
    if (name == nullptr)
        GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
    Display* opened = XOpenDisplay(name);
    ASSERT_NE(opened, nullptr) << "the test display " << name << " cannot be opened";
    const bool offered = needs != X11Needs::xtest || hasXTest(opened);
    if (!offered)
        XCloseDisplay(opened);
    ASSERT_TRUE(offered) << "the test display " << name << " has no XTest extension";
    display = opened;
}

/// Serves as a host's idle calls do, a turn every 5 ms: step (the suite's own turn: its
/// windows' frames, the window system's events, posted work, ...), then done asked, until
/// done holds or ms have passed. Whether done came.
template <typename Step, typename Done>
bool serveUntil(Step&& step, Done&& done, int ms = 3000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        step();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace pwtest
