/*
 * Checks how a layout pass reaches the views: the window computes areas, each changed view is told
 * its rectangles, and from them come the scroll ratio and offset, the draw slots with their tile
 * grid, the renderer's bounds and the events for listeners. The tests set attributes, call
 * layout() and read the results, since nothing is recomputed before that call. CViewDrawSlot is
 * also tested alone, for the rounding of its edges. The last test makes one view refuse its update
 * and checks that a later layout still reaches it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Other/Graphics/CSectorMap.h"
#include "Support/TestSupport.h"
#include "ViewTestTypes.h"

using namespace brv;
using viewtest::CRecordingView;
using viewtest::ViewTree;

namespace {

TEST(CView, AutoRatioFollowsTheVisiblePartOfTheContent)
{
    struct Case
    {
        const char* compact;
        const char* offset;
        double ratio;
        double offsetAfter;
    };
    // The ratio is the visible 99.5 over the compact width: 99.5 / 199 = 0.5. The offset is a
    // fraction of the content and may be at most 1 - ratio, so 0.9 becomes 0.5.
    const Case cases[] = {
        {"100", "0", 1.0, 0.0},          // 99.5 of 100 shows all: 0.995 counts as 1
        {"199", "0.9", 0.5, 0.5},        // the offset is pulled back to what is left
        {"0.5", "0.3", 1.0, 0.0},        // content narrower than one unit
        {"199", "0.5", 0.5, 0.5},        // an offset exactly at the end stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compact);
        ViewTree tree(100, 100);
        const std::string extra = std::string("placement=left;is-scrollable=true;is-auto-ratio=true;width=99.5%;") +
                                  "height=50;compact-width=" + c.compact + ";offset-x=" + c.offset;
        CRecordingView* v = tree.view("scrolled", tree.root, extra.c_str());
        ASSERT_NE(v, nullptr);
        tree.layout();
        EXPECT_DOUBLE_EQ(v->area->clipRect.width, 99.5);
        // The tolerance of 0.003 is smaller than the gap between 0.995 and 1, so the first case
        // fails if the ratio is not raised to 1.
        EXPECT_NEAR(v->getAttrReal(CString("ratio-x")), c.ratio, 0.003);
        EXPECT_NEAR(v->getAttrReal(CString("offset-x")), c.offsetAfter, 0.003);
        EXPECT_EQ(v->getAttrReal(CString("ratio-y")), 1.0);
    }
}

// A scrollable view sized by its parent whose content grows (its children stacked on top)
// learns its ratio although its own box stays the same.
TEST(CView, AutoRatioFollowsContentThatGrowsInsideAnUnchangedBox)
{
    ViewTree tree(100, 100);
    CRecordingView* page = tree.view("page", tree.root, "placement=full;width=full;height=full;is-scrollable=true;is-auto-ratio=true");
    ASSERT_NE(page, nullptr);
    tree.layout();
    EXPECT_EQ(page->getAttrReal(CString("ratio-y")), 1.0);
    // The children are added after the first layout, so the page's own rectangle is already
    // settled and only its content changes: 4 × 50 = 200.
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_NE(tree.view(name, page, "placement=top;width=full;height=50"), nullptr);
    tree.layout();
    EXPECT_DOUBLE_EQ(page->area->clipRect.height, 100.0) << "the box stays";
    EXPECT_NEAR(page->getAttrReal(CString("ratio-y")), 0.5, 1e-9) << "200 of content, 100 in view";
}

TEST(CView, UnchangedRectanglesStillReachTheWindowButNotTheListeners)
{
    ViewTree tree(120, 80);
    ASSERT_NE(tree.renderer, nullptr);
    EXPECT_EQ(tree.root->area->totalRect.width, 120);
    // Building the tree has already sent one update; the later counts are relative to it.
    const int afterInit = tree.renderer->boundsUpdates;
    EXPECT_EQ(afterInit, 1);
    eventtest::CProbe* probe = tree.tree.probe("probe");
    probe->listenObject(tree.root->fullName, CString("view-area-update"), CString("ping"));
    ASSERT_EQ(tree.root->runEvent(CString("request-view-area-updates")), nullptr);

    // The same rectangles again, told because a control asked for it.
    tree.root->area->isForcedNotice = true;
    tree.root->area->valueTable->queueChangedLayout(tree.root->area);
    tree.layout();
    EXPECT_EQ(tree.renderer->boundsUpdates, afterInit + 1);
    EXPECT_EQ(probe->callCount(), 0u);
    EXPECT_EQ(tree.root->totals.size(), 2u);

    // A real change reaches both.
    ASSERT_EQ(tree.root->setAttrText(CString("width"), CString("150"), true), nullptr);
    tree.layout();
    EXPECT_EQ(tree.renderer->boundsUpdates, afterInit + 2);
    EXPECT_EQ(probe->callCount(), 1u);
}

TEST(CView, DrawSlotsAndTheTileGridFollowTheLayout)
{
    ViewTree tree(300, 200);
    // The border pushes the view to x 120, so its 20 columns cross the tile boundary at 128: 8 in
    // tile 0 and 12 in tile 1, each counted from its own tile's left edge.
    CRecordingView* v = tree.view("v", tree.root, "placement=left;width=20;height=10;outer-border=L120 T0");
    tree.layout();
    ASSERT_EQ(v->drawSlots.count(), 2);
    EXPECT_EQ(v->mainDrawSlot, 1);
    const CViewDrawSlot& whole = *v->drawSlots[1];
    EXPECT_EQ(whole.firstTileColumn, 0);
    ASSERT_EQ(whole.tileColumns, 2);
    EXPECT_EQ(whole.tileRects[0].x, 120);
    EXPECT_EQ(whole.tileRects[0].width, 8);
    EXPECT_EQ(whole.tileRects[1].x, 0);
    EXPECT_EQ(whole.tileRects[1].width, 12);
    EXPECT_EQ(v->lastClipRect.x, 120);
}

TEST(CViewDrawSlot, EdgesRoundToOneDecimalFirst)
{
    struct Case
    {
        double left;
        double right;
        int32_t x;
        int32_t width;
    };
    // 10.05 is just below 10.05 in binary: 100.4999… tenths, so 10; 10.45 is 104.5 tenths,
    // 10.5, so 11.
    const Case cases[] = {{10.05, 20.0, 10, 10}, {10.45, 20.0, 11, 9}, {0.0, 128.0, 0, 128}};
    // Each edge is rounded by itself and the width is their difference: from 11 to 20 gives 9,
    // although the requested width is 9.55.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        CViewDrawSlot slot;
        slot.requestedRect = CRealRect{c.left, 0.0, c.right - c.left, 10.0};
        slot.update();
        ASSERT_GE(slot.tileColumns, 1);
        EXPECT_EQ(slot.tileRects[0].x, c.x);
        EXPECT_EQ(slot.tileRects[0].width, c.width);
    }
    // An edge on a tile boundary also meets the next column.
    CViewDrawSlot slot;
    slot.requestedRect = CRealRect{0.0, 0.0, 128.0, 10.0};
    slot.update();
    EXPECT_EQ(slot.tileColumns, 2);
}

TEST(CView, AFailingViewStopsTheDrainAndIsToldAgainLater)
{
    ViewTree tree(100, 100);
    CRecordingView* v = tree.view("v", tree.root, "placement=left;width=20;height=10");
    v->failUpdates = true;
    // The view's error comes back through performLayout, with the view's own message first.
    const std::vector<std::string> lines = pwtest::takeLines(tree.root->performLayout());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "update refused");
    v->failUpdates = false;
    // A new width queues the view again. The last rectangle it records is 30 wide, so the refused
    // update has not cut it off from later ones.
    ASSERT_EQ(v->setAttrText(CString("width"), CString("30"), true), nullptr);
    tree.layout();
    ASSERT_FALSE(v->totals.empty());
    EXPECT_EQ(v->totals.back().width, 30);
}

} // namespace
