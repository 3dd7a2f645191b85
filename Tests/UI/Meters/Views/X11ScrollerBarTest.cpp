#include "UI/Meters/CScrollerBar.h"

#include "X11MeterViewTest.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "Core/Objects/CTypeRegistry.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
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

class X11ScrollerBar : public meterviewstest::X11MeterViewTest
{
protected:
    void registerTypes() override
    {
        static std::once_flag once;
        std::call_once(once, [] {
            delete CObject::registerCreator(CString("ui:scroller-bar"), &CScrollerBar::create,
                                            &CScrollerBar::buildHandlerMap);
        });
    }
};

} // namespace

TEST_F(X11ScrollerBar, DraggingAFortyPixelHandleHidesThePointerAndReturnsItToTheHandlesCentre)
{
    ASSERT_TRUE(pwtest::hasXTest(host));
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
