// The control surface's points against bridged ui-params: the refill, the selection, removal,
// the simple-xy order, the current point asked for by "sel", and the axis mapping.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PointsRig.h"
#include "Support/TestSupport.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CInputState.h"

using namespace brv;
using surfacetest::PointsRig;

namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

/// A count-mode surface with one editable layer of three points: x 0.1, 0.5, 0.9 and y 0.2,
/// 0.4, 0.6, count 3 of at most 30.
struct CountLayer
{
    // The parameters are defined before the ui-params are bound, because a binding names its
    // bridge as "ui." plus the parameter's name. `extra` adds attributes to the surface only; the
    // layer gets the same two in any case.
    explicit CountLayer(PointsRig& rig, const std::vector<std::pair<const char*, const char*>>& extra = {})
    {
        rig.define("x", {0.1, 0.5, 0.9}, 1.0);
        rig.define("y", {0.2, 0.4, 0.6}, 1.0);
        rig.define("count", {3.0}, 30.0);
        rig.define("sel", {0.0}, 30.0);
        surface = rig.surface(extra);
        layer = rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}});
        x = rig.bind(layer, "ui-param-x", "x");
        y = rig.bind(layer, "ui-param-y", "y");
        sel = rig.bind(layer, "ui-param-sel", "sel");
        // Bound last, after x, y and sel. The tests assert on this pointer or on sel first, so a
        // failed binding stops them before anything relies on it.
        count = rig.bind(layer, "ui-param-count", "count");
    }

    // Plain pointers to what the rig built. The struct frees nothing, and the tests declare it
    // after the rig.
    CControlSurface* surface = nullptr;
    CControlSurfaceLayer* layer = nullptr;
    CUIParam* x = nullptr;
    CUIParam* y = nullptr;
    CUIParam* sel = nullptr;
    CUIParam* count = nullptr;
};

/// A simple-xy surface with one layer whose xy ui-param holds the pairs given.
struct XyLayer
{
    // The pairs lie flat as x0, y0, x1, y1: six values with two components each make three points.
    // There is no count ui-param here; the number of points follows from the xy elements
    // themselves.
    XyLayer(PointsRig& rig, const std::vector<double>& pairs)
    {
        rig.define("xy", pairs, 1.0, 2);
        surface = rig.surface({{"is-simple-xy-param-mode", "true"}, {"is-simple-xy-ignore-minmax", "true"}});
        layer = rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}});
        // The set-up ran before the layer existed: no layer is the sweep's.
        surface->sweep.sweepLayer = -1;
        xy = rig.bind(layer, "ui-param-xy", "xy");
    }

    // The list is as long as the ui-param's current element count, so a removed or added point
    // shows in its length too. Rounding to five decimals lets the result be compared with ==
    // against literals and still keeps 0.25004 apart from 0.25.
    std::vector<double> xs(PointsRig& rig) const
    {
        std::vector<double> out;
        for (int32_t k = 0; k < xy->getElementCount(-1); ++k)
            out.push_back(std::round(rig.value(xy, k, 0) * 100000.0) / 100000.0);
        return out;
    }

    CControlSurface* surface = nullptr;
    CControlSurfaceLayer* layer = nullptr;
    CUIParam* xy = nullptr;
};

} // namespace

// Nothing here asks for a refill: binding the ui-params, with the pump that follows each binding,
// has to be enough to fill the record.
TEST(CControlSurfacePoints, TheLayersUiParamsFillThePointRecords)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurfaceLayerRecord* record = set.surface->layerAt(0);
    ASSERT_EQ(record->pointCount, 3);
    // The layer comes first here and the axis second, 0 for x and 1 for y; mapAxisValue takes the
    // axis first.
    EXPECT_EQ(surfacetest::coordinates(*set.surface, 0, 0), (std::vector<double>{0.1, 0.5, 0.9}));
    EXPECT_EQ(surfacetest::coordinates(*set.surface, 0, 1), (std::vector<double>{0.2, 0.4, 0.6}));
    EXPECT_FALSE(record->isInactive);
    EXPECT_EQ(record->order, (std::vector<int32_t>{0, 1, 2}));
    // The active, editable layer's x ui-param names the selection context.
    EXPECT_EQ(std::string(set.surface->requestedSelectionContext.narrowed().text8()), "Group=0,Bridge=ui.x");
}

TEST(CControlSurfacePoints, AnElementIsSelectedOnlyThroughAnXyOrYSlot)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    // Nothing has been selected yet, and then the answer is true for x elements as well as y
    // elements. A true answer therefore does not prove that the point is in `selection`.
    for (int32_t e = 0; e < 3; ++e) {
        EXPECT_TRUE(surface.isElementSelected(set.x, e));
        EXPECT_TRUE(surface.isElementSelected(set.y, e));
    }
    // Two of the three calls name existing points, so `selection` ends with two entries.
    // `selection2` ends with one, because the two existing points are added with different flags.
    surface.addToSelection(CControlSurfacePointRef{0, 0}, true);
    surface.addToSelection(CControlSurfacePointRef{0, 2}, false);
    surface.addToSelection(CControlSurfacePointRef{0, 7}, true);     // no such point
    ASSERT_EQ(surface.selection.size(), 2u);
    EXPECT_EQ(surface.selection2.size(), 1u);
    EXPECT_TRUE(surface.isElementSelected(set.y, 2));
    EXPECT_FALSE(surface.isElementSelected(set.y, 1));
    // Point 2 is in `selection`, yet its x element does not count as selected while its y element
    // does.
    EXPECT_FALSE(surface.isElementSelected(set.x, 2));
}

TEST(CControlSurfacePoints, RemovingAPointInCountModeMovesTheLastIntoItsPlace)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    // The set-up may have left undo steps of its own, so the growth is compared and not the total.
    const size_t stepsBefore = rig.undoNames().size();
    ASSERT_EQ(set.surface->removePoint(CControlSurfacePointRef{0, 1}, false, -1), nullptr);
    rig.pump();
    EXPECT_NEAR(rig.value(set.x, 1), 0.9, 1e-12);
    EXPECT_NEAR(rig.value(set.y, 1), 0.6, 1e-12);
    // Read as a plain value, not through rig.value, which gives the normalized one: the count
    // ranges from 0 to 30, so 2 would not come back as 2.
    EXPECT_NEAR(set.count->getValue(0, -1).v[0], 2.0, 1e-12);
    EXPECT_EQ(set.surface->layerAt(0)->pointCount, 2);
    // One undo step for the three ui-params written (the change group names it).
    EXPECT_EQ(rig.undoNames().size(), stepsBefore + 1);

    // Removing down to nothing keeps the count at 0.
    ASSERT_EQ(set.surface->removePoint(CControlSurfacePointRef{0, 1}, false, -1), nullptr);
    // Two points are left and three removals follow, so the last call meets an empty layer. It
    // still returns no error and must not take the count below 0.
    ASSERT_EQ(set.surface->removePoint(CControlSurfacePointRef{0, 0}, false, -1), nullptr);
    ASSERT_EQ(set.surface->removePoint(CControlSurfacePointRef{0, 0}, false, -1), nullptr);
    rig.pump();
    EXPECT_NEAR(set.count->getValue(0, -1).v[0], 0.0, 1e-12);
}

TEST(CControlSurfacePoints, RemovingInSimpleXyModeKeepsTheOrderAndTheEnds)
{
    PointsRig rig;
    XyLayer set(rig, {0.1, 0.2, 0.5, 0.6, 0.9, 0.3});
    ASSERT_NE(set.xy, nullptr);
    ASSERT_EQ(set.surface->layerAt(0)->pointCount, 3);
    ASSERT_EQ(set.surface->removePoint(CControlSurfacePointRef{0, 1}, false, -1), nullptr);
    rig.pump();
    // Here the ui-param itself loses an element: xs goes by the current element count and returns
    // two values where there were three.
    EXPECT_EQ(set.xs(rig), (std::vector<double>{0.1, 0.9}));
    EXPECT_NEAR(rig.value(set.xy, 1, 1), 0.3, 1e-12);
    // The first point cannot be removed: it gets its stored place back instead.
    set.surface->layerAt(0)->pointAt(0).y = 0.75;
    // The refusal is not an error. Only the record was changed to 0.75; the ui-param still holds
    // 0.2, and that value replaces the edit.
    ASSERT_EQ(set.surface->removePoint(CControlSurfacePointRef{0, 0}, false, -1), nullptr);
    rig.pump();
    EXPECT_EQ(set.xs(rig), (std::vector<double>{0.1, 0.9}));
    EXPECT_NEAR(set.surface->layerAt(0)->pointAt(0).y, 0.2, 1e-12);
}

TEST(CControlSurfacePoints, SimpleXyPointsSortByXAtFourDecimalsAndTheSelectionFollows)
{
    PointsRig rig;
    // Scaled by 10000, x 0.25 and 0.25004 become 2500 and 2500.4, so both round to the key 2500.
    // The 0.1 stands last, so the sort has to move all three points.
    XyLayer set(rig, {0.25, 0.5, 0.25004, 0.5, 0.1, 0.5});
    ASSERT_NE(set.xy, nullptr);
    CControlSurface& surface = *set.surface;
    surface.selection = {CControlSurfacePointRef{0, 0}};
    ASSERT_EQ(surface.sortSimpleXyPoints(0, true, -1, false, 0.0, 0.0), nullptr);
    rig.pump();
    // Keys 2500 and 2501 (taken, raised by one) keep their order behind the 1000 of x 0.1.
    EXPECT_EQ(set.xs(rig), (std::vector<double>{0.1, 0.25, 0.25004}));
    ASSERT_EQ(surface.selection.size(), 1u);
    // The selection names points by index, so it must be renumbered with the sort: the point at x
    // 0.25 goes from index 0 to 1 because 0.1 moves in front of it.
    EXPECT_EQ(surface.selection[0], (CControlSurfacePointRef{0, 1}));

    // A new point at an x already taken goes after the points there.
    ASSERT_EQ(surface.sortSimpleXyPoints(0, true, -1, true, 0.25, 0.9), nullptr);
    rig.pump();
    // The result is not strictly ascending: the keys 2500 and 2501 are in use, so the new 0.25
    // lands behind 0.25004. Its y of 0.9, against 0.5 for the others, identifies it.
    EXPECT_EQ(set.xs(rig), (std::vector<double>{0.1, 0.25, 0.25004, 0.25}));
    EXPECT_NEAR(rig.value(set.xy, 3, 1), 0.9, 1e-12);
}

TEST(CControlSurfacePoints, SelAsksForACurrentPointAtTheNextFrameAndZeroClearsItAtOnce)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.sel, nullptr);
    CControlSurface& surface = *set.surface;
    ASSERT_EQ(surface.setCurrentPoint(CControlSurfacePointRef{0, 1}), nullptr);
    // This attribute holds the point's index counted from 0, with -1 for none, whereas "sel"
    // counts from 1 and uses 0 for none.
    EXPECT_EQ(surface.getAttrInt(CString("curpos-band-sel")), 1);

    CElementValue three;
    three.v[0] = 3.0;
    // A "sel" of 3 means index 2. The request waits in `pendingCurrentPoint`, so after the pump
    // the current point is still index 1.
    set.sel->setValue(0, three, -1);
    rig.pump();
    EXPECT_EQ(surface.pendingCurrentPoint, (CControlSurfacePointRef{0, 2}));
    EXPECT_EQ(surface.currentPoint, (CControlSurfacePointRef{0, 1}));

    set.sel->setValue(0, CElementValue{}, -1);
    rig.pump();
    // Clearing does not wait as a request does: after the same single pump the current point
    // equals a default reference, which stands for no point.
    EXPECT_EQ(surface.currentPoint, CControlSurfacePointRef());
    EXPECT_EQ(surface.getAttrInt(CString("curpos-band-sel")), -1);
}

// Changes are staged in two ways: a record is edited and its point flagged dirty, or a move is
// queued. Editing the record alone is not enough; one flush writes both kinds.
TEST(CControlSurfacePoints, StagedChangesAreWrittenInRunsAndClampedMoves)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    surface.layerAt(0)->pointAt(0).x = 0.3;
    surface.layerAt(0)->pointAt(1).x = 0.35;
    surface.flagPointDirty(CControlSurfacePointRef{0, 0});
    surface.flagPointDirty(CControlSurfacePointRef{0, 1});
    // A move is relative and touches the axis whose flag is set: y goes to 0.6 + 0.7 = 1.3 and is
    // clamped to 1.0, while x stays at 0.9 because its flag is false.
    surface.pendingPointMoves.push_back(CControlSurfacePointMove{0.0, 0.7, false, true, 0, 2});
    surface.pendingPointMoves.push_back(CControlSurfacePointMove{0.5, 0.0, true, false, 0, 5});   // no such point
    // The flush empties both lists, including the move for point 5, which has no target and causes
    // no error. The change group is committed separately, under the name for the undo step.
    ASSERT_EQ(surface.flushPointChanges(), nullptr);
    surface.changeGroup.commit(CString("Control points group position change"));
    rig.pump();
    EXPECT_NEAR(rig.value(set.x, 0), 0.3, 1e-12);
    EXPECT_NEAR(rig.value(set.x, 1), 0.35, 1e-12);
    EXPECT_NEAR(rig.value(set.x, 2), 0.9, 1e-12);
    EXPECT_NEAR(rig.value(set.y, 2), 1.0, 1e-12);
    EXPECT_TRUE(surface.pendingPointMoves.empty());
    EXPECT_TRUE(surface.dirtyElements.empty());
    // The surface's own writes came back and refilled the records.
    EXPECT_NEAR(surface.layerAt(0)->pointAt(2).y, 1.0, 1e-12);
}

// The layer has a "point-count" attribute and two x values, but getPointCount accepts neither in
// place of the count ui-param.
TEST(CControlSurfacePoints, ACountModeLayerWithoutCountFailsToTellItsPoints)
{
    PointsRig rig;
    rig.define("x", {0.1, 0.5}, 1.0);
    CControlSurface* surface = rig.surface();
    CControlSurfaceLayer* layer = rig.layer(surface, {{"name", "group"}, {"point-count", "2"}});
    ASSERT_NE(rig.bind(layer, "ui-param-x", "x"), nullptr);
    // Marker values that differ from each other and from a real answer, so that the checks show
    // the failing call leaves both outputs untouched.
    int32_t count = 77;
    int32_t maximum = 78;
    const std::vector<std::string> lines = pwtest::takeLines(surface->getPointCount(0, count, maximum, -1));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "UIParamCount not defined.");
    EXPECT_EQ(count, 77);
    EXPECT_EQ(maximum, 78);
    // An index out of range counts as a layer without points.
    EXPECT_EQ(surface->getPointCount(4, count, maximum, -1), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(CControlSurfacePoints, HidePointsTakesMoreThanAHalfAndClearsTheSelection)
{
    PointsRig rig;
    // Starts exactly on the boundary: the comparison is strict, so 0.5 leaves the points shown and
    // 0.6 hides them.
    rig.define("hide", {0.5}, 1.0);
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CUIParam* hide = rig.bind(set.layer, "ui-param-hide-points", "hide");
    ASSERT_NE(hide, nullptr);
    CControlSurface& surface = *set.surface;
    EXPECT_FALSE(surface.layerAt(0)->isPointsHidden);
    // Selected while the points are still shown, so the empty selection at the end comes from the
    // hiding.
    surface.addToSelection(CControlSurfacePointRef{0, 1}, true);
    CElementValue on;
    on.v[0] = 0.6;
    hide->setValue(0, on, -1);
    rig.pump();
    EXPECT_TRUE(surface.layerAt(0)->isPointsHidden);
    EXPECT_TRUE(surface.selection.empty());
}

TEST(CControlSurfacePoints, AScalePowerStretchesTheAxisBothWays)
{
    PointsRig rig;
    rig.define("x", {0.5}, 1.0);
    rig.child(rig.ui, "ui:min-max", "range", {{"min", "0"}, {"max", "1"}, {"scale-power", "2"}});
    rig.child(rig.ui, "ui:min-max", "flat", {{"min", "5"}, {"max", "5"}});
    rig.child(rig.ui, "ui:min-max", "badlog", {{"min", "0"}, {"max", "100"}, {"is-log", "true"}});
    CControlSurface* surface = rig.surface();
    CControlSurfaceLayer* layer =
        rig.layer(surface, {{"name", "group"}, {"point-count", "1"}, {"min-max-x", "ui.range"}});
    ASSERT_NE(rig.bind(layer, "ui-param-x", "x"), nullptr);
    // On the range 0 to 1 with power 2, the value 0.5 goes to its square, 0.25. With the last
    // argument true the way is reversed, and the square root of 0.25 gives 0.5 again.
    EXPECT_NEAR(surface->mapAxisValue(0, 0, 0.5, false), 0.25, 1e-12);
    EXPECT_NEAR(surface->mapAxisValue(0, 0, 0.25, true), 0.5, 1e-12);
    // The refill placed the point through the same mapping.
    EXPECT_NEAR(surface->layerAt(0)->pointAt(0).x, 0.25, 1e-12);

    // Equal ends and a logarithmic end at 0 have no mapping; the answers stay finite.
    for (const char* range : {"ui.flat", "ui.badlog"}) {
        SCOPED_TRACE(range);
        ASSERT_EQ(layer->setAttrText(CString("min-max-x"), CString(range), true), nullptr);
        // Both directions are tried, because an empty span or the logarithm of 0 can spoil either
        // one. Being finite is the whole demand; no particular number is expected.
        for (bool toValue : {false, true})
            EXPECT_TRUE(std::isfinite(surface->mapAxisValue(0, 0, 0.5, toValue)));
    }
    // The y axis has no range: values pass through.
    EXPECT_DOUBLE_EQ(surface->mapAxisValue(1, 0, 0.7, false), 0.7);
}

TEST(CControlSurfacePoints, TheReadOutShowsTheHoveredPointsValues)
{
    PointsRig rig;
    CountLayer set(rig, {{"is-export-x", "true"}, {"is-export-y", "true"}, {"is-gain-shown", "false"}});
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    surface.isMouseOutside = true;
    // A hovered point is set although the pointer counts as outside, which shows that
    // `isMouseOutside` takes precedence over it.
    surface.hoverPoint = CControlSurfacePointRef{0, 2};
    ASSERT_EQ(surface.updateCursorReadout(), nullptr);
    // Outside the view nothing is read; the labels hide.
    EXPECT_EQ(surface.getAttrInt(CString("curpos-hide-labels")), 1);
    EXPECT_TRUE(surface.getAttrString(CString("curpos-x")).isEmpty());
    // The pointer lies inside the surface.
    rig.openWindow();
    surface.isMouseOutside = false;
    // The window is 300 by 200 and the surface fills it, so 50, 50 lies inside. The layout run by
    // openWindow has to come first, or the surface has no area to test against.
    rig.window->getMousePosition()->x = 50;
    rig.window->getMousePosition()->y = 50;
    ASSERT_EQ(surface.updateCursorReadout(), nullptr);
    ASSERT_EQ(surface.getAttrInt(CString("curpos-hide-labels")), 0);
    // The hovered point's x as its parameter shows it.
    EXPECT_EQ(std::string(surface.getAttrString(CString("curpos-x")).narrowed().text8()), "0.90");
    // Without "is-gain-shown" and Ctrl the y text stays hidden; Ctrl shows it.
    EXPECT_TRUE(surface.getAttrString(CString("curpos-y")).isEmpty());
    EXPECT_DOUBLE_EQ(surface.getAttrReal(CString("curpos-y-opacity")), 0.0);
    // Ctrl is read from the same input state as the position, so the read-out has to be updated
    // again before its attributes are checked.
    rig.window->getMousePosition()->isCtrl = 1;
    ASSERT_EQ(surface.updateCursorReadout(), nullptr);
    EXPECT_EQ(std::string(surface.getAttrString(CString("curpos-y")).narrowed().text8()), "0.60");
    EXPECT_DOUBLE_EQ(surface.getAttrReal(CString("curpos-y-opacity")), 1.0);
    // No current point: both value groups stay hidden.
    EXPECT_EQ(surface.getAttrInt(CString("curpos-hide-values")), 1);
    EXPECT_EQ(surface.getAttrInt(CString("curpos-hide-td-values")), 1);
    // The value groups go by the current point and not the hovered one: they were still hidden
    // while a point was hovered.
    ASSERT_EQ(surface.setCurrentPoint(CControlSurfacePointRef{0, 1}), nullptr);
    ASSERT_EQ(surface.updateCursorReadout(), nullptr);
    EXPECT_EQ(surface.getAttrInt(CString("curpos-hide-values")), 0);
}

// The result depends on where the labels already sit: y 100 gives "bottom" at first but "top"
// after the visit to 175. Between 30 and 170 nothing changes, which keeps the labels from jumping
// back and forth.
TEST(CControlSurfacePoints, TheValueLabelsMoveToTheOtherEdgeNearTheOneTheySitOn)
{
    PointsRig rig;
    CountLayer set(rig, {{"is-export-y", "true"}});
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    rig.openWindow();
    surface.isMouseOutside = false;
    CInputState* input = rig.window->getMousePosition();
    input->x = 100;
    // The surface is 200 pixels high: below 170 the labels leave the bottom, above 30 the top.
    const struct
    {
        // The steps share one surface, so their order matters. The last one, 160, comes close to
        // the limit of 170 without passing it, and the labels stay at the bottom.
        double y;
        const char* alignment;
    } steps[] = {{100, "bottom"}, {175, "top"}, {100, "top"}, {25, "bottom"}, {160, "bottom"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.y);
        input->y = step.y;
        ASSERT_EQ(surface.updateCursorReadout(), nullptr);
        EXPECT_EQ(std::string(surface.getAttrString(CString("curpos-alignment")).narrowed().text8()), step.alignment);
    }
}

TEST(CControlSurfacePoints, EachSelectionContextKeepsItsOwnSelection)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    // Takes up the context that the refill requested, "Group=0,Bridge=ui.x", so that the selection
    // assigned next is kept under that key.
    surface.switchSelectionContext();
    surface.selection = {CControlSurfacePointRef{0, 0}, CControlSurfacePointRef{0, 2}};
    surface.selection2 = {CControlSurfacePointRef{0, 2}};
    // Assigning the key is just a request. The switch puts the present selection away under the
    // old key and brings in the new key's, which is empty on first use.
    surface.requestedSelectionContext = CString("Group=1,Bridge=ui.x");
    surface.switchSelectionContext();
    EXPECT_TRUE(surface.selection.empty());
    EXPECT_TRUE(surface.selection2.empty());
    surface.selection = {CControlSurfacePointRef{0, 1}};

    // Back to the first key, after the third point went: what it held, less the lost point.
    set.count->setValue(0, CElementValue{{2.0, 0.0, 0.0, 0.0}}, -1);
    // With the count at 2, index 2 no longer exists, but index 1, selected under the second key,
    // still does and must survive.
    rig.pump();
    ASSERT_EQ(surface.layerAt(0)->pointCount, 2);
    surface.requestedSelectionContext = CString("Group=0,Bridge=ui.x");
    surface.switchSelectionContext();
    // The stored {0, 2} is dropped on the way back. It was the sole entry of `selection2`, so that
    // list returns empty.
    EXPECT_EQ(surface.selection, (CControlSurfaceStructs::PointList{CControlSurfacePointRef{0, 0}}));
    EXPECT_TRUE(surface.selection2.empty());
    surface.requestedSelectionContext = CString("Group=1,Bridge=ui.x");
    surface.switchSelectionContext();
    EXPECT_EQ(surface.selection, (CControlSurfaceStructs::PointList{CControlSurfacePointRef{0, 1}}));
}

// The x ui-param is not shortened and its third value, 0.9, is not cleared; the count limits how
// many points the record takes. One pump has to bring the attribute, the record and the
// coordinates into line.
TEST(CControlSurfacePoints, ACountChangeBecomesTheLayersPointCountAndRebuildsAtOnce)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    set.count->setValue(0, CElementValue{{2.0, 0.0, 0.0, 0.0}}, -1);
    rig.pump();
    EXPECT_EQ(set.layer->getAttrInt(CString("point-count")), 2);
    EXPECT_EQ(set.surface->layerAt(0)->pointCount, 2);
    EXPECT_EQ(surfacetest::coordinates(*set.surface, 0, 0), (std::vector<double>{0.1, 0.5}));
}

TEST(CControlSurfacePoints, TheDragPositionFollowsTheGrabbedSegmentInItsOwnDirection)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    // The plot area is set by hand, so no layout is needed. Pixels are left + x * width across
    // and, as y runs downwards, top + (1 - y) * height: y 0.6 gives 40.
    surface.plotLeft = 10.0;
    surface.plotTop = 0.0;
    surface.plotWidth = 100.0;
    surface.plotHeight = 100.0;
    CPointD position;
    // Without a drag the answer is false, yet the position is still written: the plot's lower left
    // corner, 10 and 100.
    EXPECT_FALSE(surface.getDragPosition(position));
    EXPECT_DOUBLE_EQ(position.x, 10.0);
    EXPECT_DOUBLE_EQ(position.y, 100.0);

    surface.dragPoint = CControlSurfacePointRef{0, 2};
    EXPECT_TRUE(surface.getDragPosition(position));
    EXPECT_DOUBLE_EQ(position.x, 10.0 + 0.9 * 100.0);
    EXPECT_NEAR(position.y, 40.0, 1e-9);

    CControlSurfaceSegment segment;
    segment.startLayer = segment.endLayer = 0;
    segment.startPoint = 0;
    segment.endPoint = 1;
    surface.segments = {segment};
    // `dragPoint` is still set from the step before; a grabbed segment takes precedence over it.
    surface.dragSegment = 0;
    surface.grabbedSegmentFraction = 0.25;
    surface.grabbedSegmentEnds = {CControlSurfacePointRef{0, 0}, CControlSurfacePointRef{0, 1}};
    ASSERT_TRUE(surface.getDragPosition(position));
    // A quarter of the way from x 0.1 to 0.5 is 0.2, which is pixel 30.
    EXPECT_NEAR(position.x, 10.0 + (0.1 + 0.4 * 0.25) * 100.0, 1e-9);
    // Listed the other way round at both ends: the fraction counts from the other end.
    surface.grabbedSegmentEnds = {CControlSurfacePointRef{0, 1}, CControlSurfacePointRef{0, 0}};
    ASSERT_TRUE(surface.getDragPosition(position));
    // 0.5 less three quarters of 0.4 is again 0.2, pixel 30: naming the ends in reverse leaves the
    // grabbed spot where it was.
    EXPECT_NEAR(position.x, 10.0 + (0.5 - 0.4 * 0.75) * 100.0, 1e-9);
}

TEST(CControlSurfacePoints, UpdatesAreHeldWhileAGestureLastsAndDeliveredAfter)
{
    PointsRig rig;
    CountLayer set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    surface.holdLayerUpdates();
    EXPECT_TRUE(set.x->isCollecting);
    EXPECT_FALSE(set.count->isCollecting);     // the count is no held slot
    set.x->setValue(1, CElementValue{{0.7, 0.0, 0.0, 0.0}}, -1);
    rig.pump();
    // The ui-param has taken 0.7, but while it collects, not even a pump carries the change into
    // the record.
    EXPECT_NEAR(surface.layerAt(0)->pointAt(1).x, 0.5, 1e-12);

    // The first release starts a timer of 0.2 and leaves the delivery to it, so a new gesture can
    // begin meanwhile.
    ASSERT_EQ(surface.startUnholdTimer(), nullptr);
    CObject* first = surface.unholdTimer.find();
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->getAttrReal(CString("interval")), 0.2, 1e-12);
    // A second release while the first still waits delivers at once and waits afresh.
    ASSERT_EQ(surface.startUnholdTimer(), nullptr);
    EXPECT_FALSE(set.x->isCollecting);
    EXPECT_NEAR(surface.layerAt(0)->pointAt(1).x, 0.7, 1e-12);
    EXPECT_NE(surface.unholdTimer.find(), nullptr);

    // The timer's event is run by hand, so the test need not wait for it. Handling it also lets go
    // of the timer.
    ASSERT_EQ(surface.runEvent(CString("unhold-timer")), nullptr);
    EXPECT_EQ(surface.unholdTimer.find(), nullptr);
}
