#pragma once

// The editor on the X11 tests' display (Support/X11TestDisplay.h): a second connection plays
// the host with its window, in which the editor's main window opens. Include after gtest:
// Xlib defines None, which gtest uses as a name.

#include <X11/Xlib.h>

#include <memory>

#include "Platform/WindowSystem.h"
#include "RendererTestTypes.h"
#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"
#include "UI/Windows/CWindowRenderer.h"

namespace renderertest {

/// Skips without a test display; connects the window system and maps the host's window.
class X11EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* name = pwtest::useX11TestDisplay();
        if (name == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        host = XOpenDisplay(name);
        ASSERT_NE(host, nullptr);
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

    Display* host = nullptr;
    Window hostWindow = 0;
    std::unique_ptr<RendererTree> tree;
};

} // namespace renderertest
