#pragma once

// The meter views on a real X server: an editor window hosted in a window of the test's own
// connection, pumped while the server answers, and the pointer read back through Xlib.
// Runs only on a display named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh);
// otherwise the test is skipped.

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Platform/WindowSystem.h"
#include "Support/X11TestConnection.h"
#include "UI/Windows/RendererTestTypes.h"

namespace meterviewstest {

class X11MeterViewTest : public ::testing::Test
{
protected:
    /// Registers the types the test's views need, once per process.
    virtual void registerTypes() = 0;

    void SetUp() override
    {
        pwtest::openX11TestDisplay(host, pwtest::X11Needs::display);
        if (host == nullptr)
            return;
        registerTypes();
        hostWindow = pwtest::mapX11HostWindow(host);
        ASSERT_EQ(brv::windowSystemConnect(), 0);
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        tree.reset();
        brv::windowSystemDisconnect();
        XDestroyWindow(host, hostWindow);
        XCloseDisplay(host);
    }

    /// Syncs with the server and pumps the editor's connection for a while.
    void pump(int rounds = 40)
    {
        for (int i = 0; i < rounds; ++i) {
            XSync(host, False);
            brv::windowSystemPump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /// The pointer on the host's screen.
    void pointer(int& x, int& y)
    {
        Window root = 0, child = 0;
        int wx = 0, wy = 0;
        unsigned mask = 0;
        ASSERT_TRUE(XQueryPointer(host, DefaultRootWindow(host), &root, &child, &x, &y, &wx, &wy, &mask));
    }

    Display* host = nullptr;
    Window hostWindow = 0;
    std::unique_ptr<renderertest::RendererTree> tree;
};

} // namespace meterviewstest
