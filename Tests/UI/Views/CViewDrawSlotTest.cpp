/*
 * Checks how a draw slot turns a requested rectangle, optionally clipped by a parent slot, into a
 * list of rectangles local to 128-pixel tiles. A test sets the requested rectangle, calls update
 * and reads the results from the slot's fields. A parent is updated before the slot that it clips.
 * An update with nothing to draw sets the column count to zero but keeps the old tile list, so the
 * columns have to be checked before the list is used.
 */
#include "UI/Views/CViewDrawSlot.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brv;

namespace {

struct Entry
{
    int32_t x, y, width, height;
    // Lets whole lists be compared in one expectation, which checks length, order and all four
    // numbers.
    bool operator==(const Entry& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

std::vector<Entry> entriesOf(const CViewDrawSlot& slot)
{
    std::vector<Entry> entries;
    // Zero columns means nothing to draw, even though tileCount may still report the tiles of an
    // earlier update.
    if (slot.tileColumns == 0)
        return entries;
    for (int32_t i = 0; i < slot.tileCount(); ++i)
        entries.push_back({slot.tileRects[i].x, slot.tileRects[i].y, slot.tileRects[i].width, slot.tileRects[i].height});
    return entries;
}

void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "{" << e.x << ", " << e.y << ", " << e.width << ", " << e.height << "}";
}

TEST(CViewDrawSlot, CutsTheClippedRectangleIntoTileRectangles)
{
    struct Case
    {
        const char* what;
        CRealRect rect;
        bool clipped;           // clipped by a parent holding (0, 0, 300, 200)
        int32_t firstColumn;
        int32_t columns;
        int32_t rows;
        std::vector<Entry> entries;
    };
    // Tiles run row by row, in coordinates of their own tile. From x 120 to 140 the edge at 128
    // leaves 8 pixels at 120 and 12 at 0. In the parent case 280 to 320 is cut at 300; 280 lies in
    // column 2, which begins at 256, hence x 24 and width 20. An end exactly on 128 still opens
    // the next column, with width zero.
    const Case cases[] = {
        {"one tile", {10, 20, 100, 50}, false, 0, 1, 1, {{10, 20, 100, 50}}},
        {"x 120 to 140", {120, 0, 20, 10}, false, 0, 2, 1, {{120, 0, 8, 10}, {0, 0, 12, 10}}},
        {"ending on a tile boundary", {100, 0, 28, 10}, false, 0, 2, 1, {{100, 0, 28, 10}, {0, 0, 0, 10}}},
        {"left of the origin", {-5, 0, 15, 10}, false, 0, 1, 1, {{0, 0, 10, 10}}},
        {"two rows, two columns", {120, 120, 20, 20}, false, 0, 2, 2,
         {{120, 120, 8, 8}, {0, 120, 12, 8}, {120, 0, 8, 12}, {0, 0, 12, 12}}},
        {"cut by the parent", {280, 190, 40, 40}, true, 2, 1, 1, {{24, 62, 20, 10}}},
        {"10.05 and 10.45 edges", {10.05, 0, 0.4, 10}, false, 0, 1, 1, {{10, 0, 1, 10}}},
        {"zero pixels wide keeps its place", {10.02, 5, 0.01, 10}, false, 0, 1, 1, {{10, 5, 0, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CViewDrawSlot parent;
        parent.requestedRect = CRealRect{0, 0, 300, 200};
        parent.update();
        CViewDrawSlot slot;
        slot.clipParent = c.clipped ? &parent : nullptr;
        slot.requestedRect = c.rect;
        slot.update();
        EXPECT_EQ(slot.firstTileColumn, c.firstColumn);
        EXPECT_EQ(slot.tileColumns, c.columns);
        EXPECT_EQ(slot.tileRows, c.rows);
        EXPECT_EQ(entriesOf(slot), c.entries);
    }
}

// Gives a slot one visible tile first and then a rectangle with no area, to separate what is reset
// from what is kept.
TEST(CViewDrawSlot, NothingToDrawLeavesTheLastTilesInPlace)
{
    struct Case
    {
        const char* what;
        CRealRect parent;
        CRealRect rect;
        CRealRect clipped;
    };
    // The third rectangle is the expected clipped result. Beyond the right edge, x is pulled back
    // to 100 with width 0 and the height survives; an empty request keeps its own position, even
    // at 150 outside the parent.
    const Case cases[] = {
        {"a parent of zero width", {0, 0, 0, 100}, {10, 10, 20, 20}, {0, 0, 0, 0}},
        {"right of the parent", {0, 0, 100, 100}, {150, 10, 20, 20}, {100, 10, 0, 20}},
        {"zero requested width", {0, 0, 100, 100}, {10, 10, 0, 20}, {10, 10, 0, 20}},
        {"zero requested height, unclipped", {0, 0, 100, 100}, {150, 10, 20, 0}, {150, 10, 20, 0}},
        {"cleared", {0, 0, 100, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CViewDrawSlot parent;
        parent.requestedRect = c.parent;
        parent.update();
        CViewDrawSlot slot;
        slot.clipParent = &parent;
        slot.requestedRect = CRealRect{10, 10, 20, 20};
        slot.update();
        // With a parent of zero width the first update yields no tile either, so the checks on the
        // kept list are skipped for that case.
        ASSERT_EQ(slot.tileColumns, c.parent.width > 0 ? 1 : 0);
        slot.requestedRect = c.rect;
        slot.update();
        EXPECT_EQ(slot.tileColumns, 0);
        EXPECT_EQ(slot.clippedRect.x, c.clipped.x);
        EXPECT_EQ(slot.clippedRect.width, c.clipped.width);
        EXPECT_EQ(slot.clippedRect.height, c.clipped.height);
        if (c.parent.width > 0) {
            EXPECT_EQ(slot.tileCount(), 1) << "the last tile list stays";
            EXPECT_EQ(slot.tileRects[0].x, 10);
        }
    }
}

// Capacity goes from 1 to 2 * 1 + 1 = 3 for three tiles, then to 2 * 3 + 1 = 7 for six. Going back
// to one tile lowers the count and keeps the capacity.
TEST(CViewDrawSlot, TileListsGrowTwicePlusOneAndNeverShrink)
{
    CViewDrawSlot slot;
    slot.requestedRect = CRealRect{0, 0, 100, 100};   // one tile: inline
    slot.update();
    EXPECT_EQ(slot.tileCount(), 1);
    EXPECT_TRUE(slot.tileRects.isInline());
    slot.requestedRect = CRealRect{0, 0, 300, 10};    // three
    slot.update();
    EXPECT_EQ(slot.tileRects.capacity(), 3);
    EXPECT_FALSE(slot.tileRects.isInline());
    // 300 pixels reach into three columns and 200 into two rows, which makes six tiles.
    slot.requestedRect = CRealRect{0, 0, 300, 200};   // six
    slot.update();
    EXPECT_EQ(slot.tileRects.capacity(), 7);
    slot.requestedRect = CRealRect{0, 0, 10, 10};
    slot.update();
    EXPECT_EQ(slot.tileCount(), 1);
    EXPECT_EQ(slot.tileRects.capacity(), 7);
}

} // namespace
