// The "Global Plug-In Settings" window on an instance's editor, opened as the user opens it
// (the main window's "Info" button, then the settings window's button): its three precision
// sliders wheeled, dragged, pressed on the track, double-clicked and reset through the
// window's own pointer input, the maker's setting they store and the preferences that follow
// it, what a slider draws and redraws, and a second instance's window following the first.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Other/Graphics/CSectorMap.h"
#include "EditorTree.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/TextContrast.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using producttest::EditorTree;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

const char* const kSliders[] = {"mouse-wheel-precision", "shift-key-precision", "drag-precision"};
const char* const kDefaults[] = {"0.5", "0.5", "0.8"};

std::string textOf(CObject* object, const char* attribute)
{
    return pwtest::str(object->getAttrString(CString(attribute)));
}

/// An editor with its global settings window open, reached through the main window's "Info"
/// button and the settings window's "Global Plug-In Settings" button, the maker's precision
/// settings at their defaults.
struct GlobalSettingsWindow
{
    GlobalSettingsWindow()
    {
        for (size_t i = 0; i < std::size(kSliders); ++i)
            EXPECT_TRUE(pwtest::storeTextSetting(CGlobalData::instance(), kSliders[i], kDefaults[i]));
        if (editor.built != nullptr) {
            ADD_FAILURE() << pwtest::takeLines(editor.built).front();
            return;
        }
        settle();
        CView* settings = clickOpen(editor.find<CView>("ui.main-window.title-strip.settings"));
        if (settings == nullptr)
            return;
        root = clickOpen(settings->findObject(CString(".page.credits.button-global-settings")));
        if (root == nullptr)
            return;
        renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString(".window-renderer")));
        pwtest::drawWindowFrames(renderer, 3);
    }

    /// The root view of the window a click ending on button opened (a test failure when none).
    CView* clickOpen(CObject* button)
    {
        CWindowRenderer* opened = pwtest::windowOpenedBy(button);
        return opened != nullptr ? dynamic_cast<CView*>(opened->parent) : nullptr;
    }

    /// Lets posted changes and timers run, then draws a frame of each window.
    void settle()
    {
        for (int round = 0; round < 8; ++round)
            if (windowSystemPump() + pumpRun() == 0)
                break;
        editor.frame();
        if (renderer != nullptr)
            pwtest::drawWindowFrames(renderer, 1);
    }

    CControlSurface* slider(const char* setting)
    {
        return dynamic_cast<CControlSurface*>(
            root->findObject(CString((std::string(".page.settings.") + setting + ".slider-row.surface").c_str())));
    }

    /// The maker's setting as the editor holds it (the text its store keeps).
    std::string stored(const char* setting)
    {
        return textOf(editor.find<CObject>((std::string("ui.global-data.") + setting).c_str()), setting);
    }

    /// The knob of a slider in window pixels.
    static void knobAt(CControlSurface* surface, double& x, double& y)
    {
        x = surface->totalRect().x + surface->shownPoints.at(0).x;
        y = surface->totalRect().y + surface->shownPoints.at(0).y;
    }

    /// The window's pointer input at window pixel (x, y), as the window system reports it:
    /// "mouse-move", "mouse-wheel" or "mouse-button"; more as name → integer.
    CErrorChain* pointer(const char* event, double x, double y, std::map<std::string, int32_t> more = {})
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("x").setReal(renderer->windowOriginX + x);
        attributes.findOrInsertValue("y").setReal(renderer->windowOriginY + y);
        for (const auto& [name, value] : more)
            attributes.findOrInsertValue(name.c_str()).setInt(value);
        return renderer->runEvent(CString(event), attributes);
    }
    CErrorChain* press(double x, double y, std::map<std::string, int32_t> more = {})
    {
        more["button"] = 'L';
        more["is-button-down"] = 1;
        more["is-button-l"] = 1;
        return pointer("mouse-button", x, y, more);
    }
    CErrorChain* release(double x, double y)
    {
        return pointer("mouse-button", x, y, {{"button", 'L'}, {"is-button-down", 0}});
    }

    CGlobalSettings* preferences() { return editor.find<CGlobalSettings>("ui.global-settings"); }

    EditorTree editor;
    CView* root = nullptr;
    CWindowRenderer* renderer = nullptr;
};

/// The window open, and its "Drag Precision:" slider.
class DragSlider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(window.renderer, nullptr);
        surface = window.slider("drag-precision");
        ASSERT_NE(surface, nullptr);
    }

    GlobalSettingsWindow window;
    CControlSurface* surface = nullptr;
};

std::string fixed4(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

} // namespace

// Each slider is a 300 × 40 surface whose knob (24 × 16) leaves a plot of (12, 0, 276, 40),
// its one point held at half height at its setting's value, in a band of its own.
TEST(GlobalSettingsWindow, EachSliderShowsItsSettingInOneBand)
{
    GlobalSettingsWindow window;
    ASSERT_NE(window.renderer, nullptr);
    EXPECT_EQ(textOf(window.renderer, "title"), "Global Plug-In Settings");
    EXPECT_EQ(textOf(window.root, "window-position-id"), "global-settings");
    for (size_t i = 0; i < std::size(kSliders); ++i) {
        SCOPED_TRACE(kSliders[i]);
        CControlSurface* surface = window.slider(kSliders[i]);
        ASSERT_NE(surface, nullptr);
        EXPECT_DOUBLE_EQ(surface->totalRect().width, 300.0);
        EXPECT_DOUBLE_EQ(surface->totalRect().height, 40.0);
        EXPECT_DOUBLE_EQ(surface->plotLeft, 12.0);
        EXPECT_DOUBLE_EQ(surface->plotTop, 0.0);
        EXPECT_DOUBLE_EQ(surface->plotWidth, 276.0);
        EXPECT_DOUBLE_EQ(surface->plotHeight, 40.0);
        ASSERT_EQ(surface->bandCount, 1);
        ASSERT_EQ(surface->shownPoints.size(), 1u);
        EXPECT_NEAR(surface->layerAt(0)->pointAt(0).x, std::stod(kDefaults[i]), 1e-9);
        EXPECT_DOUBLE_EQ(surface->layerAt(0)->pointAt(0).y, 0.5);
        EXPECT_TRUE(surface->isSliderMode);
        EXPECT_EQ(surface->hairlineViews.size(), 1u) << "one scale per band";
    }
}

// A notch of the wheel over "Drag Precision:" (0.8, wheel precision 0.5) stores "0.8316"
// and the editor's preferences follow; with SHIFT held the notch is finer: "0.8082". The
// reset button puts the default back.
TEST_F(DragSlider, AWheelNotchOverTheDragSliderStoresTheSettingAndTheResetRestoresIt)
{
    const struct
    {
        std::map<std::string, int32_t> keys;
        const char* stored;
    } rows[] = {{{}, "0.8316"}, {{{"is-shift", 1}}, "0.8082"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        double x = 0.0, y = 0.0;
        GlobalSettingsWindow::knobAt(surface, x, y);
        // Anywhere on the band: the track right of the knob.
        ASSERT_EQ(window.pointer("mouse-move", x + 30.0, y), nullptr);
        std::map<std::string, int32_t> wheel = row.keys;
        wheel["delta"] = 1;
        ASSERT_EQ(window.pointer("mouse-wheel", x + 30.0, y, wheel), nullptr);
        window.settle();
        EXPECT_EQ(window.stored("drag-precision"), row.stored);
        ASSERT_NE(window.preferences(), nullptr);
        EXPECT_DOUBLE_EQ(window.preferences()->dragPrecision, CGlobalSettings::dragPrecisionFor(std::stod(row.stored)));

        CObject* reset = window.root->findObject(CString(".page.settings.drag-precision.slider-row.reset"));
        ASSERT_NE(reset, nullptr);
        CAttrMap click;
        ASSERT_EQ(reset->runEvent(CString("mouse-release"), click), nullptr);
        window.settle();
        EXPECT_EQ(window.stored("drag-precision"), "0.8");
        EXPECT_NEAR(surface->layerAt(0)->pointAt(0).x, 0.8, 1e-9);
    }
    // The other sliders kept their settings.
    EXPECT_EQ(window.stored("mouse-wheel-precision"), "0.5");
    EXPECT_EQ(window.stored("shift-key-precision"), "0.5");
}

// The knob dragged a tenth of the plot to the right stores "0.9000"; while the drag lasts
// the setting is written at most 15 times a second, and once it ends nothing is selected.
TEST_F(DragSlider, DraggingTheKnobATenthStoresPointNineAtMostFifteenTimesASecond)
{
    double x = 0.0, y = 0.0;
    GlobalSettingsWindow::knobAt(surface, x, y);
    ASSERT_EQ(window.pointer("mouse-move", x, y), nullptr);
    ASSERT_EQ(window.press(x, y), nullptr);
    EXPECT_TRUE(surface->dragInfo.active);

    // Small steps out and back for a while, then to a tenth of the plot.
    const double travel = 0.1 * surface->plotWidth;
    int writes = 0;
    std::string last = window.stored("drag-precision");
    const auto start = std::chrono::steady_clock::now();
    int step = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
        const double offset = travel * 0.5 * (1.0 + std::sin(0.3 * step++));
        ASSERT_EQ(window.pointer("mouse-move", x + offset, y, {{"is-button-l", 1}}), nullptr);
        (void)pumpRun();
        const std::string now = window.stored("drag-precision");
        if (now != last)
            ++writes;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(step, 40) << "moves enough to write at every one";
    EXPECT_GE(writes, 2) << "the setting follows the drag while it lasts";
    EXPECT_LE(writes, static_cast<int>(std::ceil(seconds * 15.0)) + 1);

    ASSERT_EQ(window.pointer("mouse-move", x + travel, y, {{"is-button-l", 1}}), nullptr);
    ASSERT_EQ(window.release(x + travel, y), nullptr);
    window.settle();
    EXPECT_EQ(window.stored("drag-precision"), "0.9000");
    EXPECT_TRUE(surface->selection.empty());
    EXPECT_FALSE(surface->dragInfo.active);
    ASSERT_NE(window.preferences(), nullptr);
    EXPECT_DOUBLE_EQ(window.preferences()->dragPrecision, CGlobalSettings::dragPrecisionFor(0.9));
}

// A press on the track beside the knob, dragged, moves nothing; a double click on the knob
// puts the default back.
TEST_F(DragSlider, APressOnTheTrackMovesNothingAndADoubleClickOnTheKnobResets)
{
    ASSERT_TRUE(pwtest::storeTextSetting(CGlobalData::instance(), "drag-precision", "0.5"));
    window.settle();
    ASSERT_NEAR(surface->layerAt(0)->pointAt(0).x, 0.5, 1e-9);
    double x = 0.0, y = 0.0;
    GlobalSettingsWindow::knobAt(surface, x, y);
    const double track = x + 60.0;
    ASSERT_EQ(window.pointer("mouse-move", track, y), nullptr);
    ASSERT_EQ(window.press(track, y), nullptr);
    ASSERT_EQ(window.pointer("mouse-move", track + 30.0, y, {{"is-button-l", 1}}), nullptr);
    ASSERT_EQ(window.release(track + 30.0, y), nullptr);
    window.settle();
    EXPECT_EQ(window.stored("drag-precision"), "0.5");
    EXPECT_NEAR(surface->layerAt(0)->pointAt(0).x, 0.5, 1e-9);

    ASSERT_EQ(window.pointer("mouse-move", x, y), nullptr);
    ASSERT_EQ(window.press(x, y, {{"is-double-click", 1}}), nullptr);
    ASSERT_EQ(window.release(x, y), nullptr);
    window.settle();
    EXPECT_EQ(window.stored("drag-precision"), "0.8");
    EXPECT_NEAR(surface->layerAt(0)->pointAt(0).x, 0.8, 1e-9);
}

// A band whose point is selected (as while its knob is held) draws the selected knob and no
// shadow under it; a band not selected draws the knob over its shadow.
TEST_F(DragSlider, ASelectedBandDrawsItsSelectedKnobWithoutShadow)
{
    ASSERT_FALSE(surface->isShadowHidden);
    const int32_t kx = surface->bandKnobs[0][0];
    const int32_t ky = surface->bandKnobs[0][1];
    // The shadow falls below and right of the knob (24 × 16); the selected knob's rim lies
    // one pixel outside it.
    auto grab = [&] { return pwtest::grabPixels(window.renderer, kx - 14, ky - 10, kx + 16, ky + 13); };
    const std::vector<uint32_t> plain = grab();
    surface->addToSelection(CControlSurfacePointRef{0, 0}, true);
    surface->invalidate();
    const std::vector<uint32_t> selected = grab();
    ASSERT_EQ(plain.size(), selected.size());
    auto luma = [](uint32_t p) { return 0.2126 * (p >> 16 & 0xFF) + 0.7152 * (p >> 8 & 0xFF) + 0.0722 * (p & 0xFF); };
    const int32_t width = 30;
    auto at = [&](const std::vector<uint32_t>& pixels, int32_t dx, int32_t dy) {
        return luma(pixels[static_cast<size_t>((dy + 10) * width + dx + 14)]);
    };
    // Under the knob's bottom edge, right of the track: shadow only when not selected.
    EXPECT_LT(at(plain, 8, 10), at(selected, 8, 10) - 2.0);
    // The rim: the pixel left of the knob's left edge, at mid height, lighter when selected.
    EXPECT_GT(at(selected, -13, 0), at(plain, -13, 0) + 20.0);
    surface->selection.clear();
}

// A change of the setting marks only the band of its slider for redrawing; the other
// sliders stay as they are. (The change arrives as the setting's store passes it on, to the
// slider's ui-param; it is made here directly, so that no frame runs in between.)
TEST_F(DragSlider, AChangeRedrawsItsBandOnly)
{
    CControlSurface* drag = surface;
    CObject* setting = drag->findObject(CString(".group.ui-param-x"));
    ASSERT_NE(setting, nullptr);
    // The first change after the window opened redraws the slider whole: it is then that
    // the slider notes what it drew.
    ASSERT_EQ(setting->setAttrText(CString("shared-attribute-value"), CString("0.6"), true), nullptr);
    pwtest::drawWindowFrames(window.renderer, 2);
    ASSERT_FALSE(drag->isWholeDirty);
    ASSERT_EQ(setting->setAttrText(CString("shared-attribute-value"), CString("0.3"), true), nullptr);
    ASSERT_NEAR(drag->layerAt(0)->pointAt(0).x, 0.3, 1e-9);
    EXPECT_FALSE(drag->isWholeDirty);
    ASSERT_EQ(drag->dirtyRects.count(), 1);
    const CRealRect& dirty = drag->dirtyRects[0];
    EXPECT_DOUBLE_EQ(dirty.x, drag->totalRect().x);
    EXPECT_DOUBLE_EQ(dirty.width, drag->totalRect().width);
    EXPECT_DOUBLE_EQ(dirty.y, drag->totalRect().y + drag->bandRects[0].y);
    EXPECT_DOUBLE_EQ(dirty.height, drag->bandRects[0].height);
    for (const char* other : {"mouse-wheel-precision", "shift-key-precision"}) {
        SCOPED_TRACE(other);
        CControlSurface* neighbour = window.slider(other);
        ASSERT_NE(neighbour, nullptr);
        EXPECT_FALSE(neighbour->isWholeDirty);
        EXPECT_EQ(neighbour->dirtyRects.count(), 0);
    }
    // The window redraws the band alone, over the tiles' kept picture of what lies beneath
    // it, rather than whole tiles with every view in them.
    CSectorMap* tiles = window.renderer->sectorMap;
    ASSERT_NE(tiles, nullptr);
    window.root->collectRedrawRequests(*tiles);
    ASSERT_GT(tiles->dirtyList.count(), 0);
    for (const CTilePos& pos : tiles->dirtyList) {
        SCOPED_TRACE(testing::Message() << "tile " << pos.column << ", " << pos.row);
        const CSector* tile = tiles->sector(pos.column, pos.row);
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(tile->backgroundValid) << "the tile is redrawn whole";
        EXPECT_GE(tile->dirtyRect.y, dirty.y - 1.0);
        EXPECT_LE(tile->dirtyRect.y + tile->dirtyRect.height, dirty.y + dirty.height + 1.0);
    }
    // The next frame draws the knob where the value puts it.
    pwtest::drawWindowFrames(window.renderer, 1);
    EXPECT_EQ(drag->bandKnobs[0][0], static_cast<int32_t>(std::lround(drag->totalRect().x + 12.0 + 0.3 * 275.0)));
}

// Two instances' editors, each with the window open: a notch over the first's drag slider
// moves the second's knob and preferences too (the setting is the maker's).
TEST(GlobalSettingsWindow, AnotherInstancesWindowFollows)
{
    GlobalSettingsWindow first;
    ASSERT_NE(first.renderer, nullptr);
    GlobalSettingsWindow second;
    ASSERT_NE(second.renderer, nullptr);
    CControlSurface* mine = first.slider("drag-precision");
    CControlSurface* theirs = second.slider("drag-precision");
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    double x = 0.0, y = 0.0;
    GlobalSettingsWindow::knobAt(mine, x, y);
    ASSERT_EQ(first.pointer("mouse-move", x, y), nullptr);
    ASSERT_EQ(first.pointer("mouse-wheel", x, y, {{"delta", 1}}), nullptr);
    first.settle();
    second.settle();
    EXPECT_EQ(first.stored("drag-precision"), "0.8316");
    EXPECT_EQ(second.stored("drag-precision"), "0.8316");
    EXPECT_EQ(fixed4(theirs->layerAt(0)->pointAt(0).x), "0.8316");
    ASSERT_NE(second.preferences(), nullptr);
    EXPECT_DOUBLE_EQ(second.preferences()->dragPrecision, CGlobalSettings::dragPrecisionFor(0.8316));
    double tx = 0.0, ty = 0.0;
    GlobalSettingsWindow::knobAt(theirs, tx, ty);
    EXPECT_NEAR(tx - theirs->totalRect().x, 12.0 + 0.8316 * 275.0, 1e-6);
}

// Every colour a slider names for its lines and fills (its six colour slots) is in every
// scheme, the window following the scheme chosen.
TEST_F(DragSlider, EverySchemeHasTheColoursTheSlidersName)
{
    ASSERT_NE(surface->colorSlots, nullptr);
    for (const char* scheme : {"Default", "Red", "Blue", "Green", "Military"}) {
        SCOPED_TRACE(scheme);
        ASSERT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", scheme));
        window.settle();
        EXPECT_EQ(textOf(window.root, "palette"), scheme);
        pwtest::LogCapture log;
        for (int32_t slot = 0; slot < 6; ++slot)
            EXPECT_NE(surface->colorSlots->getColor(slot), nullptr) << slot;
        pwtest::drawWindowFrames(window.renderer, 1);
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    }
}
