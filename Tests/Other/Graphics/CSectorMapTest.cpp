#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Other/Graphics/CSectorMap.h"
#include "Platform/PixelSurface.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// A view as the grid sees it, with the fields set directly by the test.
class FixtureView : public CSectorView
{
public:
    FixtureView(CRealRect rect, int32_t z = 0) : rect(rect), z(z) {}

    bool isShownInWindow() const override { return shown; }
    CRealRect windowRect() const override { return rect; }
    int32_t zIndex() const override { return z; }
    bool isDynamic() const override { return dynamic; }
    bool isDecorative() const override { return decorative; }
    bool hasHint() const override { return hint; }
    CSectorView* parentView() const override { return parent; }
    int32_t childCount() const override { return static_cast<int32_t>(children.size()); }
    CSectorView* childView(int32_t i) const override
    {
        return children[static_cast<size_t>(i)].placed ? children[static_cast<size_t>(i)].view : nullptr;
    }
    CSectorView* redirectViewAt() const override { return redirect; }

    FixtureView& add(FixtureView& child, bool placed = true)
    {
        child.parent = this;
        children.push_back({&child, placed});
        return child;
    }

    CRealRect rect;
    int32_t z;
    bool shown = true;
    bool dynamic = false;
    bool decorative = false;
    bool hint = false;
    FixtureView* parent = nullptr;
    FixtureView* redirect = nullptr;
    struct Child { FixtureView* view; bool placed; };
    std::vector<Child> children;
};

std::vector<std::pair<int, int>> listed(const CSmallArray<CTilePos, 16>& list)
{
    std::vector<std::pair<int, int>> out;
    for (const CTilePos& p : list)
        out.emplace_back(p.column, p.row);
    return out;
}

std::vector<CSectorView*> viewsAt(const CSectorMap& map, int c, int r)
{
    std::vector<CSectorView*> out;
    for (auto* entry : map.sector(c, r)->views)
        for (CSectorView* v : entry->value)
            out.push_back(v);
    return out;
}

void clean(CSectorMap& map)
{
    map.dirtyList.destroy();
    for (CSector* s : map.sectors) {
        s->dirtyRect = {};
        s->backgroundValid = true;
    }
}

} // namespace

TEST(CSectorMap, ResizeCountsTilesByShiftingTheRoundedSize)
{
    struct Case { double w, h; int columns, rows; };
    const Case cases[] = {
        {300, 100, 3, 1}, {256, 128, 3, 2}, {540, 338, 5, 3}, {127.4, 127.5, 1, 2}, {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        CSectorMap map;
        ASSERT_EQ(map.resize(nullptr, c.w, c.h), nullptr);
        EXPECT_EQ(map.columns, c.columns);
        EXPECT_EQ(map.rows, c.rows);
        EXPECT_EQ(map.sectors.count(), c.columns * c.rows);
        EXPECT_EQ(map.dirtyList.count(), c.columns * c.rows);
        EXPECT_FALSE(map.rebuilding);
        for (CSector* s : map.sectors) {
            EXPECT_EQ(s->bitmap.width, 128);
            EXPECT_EQ(s->background.height, 128);
            EXPECT_FALSE(s->backgroundValid);
        }
    }
}

TEST(CSectorMap, ResizeWithinTheSameCountsChangesNothingAndGrowingKeepsOldTiles)
{
    FixtureView root({0, 0, 300, 100});
    FixtureView child({10, 10, 20, 20});
    root.add(child);
    CSectorMap map;
    ASSERT_EQ(map.resize(&root, 300, 100), nullptr);
    EXPECT_EQ(viewsAt(map, 0, 0), (std::vector<CSectorView*>{&root, &child}));
    clean(map);
    ASSERT_EQ(map.resize(&root, 310, 120), nullptr);
    EXPECT_TRUE(map.dirtyList.isEmpty());
    EXPECT_TRUE(map.sector(0, 0)->backgroundValid);
    EXPECT_EQ(viewsAt(map, 0, 0).size(), 2u);

    CSector* old[3] = {map.sector(0, 0), map.sector(1, 0), map.sector(2, 0)};
    ASSERT_EQ(map.resize(&root, 400, 200), nullptr);
    EXPECT_EQ(map.columns, 4);
    EXPECT_EQ(map.rows, 2);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(map.sector(c, 0), old[c]);
    EXPECT_EQ(listed(map.dirtyList), (std::vector<std::pair<int, int>>{
                                         {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    for (CSector* s : map.sectors)
        EXPECT_FALSE(s->backgroundValid);
    EXPECT_EQ(viewsAt(map, 0, 0), (std::vector<CSectorView*>{&root, &child})) << "registered anew, once";
    EXPECT_TRUE(viewsAt(map, 3, 1).empty());
}

TEST(CSectorMap, ViewTreeRegistersShownPlacedViewsWhereTheyMeetTheTile)
{
    FixtureView root({0, 0, 300, 200});
    FixtureView hidden({0, 0, 50, 50}, 1);
    FixtureView underHidden({130, 0, 10, 10}, 2);
    FixtureView unplaced({0, 0, 10, 10}, 3);
    root.add(hidden).shown = false;
    hidden.add(underHidden);
    root.add(unplaced, false);
    CSectorMap map;
    ASSERT_EQ(map.resize(&root, 300, 200), nullptr);
    EXPECT_EQ(viewsAt(map, 0, 0), (std::vector<CSectorView*>{&root}));
    EXPECT_EQ(viewsAt(map, 1, 0), (std::vector<CSectorView*>{&root, &underHidden}))
        << "children of a hidden view are still entered";
}

TEST(CSectorMap, TileRangeRoundsHalfAwayAndClampsToTheGrid)
{
    CSectorMap map;
    ASSERT_EQ(map.resize(nullptr, 540, 338), nullptr);    // 5 × 3
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* what; CRealRect r; CTileRange range; };
    const Case cases[] = {
        {"127.4 and 128 straddle a tile edge", {127.4, 0, 1.2, 1}, {0, 1, 0, 0}},
        {"127.5 rounds up into the next tile", {127.5, 0, 1, 1}, {1, 1, 0, 0}},
        {"width 0.000001 is empty", {10, 10, 0.000001, 5}, {0, -1, 0, -1}},
        {"wholly negative maps to the first", {-500, -300, 20, 20}, {0, 0, 0, 0}},
        {"beyond the grid maps to the last", {2000, 900, 10, 10}, {4, 4, 2, 2}},
        {"the whole window", {0, 0, 540, 338}, {0, 4, 0, 2}},
        {"NaN meets no tile", {nan, 0, 10, 10}, {0, -1, 0, -1}},
        {"past 32767 meets no tile", {0, 0, 40000, 10}, {0, -1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(map.getTileRange(c.r) == c.range);
    }
    CSectorMap none;
    EXPECT_TRUE(none.getTileRange({0, 0, 10, 10}) == CTileRange{}) << "no grid, no tiles";
}

TEST(CSectorMap, DirtyRectsGrowAndTilesAreListedOnce)
{
    CSectorMap map;
    ASSERT_EQ(map.resize(nullptr, 300, 100), nullptr);
    clean(map);
    FixtureView v({100, 10, 50, 20});
    map.addDirtyRect({100, 10, 50, 20}, &v);
    map.addDirtyRect({100, 10, 50, 20}, &v);
    EXPECT_EQ(listed(map.dirtyList), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    const CRealRect d = map.sector(1, 0)->dirtyRect;
    EXPECT_EQ(d.x, 100);
    EXPECT_EQ(d.width, 50);
    map.addDirtyRect({20, 5, 10, 10}, &v);
    const CRealRect grown = map.sector(0, 0)->dirtyRect;
    EXPECT_EQ(grown.x, 20);
    EXPECT_EQ(grown.y, 5);
    EXPECT_EQ(grown.width, 130);
    EXPECT_EQ(grown.height, 25);

    map.invalidateRect({260, 0, 10, 10});
    EXPECT_FALSE(map.sector(2, 0)->backgroundValid);
    EXPECT_TRUE(map.sector(2, 0)->dirtyRect.isEmpty()) << "invalidateRect redraws the tile whole";
    EXPECT_EQ(map.dirtyList.count(), 3);
}

TEST(CSectorMap, OnlyBackgroundViewsInvalidateTheCachedBackground)
{
    FixtureView root({0, 0, 100, 100}, 0);
    FixtureView below({0, 0, 50, 50}, 1);
    FixtureView meter({0, 0, 50, 50}, 2);
    FixtureView above({0, 0, 50, 50}, 3);
    meter.dynamic = true;
    root.add(below);
    root.add(meter);
    root.add(above);
    CSectorMap map;
    ASSERT_EQ(map.resize(&root, 100, 100), nullptr);
    struct Case { const char* what; FixtureView* view; bool invalidates; };
    const Case cases[] = {
        {"static view below the dynamic one", &below, true},
        {"static view above it", &above, false},
        {"the dynamic view itself", &meter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean(map);
        map.addDirtyRect({5, 5, 10, 10}, c.view);
        EXPECT_EQ(map.sector(0, 0)->backgroundValid, !c.invalidates);
        EXPECT_FALSE(map.sector(0, 0)->dirtyRect.isEmpty());
        EXPECT_EQ(map.dirtyList.count(), 1);
    }
    meter.shown = false;
    EXPECT_TRUE(map.isInBackground(0, 0, &above)) << "hidden dynamic views do not count";
    EXPECT_FALSE(map.isInBackground(-1, 0, &root));
    EXPECT_FALSE(map.isInBackground(0, 5, &root));
}

TEST(CSectorMap, MoveAndRemoveKeepTheTileListsInStep)
{
    FixtureView root({0, 0, 400, 100}, 0);
    FixtureView v({10, 10, 20, 20}, 5);
    root.add(v);
    CSectorMap map;
    ASSERT_EQ(map.resize(&root, 400, 100), nullptr);

    clean(map);
    map.moveView(&v, {10, 10, 20, 20}, {40, 10, 20, 20});
    EXPECT_EQ(listed(map.dirtyList), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(map.sector(0, 0)->dirtyRect.x, 10) << "same tiles: only the old rectangle is redrawn";
    EXPECT_EQ(map.sector(0, 0)->dirtyRect.width, 20);

    clean(map);
    map.moveView(&v, {40, 10, 20, 20}, {200, 10, 20, 20});
    EXPECT_EQ(viewsAt(map, 1, 0), (std::vector<CSectorView*>{&root, &v}));
    EXPECT_EQ(viewsAt(map, 0, 0), (std::vector<CSectorView*>{&root}));
    EXPECT_EQ(listed(map.dirtyList), (std::vector<std::pair<int, int>>{{0, 0}})) << "the new tile is not listed";
    EXPECT_FALSE(map.sector(0, 0)->backgroundValid) << "v was a background view of the tile it left";

    clean(map);
    map.removeView(&v, {200, 10, 20, 20});
    EXPECT_EQ(viewsAt(map, 1, 0), (std::vector<CSectorView*>{&root}));
    EXPECT_EQ(listed(map.dirtyList), (std::vector<std::pair<int, int>>{{1, 0}}));
    clean(map);
    map.removeView(&v, {300, 10, 20, 20});
    EXPECT_TRUE(map.dirtyList.isEmpty()) << "tiles without the view's z-index are not touched";
}

TEST(CSectorMap, FindViewAtAnswersTheTopmostMatchingView)
{
    FixtureView root({0, 0, 300, 200}, 0);
    FixtureView first({10, 10, 50, 50}, 1);
    FixtureView second({20, 20, 50, 50}, 1);
    FixtureView decorative({100, 100, 30, 30}, 9);
    FixtureView plain({150, 10, 20, 20}, 2);
    FixtureView target({0, 0, 1, 1}, 0);
    root.add(first);
    root.add(second);
    root.add(decorative).decorative = true;
    root.add(plain);
    second.hint = true;
    CSectorMap map;
    ASSERT_EQ(map.resize(&root, 300, 200), nullptr);

    struct Case { const char* what; double x, y; bool forHint; CSectorView* found; };
    const Case cases[] = {
        {"equal z: the one registered last", 30, 30, false, &second},
        {"only the first covers it", 12, 12, false, &first},
        {"decorative without the flag is passed over", 110, 110, false, &root},
        {"decorative without a hint is passed over", 110, 110, true, nullptr},
        {"the hint climbs to nothing", 12, 12, true, nullptr},
        {"a hint of its own", 30, 30, true, &second},
        {"outside the grid", 400, 10, false, nullptr},
        {"negative", -1, 10, false, nullptr},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 10, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(map.findViewAt(c.x, c.y, c.forHint), c.found);
    }

    root.hint = true;
    EXPECT_EQ(map.findViewAt(12, 12, true), &root) << "climbs from first to its parent's hint";
    decorative.hint = true;
    EXPECT_EQ(map.findViewAt(110, 110, true), &decorative);
    plain.redirect = &target;
    EXPECT_EQ(map.findViewAt(155, 15, false), &target);
}

TEST(CSectorMap, RefusedSizesLeaveAnEmptyGrid)
{
    FixtureView root({0, 0, 300, 100});
    struct Case { const char* what; double w, h; };
    const Case cases[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 10},
        {"past 32767", 40000, 10},
        {"negative", -5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSectorMap map;
        ASSERT_EQ(map.resize(&root, 300, 100), nullptr);
        CErrorChain* error = map.resize(&root, c.w, c.h);
        ASSERT_NE(error, nullptr);
        delete error;
        EXPECT_EQ(map.columns, 3) << "a refused size keeps the grid";
    }
}

TEST(CSectorMap, AFailedTileLeavesAnEmptyGridNotATornOne)
{
    FixtureView root({0, 0, 300, 100});
    CSectorMap map;
    ASSERT_EQ(map.resize(&root, 300, 100), nullptr);
    headlessPixelSurfaceFailAfter(2, {PixelSurfaceStep::memory, 12});
    std::vector<std::string> lines = pwtest::takeLines(map.resize(&root, 400, 200));
    headlessPixelSurfaceFailAfter(-1, {});
    ASSERT_GE(lines.size(), 3u) << "the message and the grid's location lines";
    EXPECT_EQ(lines[0], "CreateDIBSection() error 12 (width=128, height=128).");
    EXPECT_EQ(map.columns, 0);
    EXPECT_EQ(map.rows, 0);
    EXPECT_FALSE(map.rebuilding);
    EXPECT_EQ(map.sectors.count(), 0);
    EXPECT_TRUE(map.dirtyList.isEmpty());
    EXPECT_TRUE(map.getTileRange({0, 0, 10, 10}) == CTileRange{});
    map.addDirtyRect({0, 0, 10, 10}, &root);
    EXPECT_EQ(map.findViewAt(5, 5, false), nullptr);
    ASSERT_EQ(map.resize(&root, 300, 100), nullptr) << "the grid can be rebuilt";
    EXPECT_EQ(map.sectors.count(), 3);
}
