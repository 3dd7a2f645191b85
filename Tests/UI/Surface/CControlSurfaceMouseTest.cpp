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
        if (surface == nullptr)
            return;
        setting = canvas.add(surface->findChild(CString("group")), "ui:ui-param", "ui-param-x",
                             "is-simple-attr=true;simple-min-value=0;simple-max-value=1;simple-def-value=0.8;"
                             "shared-attribute-value=0.8");
        canvas.tree.layout();
        canvas.openWindow(0.0, 0.0);
    }

    std::string value() const { return setting->getAttrString(CString("shared-attribute-value")).narrowed().text8(); }

    /// The event's attributes at the view position (x, y); more as "name=value;...".
    static void at(CAttrMap& attributes, double x, double y, const std::string& extra = "")
    {
        attributes.findOrInsertValue("x").setReal(x);
        attributes.findOrInsertValue("y").setReal(y);
        controlstest::addPairs(extra, attributes);
    }
    /// The pointer at the view position (x, y) (the window lies at the screen's origin).
    void pointer(double x, double y)
    {
        canvas.tree.windowShared->inputState.x = surface->totalRect().x + x;
        canvas.tree.windowShared->inputState.y = surface->totalRect().y + y;
    }

    SurfaceCanvas canvas{300, 40};
    CGlobalSettings* settings = nullptr;
    CControlSurface* surface = nullptr;
    CObject* setting = nullptr;
};

} // namespace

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
        const CControlSurfaceShownPoint knob = surface.shownPoints[0];
        surface.updateHover(knob.x + 40.0, knob.y);   // anywhere on the band
        ASSERT_EQ(surface.hoverBand, (CControlSurfacePointRef{0, 0}));
        CAttrMap wheel;
        Slider::at(wheel, knob.x + 40.0, knob.y, std::string("delta=1;") + row.extra);
        ASSERT_EQ(surface.onMouseWheel(wheel), nullptr);
        EXPECT_EQ(slider.value(), row.stored);
    }
}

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
    EXPECT_TRUE(param->isCollecting);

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
    EXPECT_NE(surface.unholdTimer.find(), nullptr);
}

TEST(CControlSurfaceMouse, APressOnTheTrackMovesNothingAndADoubleClickOnTheKnobResetsIt)
{
    Slider slider;
    ASSERT_NE(slider.setting, nullptr);
    CControlSurface& surface = *slider.surface;
    ASSERT_EQ(slider.setting->setAttrText(CString("shared-attribute-value"), CString("0.5"), true), nullptr);
    slider.canvas.tree.layout();
    const CControlSurfaceShownPoint knob = surface.shownPoints[0];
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
    EXPECT_EQ(slider.value(), "0.5");

    CAttrMap twice;
    Slider::at(twice, knob.x, knob.y, "is-double-click=true");
    ASSERT_EQ(surface.onMousePress(twice), nullptr);
    EXPECT_EQ(slider.value(), "0.8");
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
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys);
        surface->dragInfo.posX = 5.0;
        surface->dragInfo.posY = 7.0;
        CAttrMap move;
        Slider::at(move, 10.0, 10.0, row.keys);
        ASSERT_EQ(surface->onMouseMove(move), nullptr);
        EXPECT_EQ(surface->dragInfo.lockX, row.lockX);
        EXPECT_EQ(surface->dragInfo.lockY, row.lockY);
        if (row.lockX)
            EXPECT_DOUBLE_EQ(surface->dragInfo.lockValueX, 5.0);
        if (row.lockY)
            EXPECT_DOUBLE_EQ(surface->dragInfo.lockValueY, 7.0);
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
    ASSERT_EQ(surface.onMouseExit(), nullptr);
    EXPECT_TRUE(surface.isMouseOutside);
    EXPECT_EQ(surface.hoverPoint, CControlSurfacePointRef());
    EXPECT_EQ(surface.hoverSegment, -1);
}
