#include "UI/Meters/CScrollerBar.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "Core/Objects/CTypeRegistry.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Windows/RendererTestTypes.h"

using namespace brv;

// A scroller bar in an editor window on a real X server, dragged by a user through XTest:
// a handle drawn longer than its window hides the pointer for the drag and puts it back on
// the handle's centre at the release. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

namespace {

class X11ScrollerBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* name = pwtest::useX11TestDisplay();
        if (name == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        static std::once_flag once;
        std::call_once(once, [] {
            delete CObject::registerCreator(CString("ui:scroller-bar"), &CScrollerBar::create,
                                            &CScrollerBar::buildHandlerMap);
        });
        host = XOpenDisplay(name);
        ASSERT_NE(host, nullptr);
        hostWindow = pwtest::mapX11HostWindow(host);
        ASSERT_EQ(windowSystemConnect(), 0);
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        tree.reset();
        windowSystemDisconnect();
        XDestroyWindow(host, hostWindow);
        XCloseDisplay(host);
    }

    // Syncs with the server and pumps the editor's connection for a while.
    void pump(int rounds = 40)
    {
        for (int i = 0; i < rounds; ++i) {
            XSync(host, False);
            windowSystemPump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The pointer on the host's screen.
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

} // namespace

TEST_F(X11ScrollerBar, DraggingAFortyPixelHandleHidesThePointerAndReturnsItToTheHandlesCentre)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(host, &eventBase, &errorBase, &major, &minor));
    tree = std::make_unique<renderertest::RendererTree>();
    ASSERT_EQ(tree->editor.tree.root->setAttrInt(CString("ParentWindow"), static_cast<int32_t>(hostWindow), true),
              nullptr);
    renderertest::WindowShape shape;
    shape.width = 300;
    shape.height = 260;
    CWindowRenderer* renderer = tree->open(shape);
    ASSERT_NE(renderer, nullptr);
    CView* content = tree->view("content", renderer->parent, CRealRect{10, 10, 200, 200}, 0x112233,
                                "is-scrollable=true", "ui:view");
    ASSERT_NE(content, nullptr);
    CView* container = tree->view("scroller-v", content, CRealRect{10, 10, 22, 200}, 0, "scrolled-view=^", "ui:view");
    ASSERT_NE(container, nullptr);
    auto* bar = dynamic_cast<CScrollerBar*>(
        tree->view("bar", container, CRealRect{10, 10, 22, 200}, 0,
                   "is-vertical=true;timer-tag=core:timer;scroll-fps=16;is-intercepting=true", "ui:scroller-bar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(renderer->update(), nullptr);
    ASSERT_NEAR(bar->length(), 200.0, 1e-9);
    ASSERT_EQ(bar->setRatio(0.1, 0, true), nullptr);
    ASSERT_EQ(bar->setOffset(0.0, true, true), nullptr);
    ASSERT_NEAR(bar->handleRatio, 0.2, 1e-12) << "a 20-pixel window drawn as a 40-pixel handle";
    ASSERT_NEAR(bar->handleOffset, 0.0, 1e-12);
    pump();

    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(renderer->window, left, top, width, height));
    CInputState& input = tree->editor.shared->inputState;

    XTestFakeMotionEvent(host, DefaultScreen(host), left + 21, top + 30, CurrentTime);
    pump();
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    pump();
    ASSERT_EQ(bar->dragPart, 0);
    EXPECT_TRUE(bar->dragHidesCursor);
    XTestFakeMotionEvent(host, DefaultScreen(host), left + 21, top + 60, CurrentTime);
    pump();
    EXPECT_EQ(input.isCursorVisible, 0) << "hidden while the handle is dragged";
    EXPECT_GT(bar->offset, 0.0);

    // The handle where the release finds it (the view's own notice may centre it on the
    // window afterwards).
    const CRealRect handle = bar->partRects[0];
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    pump();
    EXPECT_EQ(bar->dragPart, -1);
    EXPECT_EQ(input.isCursorVisible, 1);
    int x = 0, y = 0;
    pointer(x, y);
    EXPECT_EQ(x, left + 10 + static_cast<int>(std::lround(handle.x + 0.5 * handle.width)));
    EXPECT_EQ(y, top + 10 + static_cast<int>(std::lround(handle.y + 0.5 * handle.height)));
}
