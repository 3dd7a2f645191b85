#include "UI/Windows/CWindowRenderer.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Other/Graphics/CSectorMap.h"
#include "Platform/WindowSystem.h"
#include "RendererTestTypes.h"
#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"

using namespace brv;

// The renderer on a real X server: a second connection plays the host with its editor
// frame. Runs only on a display named for it (PW_TEST_X11_DISPLAY,
// scripts/run-x11-tests.sh); otherwise skipped.

namespace {

class X11Renderer : public ::testing::Test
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

    Display* host = nullptr;
    Window hostWindow = 0;
    std::unique_ptr<renderertest::RendererTree> tree;
};

TEST_F(X11Renderer, TheEditorAppearsInTheHostWindowAndShowsItsTiles)
{
    tree = std::make_unique<renderertest::RendererTree>();
    ASSERT_EQ(tree->editor.tree.root->setAttrInt(CString("ParentWindow"), static_cast<int32_t>(hostWindow), true),
              nullptr);
    renderertest::WindowShape shape;
    shape.width = 540;
    shape.height = 338;
    CWindowRenderer* renderer = tree->open(shape);
    ASSERT_NE(renderer, nullptr);
    tree->view("panel", renderer->parent, CRealRect{100, 50, 300, 200}, 0x3366CC);
    ASSERT_EQ(renderer->update(), nullptr);
    windowSystemPump();
    XSync(host, False);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(host, renderer->window, &root, &parent, &children, &count));
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(parent, hostWindow);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, renderer->window, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 540);
    EXPECT_EQ(attributes.height, 338);

    XImage* image = XGetImage(host, renderer->window, 0, 0, 540, 338, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int mismatches = 0;
    for (int y = 0; y < 338; y += 7)
        for (int x = 0; x < 540; x += 7) {
            CSector* tile = renderer->sectorMap->sector(x / 128, y / 128);
            const uint8_t* p = tile->bitmap.pixels + (y % 128) * tile->bitmap.stride + (x % 128) * 4;
            const unsigned long expected = (static_cast<unsigned long>(p[2]) << 16) | (p[1] << 8) | p[0];
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != expected)
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0) << "the window shows its tiles";
    EXPECT_EQ(XGetPixel(image, 200, 100) & 0xFFFFFF, 0x3366CCu);
    XDestroyImage(image);
}

TEST_F(X11Renderer, AParentWindowThatIsNoWindowFailsTheOpenCleanly)
{
    tree = std::make_unique<renderertest::RendererTree>();
    ASSERT_EQ(tree->editor.tree.root->setAttrInt(CString("ParentWindow"), 0x1FFFFFF0, true), nullptr);
    CView* root = tree->view("w", tree->editor.tree.ui, CRealRect{0, 0, 10, 10}, 0, "is-root-view=true");
    CObject* created = nullptr;
    ASSERT_EQ(root->addChild(&created, CString("ui:window-renderer"), CString("window-renderer"), false), nullptr);
    auto* renderer = static_cast<CWindowRenderer*>(created);
    ASSERT_EQ(renderer->setAttrText(CString("is-main-window"), CString("true"), false), nullptr);
    ASSERT_EQ(renderer->init(), nullptr);
    std::vector<std::string> lines = pwtest::takeLines(renderer->createWindow(10, 10));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Unable to create window (error 22).");
    EXPECT_EQ(renderer->window, kNoPlatformWindow);
}

} // namespace
