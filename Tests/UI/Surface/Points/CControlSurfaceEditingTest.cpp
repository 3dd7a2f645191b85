// Adding points, switching filters, the filter-type popup and the freeform drawing mode,
// against bridged ui-params.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PointsRig.h"
#include "Support/TestSupport.h"
#include "UI/Params/CUIParam.h"

using namespace brv;
using surfacetest::PointsRig;

namespace {

/// A count-mode layer of three points (x 0.1, 0.5, 0.9 of 20000, filter modes 2, 0, 4 with
/// previous modes 0, 6, 0) on a surface with the auto types (20, 500, 3), (400, 2000, 5).
struct FilterLayer
{
    // Filter modes and previous modes are picked for the toggle test: point 0 is on with nothing
    // remembered, point 1 is off with 6 remembered, and point 2 is on. The window is opened last,
    // after the params are bound, and tests turn plot fractions into pixels only after that.
    explicit FilterLayer(PointsRig& rig)
    {
        rig.define("x", {2000.0, 10000.0, 18000.0}, 20000.0);
        rig.define("y", {0.2, 0.4, 0.6}, 1.0);
        rig.define("mode", {2.0, 0.0, 4.0}, 10.0);
        rig.define("prev", {0.0, 6.0, 0.0}, 10.0);
        rig.define("count", {3.0}, 30.0);
        surface = rig.surface({{"add-band-auto-types", "20,500,3,400,2000,5"}});
        layer = rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}});
        x = rig.bind(layer, "ui-param-x", "x");
        y = rig.bind(layer, "ui-param-y", "y");
        mode = rig.bind(layer, "ui-param-filter-mode", "mode");
        prev = rig.bind(layer, "ui-param-prev-filter-mode", "prev");
        count = rig.bind(layer, "ui-param-count", "count");
        rig.openWindow();
    }

    CControlSurface* surface = nullptr;
    CControlSurfaceLayer* layer = nullptr;
    CUIParam* x = nullptr;
    CUIParam* y = nullptr;
    CUIParam* mode = nullptr;
    CUIParam* prev = nullptr;
    CUIParam* count = nullptr;
};

// Reads the first component in the param's own units, so x comes back in Hz, such as 2000, and not
// as the fraction 0.1.
double plain(CUIParam* param, int32_t element)
{
    return param->getValue(element, -1).v[0];
}

} // namespace

// The ranges overlap between 400 and 500 Hz, and list order decides there: 450 Hz lies in both and
// takes 3 from the first. 1000 Hz lies only in the second and takes 5. 5000 Hz and 19.4 Hz lie in
// neither and give 0, which means no filter type.
TEST(CControlSurfaceEditing, ANewPointTakesTheFirstAutoTypeThatHoldsItsFrequency)
{
    PointsRig rig;
    FilterLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    const struct
    {
        double hz;
        int32_t type;
    } rows[] = {{450.0, 3}, {1000.0, 5}, {5000.0, 0}, {19.4, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hz);
        // The frequency is passed as a fraction of the 20000 Hz range, so 450 Hz goes in as
        // 0.0225.
        EXPECT_EQ(set.surface->autoFilterType(0, row.hz / 20000.0), row.type);
    }
    // The surface has one layer, so index 3 names none; the lookup must answer 0 instead of
    // reaching past the layers.
    EXPECT_EQ(set.surface->autoFilterType(3, 0.5), 0);
}

TEST(CControlSurfaceEditing, AddingInCountModeWritesTheNextElementAndRaisesTheCount)
{
    PointsRig rig;
    FilterLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    const size_t steps = rig.undoNames().size();
    // A quarter across and three quarters up: x 5000 Hz, y 0.75.
    const double vx = surface.plotLeft + 0.25 * surface.plotWidth;
    // View y grows downwards while the value grows upwards, so a quarter of the height below the
    // top gives 1 - 0.25 = 0.75.
    const double vy = surface.plotTop + 0.25 * surface.plotHeight;
    ASSERT_EQ(surface.addPoint(0, vx, vy, false, -1), nullptr);
    rig.pump();
    // The old count, 3, is the index of the new element, and the count then rises to 4. The x, y
    // and mode of element 3 must be written along with it, all in one undo step.
    EXPECT_NEAR(plain(set.count, 0), 4.0, 1e-9);
    EXPECT_NEAR(plain(set.x, 3), 5000.0, 1e-6);
    EXPECT_NEAR(plain(set.y, 3), 0.75, 1e-9);
    // 5000 Hz is outside both auto ranges, so the new point starts without a filter.
    EXPECT_NEAR(plain(set.mode, 3), 0.0, 1e-9);
    EXPECT_EQ(surface.lastAddedPoint, (CControlSurfacePointRef{0, 3}));
    EXPECT_EQ(surface.layerAt(0)->pointCount, 4);
    EXPECT_EQ(rig.undoNames().size(), steps + 1);

    // At 1000 Hz the new point's filter is type 5.
    ASSERT_EQ(surface.addPoint(0, surface.plotLeft + 0.05 * surface.plotWidth, vy, false, -1), nullptr);
    rig.pump();
    // This second point is element 4, and its x is 0.05 * 20000 = 1000 Hz, inside the 400 to 2000
    // range only.
    EXPECT_NEAR(plain(set.mode, 4), 5.0, 1e-9);

    // No layer: nothing, not even the selection changes.
    surface.selection = {CControlSurfacePointRef{0, 0}};
    surface.selectedPoint = CControlSurfacePointRef();
    ASSERT_EQ(surface.addPoint(-1, vx, vy, false, -1), nullptr);
    EXPECT_EQ(surface.selection.size(), 1u);
    // The last added point is the one thing a refused add still resets, so it no longer names the
    // point added before.
    EXPECT_EQ(surface.lastAddedPoint, CControlSurfacePointRef());
}

// The point count comes from a fixed attribute here and no count param is bound, so there is
// nothing to raise. The add is refused without an error and before the selection is touched,
// unlike the refusal near an end in simple-xy mode.
TEST(CControlSurfaceEditing, ACountModeLayerWithoutCountTakesNoPoint)
{
    PointsRig rig;
    rig.define("x", {0.1}, 1.0);
    CControlSurface* surface = rig.surface();
    CControlSurfaceLayer* layer = rig.layer(surface, {{"name", "group"}, {"point-count", "1"}, {"is-editable", "true"}});
    ASSERT_NE(rig.bind(layer, "ui-param-x", "x"), nullptr);
    surface->selection = {CControlSurfacePointRef{0, 0}};
    ASSERT_EQ(surface->addPoint(0, 10.0, 10.0, false, -1), nullptr);
    EXPECT_EQ(surface->selection.size(), 1u);
    EXPECT_EQ(surface->layerAt(0)->pointCount, 1);
}

// Unlike count mode, which appends, this mode keeps elements sorted by x. The first and last
// elements are the fixed ends, so a new point always lands at an index between them.
TEST(CControlSurfaceEditing, InSimpleXyModeAPointGoesBetweenTheEndsInXOrder)
{
    PointsRig rig;
    rig.define("xy", {0.0, 0.5, 0.6, 0.5, 1.0, 0.5}, 1.0, 2);
    CControlSurface* surface = rig.surface({{"is-simple-xy-param-mode", "true"}, {"is-simple-xy-ignore-minmax", "true"}});
    CControlSurfaceLayer* layer = rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}});
    surface->sweep.sweepLayer = -1;
    CUIParam* xy = rig.bind(layer, "ui-param-xy", "xy");
    ASSERT_NE(xy, nullptr);
    rig.openWindow();
    const double vy = surface->plotTop + 0.2 * surface->plotHeight;
    // Within 0.001 of an end: refused, after the hover and the selection were cleared.
    surface->selection = {CControlSurfacePointRef{0, 1}};
    surface->hoverPoint = CControlSurfacePointRef{0, 1};
    // 0.9995 is only 0.0005 away from the end at x 1, inside the 0.001 margin.
    ASSERT_EQ(surface->addPoint(0, surface->plotLeft + 0.9995 * surface->plotWidth, vy, false, -1), nullptr);
    EXPECT_EQ(xy->getElementCount(-1), 3);
    EXPECT_TRUE(surface->selection.empty());
    EXPECT_EQ(surface->hoverPoint, CControlSurfacePointRef());

    // 0.25 lies between the points at 0 and 0.6, so the new one becomes element 1 and the old
    // element 1 moves to index 2. A fifth of the height below the top gives y 0.8.
    ASSERT_EQ(surface->addPoint(0, surface->plotLeft + 0.25 * surface->plotWidth, vy, false, -1), nullptr);
    rig.pump();
    ASSERT_EQ(xy->getElementCount(-1), 4);
    EXPECT_NEAR(rig.value(xy, 1, 0), 0.25, 1e-9);
    EXPECT_NEAR(rig.value(xy, 1, 1), 0.8, 1e-9);
    EXPECT_NEAR(rig.value(xy, 2, 0), 0.6, 1e-9);
}

// A toggle writes mode and previous mode together. Switching off stores the type in prev before
// mode becomes 0, and switching on reads it back from there; losing the stored value would lose
// the user's type.
TEST(CControlSurfaceEditing, AFilterToggledTwiceGetsItsTypeBack)
{
    PointsRig rig;
    FilterLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    const size_t steps = rig.undoNames().size();
    // With the second argument false the call toggles; with true, as further down, it only ever
    // switches on.
    surface.changeFilterType(CControlSurfacePointRef{0, 0}, false, true);
    rig.pump();
    EXPECT_NEAR(plain(set.mode, 0), 0.0, 1e-9);
    EXPECT_NEAR(plain(set.prev, 0), 2.0, 1e-9);
    surface.changeFilterType(CControlSurfacePointRef{0, 0}, false, true);
    rig.pump();
    EXPECT_NEAR(plain(set.mode, 0), 2.0, 1e-9);
    // Each toggle makes one step even though it can write two params.
    EXPECT_EQ(rig.undoNames().size(), steps + 2);
    // Switching on a point whose filter is on changes and commits nothing.
    surface.changeFilterType(CControlSurfacePointRef{0, 2}, true, true);
    rig.pump();
    EXPECT_NEAR(plain(set.mode, 2), 4.0, 1e-9);
    EXPECT_EQ(rig.undoNames().size(), steps + 2);
    // A point whose filter is off with no remembered type takes the automatic one: 10000 Hz, none.
    surface.changeFilterType(CControlSurfacePointRef{0, 1}, true, true);
    rig.pump();
    // Point 1 starts with mode 0 and 6 in prev, so switching it on brings back the 6. The auto
    // type for its 10000 Hz would have been 0.
    EXPECT_NEAR(plain(set.mode, 1), 6.0, 1e-9);
}

TEST(CControlSurfaceEditing, ThePopupRemembersWhereItOpenedAndIsNotOfferedToSliders)
{
    PointsRig rig;
    FilterLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    // A position no click in this test produces, so any write to it by the refused popup would
    // show up below.
    surface.popupAddPositionX = -1.0;
    ASSERT_EQ(surface.setAttrText(CString("is-slider-mode"), CString("true"), true), nullptr);
    // In slider mode the request ends early and without an error, leaving both the opened flag and
    // the stored position alone.
    ASSERT_EQ(surface.openPointPopup(10.0, 10.0), nullptr);
    EXPECT_FALSE(surface.popupOpened);
    EXPECT_DOUBLE_EQ(surface.popupAddPositionX, -1.0);
}

TEST(CControlSurfaceEditing, ThePopupOpensOnAPointWithItsFilterTypeSelected)
{
    PointsRig rig;
    rig.child(rig.ui, "ui:value-list-manual", "types", {{"add-empty-value", "true"}});
    rig.define("x", {2000.0, 10000.0}, 20000.0);
    rig.define("mode", {2.0, 0.0}, 10.0);
    rig.define("count", {2.0}, 30.0);
    CControlSurface* surface = rig.surface({{"popup-list-tag", "ui:window-app-popup-list"}});
    CControlSurfaceLayer* layer =
        rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}, {"filter-mode-value-list", "ui.types"}});
    ASSERT_NE(rig.bind(layer, "ui-param-x", "x"), nullptr);
    ASSERT_NE(rig.bind(layer, "ui-param-filter-mode", "mode"), nullptr);
    ASSERT_NE(rig.bind(layer, "ui-param-count", "count"), nullptr);
    rig.openWindow();
    EXPECT_EQ(std::string(surface->layerAt(0)->filterModeValueList.narrowed().text8()), "ui.types");
    // The window has no images: give the shown points a size to hit.
    for (CControlSurfaceShownPoint& shown : surface->shownPoints)
        shown.hitRect = CRealRect{shown.x - 5.0, shown.y - 5.0, 10.0, 10.0};
    // Copied by value, so the checks below do not depend on the surface keeping its list of shown
    // points unchanged while the popup opens.
    const CControlSurfaceShownPoint first = surface->shownPoints.front();
    // The final check expects the selection to be point 0 of layer 0, which holds only if the
    // first shown point is that one.
    ASSERT_EQ(first.point, 0);
    // The popup itself needs a window opener the test window lacks; what the surface did
    // before asking for it stands.
    CErrorChain::logAndFree(surface->openPointPopup(first.x + 1.0, first.y));
    EXPECT_TRUE(surface->popupOpened);
    // The stored position is where the click happened, one pixel right of the point's centre, and
    // not the centre itself. A later popup answer uses this position when it has to add a point.
    EXPECT_DOUBLE_EQ(surface->popupAddPositionX, first.x + 1.0);
    EXPECT_DOUBLE_EQ(surface->popupAddPositionY, first.y);
    EXPECT_EQ(surface->popupAddLayer, 0);
    // Opening on a point also selects it, so the answer applies to the point under the cursor.
    EXPECT_EQ(surface->selection, (CControlSurfaceStructs::PointList{{0, 0}}));
}

// Switching on replaces the two-point diagonal with evenly spaced samples, and switching off
// removes those that add nothing to the shape. The curve thus survives both changes, and the
// toggle param and the layer's flag follow each of them.
TEST(CControlSurfaceEditing, FreeformDrawingResamplesTheCurveAndThinsItBack)
{
    PointsRig rig;
    rig.define("xy", {0.0, 0.0, 1.0, 1.0}, 1.0, 2);
    rig.define("free", {0.0}, 1.0);
    CControlSurface* surface = rig.surface({{"is-simple-xy-param-mode", "true"}, {"is-simple-xy-ignore-minmax", "true"}});
    CControlSurfaceLayer* layer = rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}});
    surface->sweep.sweepLayer = -1;
    CUIParam* xy = rig.bind(layer, "ui-param-xy", "xy");
    CUIParam* toggle = rig.bind(layer, "ui-param-freeform-drawing", "free");
    ASSERT_NE(toggle, nullptr);
    ASSERT_EQ(surface->setFreeformDrawing(0, true), nullptr);
    rig.pump();
    // No point count is set on this layer, so 60 is the default. Sample k then sits at x = k / 59,
    // with both ends included.
    ASSERT_EQ(xy->getElementCount(-1), 60);
    // Integer division makes the step 19, so samples 0, 19, 38 and 57 are checked.
    for (int32_t k = 0; k < 60; k += 59 / 3) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(rig.value(xy, k, 0), k / 59.0, 1e-9);
        // On the diagonal within the half sample the resampler's pixel columns allow.
        EXPECT_NEAR(rig.value(xy, k, 1), k / 59.0, 0.5 / 59.0);
    }
    EXPECT_NEAR(toggle->getValue(0, -1).v[0], 1.0, 1e-9);
    EXPECT_TRUE(surface->layerAt(0)->isFreeformDrawing);

    // Off: the middle points of the straight run go, the ends stay.
    ASSERT_EQ(surface->setFreeformDrawing(0, false), nullptr);
    rig.pump();
    ASSERT_EQ(xy->getElementCount(-1), 2);
    EXPECT_NEAR(rig.value(xy, 1, 0), 1.0, 1e-9);
    EXPECT_NEAR(toggle->getValue(0, -1).v[0], 0.0, 1e-9);
}

TEST(CControlSurfaceEditing, FreeformDrawingStaysFiniteOnDegenerateInput)
{
    PointsRig rig;
    // Three coincident points; a freeform count of 1, taken as 2.
    rig.define("xy", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 1.0, 2);
    CControlSurface* surface = rig.surface({{"is-simple-xy-param-mode", "true"}, {"is-simple-xy-ignore-minmax", "true"}});
    CControlSurfaceLayer* layer =
        rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}, {"freeform-drawing-point-count", "1"}});
    surface->sweep.sweepLayer = -1;
    CUIParam* xy = rig.bind(layer, "ui-param-xy", "xy");
    ASSERT_NE(xy, nullptr);
    // Thinning first: the coincident middle point is no distance from the others and goes.
    surface->layerAt(0)->isFreeformDrawing = true;
    // The flag was set by hand above, so that switching off has something to do although no
    // drawing was started.
    ASSERT_EQ(surface->setFreeformDrawing(0, false), nullptr);
    rig.pump();
    // The ends are kept even though they coincide; only the middle point may go.
    ASSERT_EQ(xy->getElementCount(-1), 2);
    // Spacing n samples divides by n - 1, so a count of 1 would divide by zero. Taking it as 2
    // gives x values of 0 and 1. The curve being resampled also has no width at this point, since
    // both remaining points share x 0.5.
    ASSERT_EQ(surface->setFreeformDrawing(0, true), nullptr);
    rig.pump();
    ASSERT_EQ(xy->getElementCount(-1), 2);
    for (int32_t k = 0; k < 2; ++k)
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_TRUE(std::isfinite(rig.value(xy, k, c)));
    EXPECT_NEAR(rig.value(xy, 1, 0), 1.0, 1e-9);
}
