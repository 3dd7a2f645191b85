// Mouse gestures over bridged ui-params: group and single drags with their undo entries, the
// rubber band, the right click, the extra buttons, the popup's answer and the sweep of
// temporary points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "PointsRig.h"
#include "Support/TestSupport.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CInputState.h"

using namespace brv;
using surfacetest::PointsRig;

namespace {

// Fills in a mouse event's attributes. The button entries are added only for a move with the left
// button held, which is what marks it as a drag; presses and releases carry the position alone.
void at(CAttrMap& attributes, double x, double y, bool leftHeld = false)
{
    attributes.findOrInsertValue("x").setReal(x);
    attributes.findOrInsertValue("y").setReal(y);
    if (leftHeld) {
        attributes.findOrInsertValue("button").setInt(76);
        attributes.findOrInsertValue("is-button-l").setInt(1);
    }
}

/// A count-mode layer of three points, x 0.1, 0.5, 0.9 and y 0.2, 0.4, 0.6, in an open window.
struct Gestures
{
    // The extra attributes are added to the surface before it is created. Making the points
    // hittable comes last because it works on the points shown once the window is open; without a
    // hit area a press would land on empty space and start a rubber band.
    explicit Gestures(PointsRig& rig, const std::vector<std::pair<const char*, const char*>>& extra = {})
        : rig(rig)
    {
        rig.define("x", {0.1, 0.5, 0.9}, 1.0);
        rig.define("y", {0.2, 0.4, 0.6}, 1.0);
        rig.define("count", {3.0}, 30.0);
        std::vector<std::pair<const char*, const char*>> attributes = {{"is-selection-area-enabled", "true"}};
        attributes.insert(attributes.end(), extra.begin(), extra.end());
        surface = rig.surface(attributes);
        layer = rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}});
        x = rig.bind(layer, "ui-param-x", "x");
        y = rig.bind(layer, "ui-param-y", "y");
        count = rig.bind(layer, "ui-param-count", "count");
        rig.openWindow();
        PointsRig::hittable(*surface);
    }

    /// Press on shown point i (or at (px, py)), move by (dx, dy) pixels, release.
    void drag(double px, double py, double dx, double dy)
    {
        // The pointer position is kept in two places, the window's input state and the event's
        // attributes. Both are updated before each step so that they agree whichever one the
        // surface reads.
        CInputState* input = rig.window->getMousePosition();
        input->x = px;
        input->y = py;
        CAttrMap press;
        at(press, px, py);
        ASSERT_EQ(surface->onMousePress(press), nullptr);
        input->x = px + dx;
        input->y = py + dy;
        CAttrMap move;
        // The move reports the left button as held, so the surface takes it as part of the drag
        // and not as plain hovering.
        at(move, px + dx, py + dy, true);
        ASSERT_EQ(surface->onMouseMove(move), nullptr);
        CAttrMap release;
        at(release, px + dx, py + dy);
        ASSERT_EQ(surface->onMouseRelease(release), nullptr);
        rig.pump();
        rig.pump();
    }

    // Looks up by point index, since the order of the shown points need not match it. The result
    // refers into the surface's own list, so callers take the coordinates at once and do not keep
    // it across a drag. An unknown index falls back to the first entry, which requires a list that
    // is not empty.
    const CControlSurfaceShownPoint& shown(int32_t point) const
    {
        for (const CControlSurfaceShownPoint& candidate : surface->shownPoints)
            if (candidate.point == point)
                return candidate;
        return surface->shownPoints.front();
    }

    PointsRig& rig;
    CControlSurface* surface = nullptr;
    CControlSurfaceLayer* layer = nullptr;
    CUIParam* x = nullptr;
    CUIParam* y = nullptr;
    CUIParam* count = nullptr;
};

} // namespace

TEST(CControlSurfaceGestures, ADragMovesTheGroupOrThePointWithOneUndoEntryAndAClickMakesNone)
{
    PointsRig rig;
    Gestures set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    // The x range is 1, so 5% of the plot width moves a point by exactly 0.05 in value.
    const double dx = 0.05 * surface.plotWidth;

    // Three selected: a press on one keeps the group, which moves together.
    surface.selection = {CControlSurfacePointRef{0, 0}, CControlSurfacePointRef{0, 1}, CControlSurfacePointRef{0, 2}};
    size_t steps = rig.undoNames().size();
    set.drag(set.shown(1).x, set.shown(1).y, dx, 0.0);
    // All three move by the same amount, to 0.15, 0.55 and 0.95. The last stays below the upper
    // limit of 1, so no clamping disturbs the group, and the three writes share one undo entry.
    EXPECT_NEAR(rig.value(set.x, 0), 0.15, 1e-6);
    EXPECT_NEAR(rig.value(set.x, 1), 0.55, 1e-6);
    EXPECT_NEAR(rig.value(set.x, 2), 0.95, 1e-6);
    EXPECT_EQ(rig.undoNames().size(), steps + 1);

    // One point: only it moves.
    PointsRig::hittable(surface);
    // With the group still selected, a press on point 0 would drag all three again. The points
    // also have to be made hittable again after the previous drag moved them.
    surface.selection.clear();
    steps = rig.undoNames().size();
    // The opposite offset takes point 0 back from 0.15 to 0.10, while point 1 must stay at 0.55.
    set.drag(set.shown(0).x, set.shown(0).y, -dx, 0.0);
    EXPECT_NEAR(rig.value(set.x, 0), 0.10, 1e-6);
    EXPECT_NEAR(rig.value(set.x, 1), 0.55, 1e-6);
    EXPECT_EQ(rig.undoNames().size(), steps + 1);

    // A click without movement writes nothing and makes no entry.
    PointsRig::hittable(surface);
    steps = rig.undoNames().size();
    set.drag(set.shown(1).x, set.shown(1).y, 0.0, 0.0);
    EXPECT_NEAR(rig.value(set.x, 1), 0.55, 1e-6);
    EXPECT_EQ(rig.undoNames().size(), steps);
    // A click still has an effect on the selection: it leaves just the point that was hit.
    EXPECT_EQ(surface.selection, (CControlSurfaceStructs::PointList{{0, 1}}));
}

TEST(CControlSurfaceGestures, ARubberBandSelectsThePointsInsideIt)
{
    PointsRig rig;
    Gestures set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    // From the left edge past the middle point, across the whole height.
    set.drag(1.0, 1.0, set.shown(1).x + 2.0, surface.plotHeight - 3.0);
    // The press at (1, 1) hits no point, so a band starts. It ends three pixels right of point 1,
    // which takes in points 0 and 1 and leaves out point 2 at 0.9.
    EXPECT_EQ(surface.selection, (CControlSurfaceStructs::PointList{{0, 0}, {0, 1}}));
    EXPECT_FALSE(surface.isSelectionAreaActive);
    // The same press, move and release would shift a point if one had been hit, so this makes sure
    // the band moved nothing.
    EXPECT_NEAR(rig.value(set.x, 0), 0.1, 1e-9);
}

TEST(CControlSurfaceGestures, ARightClickOnEmptySpaceSelectsTheActiveLayer)
{
    PointsRig rig;
    Gestures set(rig);
    ASSERT_NE(set.count, nullptr);
    CAttrMap release;
    at(release, 2.0, 2.0);
    ASSERT_EQ(set.surface->onMouseReleaseR(release), nullptr);
    // The click hits no point, so all three points of the layer go into both selection lists.
    EXPECT_EQ(set.surface->selection.size(), 3u);
    EXPECT_EQ(set.surface->selection2.size(), 3u);
}

TEST(CControlSurfaceGestures, TheExtraButtonsStepTheFilterTypeAndWrap)
{
    PointsRig rig;
    // Defined ahead of the fixture, but bound further down, once the fixture has created the layer
    // to bind it to.
    rig.define("mode", {3.0, 0.0, 1.0}, 10.0);
    auto* types = dynamic_cast<CValueList*>(rig.child(rig.ui, "ui:value-list-manual", "types", {}));
    ASSERT_NE(types, nullptr);
    for (const char* item : {"---", "Bell", "Shelf", "Cut"})
        types->texts.append(CString(item));
    // The first of the four items is not counted as a type, so stepping runs over 0, 1 and 2 and
    // wraps at three.
    types->leadingCount = 1;
    Gestures set(rig);
    ASSERT_NE(set.count, nullptr);
    ASSERT_EQ(set.layer->setAttrText(CString("filter-mode-value-list"), CString("ui.types"), true), nullptr);
    // The layer already exists when the attribute is set, so the surface's own record of the list
    // name is filled in by hand as well.
    set.surface->layerAt(0)->filterModeValueList = CString("ui.types");
    CUIParam* mode = rig.bind(set.layer, "ui-param-filter-mode", "mode");
    ASSERT_NE(mode, nullptr);
    const struct
    {
        int32_t point;
        int32_t button;
        double after;
    } rows[] = {{0, 1, 1.0}, {1, 2, 2.0}, {2, 1, 2.0}, {2, 3, 2.0}};
    // Types 0 … 2 (three items after the leading one): 2 forward is 0 … and back from 0 is 2.
    mode->setValue(0, CElementValue{{2.0, 0, 0, 0}}, -1);
    rig.pump();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.point) + " " + std::to_string(row.button));
        // The buttons act on the point under the pointer. Setting it directly avoids a mouse move
        // for each row.
        set.surface->hoverPoint = CControlSurfacePointRef{0, row.point};
        CAttrMap release;
        release.findOrInsertValue("xbutton").setInt(row.button);
        ASSERT_EQ(set.surface->onMouseXButtonRelease(release), nullptr);
        rig.pump();
    }
    // Button 1 steps forward: from the 2 set above, 2 + 1 reaches three and wraps to 0.
    EXPECT_NEAR(mode->getValue(0, -1).v[0], 0.0, 1e-9);
    // Button 2 steps back, and going below 0 wraps to the last type, 2.
    EXPECT_NEAR(mode->getValue(1, -1).v[0], 2.0, 1e-9);
    // Button 1 takes this point from 1 to 2. Button 3 then has to be ignored, since a further step
    // would have left 0 or 1.
    EXPECT_NEAR(mode->getValue(2, -1).v[0], 2.0, 1e-9);
}

TEST(CControlSurfaceGestures, APopupAnswerWithNothingSelectedAddsThePointWhereItOpened)
{
    PointsRig rig;
    Gestures set(rig);
    ASSERT_NE(set.count, nullptr);
    CControlSurface& surface = *set.surface;
    // These three fields are what opening the popup on empty space would leave behind. They are
    // set directly, so the answer can be tested without a popup window.
    surface.popupAddLayer = 0;
    surface.popupAddPositionX = surface.plotLeft + 0.3 * surface.plotWidth;
    surface.popupAddPositionY = surface.plotTop + 0.5 * surface.plotHeight;
    // An empty selection is what turns the answer into an add; there is no chosen point whose
    // filter type it could change.
    surface.selection.clear();
    CAttrMap answer;
    answer.findOrInsertValue("index").setInt(1);
    CErrorChain::logAndFree(surface.onPopupResult(answer));
    rig.pump();
    // The count goes from 3 to 4, so the new point is element 3, at the stored position: 0.3
    // across and half way up.
    EXPECT_NEAR(set.count->getValue(0, -1).v[0], 4.0, 1e-9);
    EXPECT_NEAR(rig.value(set.x, 3), 0.3, 1e-6);
    EXPECT_NEAR(rig.value(set.y, 3), 0.5, 1e-6);
}

TEST(CControlSurfaceGestures, ASweepAddsTheOtherGroupsFirstAndTheMainPointLastAndLeavesNoEntry)
{
    PointsRig rig;
    // Three groups with one point each, so a temporary point becomes element 1 in whichever group
    // it is added to.
    rig.defineGroups("x", {{0.1}, {0.1}, {0.1}}, 1.0);
    rig.defineGroups("count", {{1.0}, {1.0}, {1.0}}, 30.0);
    auto* groups = dynamic_cast<CValueList*>(rig.child(rig.ui, "ui:value-list-manual", "groups", {}));
    ASSERT_NE(groups, nullptr);
    // The number after the semicolon is a group counted from one. The last three items test the
    // parsing: one has text for a number, one has no number and one repeats group 2.
    for (const char* item : {"Low;1", "Mid;2", "High;3", "Odd;x", "none", "Again;2"})
        groups->texts.append(CString(item));
    rig.child(rig.ui, "test:label-holder", "hz", {{"title", "Frequency"}});
    rig.child(rig.ui, "test:label-holder", "db", {{"title", "Gain"}});
    CControlSurface* surface = rig.surface({{"temp-point-filter-mode", "2"},
                                            {"temp-point-audio-groups", "ui.groups"},
                                            {"label-units-x", "ui.hz"},
                                            {"label-units-y", "ui.db"}});
    CControlSurfaceLayer* layer = rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}});
    CUIParam* x = rig.bind(layer, "ui-param-x", "x");
    CUIParam* count = rig.bind(layer, "ui-param-count", "count");
    ASSERT_NE(count, nullptr);
    rig.openWindow();
    // The set-up ran before the layer existed: the groups list is bound all the same.
    ASSERT_EQ(surface->sweep.init(surface), nullptr);
    surface->sweep.collectGroups();
    // Numbers 1 to 3 become indices 0 to 2. The two items without a usable number leave a single
    // -1 between them, and the repeated group adds no second entry.
    EXPECT_EQ(surface->sweep.sweepGroups, (std::vector<int32_t>{0, 1, 2, -1}));
    // The sweep over the three groups alone.
    groups->texts.clear();
    for (const char* item : {"Low;1", "Mid;2", "High;3"})
        groups->texts.append(CString(item));

    const size_t steps = rig.undoNames().size();
    // Both params are put on group 1 before the start, so the main point is added there.
    x->currentGroup = 1;
    count->currentGroup = 1;
    ASSERT_EQ(surface->sweep.start(surface->plotLeft + 0.5 * surface->plotWidth, surface->plotTop), nullptr);
    rig.pump();
    // One temporary point for each of the three groups. Only the main one is selected.
    ASSERT_EQ(surface->sweep.sweepPoints.size(), 3u);
    EXPECT_EQ(surface->sweep.sweepMainPoint, (CControlSurfacePointRef{0, 1}));
    EXPECT_EQ(surface->selection, (CControlSurfaceStructs::PointList{{0, 1}}));
    for (int32_t g = 0; g < 3; ++g)
        EXPECT_NEAR(count->getValue(0, g).v[0], 2.0, 1e-9) << g;
    // While the sweep runs, the two label objects show units in place of their own titles.
    EXPECT_EQ(std::string(rig.ui->findChild(CString("hz"))->getAttrString(CString("title")).narrowed().text8()), "Hz");
    EXPECT_EQ(std::string(rig.ui->findChild(CString("db"))->getAttrString(CString("title")).narrowed().text8()), "dB");

    // Stopping has to undo all that the start changed: the temporary points go, each group's count
    // falls from 2 back to 1, and the label gets its earlier title again.
    ASSERT_EQ(surface->sweep.stop(), nullptr);
    rig.pump();
    EXPECT_TRUE(surface->sweep.sweepPoints.empty());
    for (int32_t g = 0; g < 3; ++g)
        EXPECT_NEAR(count->getValue(0, g).v[0], 1.0, 1e-9) << g;
    EXPECT_EQ(std::string(rig.ui->findChild(CString("hz"))->getAttrString(CString("title")).narrowed().text8()),
              "Frequency");
    // The counts were raised and lowered in three groups, yet the undo list is as long as before
    // the start, so a sweep leaves nothing for the user to undo.
    EXPECT_EQ(rig.undoNames().size(), steps);
}
