/*
 * Checks where a window renderer puts its system window, and when a popup closes or a text view is
 * clicked automatically, against a 1920 x 1080 desktop. A test opens windows in a RendererTree
 * from a WindowShape, then drives the renderer through attributes, direct calls and named events;
 * timer events are run by hand, so no test waits for real time. Results come from the system
 * window through boundsOf, from the renderer's fields and attributes, or from the shared list of
 * recorded view events. The tests of stored positions go through the CLocalData instance and use
 * StoredPopup and storeText.
 */
#include "UI/Windows/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/App/Application.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "RendererTestTypes.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

using renderertest::RendererTree;
using renderertest::WindowShape;

// Gives the message at the head of the chain, or an empty string when there was no error, so a
// missing failure shows up as a plain mismatch instead of a read from an empty vector.
std::string firstLine(CErrorChain* chain)
{
    std::vector<std::string> lines = pwtest::takeLines(chain);
    return lines.empty() ? std::string() : lines.front();
}

// The stores read and write this program's own folders.
pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

// A main window with the position id "plugin" and a popup "settings" that stores its
// position, opened from a view of the main window.
struct StoredPopup
{
    // The main window comes first because the popup needs a view inside it as its opener.
    // GoogleTest's ASSERT macros return from the function and cannot stand in a constructor, so
    // each test checks popup for null itself. The two position ids together make the storage key
    // "winpos-plugin-settings".
    explicit StoredPopup(const char* name)
    {
        WindowShape mainSpec;
        mainSpec.extra = "window-position-id=plugin";
        main = tree.open(mainSpec);
        opener = tree.view("opener", main->parent, CRealRect{10, 10, 40, 20}, 0);
        popup = tree.openPopup(opener, name,
                               "window-position-id=settings;is-window-position-stored=true;"
                               "is-window-position-storing-enabled=true");
    }

    RendererTree tree;
    CWindowRenderer* main = nullptr;
    CView* opener = nullptr;
    CWindowRenderer* popup = nullptr;
};

// Puts a text under the given item directly, without the renderer, so a test can plant texts of
// the wrong form. A failing ASSERT here leaves only this helper: the failure is recorded, but the
// calling test runs on.
void storeText(const char* item, const char* text)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeString(CString(text)), nullptr);
    CDataBuffer data;
    ASSERT_EQ(buffer.takeData(data, true), nullptr);
    CLocalData::instance().store(CString(item), data, nullptr, CApplicationData::tagOf("dstr"));
}

struct Bounds
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A main window of width x height.
WindowShape mainOf(double width, double height)
{
    WindowShape shape;
    shape.width = width;
    shape.height = height;
    return shape;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. When the read
// fails the failure is recorded, and the caller goes on with the bounds as they stand.
Bounds boundsOf(CWindowRenderer* renderer)
{
    Bounds b;
    EXPECT_TRUE(windowBounds(renderer->window, b.x, b.y, b.width, b.height));
    return b;
}

// The width 401 is there for the truncation: (1920 - 401) / 2 is 759.5, so rounding up would give
// 760 and fail.
TEST(CWindowRendererPlacement, AStandAloneMainWindowIsCentredOnTheDesktop)
{
    struct Case
    {
        double width;
        int32_t x;
        int32_t y;
    };
    // (1920 - W) / 2 and (1080 - 300) / 2, truncated.
    const Case cases[] = {{400, 760, 390}, {401, 759, 390}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        RendererTree tree;
        WindowShape shape;
        shape.width = c.width;
        shape.height = 300;
        CWindowRenderer* renderer = tree.open(shape);
        ASSERT_NE(renderer, nullptr);
        const Bounds b = boundsOf(renderer);
        EXPECT_EQ(b.x, c.x);
        EXPECT_EQ(b.y, c.y);
        EXPECT_EQ(b.width, static_cast<int32_t>(c.width));
        EXPECT_EQ(b.height, 300);
    }
}

// Each alignment rule with an opener view at (40, 50) sized 80 x 20 in a 600 x 400 main
// window, a popup of 200 x 100 asked for at (500, 400) and the pointer at (300, 200): without
// "constrain-y", with it at 600 (only the rules that open under the opener are pulled above
// it), and without an opener (the asked position stays). A stand-alone main window is centred
// on the 1920 x 1080 desktop whatever its rule but "cursor".
TEST(CWindowRendererPlacement, EachAlignmentPlacesTheWindowByItsRule)
{
    struct Case
    {
        const char* alignment;
        int32_t x;              // popup with its opener, no "constrain-y"
        int32_t y;
        int32_t pulledY;        // the same with "constrain-y" 600
        bool opensUnder;        // "bottom" needs no opener
    };
    // The sums treat the asked point (500, 400) as the opener's bottom-left corner. Taking off its
    // offset (40, 50) and height 20 puts the main window's corner at (460, 330). "center" then
    // gives 460 + 200 = 660 and 330 + 150 = 480, "left" 460 - 200 = 260, "right" 460 + 600 = 1060.
    // "cursor" lies 5 right of and 3 below the pointer. A pulled window ends at 600, so with
    // height 100 it starts at 500.
    const Case cases[] = {
        {"bottom", 500, 400, 500, true},
        {"bottom-center", 500 - 40 + (600 - 200) / 2, 400, 400, false},
        {"bottom-local-center", 500 + (80 - 200) / 2, 400, 500, false},
        {"center", 500 - 40 + (600 - 200) / 2, 400 - 50 - 20 + (400 - 100) / 2, 400 - 50 - 20 + (400 - 100) / 2, false},
        {"center-overlay", 500 + (80 - 200) / 2, 400 + (20 - 100) / 2, 400 + (20 - 100) / 2, false},
        {"left", 500 - 40 - 200, 400 - 50 - 20, 400 - 50 - 20, false},
        {"right", 500 - 40 + 600, 400 - 50 - 20, 400 - 50 - 20, false},
        {"cursor", 305, 203, 203, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        struct Variant
        {
            const char* what;
            const char* constrainY;
            bool withOpener;
            int32_t x;
            int32_t y;
            bool pulled;        // the bottom edge stays at "constrain-y"
        };
        const bool cursor = std::string(c.alignment) == "cursor";
        // A rule counts as pulled only when its two y values differ: "bottom" has 400 and 500,
        // "center" has 480 twice. Without an opener, "cursor" still follows the pointer, and the
        // other rules leave the popup at (500, 400).
        const Variant variants[] = {
            {"with its opener", "-1", true, c.x, c.y, false},
            {"pulled above its opener", "600", true, c.x, c.pulledY, c.pulledY != c.y},
            {"without an opener", "-1", false, cursor || c.opensUnder ? c.x : 500, cursor || c.opensUnder ? c.y : 400,
             false},
        };
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.what);
            RendererTree tree;
            CWindowRenderer* main = tree.open(mainOf(600, 400));
            ASSERT_NE(main, nullptr);
            CView* opener = tree.view("opener", main->parent, CRealRect{40, 50, 80, 20}, 0);
            ASSERT_NE(opener, nullptr);
            tree.editor.shared->inputState.x = 300;
            tree.editor.shared->inputState.y = 200;
            // "ui.nowhere" names no object in the tree, so the opener lookup fails although the
            // popup still has a parent view. The texts are kept in named locals so that the
            // pointers taken with c_str() stay valid until the window is open.
            const std::string openerName = v.withOpener ? pwtest::str(opener->fullName) : std::string("ui.nowhere");
            const std::string extra = std::string("constrain-y=") + v.constrainY;
            WindowShape shape;
            shape.name = "list";
            shape.main = false;
            shape.popup = true;
            shape.parent = opener;
            shape.opener = openerName.c_str();
            shape.width = 200;
            shape.height = 100;
            shape.x = 500;
            shape.y = 400;
            shape.alignment = c.alignment;
            shape.extra = extra.c_str();
            CWindowRenderer* popup = tree.open(shape);
            ASSERT_NE(popup, nullptr);
            const Bounds b = boundsOf(popup);
            EXPECT_EQ(b.x, v.x);
            EXPECT_EQ(b.y, v.y);
            EXPECT_EQ(b.width, 200);
            EXPECT_EQ(b.height, 100);

            // Content grown by 50 pixels: a pulled window keeps its bottom edge where it was,
            // any other keeps its top-left corner.
            auto* root = dynamic_cast<CView*>(popup->parent);
            ASSERT_NE(root, nullptr);
            // The new height has to pass through layout, the bounds event and a frame before the
            // system window is read. A pulled "bottom" popup goes from y 500 to 450, and 450 + 150
            // is again 600.
            ASSERT_EQ(root->setAttrReal(CString("height"), 150.0, true), nullptr);
            ASSERT_EQ(root->performLayout(), nullptr);
            ASSERT_EQ(popup->runEvent(CString("update-window-bounds")), nullptr);
            ASSERT_EQ(popup->update(), nullptr);
            const Bounds grown = boundsOf(popup);
            EXPECT_EQ(grown.x, v.x) << "grown";
            EXPECT_EQ(grown.y, v.pulled ? v.y - 50 : v.y) << "grown";
            EXPECT_EQ(grown.height, 150) << "grown";
        }

        // The same rules on a main window without a host. The asked position (500, 400) must have
        // no effect: the result is (760, 390), except for "cursor", which needs the pointer set
        // before the window opens.
        RendererTree tree;
        WindowShape mainShape = mainOf(400, 300);
        mainShape.x = 500;
        mainShape.y = 400;
        mainShape.alignment = c.alignment;
        tree.editor.shared->inputState.x = 300;
        tree.editor.shared->inputState.y = 200;
        CWindowRenderer* main = tree.open(mainShape);
        ASSERT_NE(main, nullptr);
        const Bounds b = boundsOf(main);
        EXPECT_EQ(b.x, cursor ? 305 : (1920 - 400) / 2) << "a stand-alone main window";
        EXPECT_EQ(b.y, cursor ? 203 : (1080 - 300) / 2) << "a stand-alone main window";
    }
}

// "Center" shows that the rule names are case-sensitive, and the empty text that it does not stand
// for a default rule. The window opens with a valid rule first, so the error comes from the direct
// placeWindow call alone.
TEST(CWindowRendererPlacement, AnUnknownAlignmentFailsQuotingIt)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    for (const char* alignment : {"Center", ""}) {
        SCOPED_TRACE(alignment);
        ASSERT_EQ(renderer->parent->setAttrText(CString("window-alignment"), CString(alignment), true), nullptr);
        EXPECT_EQ(firstLine(renderer->placeWindow()), std::string("Invalid window alignment '") + alignment + "'");
    }
}

// Writing "x" or "y" moves the window without any limit; only "constrain-window" pulls it in. In
// the first case x is 1570, and the largest x that fits is 1920 - 400 = 1520.
TEST(CWindowRendererPlacement, AWindowOffItsMonitorIsPulledBackOntoIt)
{
    struct Case
    {
        const char* what;
        int32_t x;
        int32_t y;
        int32_t expectedX;
        int32_t expectedY;
    };
    const Case cases[] = {
        {"50 pixels past the right edge", 1920 - 400 + 50, 100, 1520, 100},
        {"above and left of the screen", -30, -20, 0, 0},
        {"already inside", 300, 200, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RendererTree tree;
        CWindowRenderer* renderer = tree.open(mainOf(400, 300));
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(renderer->setAttrInt(CString("x"), c.x, true), nullptr);
        ASSERT_EQ(renderer->setAttrInt(CString("y"), c.y, true), nullptr);
        EXPECT_EQ(boundsOf(renderer).x, c.x) << "the position attributes move the window at once";
        ASSERT_EQ(renderer->runEvent(CString("constrain-window")), nullptr);
        const Bounds b = boundsOf(renderer);
        EXPECT_EQ(b.x, c.expectedX);
        EXPECT_EQ(b.y, c.expectedY);
    }
}

// The window goes 50 pixels past the monitor's right edge, but the system still reports it
// where it stood before (a window manager carries the move out later): the constraint pulls
// in the place the renderer asked for, not the one read back.
TEST(CWindowRendererPlacement, AWindowIsConstrainedWhereItWasAskedToGoNotWhereTheSystemStillShowsIt)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(mainOf(400, 300));
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->setAttrInt(CString("x"), 1920 - 400 + 50, true), nullptr);
    ASSERT_EQ(renderer->setAttrInt(CString("y"), 100, true), nullptr);
    // Moves the system window without telling the renderer. The reported x of 300 lies inside the
    // monitor, so a constraint working from it would leave the window at 300 instead of reaching
    // 1520.
    ASSERT_EQ(windowSetBounds(renderer->window, 300, 100, 400, 300), 0);
    ASSERT_EQ(renderer->runEvent(CString("constrain-window")), nullptr);
    const Bounds b = boundsOf(renderer);
    EXPECT_EQ(b.x, 1520);
    EXPECT_EQ(b.y, 100);
    EXPECT_EQ(renderer->getAttrInt(CString("x")), 1520);
}

TEST(CWindowRendererPlacement, APopupThatLostActivationToTheMainWindowClosesAtTheNextDeactivateTick)
{
    RendererTree tree;
    CWindowRenderer* main = tree.open(WindowShape());
    ASSERT_NE(main, nullptr);
    CView* opener = tree.view("opener", main->parent, CRealRect{10, 10, 40, 20}, 0);
    CWindowRenderer* popup = tree.openPopup(opener, "list");
    ASSERT_NE(popup, nullptr);
    CWindowSharedData* shared = tree.editor.shared;
    ASSERT_EQ(shared->getPopupWindow(), popup);
    // The handle is copied now because the popup's renderer is not touched again once the popup
    // has closed.
    const PlatformWindow popupWindow = popup->window;

    // A deactivation of another window changes nothing; the popup's own marks it.
    ASSERT_EQ(main->runEvent(CString("deactivate-window")), nullptr);
    // The tick acts on the popup's own mark, which the main window's deactivation did not set, so
    // the popup stays open here.
    ASSERT_EQ(popup->runEvent(CString("deactivate-timer")), nullptr);
    EXPECT_EQ(shared->getPopupWindow(), popup);
    ASSERT_EQ(popup->runEvent(CString("deactivate-window")), nullptr);
    ASSERT_EQ(main->runEvent(CString("activate-window")), nullptr);
    EXPECT_TRUE(popup->getAttrBool(CString("popup-deactivated"))) << "the main window lies outside the popup";
    renderertest::viewEvents().clear();
    ASSERT_EQ(popup->runEvent(CString("deactivate-timer")), nullptr);
    EXPECT_EQ(renderertest::eventNames(), (std::vector<std::string>{"opener:popup-closed"}));
    EXPECT_EQ(shared->getPopupWindow(), nullptr);
    EXPECT_FALSE(headlessWindowShown(popupWindow));
}

// The counterpart of the test above: activating the popup itself takes the mark away again, so the
// next tick finds nothing to close.
TEST(CWindowRendererPlacement, ActivatingAWindowInsideThePopupKeepsItOpen)
{
    RendererTree tree;
    CWindowRenderer* main = tree.open(WindowShape());
    ASSERT_NE(main, nullptr);
    CView* opener = tree.view("opener", main->parent, CRealRect{10, 10, 40, 20}, 0);
    CWindowRenderer* popup = tree.openPopup(opener, "list");
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->runEvent(CString("deactivate-window")), nullptr);
    ASSERT_EQ(popup->runEvent(CString("activate-window")), nullptr);
    EXPECT_FALSE(popup->getAttrBool(CString("popup-deactivated")));
    ASSERT_EQ(popup->runEvent(CString("deactivate-timer")), nullptr);
    EXPECT_EQ(tree.editor.shared->getPopupWindow(), popup);
}

TEST(CWindowRendererPlacement, TheAutoClickTimerClicksTheTextViewUnderThePointerEveryTimeout)
{
    // Declared before the tree, so the manual clock is in place when the window opens and is
    // destroyed only after the tree.
    CPumpManualClock clock(1000);
    RendererTree tree;
    WindowShape shape;
    shape.autoClickTimeout = 2.0;
    CWindowRenderer* renderer = tree.open(shape);
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(renderer->autoClickTimer, nullptr);
    CView* text = tree.view("text", renderer->parent, CRealRect{10, 10, 50, 20}, 0, "", "test:text-view");
    CInputState& input = tree.editor.shared->inputState;
    input.x = renderer->windowOriginX + 15;
    input.y = renderer->windowOriginY + 12;
    // The list is cleared between the frame and the timer event, so the names returned belong to
    // that timer event alone.
    auto tick = [&](uint32_t ms) {
        clock.advance(ms);
        EXPECT_EQ(renderer->update(), nullptr);   // the frame moves the UI clock
        renderertest::viewEvents().clear();
        EXPECT_EQ(renderer->runEvent(CString("auto-click-timer")), nullptr);
        return renderertest::eventNames();
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(tick(0), Names{}) << "the first tick arms the deadline";
    // Counted from here the deadline is 2.0 s. The ticks fall at 1.9 and 2.1, and the click at 2.1
    // moves the deadline to 4.1. The reset at 3.1 moves it to 5.1, so the tick at 4.6 stays
    // silent, which it would not without the reset, and the one at 5.2 clicks.
    const double armed = renderer->autoClickDeadline;
    EXPECT_EQ(tick(1900), Names{});
    EXPECT_EQ(tick(200), Names{"text:auto-click"});
    ASSERT_EQ(renderertest::viewEvents().size(), 1u);
    EXPECT_DOUBLE_EQ(renderertest::viewEvents()[0].x, 5.0) << "the pointer in the view's own pixels";
    EXPECT_DOUBLE_EQ(renderertest::viewEvents()[0].y, 2.0);
    EXPECT_GT(renderer->autoClickDeadline, armed) << "clicking re-arms";

    // A reset a second before the deadline moves it two seconds past the reset.
    clock.advance(1000);
    ASSERT_EQ(renderer->update(), nullptr);
    ASSERT_EQ(renderer->runEvent(CString("reset-auto-click")), nullptr);
    EXPECT_EQ(tick(1500), Names{});
    EXPECT_EQ(tick(600), Names{"text:auto-click"});

    // A disabled text view is not clicked, but the deadline still moves on.
    ASSERT_EQ(text->setAttrText(CString("is-disabled"), CString("true"), true), nullptr);
    const double before = renderer->autoClickDeadline;
    EXPECT_EQ(tick(2100), Names{});
    EXPECT_GT(renderer->autoClickDeadline, before);
}

TEST(CWindowRendererPlacement, CloseAppLeavesAHostedEditorToItsHost)
{
    RendererTree tree;
    const PlatformWindow host = tree.hostWindow();
    // Has to be set before the window opens, since this attribute is what makes the main window a
    // child of the host's window.
    ASSERT_EQ(tree.editor.tree.root->setAttrInt(CString("ParentWindow"), static_cast<int32_t>(host), true), nullptr);
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->runEvent(CString("close-app")), nullptr);
    EXPECT_EQ(renderer->isWindowOpen, 1);
    EXPECT_EQ(renderertest::eventNames(), std::vector<std::string>{});
}

TEST(CWindowRendererPlacement, AMovedWindowStoresItsOffsetFromItsParentInUnscaledPixels)
{
    struct Case
    {
        double scale;
        int32_t dx;
        int32_t dy;
        const char* stored;
    };
    // Offsets are divided by the scale and rounded to the nearest whole number: -20 / 1.5 is -13.3
    // and gives -13, while 10 / 1.5 is 6.7 and gives 7, where truncation would give 6.
    const Case cases[] = {{2.0, 10, 0, "5 0"}, {1.5, -20, 10, "-13 7"}, {1.0, 0, -3, "0 -3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The scale is a global of the whole program, so the old value is put back at the end of
        // each case. It is set before the windows open, so they are built with it.
        const double savedScale = g_uiScale;
        g_uiScale = c.scale;
        StoredPopup editor("settings");
        ASSERT_NE(editor.popup, nullptr);
        ASSERT_EQ(editor.popup->runEvent(CString("winpos-store-timer")), nullptr);   // the opening's own move
        const int32_t x = static_cast<int32_t>(editor.main->windowOriginX) + c.dx;
        const int32_t y = static_cast<int32_t>(editor.main->windowOriginY) + c.dy;
        ASSERT_EQ(editor.popup->setAttrInt(CString("x"), x, true), nullptr);
        ASSERT_EQ(editor.popup->setAttrInt(CString("y"), y, true), nullptr);
        // Moving the window only marks the position as changed; the store timer's event writes it
        // and clears the mark.
        EXPECT_EQ(editor.popup->isPositionChanged, 1);
        ASSERT_EQ(editor.popup->runEvent(CString("winpos-store-timer")), nullptr);
        EXPECT_EQ(editor.popup->isPositionChanged, 0);
        EXPECT_EQ(pwtest::str(CLocalData::instance().loadString(CString("winpos-plugin-settings"), CString("none"))),
                  c.stored);
        g_uiScale = savedScale;
    }
}

TEST(CWindowRendererPlacement, AStoredPositionRestoresOnlyFromTwoPieces)
{
    struct Case
    {
        const char* stored;
        bool restored;
        int32_t dx;
        int32_t dy;
    };
    // Surrounding and repeated spaces do not count as pieces. One or three pieces are refused as a
    // whole, while a piece that is no number is read as 0.
    const Case cases[] = {
        {"  10   -20 ", true, 10, -20},
        {"10", false, 0, 0},
        {"10 20 30", false, 0, 0},
        {"abc 5", true, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        StoredPopup editor("settings");
        ASSERT_NE(editor.popup, nullptr);
        storeText("winpos-plugin-settings", c.stored);
        // A marker that no case restores to, so a refused text can be told from a restored one: it
        // must leave both fields untouched.
        editor.popup->windowPositionX = -1000;
        editor.popup->windowPositionY = -1000;
        ASSERT_EQ(editor.popup->restoreWindowPosition(), nullptr);
        if (c.restored) {
            EXPECT_EQ(editor.popup->windowPositionX, editor.main->windowOriginX + c.dx);
            EXPECT_EQ(editor.popup->windowPositionY, editor.main->windowOriginY + c.dy);
        } else {
            EXPECT_EQ(editor.popup->windowPositionX, -1000);
            EXPECT_EQ(editor.popup->windowPositionY, -1000);
        }
    }
}

} // namespace
} // namespace brv
