/*
 * Exercises a grid of 128-pixel tiles that records, for each tile, the views meeting it, a dirty
 * rectangle and whether its cached background still holds. A test links views into a tree, lets
 * resize register that tree, then calls one operation and reads the tiles and the dirty list
 * directly. A newly built or grown grid has its tiles listed as dirty, so tests that watch a
 * single call empty that state first. Resize answers null on success and otherwise an error that
 * the caller must consume. The last tests refuse one allocation after another and check that the
 * grid stays usable and gives its memory back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Core/Base/CAllocator.h"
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
    CSectorView* parentSectorView() const override { return parent; }
    int32_t childCount() const override { return static_cast<int32_t>(children.size()); }
    // An unplaced child keeps its index but answers null, so childCount can exceed the number of
    // views a walk can enter, and a walker has to accept null in the middle.
    CSectorView* childView(int32_t i) const override
    {
        return children[static_cast<size_t>(i)].placed ? children[static_cast<size_t>(i)].view : nullptr;
    }
    CSectorView* redirectViewAt() const override { return redirect; }

    // Links both directions with raw pointers, so parent and child must both outlive any walk of
    // the tree. No map is told, so a view has to be added before the resize that should register
    // it. Returning the child lets a test set a field in the same statement, as in
    // root.add(hidden).shown = false.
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

// Keeps the list's order and any duplicates, so comparing the result also checks the order of
// listing and that no tile is listed twice.
std::vector<std::pair<int, int>> listed(const CSmallArray<CTilePos, 16>& list)
{
    std::vector<std::pair<int, int>> out;
    for (const CTilePos& p : list)
        out.emplace_back(p.column, p.row);
    return out;
}

// Flattens the tile's entries, one per z-index, in stored order. The expected lists therefore
// check two orders at once: lower z-index first, and order of registration within one z-index. The
// tile is dereferenced unchecked, so the column and row must lie inside the grid.
std::vector<CSectorView*> viewsAt(const CSectorMap& map, int c, int r)
{
    std::vector<CSectorView*> out;
    for (auto* entry : map.sector(c, r)->views)
        for (CSectorView* v : entry->value)
            out.push_back(v);
    return out;
}

// Puts the grid in the state of having nothing left to draw, while the registered views stay.
// List, rectangles and flags are reset together, because a leftover of any one would be mistaken
// for the effect of the call under test.
void clean(CSectorMap& map)
{
    map.dirtyList.destroy();
    for (CSector* s : map.sectors) {
        s->dirtyRect = {};
        s->backgroundValid = true;
    }
}

} // namespace

// A tile's surface starts black on the headless backend, as a shared-memory segment does on
// X11: pixels no view draws show black whichever backend made the tile, not what the heap
// held before (a surface of the same size made just after another was freed meets its
// memory again).
TEST(CSectorMap, ANewTileSurfaceIsBlackEvenWhereAnotherWasFreedJustBefore)
{
    constexpr int32_t kSide = CSectorMap::kTileSize;
    // The first round may get memory that was never used; the later ones come right after a
    // surface filled with 0xA5 was released, which is the case that matters.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        CPixelSurfaceFailure failure;
        CPixelSurface* surface = pixelSurfaceCreate(kSide, kSide, failure);
        ASSERT_NE(surface, nullptr);
        uint8_t* pixels = pixelSurfacePixels(surface);
        // Counting gives one failure with a total instead of a message for each of the bytes, four
        // per pixel.
        size_t nonZero = 0;
        for (size_t b = 0; b < size_t{kSide} * kSide * 4; ++b)
            nonZero += pixels[b] != 0 ? 1 : 0;
        EXPECT_EQ(nonZero, 0u);
        // What a frame draws into a tile, left behind for the next surface.
        for (size_t b = 0; b < size_t{kSide} * kSide * 4; ++b)
            pixels[b] = 0xA5;
        pixelSurfaceRelease(surface);
    }
}

TEST(CSectorMap, ResizeCountsTilesByShiftingTheRoundedSize)
{
    struct Case { double w, h; int columns, rows; };
    // The count is the rounded size shifted right by 7, plus one. So 256 gives 2 + 1 = 3 columns
    // although two tiles would cover it, 127.4 rounds to 127 and gives 1, and 127.5 rounds to 128
    // and gives 2.
    const Case cases[] = {
        {300, 100, 3, 1}, {256, 128, 3, 2}, {540, 338, 5, 3}, {127.4, 127.5, 1, 2}, {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        CSectorMap map;
        // A null root is accepted: the grid gets its tiles and no views.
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
    // 310 and 120 still give 3 × 1 tiles, so nothing is listed, the backgrounds stay valid and the
    // views are not registered a second time.
    ASSERT_EQ(map.resize(&root, 310, 120), nullptr);
    EXPECT_TRUE(map.dirtyList.isEmpty());
    EXPECT_TRUE(map.sector(0, 0)->backgroundValid);
    EXPECT_EQ(viewsAt(map, 0, 0).size(), 2u);

    // Taken before the grid grows, to show that the same tile objects are carried over by position
    // rather than made again.
    CSector* old[3] = {map.sector(0, 0), map.sector(1, 0), map.sector(2, 0)};
    ASSERT_EQ(map.resize(&root, 400, 200), nullptr);
    EXPECT_EQ(map.columns, 4);
    EXPECT_EQ(map.rows, 2);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(map.sector(c, 0), old[c]);
    // Carried-over tiles are listed too, row by row, and lose their backgrounds below: growing
    // redraws the whole window.
    EXPECT_EQ(listed(map.dirtyList), (std::vector<std::pair<int, int>>{
                                         {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    for (CSector* s : map.sectors)
        EXPECT_FALSE(s->backgroundValid);
    EXPECT_EQ(viewsAt(map, 0, 0), (std::vector<CSectorView*>{&root, &child})) << "registered anew, once";
    // Tile (3, 1) starts at x = 384 and y = 128, beyond the root's 300 × 100.
    EXPECT_TRUE(viewsAt(map, 3, 1).empty());
}

TEST(CSectorMap, ViewTreeRegistersShownPlacedViewsWhereTheyMeetTheTile)
{
    FixtureView root({0, 0, 300, 200});
    FixtureView hidden({0, 0, 50, 50}, 1);
    // Its rectangle is in window coordinates and lies outside its parent's, so it lands in column
    // 1 by its own position. The hidden and the unplaced view both lie in tile (0, 0), where only
    // the root may show up.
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
    // A range reads first column, last column, first row, last row, with the last ones included. A
    // last index of -1 under a first of 0 is the empty range, over which a loop runs zero times.
    struct Case { const char* what; CRealRect r; CTileRange range; };
    // Two kinds of outside are told apart. A rectangle off the grid but within coordinate limits
    // is clamped to the nearest tile, so x = 2000 gives column 4 of 0 to 4. One that is empty, NaN
    // or reaches past 32767 gives the empty range instead.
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
    // The repeat must not list the two tiles again.
    map.addDirtyRect({100, 10, 50, 20}, &v);
    EXPECT_EQ(listed(map.dirtyList), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    // The rectangle is stored unclipped: tile (1, 0) begins at x = 128, yet its dirty rectangle
    // starts at 100.
    const CRealRect d = map.sector(1, 0)->dirtyRect;
    EXPECT_EQ(d.x, 100);
    EXPECT_EQ(d.width, 50);
    // The union spans x from 20 to 150 and y from 5 to 30, hence 130 × 25.
    map.addDirtyRect({20, 5, 10, 10}, &v);
    const CRealRect grown = map.sector(0, 0)->dirtyRect;
    EXPECT_EQ(grown.x, 20);
    EXPECT_EQ(grown.y, 5);
    EXPECT_EQ(grown.width, 130);
    EXPECT_EQ(grown.height, 25);

    map.invalidateRect({260, 0, 10, 10});
    EXPECT_FALSE(map.sector(2, 0)->backgroundValid);
    EXPECT_TRUE(map.sector(2, 0)->dirtyRect.isEmpty()) << "invalidateRect redraws the tile whole";
    // Tiles 0 and 1 were listed already, so only tile 2 is added, even though tile 0 was dirtied
    // three times.
    EXPECT_EQ(map.dirtyList.count(), 3);
}

TEST(CSectorMap, OnlyBackgroundViewsInvalidateTheCachedBackground)
{
    // At 100 × 100 there is one tile, shared by all four views. Its background consists of the
    // views below the lowest shown dynamic one, here the root and the view at z-index 1, under the
    // meter at 2.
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
        // Needed in each round, since the first case leaves the background invalid and the next
        // two expect it to be valid.
        clean(map);
        map.addDirtyRect({5, 5, 10, 10}, c.view);
        EXPECT_EQ(map.sector(0, 0)->backgroundValid, !c.invalidates);
        EXPECT_FALSE(map.sector(0, 0)->dirtyRect.isEmpty());
        EXPECT_EQ(map.dirtyList.count(), 1);
    }
    // The map is not told of the change, so the answer must come from the view's state at the time
    // of the call, not from what held at registration.
    meter.shown = false;
    EXPECT_TRUE(map.isInBackground(0, 0, &above)) << "hidden dynamic views do not count";
    // Positions off the grid answer false rather than reaching for a tile; this grid has only
    // column 0 and row 0.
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
    // A union with the new rectangle would run from 10 to 60 and be 50 wide. Whoever moves a view
    // must therefore mark the new place dirty separately.
    EXPECT_EQ(map.sector(0, 0)->dirtyRect.x, 10) << "same tiles: only the old rectangle is redrawn";
    EXPECT_EQ(map.sector(0, 0)->dirtyRect.width, 20);

    clean(map);
    // x = 200 lies in column 1, so the view changes lists. The map works from the two rectangles
    // passed in; the view's own rect field still holds its first position.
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
    // Column 2 holds only the root, at z-index 0, and the view has been removed already, so this
    // removal finds nothing to do.
    map.removeView(&v, {300, 10, 20, 20});
    EXPECT_TRUE(map.dirtyList.isEmpty()) << "tiles without the view's z-index are not touched";
}

TEST(CSectorMap, FindViewAtAnswersTheTopmostMatchingView)
{
    FixtureView root({0, 0, 300, 200}, 0);
    FixtureView first({10, 10, 50, 50}, 1);
    FixtureView second({20, 20, 50, 50}, 1);
    // Lies on top of everything at z-index 9, so any answer other than this view at (110, 110)
    // shows that it was skipped.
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
    // Views that overlap differ by z-index or by order of registration. Unlike getTileRange, a
    // point off the grid is not clamped: 400 is past the 3 × 128 = 384 pixels of the columns and
    // finds null.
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

    // Flags changed after registration take effect at once, without another resize.
    root.hint = true;
    EXPECT_EQ(map.findViewAt(12, 12, true), &root) << "climbs from first to its parent's hint";
    decorative.hint = true;
    EXPECT_EQ(map.findViewAt(110, 110, true), &decorative);
    // The target was never added to the tree and its rectangle does not contain the point. The
    // redirect is returned as it is, without a further hit test.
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
        // The size is refused before the grid is touched, and the error belongs to the caller,
        // which deletes it.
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
    // Growing from 3 × 1 to 4 × 2 needs five new tiles, so the refusal comes partway through the
    // work. In contrast to a refused size, this loses the old grid as well.
    headlessPixelSurfaceFailAfter(2, {PixelSurfaceStep::memory, 12});
    std::vector<std::string> lines = pwtest::takeLines(map.resize(&root, 400, 200));
    // Surfaces must be granted again before the resize that ends the test.
    headlessPixelSurfaceFailAfter(-1, {});
    ASSERT_GE(lines.size(), 3u) << "the message and the grid's location lines";
    EXPECT_EQ(lines[0], "CreateDIBSection() error 12 (width=128, height=128).");
    EXPECT_EQ(map.columns, 0);
    EXPECT_EQ(map.rows, 0);
    EXPECT_FALSE(map.rebuilding);
    EXPECT_EQ(map.sectors.count(), 0);
    EXPECT_TRUE(map.dirtyList.isEmpty());
    EXPECT_TRUE(map.getTileRange({0, 0, 10, 10}) == CTileRange{});
    // On the empty grid this has no tile to mark and must simply return.
    map.addDirtyRect({0, 0, 10, 10}, &root);
    EXPECT_EQ(map.findViewAt(5, 5, false), nullptr);
    ASSERT_EQ(map.resize(&root, 300, 100), nullptr) << "the grid can be rebuilt";
    EXPECT_EQ(map.sectors.count(), 3);
}

namespace {

// The editor's window at scale 1.25 (540 × 338 becomes 675 × 423): 6 × 4 tiles, more than
// the 16 the grid's arrays hold inline. Six views share tile (0, 0) and one z-index, past
// the four a tile's list holds inline; three more lie at z-indices of their own.
struct EditorWindow
{
    static constexpr double kWidth = 675;
    static constexpr double kHeight = 423;

    EditorWindow() : root({0, 0, kWidth, kHeight})
    {
        // Their left edges run from 0 to 50 and each is 20 wide, so all six stay inside column 0.
        for (int k = 0; k < 6; ++k)
            views.push_back(std::make_unique<FixtureView>(CRealRect{10.0 * k, 10, 20, 20}, 1));
        for (int z = 2; z < 5; ++z)
            views.push_back(std::make_unique<FixtureView>(CRealRect{100.0 * z, 50.0 * z, 150, 120}, z));
        // The children and parent links are raw addresses. Holding the views by unique_ptr keeps
        // them fixed while the vector grows, but the window itself must not be moved, as the views
        // point at its root.
        for (auto& view : views)
            root.add(*view);
    }

    // Each tile's registered views, row by row.
    static std::vector<std::vector<CSectorView*>> registered(const CSectorMap& map)
    {
        std::vector<std::vector<CSectorView*>> out;
        for (int r = 0; r < map.rows; ++r)
            for (int c = 0; c < map.columns; ++c)
                out.push_back(viewsAt(map, c, r));
        return out;
    }

    FixtureView root;
    std::vector<std::unique_ptr<FixtureView>> views;
};

// A grid every operation may use: counts and tiles agree, no tile is missing, every listed
// tile lies inside, and the grid is not left rebuilding.
void expectWhole(const CSectorMap& map)
{
    EXPECT_FALSE(map.rebuilding);
    // A fatal assertion ends only this helper, and the calling test goes on. It comes before the
    // loops, so that they do not run over a grid whose counts disagree.
    ASSERT_EQ(map.sectors.count(), map.columns * map.rows);
    for (const CSector* tile : map.sectors)
        ASSERT_NE(tile, nullptr);
    for (const CTilePos& p : map.dirtyList)
        EXPECT_TRUE(p.column < map.columns && p.row < map.rows);
}

} // namespace

// Each allocation of growing the grid to the editor's window refused in turn, from an empty
// grid and from a 3 × 1 one: the resize either completes as with memory enough or says why
// and leaves a whole grid (the one before, or an empty one) that every operation can use and
// a later resize rebuilds; and once the map is gone nothing it took is left.
TEST(CSectorMap, AResizeThatRunsOutOfMemoryAnywhereLeavesAWholeGridAndLeaksNothing)
{
    // The window and the expected lists are built before the probe starts, so their memory is not
    // counted as the grid's.
    EditorWindow window;
    std::vector<std::vector<CSectorView*>> expected;
    {
        CSectorMap reference;
        ASSERT_EQ(reference.resize(&window.root, EditorWindow::kWidth, EditorWindow::kHeight), nullptr);
        ASSERT_EQ(reference.columns * reference.rows, 24);
        expected = EditorWindow::registered(reference);
    }
    for (double fromWidth : {0.0, 300.0}) {
        SCOPED_TRACE(fromWidth == 0.0 ? "from an empty grid" : "from 3 x 1 tiles");
        int refusals = 0;
        // Round n refuses the nth request. Once n passes the number of requests a resize makes,
        // nothing is refused and the loop ends, so each request has had its turn.
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE(n);
            bool refused = false;
            // Declared outside the block because live bytes can only be judged after the map
            // inside it has been destroyed.
            int64_t left = 0;
            CAllocationProbe::start();
            {
                CSectorMap map;
                if (fromWidth > 0.0) {
                    ASSERT_EQ(map.resize(&window.root, fromWidth, 100), nullptr);
                }
                const int32_t columnsBefore = map.columns;
                // Armed after the smaller grid is built, so that the refusal falls into the
                // growing resize, and disarmed before the checks below.
                CAllocationProbe::failRequest(n);
                std::vector<std::string> lines =
                    pwtest::takeLines(map.resize(&window.root, EditorWindow::kWidth, EditorWindow::kHeight));
                refused = CAllocationProbe::hasFailed();
                CAllocationProbe::failRequest(0);
                expectWhole(map);
                // Success is judged by the absence of an error, not by whether a request was
                // refused: a resize that reports nothing must match the reference in full.
                if (lines.empty()) {
                    EXPECT_EQ(EditorWindow::registered(map), expected);
                    EXPECT_EQ(map.dirtyList.count(), 24);
                } else {
                    EXPECT_TRUE(map.columns == columnsBefore || map.columns == 0) << lines[0];
                    // The results of these three calls are not checked; they only have to run on
                    // whichever grid was left.
                    map.addDirtyRect({0, 0, 675, 423}, &window.root);
                    map.moveView(window.views[0].get(), {0, 10, 20, 20}, {600, 400, 20, 20});
                    (void)map.findViewAt(5, 5, false);
                    // The move above registered the first view by a rectangle its rect field does
                    // not hold. Shrinking to one tile and growing again registers from the tree,
                    // so the reference lists apply once more.
                    ASSERT_EQ(map.resize(&window.root, 1, 1), nullptr);
                    ASSERT_EQ(map.resize(&window.root, EditorWindow::kWidth, EditorWindow::kHeight), nullptr);
                    EXPECT_EQ(EditorWindow::registered(map), expected) << "rebuilt whole";
                }
            }
            left = CAllocationProbe::liveBytes();
            CAllocationProbe::stop();
            EXPECT_EQ(left, 0) << "bytes the grid took and never gave back";
            if (!refused)
                break;
            ++refusals;
            ASSERT_LT(n, 10000) << "a resize makes a bounded number of requests";
        }
        // Also proves that the probe reached the resize at all; otherwise the loop would end after
        // one round with nothing tested.
        EXPECT_GT(refusals, 24) << "at least a tile's worth of requests per tile";
    }
}

// A view moved into tiles that have no entry for its z-index yet, each allocation refused in
// turn: nothing crashes, the view is held in the new tiles or left out of them, and the
// grid's other views stay where they were.
TEST(CSectorMap, AMoveThatRunsOutOfMemoryLeavesTheOtherViewsInPlace)
{
    EditorWindow window;
    // The other views use z-indices 0 to 4, so each tile the mover enters needs a new entry, and
    // with it memory.
    FixtureView mover({10, 10, 20, 20}, 9);
    window.root.add(mover);
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        bool refused = false;
        CAllocationProbe::start();
        {
            CSectorMap map;
            ASSERT_EQ(map.resize(&window.root, EditorWindow::kWidth, EditorWindow::kHeight), nullptr);
            const std::vector<std::vector<CSectorView*>> before = EditorWindow::registered(map);
            CAllocationProbe::failRequest(n);
            // Covers columns 3 to 5 and rows 2 to 3, six tiles in all, so a refusal can strike
            // after some of them have taken the view.
            mover.rect = {500, 300, 200, 100};
            map.moveView(&mover, {10, 10, 20, 20}, mover.rect);
            refused = CAllocationProbe::hasFailed();
            CAllocationProbe::failRequest(0);
            expectWhole(map);
            const std::vector<std::vector<CSectorView*>> after = EditorWindow::registered(map);
            for (size_t t = 0; t < after.size(); ++t) {
                std::vector<CSectorView*> others = after[t];
                // The mover is taken out of both lists because, after a refusal, its presence in a
                // tile is allowed either way. What remains must match in order too.
                std::erase(others, &mover);
                std::vector<CSectorView*> othersBefore = before[t];
                std::erase(othersBefore, &mover);
                EXPECT_EQ(others, othersBefore) << "tile " << t;
            }
            if (!refused) {
                EXPECT_EQ(map.findViewAt(550, 350, false), &mover);
            }
            // The next round's resize registers the mover by this field, and its move starts from
            // the old rectangle, so the two must agree again.
            mover.rect = {10, 10, 20, 20};
        }
        const int64_t left = CAllocationProbe::liveBytes();
        CAllocationProbe::stop();
        EXPECT_EQ(left, 0);
        if (!refused)
            break;
        ASSERT_LT(n, 1000);
    }
}
