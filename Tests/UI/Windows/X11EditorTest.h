#pragma once

// The editor on the X11 tests' display (Support/X11TestDisplay.h): a second connection plays
// the host with its window, in which the editor's main window opens. Include after gtest:
// Xlib defines None, which gtest uses as a name.

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <memory>

#include "Platform/WindowSystem.h"
#include "RendererTestTypes.h"
#include "Support/TestSupport.h"
#include "Support/X11TestConnection.h"
#include "UI/Windows/CWindowRenderer.h"

namespace renderertest {

/// Skips without a test display; connects the window system and maps the host's window.
class X11EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::openX11TestDisplay(host, pwtest::X11Needs::display);
        if (host == nullptr)
            return;
        hostWindow = pwtest::mapX11HostWindow(host);
        ASSERT_EQ(brv::windowSystemConnect(), 0);
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        tree.reset();
        brv::windowSystemDisconnect();
        spareKeys.restore();
        XDestroyWindow(host, hostWindow);
        XCloseDisplay(host);
    }

    /// The editor's main window, 540 x 338, hosted in the test's host window; null on failure.
    brv::CWindowRenderer* openEditor()
    {
        tree = std::make_unique<RendererTree>();
        if (brv::CErrorChain* error = tree->editor.tree.root->setAttrInt(
                brv::CString("ParentWindow"), static_cast<int32_t>(hostWindow), true)) {
            ADD_FAILURE() << pwtest::takeLines(error).front();
            return nullptr;
        }
        WindowShape shape;
        shape.width = 540;
        shape.height = 338;
        return tree->open(shape);
    }

    /// A key code of the display that gives a dead acute: the keymap's own, or a spare code
    /// mapped to it (given back at the end of the test); 0 when none can be had. Fails the
    /// test without XTest, through which the tests type.
    KeyCode deadAcuteKey()
    {
        EXPECT_TRUE(pwtest::hasXTest(host));
        spareKeys.display = host;
        const KeyCode dead = XKeysymToKeycode(host, XK_dead_acute);
        return dead != 0 ? dead : spareKeys.map(XK_dead_acute);
    }

    Display* host = nullptr;
    Window hostWindow = 0;
    std::unique_ptr<RendererTree> tree;
    pwtest::X11SpareKeys spareKeys;     // the test display's keymap has no dead key
};

} // namespace renderertest
