#pragma once

// The product's editor on a real X server: hosted in a window of the test's own connection,
// its windows served (frames, X events, posted events and timers) while the server answers,
// and the pointer read back through Xlib. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise the test is skipped.

#include "UI/Windows/CWindowRenderer.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <vector>

#include "EditorTree.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/X11TestConnection.h"
#include "UI/Views/CView.h"

namespace producttest {

class X11ProductEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::openX11TestDisplay(host, pwtest::X11Needs::xtest);
        if (host == nullptr)
            return;
        hostWindow = pwtest::mapX11HostWindow(host);
        ASSERT_EQ(brv::windowSystemConnect(), 0);
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        beforeTheEditorGoes();
        editor.reset();
        brv::windowSystemDisconnect();
        XDestroyWindow(host, hostWindow);
        XCloseDisplay(host);
    }
    /// What a test leaves to finish while its editor still stands.
    virtual void beforeTheEditorGoes() {}

    /// The editor, hosted in the test's window.
    void openEditor() { editor = std::make_unique<EditorTree>(static_cast<int32_t>(hostWindow)); }

    /// Serves the editor's main window and the windows listed in windows (frames, X events,
    /// posted events and timers) until done says so, for at most ms.
    bool serveUntil(const std::function<bool()>& done, int ms = 3000)
    {
        return pwtest::serveUntil([this] { serveOnce(); }, done, ms);
    }
    void serveFor(int ms)
    {
        (void)serveUntil([] { return false; }, ms);
    }
    /// One turn of that serving.
    void serveOnce()
    {
        XSync(host, False);
        std::vector<brv::CWindowRenderer*> served{editor->renderer()};
        served.insert(served.end(), windows.begin(), windows.end());
        for (brv::CWindowRenderer* renderer : served)
            if (renderer != nullptr)
                if (brv::CErrorChain* error = renderer->update())
                    ADD_FAILURE() << pwtest::takeLines(error).front();
        (void)brv::windowSystemPump();
        (void)brv::pumpRun();
    }

    /// The window the view named opens (a button of the editor's with a popup), opened as a
    /// press and release on it do and served from then on; null, with a failure, when none opens.
    brv::CWindowRenderer* openWindowOf(const char* name)
    {
        auto* opener = editor->find<brv::CView>(name);
        EXPECT_NE(opener, nullptr) << name;
        if (opener == nullptr)
            return nullptr;
        brv::CAttrMap press, release;
        EXPECT_EQ(opener->runEvent(brv::CString("mouse-press"), press), nullptr);
        EXPECT_EQ(opener->runEvent(brv::CString("mouse-release"), release), nullptr);
        auto* opened = opener->popupName.isEmpty()
                           ? nullptr
                           : dynamic_cast<brv::CWindowRenderer*>(opener->findObject(opener->popupName));
        EXPECT_NE(opened, nullptr) << name << " opens no window";
        if (opened != nullptr)
            windows.push_back(opened);
        return opened;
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
    std::unique_ptr<EditorTree> editor;
    std::vector<brv::CWindowRenderer*> windows;   // served beside the main window
};

} // namespace producttest
