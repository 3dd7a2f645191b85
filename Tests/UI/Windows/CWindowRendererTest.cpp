/*
 * Tests the window renderer from its handler map and initialisation through drawing frames to
 * opening and losing its system window. Most tests open a window in a RendererTree, add coloured
 * test views, ask for redraws and run update(); they then compare tile pixels, the views' draw
 * counters and the clips they were given. Tests of failures build the objects by hand, so that one
 * step can be run alone and its error chain read. The pump's manual clock and the UI clock are
 * shared by the program, so tests that depend on time replace or restart them before opening a
 * window.
 */
#include "UI/Windows/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "Core/Base/CAllocator.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CSectorMap.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "RendererTestTypes.h"
#include "UI/Views/CColorSlotTable.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

using renderertest::CDrawnView;
using renderertest::pixelOf;
using renderertest::RendererTree;
using renderertest::WindowShape;

// The first line of a chain is the message from where the failure arose; the places it passed
// through follow. No error gives an empty string, so a test can compare without checking for null.
std::string firstLine(CErrorChain* chain)
{
    std::vector<std::string> lines = pwtest::takeLines(chain);
    return lines.empty() ? std::string() : lines.front();
}

// Looks the handlers up in the map of an open window instead of running them, since many would
// change or close it.
TEST(CWindowRenderer, TheHandlerMapHoldsTheWindowsEventsWithTheirAttributeFlags)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    struct Case
    {
        const char* event;
        bool withAttributes;
    };
    const Case cases[] = {
        {"activate-window", false},   {"auto-click-timer", false},   {"change-key-focus", true},
        {"close-app", false},         {"close-window", false},       {"constrain-window", false},
        {"content-ready", false},     {"deactivate-timer", false},   {"deactivate-window", false},
        {"focus-lost", false},        {"key-press", true},           {"key-release", true},
        {"mouse-button", true},       {"mouse-button-reset", false}, {"mouse-exit", false},
        {"mouse-move", true},         {"mouse-wheel", true},         {"mouse-xbutton", true},
        {"paint", true},              {"perform-close-window", false}, {"popup-changed", true},
        {"popup-close", false},       {"popup-position-timer", false}, {"render-timer", false},
        {"reset-auto-click", false},  {"update-window-bounds", true}, {"update-window-origin", false},
        {"winpos-store-timer", false}, {"release-child-bridged", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        auto* node = renderer->eventHandlers->find(CString(c.event));
        ASSERT_NE(node, nullptr);
        // Compares both ways: a handler that should receive the event's attributes but does not
        // fails here, and so does one that receives them without being listed for it.
        EXPECT_EQ(node->value.selector == CHandlerEntry::kSelectWithAttrs, c.withAttributes);
    }
    for (const char* attribute : {"x", "y"})
        EXPECT_NE(renderer->attrHandlers->find(CString(attribute)), nullptr) << attribute;
    // The two placeholders succeed without an effect.
    EXPECT_EQ(renderer->runEvent(CString("mouse-button-reset")), nullptr);
    EXPECT_EQ(renderer->runEvent(CString("popup-position-timer")), nullptr);
}

// One opened window shows the results of the whole start: the links between renderer and root
// view, the entry in the shared window data, and the system window.
TEST(CWindowRenderer, InitReadsTheWindowAndRegistersIt)
{
    RendererTree tree;
    WindowShape shape;
    shape.main = true;
    CWindowRenderer* renderer = tree.open(shape);
    ASSERT_NE(renderer, nullptr);
    CObject* root = renderer->parent;
    // The link is kept as a name on the root view, and the shared list of windows further down
    // holds names too, so both are compared with fullName and not with the pointer.
    EXPECT_EQ(root->getAttrString(CString("window")), renderer->fullName);
    EXPECT_EQ(renderer->rootView, root);
    EXPECT_EQ(renderer->sectorMap, dynamic_cast<CView*>(root)->sectorMap);
    EXPECT_EQ(renderer->isPluginVst, 1);
    EXPECT_EQ(renderer->isMainWindow, 1);
    EXPECT_NE(renderer->renderTimer, nullptr);
    EXPECT_EQ(renderer->autoClickTimer, nullptr) << "auto-click-timeout -1 binds no timer";
    EXPECT_EQ(tree.editor.shared->getMainWindow(), renderer);
    ASSERT_EQ(tree.editor.shared->windows.count(), 1);
    EXPECT_EQ(tree.editor.shared->windows[0], renderer->fullName);
    EXPECT_EQ(renderer->isWindowOpen, 1);
    EXPECT_NE(renderer->window, kNoPlatformWindow);
    EXPECT_EQ(std::string(headlessWindowTitle(renderer->window)), "main");
    EXPECT_TRUE(headlessWindowShown(renderer->window));
}

// The cases follow the order of the checks in init: each one gets past the checks before its own.
// The plain object fails at the root view; the inner view lies in a root view but has no sector
// map; the last has both, on a tree built without an event bridge.
TEST(CWindowRenderer, InitFailsWithoutRootViewSectorMapOrEventBridge)
{
    struct Case
    {
        const char* what;
        bool underView;
        bool rootView;
        bool anchored;
        const char* message;
    };
    const Case cases[] = {
        {"under a plain object", false, true, true, "Unable to find root view."},
        {"under a view that is no root view", true, false, true, "Unable to find sector map."},
        {"on a tree without an event bridge", true, true, false, "Unable to locate a suitable event bridge."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderertest::registerRendererTypes();
        // C++ destroys these locals in reverse order, so the tree goes before the scope and the
        // shared root it was built under.
        windowtest::EditorTree::SharedRoot sharedRoot;
        treetest::SharedRootScope sharedScope{sharedRoot.object};
        eventtest::EventTree tree(c.anchored);
        tree.add("test:dynamic-palette", "palette");   // root views' colours
        CObject* holder = tree.ui;
        if (c.underView) {
            // Views draw through the instance's shared window data.
            CObject* windowShared = nullptr;
            ASSERT_EQ(tree.ui->createChild(&windowShared, CString("ui:window-shared-data"),
                                           CString("window-shared-data"), false, nullptr, nullptr),
                      nullptr);
            // A view that is no root view lies in another view.
            CObject* under = tree.ui;
            if (!c.rootView) {
                CAttrMap outer;
                outer.findOrInsertValue("is-root-view").setText(CString("true"));
                ASSERT_EQ(tree.ui->createChild(&under, CString("ui:view"), CString("outer"), false, nullptr, &outer),
                          nullptr);
            }
            CAttrMap attributes;
            attributes.findOrInsertValue("is-root-view").setText(CString(c.rootView ? "true" : "false"));
            ASSERT_EQ(under->createChild(&holder, CString("ui:view"), CString("root"), false, nullptr, &attributes),
                      nullptr);
        }
        // The renderer is added without being initialised, so that the explicit init call below
        // returns its error chain straight to the test.
        CObject* renderer = nullptr;
        ASSERT_EQ(holder->addChild(&renderer, CString("ui:window-renderer"), CString("window-renderer"), false),
                  nullptr);
        EXPECT_EQ(firstLine(renderer->init()), c.message);
    }
}

// Runs the start-up steps by hand, as the children have to be created between initContent and
// initChilds: the latter looks the timers up by name and fails when one it needs is not there.
TEST(CWindowRenderer, InitChildsFindsTheTimersTheWindowCallsFor)
{
    struct Case
    {
        const char* what;
        double autoClickTimeout;
        bool popup;
        bool withAutoClick;
        bool withDeactivate;
        const char* message;    // empty: success
    };
    const Case cases[] = {
        {"timeout -1 ignores the auto-click child", -1.0, false, true, false, ""},
        {"timeout 0.1 binds it", 0.1, false, true, false, ""},
        {"timeout 0.1 without the child", 0.1, false, false, false, "Unable to find object '.auto-click-timer'"},
        {"a popup without a deactivate timer", -1.0, true, false, false, "Unable to find object '.deactivate-timer'"},
        {"a plain window ignores a deactivate timer", -1.0, false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RendererTree tree;
        // std::to_string writes six decimals, so the attribute texts are "-1.000000" and
        // "0.100000".
        std::string extra = "is-root-view=true;auto-click-timeout=" + std::to_string(c.autoClickTimeout);
        if (c.popup)
            extra += ";is-popup-window=true";
        CView* root = tree.view("w", tree.editor.tree.ui, CRealRect{0, 0, 100, 100}, 0, extra.c_str());
        CObject* created = nullptr;
        ASSERT_EQ(root->addChild(&created, CString("ui:window-renderer"), CString("window-renderer"), false), nullptr);
        auto* renderer = static_cast<CWindowRenderer*>(created);
        ASSERT_EQ(renderer->init(), nullptr);
        ASSERT_EQ(renderer->initContent(), nullptr);
        // The render timer is present in each case, so a lookup that fails can only be that of the
        // timer under test.
        std::vector<const char*> timers = {"render-timer"};
        if (c.withAutoClick)
            timers.push_back("auto-click-timer");
        if (c.withDeactivate)
            timers.push_back("deactivate-timer");
        for (const char* name : timers) {
            CObject* timer = nullptr;
            ASSERT_EQ(renderer->createChild(&timer, CString("core:timer"), CString(name), false, nullptr, nullptr),
                      nullptr);
        }
        const std::string line = firstLine(renderer->initChilds());
        EXPECT_EQ(line.substr(0, std::string(c.message).size()), c.message);
        if (c.message[0] == 0) {
            // A child that exists is not enough: with the timeout -1 the timer is there but must
            // stay unbound, and the pointer null.
            EXPECT_EQ(renderer->autoClickTimer != nullptr, c.autoClickTimeout > 0.0);
        }
    }
}

TEST(CWindowRenderer, TheUiClockStartsAtTheFirstFrameAndFollowsThePumpClock)
{
    CPumpManualClock clock(0xFFFFF000u);   // wraps 4.1 s on: the clock must not
    // The UI clock belongs to the whole program and may have been started by an earlier test.
    // After the restart, the first frame of this window becomes its zero.
    CUIClock::restart();
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(CUIClock::now(), 0.0) << "content-ready drew the first frame";
    clock.advance(2500);
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_DOUBLE_EQ(CUIClock::now(), 2.5);
    // This step crosses the wrap, which comes 4096 ms after the start. The pump's reading falls to
    // 7500 - 4096 = 3404, while the UI clock has to go on from 2.5 to 7.5.
    clock.advance(5000);
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_DOUBLE_EQ(CUIClock::now(), 7.5);
}

// The frames of one idle pass of the host take the clock as the pass read it, however long
// the pass takes; the next frame outside it reads the clock again.
TEST(CWindowRenderer, TheFramesOfOneIdlePassShareTheClocksReading)
{
    CPumpManualClock clock(5000);
    CUIClock::restart();
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    {
        // The pass holds the reading 5000, the same as at the first frame, so both frames inside
        // it see 0.0 although the clock has moved to 6040. The end of the block ends the pass, and
        // the next frame sees 1040 ms, that is 1.04.
        const CPumpPass pass;
        clock.advance(1000);
        ASSERT_EQ(renderer->update(), nullptr);
        EXPECT_DOUBLE_EQ(CUIClock::now(), 0.0);
        clock.advance(40);
        ASSERT_EQ(renderer->update(), nullptr);
        EXPECT_DOUBLE_EQ(CUIClock::now(), 0.0);
    }
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_DOUBLE_EQ(CUIClock::now(), 1.04);
}

// A window must be drawn by exactly one of the two sources, or it would stand still or draw twice.
// The host's idle call draws only a main window with "builtin-refresh" on; in the other three
// cases the timer event does.
TEST(CWindowRenderer, BuiltinRefreshChoosesBetweenHostIdleAndRenderTimer)
{
    struct Case
    {
        bool builtinRefresh;
        bool main;
        uint32_t framesByIdle;
        uint32_t framesByTimer;
    };
    const Case cases[] = {
        {true, true, 1, 0},
        {true, false, 0, 1},
        {false, true, 0, 1},
        {false, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtinRefresh ? "builtin-refresh" : "timer") + (c.main ? " main" : " other"));
        RendererTree tree;
        ASSERT_EQ(tree.settings->setAttrText(CString("builtin-refresh"), CString(c.builtinRefresh ? "true" : "false"),
                                             true),
                  nullptr);
        WindowShape shape;
        CWindowRenderer* renderer = tree.open(shape);
        renderer->isMainWindow = c.main ? 1 : 0;   // what "is-main-window" gives at init
        ASSERT_NE(renderer, nullptr);
        // Opening the window has already drawn, so only differences count. The second check also
        // takes off the idle frame, which leaves the frames of the timer event.
        const uint32_t start = renderer->frameCounter;
        renderer->onIdle();
        EXPECT_EQ(renderer->frameCounter - start, c.framesByIdle);
        ASSERT_EQ(renderer->runEvent(CString("render-timer")), nullptr);
        EXPECT_EQ(renderer->frameCounter - start - c.framesByIdle, c.framesByTimer);
    }
}

// A window keeps the shared data and the global settings it looks up at every frame; a new
// object in their place is what the next frame uses.
TEST(CWindowRenderer, FramesFollowANewSharedDataAndNewGlobalSettings)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    renderer->isMainWindow = 1;   // what "is-main-window" gives at init
    tree.editor.shared->inputState.x = 5.0;
    ASSERT_EQ(renderer->update(), nullptr);
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(tree.editor.shared->inputState.lastX, 5.0) << "a frame keeps the pointer as the last one";

    // With the object destroyed the lookup must give null and not the pointer it kept, and a frame
    // without shared data must still succeed.
    destroyObject(tree.editor.shared);
    EXPECT_EQ(renderer->windowSharedData(), nullptr) << "the shared data gone";
    ASSERT_EQ(renderer->update(), nullptr);
    CObject* created = nullptr;
    ASSERT_EQ(tree.editor.tree.ui->createChild(&created, CString("ui:window-shared-data"),
                                               CString("window-shared-data"), false, nullptr, nullptr),
              nullptr);
    tree.editor.shared = dynamic_cast<CWindowSharedData*>(created);
    ASSERT_NE(tree.editor.shared, nullptr);
    // The new shared data does not know the window yet, so it is registered by hand before the
    // next frame.
    ASSERT_EQ(tree.editor.shared->addWindow(renderer), nullptr);
    tree.editor.shared->inputState.x = 9.0;
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(tree.editor.shared->inputState.lastX, 9.0) << "the new shared data";
    EXPECT_EQ(renderer->windowSharedData(), tree.editor.shared);

    // The host's idle draws the main window only while "builtin-refresh" is on: the new
    // settings' value holds at once.
    const uint32_t before = renderer->frameCounter;
    renderer->onIdle();
    ASSERT_EQ(renderer->frameCounter, before) << "builtin-refresh is off";
    // No frame runs between the replacement and the idle call, so the idle path has to find the
    // new settings by itself.
    destroyObject(tree.settings);
    CAttrMap on;
    on.findOrInsertValue("builtin-refresh").setText(CString("true"));
    ASSERT_EQ(tree.editor.tree.ui->createChild(&created, CString("ui:global-settings"), CString("global-settings"),
                                               false, nullptr, &on),
              nullptr);
    tree.settings = dynamic_cast<CGlobalSettings*>(created);
    renderer->onIdle();
    EXPECT_EQ(renderer->frameCounter, before + 1) << "the new settings turn builtin-refresh on";
}

// The test never calls update: the pump finds the window's timer due at the manual clock's time
// and runs it, and that produces the frame.
TEST(CWindowRenderer, TheRenderTimerDrivesFramesFromThePump)
{
    CPumpManualClock clock(1000);
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    const uint32_t start = renderer->frameCounter;
    clock.advance(20);
    pumpRun();
    EXPECT_EQ(renderer->frameCounter, start + 1) << "one tick of the 30 fps timer, one frame";
}

TEST(CWindowRenderer, AFrameDrawsTheDirtyViewsAndPaintShowsTheTiles)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    CObject* root = renderer->parent;
    // The tiles are 128 pixels wide, so "left" fills tile column 0 exactly, and "right", reaching
    // from 130 to 180, lies wholly in column 1. Neither crosses a tile border, which is why one
    // draw each is expected.
    auto* left = static_cast<CDrawnView*>(tree.view("left", root, CRealRect{0, 0, 128, 128}, 0xFF0000));
    auto* right = static_cast<CDrawnView*>(tree.view("right", root, CRealRect{130, 10, 50, 50}, 0x00FF00));
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(pixelOf(renderer, 5, 5), 0xFF0000u);
    EXPECT_EQ(pixelOf(renderer, 140, 20), 0x00FF00u);
    EXPECT_EQ(pixelOf(renderer, 200, 100), 0u) << "the root view is black";
    EXPECT_EQ(left->draws, 1);
    EXPECT_EQ(right->draws, 1);

    // A frame with nothing dirty draws and repaints nothing.
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(left->draws, 1);
    EXPECT_EQ(right->draws, 1);
    EXPECT_TRUE(renderer->sectorMap->repaintList.isEmpty());

    // A view that asks twice, once whole and once in part, is drawn over its whole clip.
    ASSERT_EQ(right->setAttrInt(CString("fill"), 0x0000FF, true), nullptr);
    // The small rectangle comes first on purpose. Pixel (179, 59) is the last one of the view, 130
    // + 50 - 1 and 10 + 50 - 1, so it turns blue only if the later request for the whole view is
    // not lost behind the partial one.
    right->invalidateRect(CRealRect{0, 0, 2, 2});
    right->invalidate();
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(pixelOf(renderer, 179, 59), 0x0000FFu);
}

// Once anything has listened to a window's "render" (a view's colour change listens for a
// frame), the frames after it still ask for no memory while nothing changes.
TEST(CWindowRenderer, FramesWithNothingToDrawAskForNoMemoryAfterSomethingListenedToRender)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    CObject* root = renderer->parent;
    CObject* listener = tree.view("listener", root, CRealRect{0, 0, 20, 20}, 0xFF0000);
    ASSERT_NE(listener, nullptr);
    // Listening once and stopping at once leaves no listener, but the window's "render" event has
    // been used, and that is the state under test. The handler named here never needs to run.
    listener->listenObject(renderer->fullName, CString("render"), CString("close-window"));
    listener->unlistenObject(renderer->fullName, CString("render"));
    // These frames draw the new view and let one-time allocations happen before the probe starts
    // counting.
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_EQ(renderer->update(), nullptr);
    CAllocationProbe::start();
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(renderer->update(), nullptr);
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
}

TEST(CWindowRenderer, AMeterOnlyChangeRestoresTheBackgroundInItsDirtyRectangle)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    CObject* root = renderer->parent;
    // The panel covers tile column 1 completely and is not dynamic, so it belongs to the cached
    // background. The meter is dynamic and lies over the panel's top-left quarter.
    auto* panel = static_cast<CDrawnView*>(tree.view("panel", root, CRealRect{128, 0, 128, 128}, 0x404040));
    auto* meter = static_cast<CDrawnView*>(
        tree.view("meter", root, CRealRect{128, 0, 64, 64}, 0x00FF00, "is-dynamic=true;z-index=1"));
    ASSERT_EQ(renderer->update(), nullptr);
    const int32_t panelDraws = panel->draws;
    const int32_t rootDraws = static_cast<CDrawnView*>(root)->draws;

    // The dirty rectangle (130.4, 10.0, 20.2 x 5.0) of tile column 1 grows to whole pixels
    // and one pixel right and down: (2, 10, 21, 6).
    ASSERT_EQ(meter->setAttrInt(CString("fill"), 0x0000FF, true), nullptr);
    meter->invalidateRect(CRealRect{2.4, 10.0, 20.2, 5.0});
    ASSERT_EQ(renderer->update(), nullptr);
    // The meter starts at the tile's own corner, so its coordinates are the tile's. The right end,
    // 2.4 + 20.2 = 22.6, cut to 22 plus one is 23, and less the start 2 that is 21. The bottom
    // end, 15 plus one, less 10, is 6.
    EXPECT_EQ(meter->lastClip.x, 2);
    EXPECT_EQ(meter->lastClip.y, 10);
    EXPECT_EQ(meter->lastClip.width, 21);
    EXPECT_EQ(meter->lastClip.height, 6);
    EXPECT_EQ(panel->draws, panelDraws) << "background views come from the cached background";
    EXPECT_EQ(static_cast<CDrawnView*>(root)->draws, rootDraws);
    EXPECT_EQ(pixelOf(renderer, 128 + 5, 12), 0x0000FFu) << "inside the dirty rectangle";
    // The meter's fill is already blue, but this pixel lies outside the requested rectangle and
    // must keep the green of the frame before. It shows that only the rectangle was copied and
    // redrawn.
    EXPECT_EQ(pixelOf(renderer, 128 + 40, 40), 0x00FF00u) << "outside it the last picture stays";
    EXPECT_EQ(pixelOf(renderer, 128 + 100, 100), 0x404040u);

    // A change of a background view redraws its tiles whole.
    ASSERT_EQ(panel->setAttrInt(CString("fill"), 0x808080, true), nullptr);
    panel->invalidate();
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(panel->draws, panelDraws + 1);
    // The clip is now the whole tile and no longer the small rectangle, so pixel (168, 40), green
    // until now, takes the meter's blue as well.
    EXPECT_EQ(meter->lastClip.width, 128);
    EXPECT_EQ(pixelOf(renderer, 128 + 40, 40), 0x0000FFu);
    EXPECT_EQ(pixelOf(renderer, 128 + 100, 100), 0x808080u);
}

// The views above a meter that come after it in the tile are drawn again in its dirty
// rectangle, those that lie beside the rectangle are not: drawing them would change no pixel.
TEST(CWindowRenderer, AMeterOnlyChangeRedrawsTheViewsAboveItsDirtyRectangleAndNoneBesideIt)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    CObject* root = renderer->parent;
    auto* meter = static_cast<CDrawnView*>(
        tree.view("meter", root, CRealRect{128, 0, 64, 64}, 0x00FF00, "is-dynamic=true;z-index=1"));
    // "over" spans 130 to 150 and 5 to 25 and so meets the dirty rectangle, which spans 130 to 151
    // and 10 to 16. "beside" starts at (200, 90) in the same tile and does not touch it.
    auto* over = static_cast<CDrawnView*>(tree.view("over", root, CRealRect{130, 5, 20, 20}, 0xFF0000, "z-index=5000"));
    auto* beside =
        static_cast<CDrawnView*>(tree.view("beside", root, CRealRect{200, 90, 20, 20}, 0x0000FF, "z-index=5000"));
    // The test only means something if the view is drawn after the meter, so the order is made
    // sure of before anything is measured.
    ASSERT_GT(over->zIndex(), meter->zIndex());
    ASSERT_EQ(renderer->update(), nullptr);
    const int32_t overDraws = over->draws;
    const int32_t besideDraws = beside->draws;

    ASSERT_EQ(meter->setAttrInt(CString("fill"), 0xFFFF00, true), nullptr);
    meter->invalidateRect(CRealRect{2.4, 10.0, 20.2, 5.0});
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(over->draws, overDraws + 1) << "above the dirty rectangle";
    EXPECT_EQ(beside->draws, besideDraws) << "beside it";
    EXPECT_EQ(pixelOf(renderer, 135, 12), 0xFF0000u) << "the view above stays on top";
    // Column 150 is the first one to the right of "over" and the last one of the dirty rectangle,
    // so it shows the meter itself.
    EXPECT_EQ(pixelOf(renderer, 150, 12), 0xFFFF00u) << "the meter's new look beside it";
    EXPECT_EQ(pixelOf(renderer, 205, 95), 0x0000FFu) << "the view beside keeps its picture";
}

// Values very near 0 and 1 are treated as invisible and as opaque. Only what lies between is drawn
// into another bitmap and blended, which the target given to the view reveals: it is the tile's
// own bitmap when the view is drawn directly.
TEST(CWindowRenderer, OpacityDecidesBetweenSkippingBlendingAndDrawingDirectly)
{
    constexpr uint32_t kHalfGrey = 0x808080u;  // white over black at 0.5, rounded in 16.16
    struct Case
    {
        const char* opacity;
        bool drawn;
        bool direct;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"0.0005", false, false, 0x000000u},
        {"0.5", true, false, kHalfGrey},
        {"0.9995", true, true, 0xFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        RendererTree tree;
        CWindowRenderer* renderer = tree.open(WindowShape());
        ASSERT_NE(renderer, nullptr);
        std::string extra = std::string("opacity=") + c.opacity;
        auto* view = static_cast<CDrawnView*>(
            tree.view("glass", renderer->parent, CRealRect{0, 0, 64, 64}, 0xFFFFFF, extra.c_str()));
        ASSERT_EQ(renderer->update(), nullptr);
        EXPECT_EQ(view->draws > 0, c.drawn);
        // The target is compared only when a draw took place; a skipped view was given none.
        if (c.drawn) {
            CSector* tile = renderer->sectorMap->sector(0, 0);
            EXPECT_EQ(view->lastTarget == &tile->bitmap, c.direct);
        }
        const uint32_t pixel = pixelOf(renderer, 10, 10);
        // The lowest channel is enough, as the expected colours are greys with three equal
        // channels. The tolerance of 1 allows for rounding in the blend.
        EXPECT_NEAR(static_cast<double>(pixel & 0xFF), static_cast<double>(c.pixel & 0xFF), 1.0);
    }
}

// An end whose weight is zero is not drawn at all, hence one draw at 0.0 and at 1.0 and two
// between. At 0.25, white at 0.75 over black gives 191; red at 0.25 over that gives 191 x 0.75 +
// 64 = 207 (CF) in the red channel and 143 (8F) in the others.
TEST(CWindowRenderer, AColourStateMorphDrawsEachEndWithItsWeight)
{
    // White (the source state) and red (the target state "hot") over the black root view.
    struct Case
    {
        double fraction;
        int32_t draws;
        uint32_t pixel;
    };
    const Case cases[] = {
        {0.0, 1, 0xFFFFFFu},
        {1.0, 1, 0xFF0000u},
        {0.25, 2, 0xCF8F8Fu},   // 0.75 of white over black, then 0.25 of red over that
    };
    constexpr double kChannelTolerance = 1.0;   // 16.16 blending rounds each step
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        RendererTree tree;
        CWindowRenderer* renderer = tree.open(WindowShape());
        ASSERT_NE(renderer, nullptr);
        auto* view = static_cast<CDrawnView*>(tree.view("lamp", renderer->parent, CRealRect{0, 0, 32, 32}, 0xFFFFFF));
        // The morph is set up by hand at a fixed fraction, so the result does not depend on time
        // passing between frames.
        view->visualMorphRunning = true;
        view->morphProgress = c.fraction;
        view->targetVisual.colorState = CString("hot");
        view->targetVisual.stateText = CString("hot");
        ASSERT_EQ(renderer->update(), nullptr);
        EXPECT_EQ(view->draws, c.draws);
        const uint32_t pixel = pixelOf(renderer, 5, 5);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<double>((pixel >> shift) & 0xFF), static_cast<double>((c.pixel >> shift) & 0xFF),
                        kChannelTolerance)
                << "channel at bit " << shift;
    }
}

TEST(CWindowRenderer, ANewColourStateAddsARowUnlessTheTableIsBorrowed)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    auto* own = static_cast<CDrawnView*>(tree.view("own", renderer->parent, CRealRect{0, 0, 32, 32}, 1));
    auto* borrowing = static_cast<CDrawnView*>(
        tree.view("borrowing", renderer->parent, CRealRect{40, 0, 32, 32}, 1, "shared-color=^own"));
    ASSERT_EQ(renderer->update(), nullptr);
    ASSERT_NE(own->colorSlots, nullptr);
    ASSERT_EQ(borrowing->colorSlots, own->colorSlots);
    // Both views point at this one table, so a row added on behalf of either would show up here.
    // The flag is cleared before each view's state is judged or left cleared by the frame before.
    CColorSlotTable& table = *own->colorSlots;

    // The borrowing view's state leaves the owner's rows alone.
    table.isChanged = false;
    borrowing->currentVisual.colorState = CString("pressed");
    borrowing->invalidate();
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(table.rowNames.count(), 1);
    EXPECT_FALSE(table.isChanged);

    // The owner's turn: the same state name that added nothing for the borrower now adds a row,
    // makes it the current one and marks the table as changed.
    own->currentVisual.colorState = CString("pressed");
    own->invalidate();
    ASSERT_EQ(renderer->update(), nullptr);
    ASSERT_EQ(table.rowNames.count(), 2) << "the first frame's empty state, then \"pressed\"";
    EXPECT_EQ(pwtest::str(table.rowNames[table.currentRow]), "pressed");
    EXPECT_TRUE(table.isChanged);
}

// Layout runs before drawing. When it fails, update returns the chain without touching the tiles,
// and the views' redraw requests have to survive until a frame succeeds.
TEST(CWindowRenderer, AWindowWhoseLayoutFailsKeepsItsPictureAndItsRedrawRequests)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    auto* view = static_cast<CDrawnView*>(tree.view("v", renderer->parent, CRealRect{0, 0, 64, 64}, 0x00FF00));
    ASSERT_EQ(renderer->update(), nullptr);
    ASSERT_EQ(view->setAttrInt(CString("fill"), 0x0000FF, true), nullptr);
    view->invalidate();
    ASSERT_EQ(renderer->parent->setAttrText(CString("fail-layout"), CString("true"), true), nullptr);
    const std::vector<std::string> lines = pwtest::takeLines(renderer->update());
    // The chain holds the message first and then the places it passed; the last is the renderer's
    // source, with the name of the window that failed, which tells windows apart in a log.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "layout failed");
    EXPECT_NE(lines.back().find("Sources/UI/Windows/CWindowRenderer"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(pwtest::str(renderer->fullName)), std::string::npos);
    EXPECT_EQ(pixelOf(renderer, 5, 5), 0x00FF00u) << "the old picture stays";

    ASSERT_EQ(renderer->parent->setAttrText(CString("fail-layout"), CString("false"), true), nullptr);
    // No new invalidate call is made here, so the blue pixel can only come from the request made
    // before the failed frame.
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(pixelOf(renderer, 5, 5), 0x0000FFu) << "the request waited for the next frame";
}

TEST(CWindowRenderer, AViewDrawnInNoFrameLeavesItsTileDirtyForLater)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    auto* root = static_cast<CDrawnView*>(renderer->parent);
    auto* view = static_cast<CDrawnView*>(tree.view("v", root, CRealRect{0, 0, 64, 64}, 0xFFFFFF));
    // The root view covers the same tile, so it has to decline as well, or the tile would have
    // something to draw.
    root->drawToday = false;
    view->drawToday = false;
    const int32_t tests = view->drawTests;
    ASSERT_EQ(renderer->update(), nullptr);
    EXPECT_EQ(view->drawTests, tests + 1) << "one test per frame";
    // The tile leaves the list of tiles to repaint, as nothing new can be shown, but keeps its
    // dirty rectangle, so the request is not forgotten.
    EXPECT_TRUE(renderer->sectorMap->repaintList.isEmpty());
    EXPECT_FALSE(renderer->sectorMap->sector(0, 0)->dirtyRect.isEmpty());
}

TEST(CWindowRenderer, TheMainWindowOpensInsideTheHostsWindowAtItsCorner)
{
    RendererTree tree;
    const PlatformWindow host = tree.hostWindow();
    ASSERT_NE(host, kNoPlatformWindow);
    // The host's handle travels as an integer attribute on the tree's root and must be there
    // before the window opens, because it decides that the window becomes a child.
    ASSERT_EQ(tree.editor.tree.root->setAttrInt(CString("ParentWindow"), static_cast<int32_t>(host), true), nullptr);
    WindowShape shape;
    shape.main = true;
    shape.width = 540;
    shape.height = 338;
    CWindowRenderer* renderer = tree.open(shape);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->isChildWindow, 1);
    // For a hosted window the top window is the host's, whereas a stand-alone one is its own top
    // window.
    EXPECT_EQ(renderer->topWindow, host);
    int32_t x = -1, y = -1, w = 0, h = 0;
    ASSERT_TRUE(windowBounds(renderer->window, x, y, w, h));
    EXPECT_EQ(w, 540);
    EXPECT_EQ(h, 338);
    EXPECT_EQ(renderer->getAttrReal(CString("actual-x")), static_cast<double>(x));

}

// The root view has neither a host's window nor another window to belong to. Initialising succeeds
// all the same; the missing parent matters only when the window is created, so createWindow is
// called directly.
TEST(CWindowRenderer, APopupWithoutParentWindowIsNotCreated)
{
    RendererTree tree;
    CView* root = tree.view("lonely", tree.editor.tree.ui, CRealRect{0, 0, 10, 10}, 0, "is-root-view=true");
    CObject* created = nullptr;
    ASSERT_EQ(root->addChild(&created, CString("ui:window-renderer"), CString("window-renderer"), false), nullptr);
    auto* renderer = static_cast<CWindowRenderer*>(created);
    ASSERT_EQ(renderer->init(), nullptr);
    EXPECT_EQ(firstLine(renderer->createWindow(10, 10)), "Unable to locate parent window.");
}

// Type "test:origin-watcher": follows a window's origin through a link to its renderer's
// "actual-x" in its own "window-left", whose handler fails while "refusing" is true. The
// handler records the system window its renderer (the sibling "window-renderer") then has.
PlatformWindow g_windowSeenByWatcher = kNoPlatformWindow;

CErrorChain* onWindowLeft(CObject* watcher, CAttrValue&)
{
    // The handle is recorded before the refusal below, because the failed open destroys the window
    // and clears the renderer's field, and the test still needs the handle to ask the system about
    // it.
    if (auto* renderer = dynamic_cast<CWindowRenderer*>(watcher->findObject(CString("^.window-renderer"))))
        g_windowSeenByWatcher = renderer->window;
    if (watcher->getAttrBool(CString("refusing")))
        return BRV_ERROR(watcher->fullName, "origin refused");
    return nullptr;
}

CObject* watchOrigin(CWindowRenderer* renderer)
{
    static std::once_flag once;
    // The type is registered once for the whole program, while this function runs several times.
    // The base class's handlers go into the map first and "window-left" is added to them. There is
    // no caller to hand a registration error to, so it is deleted here.
    std::call_once(once, [] {
        auto build = [](CTypeHandlers* handlers) {
            CObject::buildHandlerMap(handlers);
            handlers->attrHandlers.setAttrHandler(CString("window-left"), &onWindowLeft);
        };
        auto create = [](CTypeHandlers* handlers) { return CObject::withTypeHandlers(new CObject(), handlers); };
        if (CErrorChain* error = CObject::registerCreator(CString("test:origin-watcher"), create, build))
            delete error;
    });
    CObject* watcher = nullptr;
    EXPECT_EQ(renderer->parent->createChild(&watcher, CString("test:origin-watcher"), CString("origin-watcher"), false,
                                            nullptr, nullptr),
              nullptr);
    if (watcher == nullptr)
        return nullptr;
    // The link makes "window-left" follow the renderer's "actual-x", so a write of the origin runs
    // onWindowLeft, and an error from there travels back to the writer.
    EXPECT_EQ(watcher->setAttrText(CString("window-left"), CString("{*window-renderer actual-x}"), true), nullptr);
    return watcher;
}

// The window's origin is read once the system window exists; a failure there (here a linked
// object refusing the new origin) must not leave the window behind without its renderer.
TEST(CWindowRenderer, AFailureAfterTheWindowExistsDestroysItAndALaterOpenSucceeds)
{
    for (const bool popup : {false, true}) {
        SCOPED_TRACE(popup ? "popup" : "stand-alone main window");
        RendererTree tree;
        WindowShape shape;
        if (popup) {
            CWindowRenderer* opener = tree.open(WindowShape());
            ASSERT_NE(opener, nullptr);
            CView* view = tree.view("opener", opener->parent, CRealRect{0, 0, 20, 20}, 0);
            ASSERT_NE(view, nullptr);
            shape.name = "popup";
            shape.main = false;
            shape.popup = true;
            shape.parent = view;
        }
        // build stops before the window is opened, which leaves room to attach the watcher;
        // "content-ready" opens it later.
        CWindowRenderer* renderer = tree.build(shape);
        ASSERT_NE(renderer, nullptr);
        CObject* watcher = watchOrigin(renderer);
        ASSERT_NE(watcher, nullptr);
        // Switched on only after the link is made, since watchOrigin expects that step to succeed.
        ASSERT_EQ(watcher->setAttrText(CString("refusing"), CString("true"), true), nullptr);
        // A popup's opener already has a window at this point, so the counts below are compared
        // with this number and not with zero.
        const int32_t windowsBefore = headlessWindowCount();

        // The first failure may leave lasting state (the tile grid's size, the origin
        // attributes); the second is measured and must leave no block behind.
        for (const bool measured : {false, true}) {
            SCOPED_TRACE(measured ? "second failure" : "first failure");
            g_windowSeenByWatcher = kNoPlatformWindow;
            if (measured)
                CAllocationProbe::start();
            // takeLines is called while the probe still runs, because the chain has to be gone
            // before the probe stops, or its own memory would count as kept by the failed open.
            const std::vector<std::string> lines = pwtest::takeLines(renderer->runEvent(CString("content-ready")));
            if (measured) {
                CAllocationProbe::stop();
                EXPECT_GT(CAllocationProbe::requestCount(), 0) << "the failed open's error chain is counted";
                EXPECT_EQ(CAllocationProbe::liveBytes(), 0) << "bytes the failed open kept";
            }
            // The refusal travels from the watcher over the link to the renderer, then out
            // of the origin read, the window's creation, the open and "content-ready" (each
            // naming the renderer), and last through the handler map, which names no object.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "origin refused");
            const std::string watcherName = " // " + pwtest::str(watcher->fullName);
            const std::string rendererName = " // " + pwtest::str(renderer->fullName);
            std::vector<std::string> rendererLines;
            size_t i = 1;
            // Splits the chain in two. The lines before the first one from the renderer's source
            // must name the watcher or the renderer; the unbroken run after that is collected, so
            // that its length and the owner of each line can be checked.
            for (; i < lines.size() && lines[i].find("Sources/UI/Windows/CWindowRenderer(") == std::string::npos; ++i)
                EXPECT_TRUE(pwtest::endsWith(lines[i], watcherName) || pwtest::endsWith(lines[i], rendererName))
                    << lines[i];
            for (; i < lines.size() && lines[i].find("Sources/UI/Windows/CWindowRenderer(") == 0; ++i)
                rendererLines.push_back(lines[i]);
            ASSERT_EQ(rendererLines.size(), 5u) << testing::PrintToString(lines);
            for (size_t n = 0; n < 4; ++n)
                EXPECT_TRUE(pwtest::endsWith(rendererLines[n], rendererName)) << rendererLines[n];
            EXPECT_EQ(rendererLines[4].find(" // "), std::string::npos) << rendererLines[4];

            // Guards the premise: without a recorded handle the failure would have come too early,
            // and the checks for a destroyed window would prove nothing.
            ASSERT_NE(g_windowSeenByWatcher, kNoPlatformWindow) << "the failure came after the window existed";
            EXPECT_EQ(headlessWindowCount(), windowsBefore);
            // The system window must not lead back to the renderer any more, and the renderer must
            // not hold the dead handle.
            EXPECT_EQ(windowUserData(g_windowSeenByWatcher), nullptr);
            int32_t x = 0, y = 0, w = 0, h = 0;
            EXPECT_FALSE(windowBounds(g_windowSeenByWatcher, x, y, w, h)) << "the system window is gone";
            EXPECT_EQ(renderer->window, kNoPlatformWindow);
            EXPECT_EQ(renderer->topWindow, kNoPlatformWindow);
            EXPECT_EQ(renderer->isWindowOpen, 0);
        }

        // The same renderer is opened again, without being rebuilt, so this also shows that two
        // failures left its state fit for another try. One window is added, and the link now
        // carries the origin to the watcher.
        ASSERT_EQ(watcher->setAttrText(CString("refusing"), CString("false"), true), nullptr);
        ASSERT_EQ(renderer->runEvent(CString("content-ready")), nullptr);
        ASSERT_NE(renderer->window, kNoPlatformWindow);
        EXPECT_EQ(headlessWindowCount(), windowsBefore + 1);
        EXPECT_EQ(windowUserData(renderer->window), static_cast<CObject*>(renderer));
        EXPECT_TRUE(headlessWindowShown(renderer->window));
        EXPECT_EQ(renderer->isWindowOpen, 1);
        EXPECT_EQ(renderer->topWindow, renderer->window);
        EXPECT_EQ(watcher->getAttrReal(CString("window-left")), renderer->windowOriginX);
    }
}

// The origin update keeps the entries of the four attributes it writes between updates. A
// set that lost some of them meanwhile gets them back, each with the window's new corner,
// and a linked object still follows: an entry kept past its removal would take the write
// and leave the set without the attribute.
TEST(CWindowRenderer, TheOriginUpdateWritesAgainTheAttributesRemovedSinceTheLastOne)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    CObject* watcher = watchOrigin(renderer);
    ASSERT_NE(watcher, nullptr);
    // Six updates: two with nothing removed, one after losing two entries, one with the set
    // complete again, one after losing all four, and one after losing a single entry. This covers
    // kept entries being used again as well as some or all of them being made anew.
    const std::vector<std::vector<const char*>> removedBeforeEachUpdate = {
        {}, {}, {"actual-y", "x"}, {}, {"actual-x", "actual-y", "x", "y"}, {"y"}};
    int32_t round = 0;
    for (const std::vector<const char*>& removed : removedBeforeEachUpdate) {
        SCOPED_TRACE("update " + std::to_string(round));
        // The queued position handlers run first: a queued value must not be removed.
        ASSERT_EQ(renderer->runPendingHandlers(), nullptr);
        for (const char* name : removed) {
            // The entry is looked up afresh in each round and must exist, because erase needs a
            // valid node; this also proves that the round before put it back.
            CAttrMap::Node* entry = renderer->attributes.find(name);
            ASSERT_NE(entry, renderer->attributes.end()) << name;
            renderer->attributes.erase(entry);
        }
        int32_t x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(windowBounds(renderer->window, x, y, w, h));
        // Each round has its own corner, for example (180, 120) in round 2, so an attribute left
        // over from an earlier update cannot pass for a new one. The size is read first only to
        // hand it back unchanged.
        ASSERT_EQ(windowSetBounds(renderer->window, 100 + 40 * round, 60 + 30 * round, w, h), 0);
        ASSERT_EQ(renderer->updateActualPosition(), nullptr);
        ASSERT_TRUE(windowBounds(renderer->window, x, y, w, h));
        ASSERT_GT(x, 0);
        ASSERT_GT(y, 0);
        for (const auto& [name, expected] : std::vector<std::pair<const char*, int32_t>>{
                 {"actual-x", x}, {"actual-y", y}, {"x", x}, {"y", y}}) {
            // Presence is checked before the value, as a write into a removed entry would leave
            // the set without the attribute.
            ASSERT_NE(renderer->attributes.find(name), renderer->attributes.end()) << name;
            EXPECT_EQ(renderer->getAttrReal(CString(name)), static_cast<double>(expected)) << name;
        }
        EXPECT_EQ(watcher->getAttrReal(CString("window-left")), static_cast<double>(x));
        ++round;
    }
}

TEST(CWindowRenderer, TheHostWheelSendsAStepAtTheLastPointerPosition)
{
    RendererTree tree;
    CWindowRenderer* renderer = tree.open(WindowShape());
    ASSERT_NE(renderer, nullptr);
    tree.view("knob", renderer->parent, CRealRect{10, 10, 50, 50}, 0xFFFFFF);
    const int32_t left = static_cast<int32_t>(renderer->windowOriginX);
    const int32_t top = static_cast<int32_t>(renderer->windowOriginY);
    // The host's wheel call carries only a direction, so the position has to come from this
    // earlier move. It is given in desktop pixels, 20 right of and 30 below the window's origin;
    // less the view's corner (10, 10) that makes (10, 20) in the view.
    ASSERT_EQ(renderertest::runWith(renderer, "mouse-move", {{"x", left + 20}, {"y", top + 30}}), nullptr);
    renderertest::viewEvents().clear();
    for (const bool negative : {true, false}) {
        SCOPED_TRACE(negative ? "towards the user" : "away");
        renderertest::viewEvents().clear();
        // The result tells the host that the wheel was used. The direction becomes a single step:
        // true gives the delta -1, false gives 1.
        EXPECT_TRUE(renderer->onHostMouseWheel(negative));
        ASSERT_EQ(renderertest::viewEvents().size(), 1u);
        const renderertest::ViewEvent& e = renderertest::viewEvents()[0];
        EXPECT_EQ(e.event, "mouse-wheel");
        EXPECT_EQ(e.ints.at("delta"), negative ? -1 : 1);
        EXPECT_DOUBLE_EQ(e.x, 10.0);
        EXPECT_DOUBLE_EQ(e.y, 20.0);
    }
}

} // namespace
} // namespace brv
