// The mouse on a control surface: the slider of one setting dragged, wheeled, reset and
// pressed on its track, as the global settings window uses it; axis locks, the extra buttons,
// the release's selection and the held updates.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Support/TreeTestSupport.h"
#include "SurfaceTestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using surfacetest::SurfaceCanvas;

namespace {

/// A 300 × 40 slider (knob 24 × 16) of one setting at 0.8 (default 0.8), the global settings
/// at wheel precision 0.5 and shift-key precision 0.5, the window open.
struct Slider
{
    Slider()
    {
        settings = treetest::attach(canvas.tree.tree.ui, new CGlobalSettings(), "global-settings");
        settings->mouseWheelPrecision = CGlobalSettings::mouseWheelPrecisionFor(0.5);
        settings->shiftKeyPrecision = CGlobalSettings::shiftKeyPrecisionFor(0.5);
        settings->dragPrecision = CGlobalSettings::dragPrecisionFor(0.8);
        canvas.images({{200, 24, 16}, {202, 6, 10}, {204, 8, 10}});
        surface = canvas.withLayer(
            "is-slider-mode=true;is-selection-area-enabled=true;update-fps=15",
            "point-count=1;is-balanced=true;is-fixed-y=true;is-vertical=false;kind=point;is-editable=true;color=1");
        // Leaves setting null as well, so a test that asserts setting may use surface without a
        // check of its own.
        if (surface == nullptr)
            return;
        // The setting sits under the layer and drives its point's x. With a range of 0 to 1 the
        // stored value and the point's x are the same number.
        setting = canvas.add(surface->findChild(CString("group")), "ui:ui-param", "ui-param-x",
                             "is-simple-attr=true;simple-min-value=0;simple-max-value=1;simple-def-value=0.8;"
                             "shared-attribute-value=0.8");
        canvas.tree.layout();
        canvas.openWindow(0.0, 0.0);
    }

    // Returns the stored text, not a number, so the tests also see whether the value was
    // rewritten: "0.5" as set, "0.9000" after a drag.
    std::string value() const { return setting->getAttrString(CString("shared-attribute-value")).narrowed().text8(); }

    /// The event's attributes at the view position (x, y); more as "name=value;...".
    static void at(CAttrMap& attributes, double x, double y, const std::string& extra = "")
    {
        attributes.findOrInsertValue("x").setReal(x);
        attributes.findOrInsertValue("y").setReal(y);
        // The extra pairs go in last, after the position.
        controlstest::addPairs(extra, attributes);
    }
    /// The pointer at the view position (x, y) (the window lies at the screen's origin).
    void pointer(double x, double y)
    {
        // The input state counts in screen pixels and the event's attributes in view pixels, hence
        // the added origin. A drag test has to set both to the same place.
        canvas.tree.windowShared->inputState.x = surface->totalRect().x + x;
        canvas.tree.windowShared->inputState.y = surface->totalRect().y + y;
    }

    SurfaceCanvas canvas{300, 40};
    CGlobalSettings* settings = nullptr;
    CControlSurface* surface = nullptr;
    CObject* setting = nullptr;
};

} // namespace

// One notch from 0.8 adds 0.0316, and with shift 0.0082, about a quarter of that. The result is
// stored with four decimals.
TEST(CControlSurfaceMouse, AWheelNotchOverTheSliderMovesItByTheWheelPrecision)
{
    const struct
    {
        const char* extra;
        const char* stored;
    } rows[] = {{"", "0.8316"}, {"is-shift=true", "0.8082"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extra);
        Slider slider;
        ASSERT_NE(slider.setting, nullptr);
        CControlSurface& surface = *slider.surface;
        // A copy, because handling the event changes the point and a reference into shownPoints
        // would not outlive a rebuild of the list.
        const CControlSurfaceShownPoint knob = surface.shownPoints[0];
        // No mouse move comes before the wheel here, so the hover is set by hand. 40 pixels from
        // the centre is well off the 24-pixel-wide knob, so the band is what is hit.
        surface.updateHover(knob.x + 40.0, knob.y);   // anywhere on the band
        ASSERT_EQ(surface.hoverBand, (CControlSurfacePointRef{0, 0}));
        CAttrMap wheel;
        Slider::at(wheel, knob.x + 40.0, knob.y, std::string("delta=1;") + row.extra);
        ASSERT_EQ(surface.onMouseWheel(wheel), nullptr);
        EXPECT_EQ(slider.value(), row.stored);
    }
}

// Follows one drag through press, move and release. The press arms the drag and opens collecting
// on the setting, the move changes the point, and the release must leave neither a drag nor a
// selection behind.
TEST(CControlSurfaceMouse, DraggingTheKnobATenthOfThePlotAddsATenthAndLeavesNothingSelected)
{
    Slider slider;
    ASSERT_NE(slider.setting, nullptr);
    CControlSurface& surface = *slider.surface;
    const CControlSurfaceShownPoint knob = surface.shownPoints[0];
    slider.pointer(knob.x, knob.y);
    CAttrMap press;
    Slider::at(press, knob.x, knob.y);
    ASSERT_EQ(surface.onMousePress(press), nullptr);
    EXPECT_TRUE(surface.dragInfo.active);
    EXPECT_EQ(surface.dragPoint, (CControlSurfacePointRef{0, 0}));
    auto* param = dynamic_cast<CUIParam*>(slider.setting);
    ASSERT_NE(param, nullptr);
    // From the press on, the setting collects its changes.
    EXPECT_TRUE(param->isCollecting);

    // The plot's width spans the setting's whole range of 0 to 1, so a tenth of the width takes
    // 0.8 to 0.9.
    const double travel = 0.1 * surface.plotWidth;
    slider.pointer(knob.x + travel, knob.y);
    CAttrMap move;
    Slider::at(move, knob.x + travel, knob.y, "button=76;is-button-l=true");
    ASSERT_EQ(surface.onMouseMove(move), nullptr);
    EXPECT_NEAR(surface.layerAt(0)->pointAt(0).x, 0.9, 1e-9);

    CAttrMap release;
    Slider::at(release, knob.x + travel, knob.y);
    ASSERT_EQ(surface.onMouseRelease(release), nullptr);
    EXPECT_EQ(slider.value(), "0.9000");
    EXPECT_TRUE(surface.selection.empty());
    EXPECT_FALSE(surface.dragInfo.active);
    EXPECT_FALSE(surface.isPointDragArmed);
    // The release leaves a timer behind; the test checks that it exists and does not wait for it.
    EXPECT_NE(surface.unholdTimer.find(), nullptr);
}

// Uses 0.5, which differs from the default of 0.8, so that a reset can be told from a value that
// merely stayed.
TEST(CControlSurfaceMouse, APressOnTheTrackMovesNothingAndADoubleClickOnTheKnobResetsIt)
{
    Slider slider;
    ASSERT_NE(slider.setting, nullptr);
    CControlSurface& surface = *slider.surface;
    ASSERT_EQ(slider.setting->setAttrText(CString("shared-attribute-value"), CString("0.5"), true), nullptr);
    // Lays out again so that the knob's position read below belongs to 0.5 and not to 0.8.
    slider.canvas.tree.layout();
    const CControlSurfaceShownPoint knob = surface.shownPoints[0];
    // Beyond the knob's edge, 12 pixels from its centre, yet near enough that the further 30
    // pixels of the move stay on the 300-pixel track.
    const double trackX = knob.x + 60.0;
    slider.pointer(trackX, knob.y);
    CAttrMap press;
    Slider::at(press, trackX, knob.y);
    ASSERT_EQ(surface.onMousePress(press), nullptr);
    slider.pointer(trackX + 30.0, knob.y);
    CAttrMap move;
    Slider::at(move, trackX + 30.0, knob.y, "button=76;is-button-l=true");
    ASSERT_EQ(surface.onMouseMove(move), nullptr);
    CAttrMap release;
    Slider::at(release, trackX + 30.0, knob.y);
    ASSERT_EQ(surface.onMouseRelease(release), nullptr);
    // The text is still the one set above, without added decimals, so the setting was not written
    // at all.
    EXPECT_EQ(slider.value(), "0.5");

    CAttrMap twice;
    Slider::at(twice, knob.x, knob.y, "is-double-click=true");
    ASSERT_EQ(surface.onMousePress(twice), nullptr);
    EXPECT_EQ(slider.value(), "0.8");
    // The double click must not arm a drag as well, or the next move with the button down would
    // pull the value off its default.
    EXPECT_FALSE(surface.isPointDragArmed);
}

TEST(CControlSurfaceMouse, CtrlLocksXAndCtrlAltLocksYOutsideSliderMode)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface = canvas.withLayer("", "point-count=1;is-editable=true");
    ASSERT_NE(surface, nullptr);
    const struct
    {
        const char* keys;
        bool lockX;
        bool lockY;
    } rows[] = {{"is-ctrl=true", true, false}, {"is-ctrl=true;is-alt=true", false, true}, {"", false, false}};
    // The rows run on one surface in this order, so the last one, without keys, also shows that an
    // earlier lock is lifted.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys);
        // The lock takes the drag's last position, not the event's: x freezes at 5 and y at 7
        // although the mouse is at (10, 10).
        surface->dragInfo.posX = 5.0;
        surface->dragInfo.posY = 7.0;
        CAttrMap move;
        Slider::at(move, 10.0, 10.0, row.keys);
        ASSERT_EQ(surface->onMouseMove(move), nullptr);
        EXPECT_EQ(surface->dragInfo.lockX, row.lockX);
        EXPECT_EQ(surface->dragInfo.lockY, row.lockY);
        if (row.lockX) {
            EXPECT_DOUBLE_EQ(surface->dragInfo.lockValueX, 5.0);
        }
        if (row.lockY) {
            EXPECT_DOUBLE_EQ(surface->dragInfo.lockValueY, 7.0);
        }
    }
}

TEST(CControlSurfaceMouse, TheMouseLeavingClearsTheHoverAndMarksItOutside)
{
    Slider slider;
    ASSERT_NE(slider.setting, nullptr);
    CControlSurface& surface = *slider.surface;
    ASSERT_EQ(surface.onMouseEnter(), nullptr);
    EXPECT_FALSE(surface.isMouseOutside);
    surface.updateHover(surface.shownPoints[0].x, surface.shownPoints[0].y);
    ASSERT_EQ(surface.hoverPoint, (CControlSurfacePointRef{0, 0}));
    // Leaving has to drop the hover that was just established; otherwise the point would stay
    // highlighted with the mouse elsewhere.
    ASSERT_EQ(surface.onMouseExit(), nullptr);
    EXPECT_TRUE(surface.isMouseOutside);
    EXPECT_EQ(surface.hoverPoint, CControlSurfacePointRef());
    EXPECT_EQ(surface.hoverSegment, -1);
}

// Ratios are the visible share of the content and offsets where that share starts, so an offset
// may run from 0 to 1 - ratio. The surface writes both to the content view it names as its
// scroller base.
TEST(CControlSurfaceMouse, PanAndZoomKeepTheOffsetsWithinTheContent)
{
    SurfaceCanvas canvas(400, 200);
    CObject* content =
        canvas.add(nullptr, "ui:view", "content", "placement=full;width=full;height=full;is-scrollable=true");
    ASSERT_NE(content, nullptr);
    CControlSurface* surface = dynamic_cast<CControlSurface*>(
        canvas.add(content, "ui:control-surface", "cs",
                   "timer-tag=core:timer;color-swatch=^^swatch;placement=full;width=full;height=full;"
                   "scroller-base-view-x=^;scroller-base-view-y-alt=^;is-zooming-enabled=true"));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(content->setAttrText(CString("min-ratio-x"), CString("0.1"), true), nullptr);
    canvas.tree.layout();
    auto real = [content](const char* name) { return content->getAttrReal(CString(name)); };

    // A rectangle under 10 pixels zooms nothing.
    surface->zoomAnchorX = 0.5;
    surface->zoomAnchorY = 0.5;
    // From the anchor at 0.5 this is 0.01 of 400 by 200 pixels, or 4 × 2 pixels. ratio-x still
    // reads 0, the value of an attribute that was never set.
    ASSERT_EQ(surface->zoomToRect(0.51, 0.51), nullptr);
    EXPECT_DOUBLE_EQ(real("ratio-x"), 0.0);
    // A narrow one is widened to the minimum ratio.
    ASSERT_EQ(surface->zoomToRect(0.52, 0.9), nullptr);
    // The rectangle is 0.02 wide, or 8 pixels, but 80 pixels high, which is enough to zoom. Its
    // width is then raised to min-ratio-x, 0.1, while the height keeps 0.9 - 0.5 = 0.4.
    EXPECT_DOUBLE_EQ(real("ratio-x"), 0.1);
    EXPECT_DOUBLE_EQ(real("offset-x"), 0.5);
    EXPECT_NEAR(real("ratio-y"), 0.4, 1e-12);
    canvas.tree.layout();

    // A pan past the end stops there.
    ASSERT_EQ(surface->panBy(0.8, 0.0), nullptr);
    // The limit is 1 - 0.1 = 0.9, where the visible tenth touches the end of the content.
    EXPECT_NEAR(real("offset-x"), 0.9, 1e-6);
    canvas.tree.layout();
    ASSERT_EQ(surface->panBy(-5.0, 0.0), nullptr);
    EXPECT_DOUBLE_EQ(real("offset-x"), 0.0);

    // Alt and a double click reset both axes.
    CAttrMap twice;
    // The event carries no position, as the reset does not depend on where the click falls.
    twice.findOrInsertValue("is-alt").setInt(1);
    twice.findOrInsertValue("is-double-click").setInt(1);
    ASSERT_EQ(surface->onMousePress(twice), nullptr);
    EXPECT_DOUBLE_EQ(real("ratio-x"), 1.0);
    EXPECT_DOUBLE_EQ(real("offset-y"), 0.0);
    EXPECT_DOUBLE_EQ(real("ratio-y"), 1.0);
}

// Draws with the right button: the press starts the stroke, freehandStrokeTo is called directly in
// place of mouse moves, and the release ends it.
TEST(CControlSurfaceMouse, AFreehandStrokeMovesThePointsWhoseCellsItCrosses)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface = canvas.withLayer(
        "is-freehand-mode-allowed=true;freehand-right-button-delta=3",
        "point-count=3;is-editable=true;is-balanced=true;is-vertical=true;is-fixed-x=true");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    // Points at x 0, 99.5 and 199 (view pixels), all at y 0.
    const double middleX = surface->shownPoints[1].x;
    // A stroke shorter than 3 pixels moves nothing.
    CAttrMap press;
    Slider::at(press, middleX, 50.0);
    ASSERT_EQ(surface->onMousePressR(press), nullptr);
    EXPECT_TRUE(surface->isFreehandStrokeActive);
    // One pixel from the press is under the threshold of 3 set by freehand-right-button-delta, so
    // the stroke is active but moves no point yet.
    surface->freehandStrokeTo(middleX + 1.0, 50.0, false);
    EXPECT_DOUBLE_EQ(record->pointAt(1).y, 0.0);
    // Further on, inside the middle point's cell: it follows the cursor's height.
    surface->freehandStrokeTo(middleX + 2.0, 25.0, false);
    // Height counts upwards: 25 of 100 pixels from the top gives 1 - 0.25 = 0.75. Point 0 stays at
    // 0 because the stroke never enters its cell.
    EXPECT_NEAR(record->pointAt(1).y, 0.75, 1e-9);
    EXPECT_DOUBLE_EQ(record->pointAt(0).y, 0.0);
    CAttrMap release;
    Slider::at(release, middleX + 2.0, 25.0);
    ASSERT_EQ(surface->onMouseReleaseR(release), nullptr);
    EXPECT_FALSE(surface->isFreehandStrokeActive);
}

TEST(CControlSurfaceMouse, AValueDragPastOneStopsAccumulatingAndTurnsBackAtOnce)
{
    SurfaceCanvas canvas(200, 100);
    canvas.images({{0, 10, 10}});
    CControlSurface* surface = canvas.withLayer("", "point-count=1;is-editable=true;is-fixed-x=true;is-fixed-y=true");
    ASSERT_NE(surface, nullptr);
    canvas.openWindow(0.0, 0.0);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    record->pointAt(0).bandwidth = 0.9;
    // Selection, hover list and armed flag are set by hand to the state a press on the point would
    // leave, so the test can begin with the moves.
    surface->selection = {CControlSurfacePointRef{0, 0}};
    surface->hoverList = surface->selection;
    surface->isPointDragArmed = true;
    CInputState& input = canvas.tree.windowShared->inputState;
    // Moves the pointer and the event together with the left button and alt held, which is the
    // combination that drags a value instead of the point.
    auto move = [&](double x) {
        input.x = x;
        CAttrMap attributes;
        Slider::at(attributes, x, 50.0, "button=76;is-button-l=true;is-alt=true");
        EXPECT_EQ(surface->onMouseMove(attributes), nullptr);
    };
    input.x = 100.0;
    // A move without travel. It starts the value drag at x 100, so the travel below counts from
    // there.
    move(100.0);
    EXPECT_TRUE(surface->isValueDragActive);
    // Pixel by pixel to 40 pixels right (0.2 of the 200-pixel plot): the value passes 1.0001
    // at 21 pixels, where the drag stops accumulating.
    for (double x = 101.0; x <= 140.0; x += 1.0)
        move(x);
    // The stored value is held at 1.0 while the travel behind it stands at 21 pixels: 20 pixels
    // give exactly 1.0, and 21 give 0.9 + 0.105 = 1.005, the first value over the limit.
    EXPECT_DOUBLE_EQ(record->pointAt(0).bandwidth, 1.0);
    move(130.0);   // back 10 pixels: down at once, from 21 to 11 pixels
    // 11 pixels leave 0.955. Had all 40 pixels been counted, going back 10 would leave 30, or
    // 1.05, and the value would still sit at 1.0.
    EXPECT_NEAR(record->pointAt(0).bandwidth, 0.9 + 11.0 / 200.0, 1e-9);
    // Without alt the value drag ends.
    CAttrMap plain;
    Slider::at(plain, 130.0, 50.0, "button=76;is-button-l=true");
    ASSERT_EQ(surface->onMouseMove(plain), nullptr);
    EXPECT_FALSE(surface->isValueDragActive);
}
