/*
 * Lays out small trees of bare areas and checks the sizes, positions and clip rectangles that come
 * out, with numbers that can be worked out by hand. A test builds its tree through AreaTree, sets
 * sizes, borders and alignments, runs performLayout on the root and reads values back by index.
 * Later tests look at the queues in the value table that carry work from one layout to the next,
 * using two small update handlers, one that keeps changing a value and one that refuses. The last
 * test compares seeded random trees: one changed step by step must end up equal to one built at
 * its final width.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Support/TestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewAreaUpdateHandler.h"

using namespace brv;

namespace {

/// Areas without views: a root and its descendants, destroyed children first.
class AreaTree
{
public:
    explicit AreaTree(double width = 300, double height = 200)
    {
        root = add(nullptr);
        root->setFixedWidth(width);
        root->setFixedHeight(height);
    }
    // A parent must exist before add() can be given it, so walking the vector backwards destroys
    // children before their parents. An entry that a test has already reset is null, and resetting
    // it again does nothing.
    ~AreaTree()
    {
        for (auto it = areas.rbegin(); it != areas.rend(); ++it)
            it->reset();
    }
    // The returned pointer stays valid while the vector grows, because only the owning pointers
    // move and not the areas. The tree keeps ownership.
    CViewArea* add(CViewArea* parent, int32_t placement = CViewArea::kPlaceNone, bool scrollable = false,
                   CViewAreaUpdateHandler* handler = nullptr)
    {
        areas.push_back(std::make_unique<CViewArea>(handler, parent, scrollable));
        CViewArea* area = areas.back().get();
        // The root is added with kPlaceNone and so keeps the placement its constructor gave it.
        if (placement != CViewArea::kPlaceNone)
            area->setPlacement(placement);
        return area;
    }
    CViewArea* fixed(CViewArea* parent, int32_t placement, double width, double height,
                     CViewAreaUpdateHandler* handler = nullptr)
    {
        CViewArea* area = add(parent, placement, false, handler);
        area->setFixedWidth(width);
        area->setFixedHeight(height);
        return area;
    }
    // ASSERT_EQ returns from the function it stands in, so a failed layout is reported but ends
    // only this helper; the calling test goes on to its own checks.
    void layout() { ASSERT_EQ(root->performLayout(), nullptr); }

    CViewArea* root = nullptr;
    // In creation order with the root at index 0, so the first area a test adds is at index 1.
    std::vector<std::unique_ptr<CViewArea>> areas;
};

// The values are read straight after the setters, with no layout in between. The maximum has the
// last word: 10.5 with minimum 20 and maximum 15 is raised to 20 and then cut to 15.
TEST(CViewArea, SizeProgramsClampAndRound)
{
    struct Case
    {
        const char* what;
        double fixed;
        double min;
        double max;
        float expected;
    };
    // A limit of -1 means that the case leaves that limit unset.
    const Case cases[] = {
        {"10.5 rounds half up", 10.5, -1, -1, 11.0f},
        {"10.4 rounds down", 10.4, -1, -1, 10.0f},
        {"the minimum wins over a smaller size", 10.5, 20, -1, 20.0f},
        {"the maximum wins over the minimum", 10.5, 20, 15, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AreaTree tree;
        CViewArea* a = tree.add(tree.root, CViewArea::kPlaceLeft);
        if (c.min >= 0)
            a->setMinWidth(c.min);
        if (c.max >= 0)
            a->setMaxWidth(c.max);
        a->setFixedWidth(c.fixed);
        EXPECT_EQ(a->value(CViewArea::kWidth), c.expected);
        EXPECT_EQ(a->widthKind, CViewArea::kSizeFixed);
    }
}

// A balanced child gets an equal part of the group less its own outer borders: 300 / 3 = 100, less
// 5 + 5, is 90. The slots start at 0, 100 and 200 and the left border moves a child in by 5, hence
// 105 and 205.
TEST(CViewArea, BalancedChildrenShareTheGroupLessTheirBorders)
{
    AreaTree tree(300, 100);
    std::vector<CViewArea*> kids;
    for (int i = 0; i < 3; ++i) {
        CViewArea* a = tree.add(tree.root, CViewArea::kPlaceLeft);
        a->setOuterBorderLeft(5);
        a->setOuterBorderRight(5);
        a->setWidthBalanced();
        a->setFixedHeight(10);
        kids.push_back(a);
    }
    // Not counted: an overlay's balanced width is the whole group.
    CViewArea* overlay = tree.add(tree.root, CViewArea::kPlaceOverlay);
    overlay->setOuterBorderLeft(5);
    overlay->setOuterBorderRight(5);
    overlay->setWidthBalanced();
    tree.layout();
    // The overlay is the fourth child but adds nothing to this count, which keeps the divisor at
    // 3.
    EXPECT_EQ(tree.root->value(CViewArea::kPlacedChildCount), 3.0f);
    for (CViewArea* a : kids)
        EXPECT_EQ(a->value(CViewArea::kWidth), 90.0f);
    EXPECT_EQ(kids[1]->value(CViewArea::kX), 105.0f);
    EXPECT_EQ(kids[2]->value(CViewArea::kX), 205.0f);
    // An overlay divides by the parent's placed children too.
    EXPECT_EQ(overlay->value(CViewArea::kWidth), 90.0f);
}

// With a count of 0 there is nothing to divide by, so the width is the whole group less the
// borders: 300 - 5 - 5 = 290.
TEST(CViewArea, BalancedWithNoPlacedChildrenTakesTheWholeGroup)
{
    AreaTree tree(300, 100);
    CViewArea* overlay = tree.add(tree.root, CViewArea::kPlaceOverlay);
    overlay->setOuterBorderLeft(5);
    overlay->setOuterBorderRight(5);
    overlay->setWidthBalanced();
    tree.layout();
    EXPECT_EQ(tree.root->value(CViewArea::kPlacedChildCount), 0.0f);
    EXPECT_EQ(overlay->value(CViewArea::kWidth), 290.0f);
}

// A ratio is taken of the width that was free when the run began, not of what the previous sibling
// left. Both children get 0.5 × 300 = 150, where a share of the remainder would give the second
// only 75.
TEST(CViewArea, LeftChildrenOfOneRunShareTheWidthFreeBeforeTheFirst)
{
    AreaTree tree(300, 100);
    CViewArea* first = tree.add(tree.root, CViewArea::kPlaceLeft);
    CViewArea* second = tree.add(tree.root, CViewArea::kPlaceLeft);
    CViewArea* top = tree.add(tree.root, CViewArea::kPlaceTop);
    for (CViewArea* a : {first, second}) {
        a->setWidthRatio(0.5);
        a->setFixedHeight(20);
    }
    top->setFixedWidth(30);
    top->setFixedHeight(20);
    tree.layout();
    EXPECT_EQ(first->value(CViewArea::kWidth), 150.0f);
    EXPECT_EQ(second->value(CViewArea::kWidth), 150.0f);
    EXPECT_EQ(second->value(CViewArea::kX), 150.0f);
    // The top child starts a new run: its group is what the two left children left.
    EXPECT_EQ(top->value(CViewArea::kGroupWidth), 0.0f);

    // The window grows: the programs follow without a rebuild.
    tree.root->setFixedWidth(400);
    tree.layout();
    EXPECT_EQ(first->value(CViewArea::kWidth), 200.0f);
    EXPECT_EQ(second->value(CViewArea::kX), 200.0f);
}

// Docked children take their space in order of creation. The right child takes 10 of 100 and
// leaves 90, so the top child of 31 sits at (90 - 31) / 2 = 29.5, which rounds to 30, and the
// bottom child of 20, aligned right, at 90 - 20 = 70.
TEST(CViewArea, DockedChildrenAlignInTheirSlots)
{
    AreaTree tree(100, 100);
    CViewArea* right = tree.fixed(tree.root, CViewArea::kPlaceRight, 10, 10);
    // This does not move the child: its slot at the right edge is just as wide as the child
    // itself. Vertically it keeps the default alignment 0, which centres it at (100 - 10) / 2 =
    // 45.
    right->setAlignmentH(-1);
    CViewArea* top = tree.fixed(tree.root, CViewArea::kPlaceTop, 31, 10);
    CViewArea* bottom = tree.fixed(tree.root, CViewArea::kPlaceBottom, 20, 10);
    bottom->setAlignmentH(1);
    tree.layout();
    EXPECT_EQ(right->value(CViewArea::kX), 90.0f);
    EXPECT_EQ(right->value(CViewArea::kY), 45.0f);
    // Centred in the 90 left of the right child: 34.5 rounds away from zero.
    EXPECT_EQ(top->value(CViewArea::kX), 30.0f);
    EXPECT_EQ(top->value(CViewArea::kY), 0.0f);
    EXPECT_EQ(bottom->value(CViewArea::kX), 70.0f);
    EXPECT_EQ(bottom->value(CViewArea::kY), 90.0f);
}

// A left child adds its width to what is docked after it, while a top child uses up height
// instead. With the left children first the sum is 30 + 40 + 50 = 120. With the top child first,
// the two below it need 30 + 40 = 70, which also covers the 50 above.
TEST(CViewArea, AutomaticCompactWidthSumsTheLastDockedChild)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int32_t, double>> children;
        float expected;
    };
    const Case cases[] = {
        {"left 30, left 40, top 50", {{CViewArea::kPlaceLeft, 30}, {CViewArea::kPlaceLeft, 40}, {CViewArea::kPlaceTop, 50}},
         120.0f},
        {"top 50, left 30, left 40", {{CViewArea::kPlaceTop, 50}, {CViewArea::kPlaceLeft, 30}, {CViewArea::kPlaceLeft, 40}},
         70.0f},
        {"no children", {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AreaTree tree;
        // The parent has a fixed width of 200, so this also shows that the compact width is worked
        // out for an area that does not size itself by it.
        CViewArea* parent = tree.fixed(tree.root, CViewArea::kPlaceFull, 200, 100);
        for (const auto& [placement, width] : c.children)
            tree.fixed(parent, placement, width, 10);
        tree.layout();
        EXPECT_EQ(parent->value(CViewArea::kCompactWidth), c.expected);
    }
}

// Row one is 20 + 30 = 50 wide and 20 high, so it starts at 200 - 50 = 150. Area a is 10 high and
// aligned to the bottom, giving y = 20 - 10 = 10. The compact size is the widest row by the sum of
// the row heights: max(50, 40) = 50 and 20 + 30 = 50.
TEST(CViewArea, InlineRowsAlignAlongAndAcross)
{
    AreaTree tree(200, 100);
    tree.root->setInlineAlignmentH(1);
    tree.root->setInlineAlignmentV(-1);
    CViewArea* a = tree.fixed(tree.root, CViewArea::kPlaceInline, 20, 10);
    CViewArea* b = tree.fixed(tree.root, CViewArea::kPlaceInline, 30, 20);
    a->setAlignmentV(1);
    CViewArea* c = tree.fixed(tree.root, CViewArea::kPlaceInline, 40, 30);
    // The break has to be asked for: 50 + 40 is less than 200, so c would fit on the first row.
    c->setNewInlineRow(true);
    tree.layout();
    ASSERT_EQ(tree.root->lines.count(), 2);
    // Row one: 50 wide ending at the right edge; a sits at the row's bottom.
    EXPECT_EQ(a->value(CViewArea::kX), 150.0f);
    EXPECT_EQ(b->value(CViewArea::kX), 170.0f);
    EXPECT_EQ(a->value(CViewArea::kY), 10.0f);
    EXPECT_EQ(b->value(CViewArea::kY), 0.0f);
    // Row two below row one, centred across by default alignment 0: its own height.
    EXPECT_EQ(c->value(CViewArea::kX), 160.0f);
    EXPECT_EQ(c->value(CViewArea::kY), 20.0f);
    EXPECT_EQ(tree.root->value(CViewArea::kCompactWidth), 50.0f);
    EXPECT_EQ(tree.root->value(CViewArea::kCompactHeight), 50.0f);
}

// The parent is centred in the root at 15 and the child in the parent at 15 - 25 = -10, so the
// child spans -10 to 90 and covers the root completely. Its clip is therefore exactly as large as
// the area that cuts it: 50 for the parent, 80 for the root.
TEST(CViewArea, UnclipLevelOneIsCutByTheGrandparentNotTheParent)
{
    for (int32_t level : {0, 1, -2}) {
        SCOPED_TRACE(level);
        AreaTree tree(80, 80);
        CViewArea* parent = tree.fixed(tree.root, CViewArea::kPlaceOverlay, 50, 50);
        CViewArea* child = tree.fixed(parent, CViewArea::kPlaceOverlay, 100, 100);
        // Level 0 is not set, so the first case checks the default as well.
        if (level != 0)
            child->setUnclipLevel(level);
        tree.layout();
        const double expected = level == 0 ? 50 : 80;
        EXPECT_EQ(child->clipRect.width, expected);
        EXPECT_EQ(child->clipRect.height, expected);
        EXPECT_EQ(child->totalRect.width, 100);
    }
}

TEST(CViewArea, AChildIsCutAgainWhenOnlyItsAncestorsMoved)
{
    // The window narrows: the panel keeps its place and size but is cut by the window, and
    // so is its child, whose own values did not change. The same holds for views that
    // their parents do not cut (unclip levels 1 and 2).
    AreaTree tree(100, 100);
    CViewArea* panel = tree.fixed(tree.root, CViewArea::kPlaceLeft, 80, 50);
    CViewArea* child = tree.fixed(panel, CViewArea::kPlaceLeft, 60, 20);
    // The child before it leaves 80 - 60 = 20 of the panel, and this area is centred there: it
    // starts at 60 + (20 - 200) / 2 = -30 and reaches 170. It covers the window's whole width, so
    // its clip is as wide as the window, first 100 and then 50. Its own child starts at the same
    // -30 and reaches 120, with the same result.
    CViewArea* wide = tree.fixed(panel, CViewArea::kPlaceTop, 200, 10);
    wide->setUnclipLevel(1);
    CViewArea* inner = tree.fixed(wide, CViewArea::kPlaceLeft, 150, 5);
    inner->setUnclipLevel(2);
    tree.layout();
    EXPECT_EQ(child->clipRect.width, 60.0);
    EXPECT_EQ(wide->clipRect.width, 100.0);
    EXPECT_EQ(inner->clipRect.width, 100.0);
    tree.root->setFixedWidth(50);
    tree.layout();
    EXPECT_EQ(panel->clipRect.width, 50.0);
    EXPECT_EQ(child->clipRect.width, 50.0);
    EXPECT_EQ(wide->clipRect.width, 50.0);
    EXPECT_EQ(inner->clipRect.width, 50.0);
    // Being in this list shows that the child was recomputed, although no value of its own had
    // changed.
    EXPECT_TRUE(tree.root->valueTable->isQueued(CLayoutValueTable::kUpdated, child));
}

// The strip of 12 comes off the visible width: 200 - 12 = 188. The bar lies from 188 to 200,
// outside its parent's clip rectangle, and would be cut to nothing if it were clipped in the way
// the content is.
TEST(CViewArea, AScrollerVChildShowsInItsStrip)
{
    AreaTree tree(200, 100);
    CViewArea* scrolled = tree.add(tree.root, CViewArea::kPlaceFull, true);
    scrolled->setWidthRatio(1);
    scrolled->setHeightRatio(1);
    scrolled->setScrollerWidth(12);
    CViewArea* content = tree.fixed(scrolled, CViewArea::kPlaceTop, 400, 300);
    CViewArea* bar = tree.fixed(scrolled, CViewArea::kPlaceScrollerV, 12, 100);
    tree.layout();
    EXPECT_EQ(scrolled->clipRect.width, 188);
    EXPECT_EQ(bar->value(CViewArea::kX), 188.0f);
    EXPECT_EQ(bar->clipRect.x, 188);
    EXPECT_EQ(bar->clipRect.width, 12);
    EXPECT_EQ(bar->clipRect.height, 100);
    EXPECT_EQ(content->clipRect.width, 188);
}

// The placement falls back to inline and a line is logged, but the area is still marked as a
// scroller part.
TEST(CViewArea, ScrollerPlacementUnderAnAreaThatDoesNotScrollIsInline)
{
    pwtest::LogCapture log;
    AreaTree tree;
    CViewArea* a = tree.add(tree.root, CViewArea::kPlaceScrollerV);
    EXPECT_EQ(a->placement, CViewArea::kPlaceInline);
    EXPECT_TRUE(a->isScrollerPart);
    EXPECT_TRUE(log.has("Invalid placement 11, parent view does not support scrolling"));
}

/// An update handler that counts its calls and, when asked, changes a value each time.
class Restless : public CViewAreaUpdateHandler
{
public:
    CErrorChain* handleViewAreaUpdate(const CRealRect&, const CRealRect&) override
    {
        // Each call sets a new width, 11, then 12 and so on, so the area is queued again by its
        // own update. With a null area the handler only counts, which lets the layout settle.
        ++calls;
        if (area != nullptr)
            area->setFixedWidth(static_cast<double>(10 + calls));
        return nullptr;
    }
    CViewArea* area = nullptr;
    int calls = 0;
};

/// An update handler that refuses while told to.
class Refusing : public CViewAreaUpdateHandler
{
public:
    // A returned error ends the running layout: performLayout hands it back, and areas queued
    // later are not reached.
    CErrorChain* handleViewAreaUpdate(const CRealRect&, const CRealRect&) override
    {
        return refusing ? BRV_ERROR(CString("refusing"), "update refused") : nullptr;
    }
    bool refusing = false;
};

TEST(CViewArea, ViewsCutByAnAncestorAreStillRecomputedAfterAFailedUpdate)
{
    // The window narrows and the panel's view refuses its update: at the next layout the
    // panel's child, whose own values stayed, is cut by the narrower window, and the strip
    // that the failed layout did not reach gets its new rectangles.
    AreaTree tree(100, 100);
    Refusing refusing;
    CViewArea* strip = tree.add(tree.root, CViewArea::kPlaceBottom);
    strip->setWidthRatio(1);
    strip->setFixedHeight(10);
    CViewArea* panel = tree.fixed(tree.root, CViewArea::kPlaceLeft, 80, 50, &refusing);
    CViewArea* child = tree.fixed(panel, CViewArea::kPlaceLeft, 60, 20);
    // At level 1 the window cuts the child and not the panel. The narrower window must therefore
    // reach it even though the panel stays 80 wide.
    child->setUnclipLevel(1);
    tree.layout();
    EXPECT_EQ(child->clipRect.width, 60.0);
    EXPECT_EQ(strip->clipRect.width, 100.0);
    refusing.refusing = true;
    tree.root->setFixedWidth(50);
    // The panel comes first: the strip, queued after it, is not reached in this layout.
    const CLayoutAreaList& changed = *tree.root->valueTable->list(CLayoutValueTable::kChanged);
    // The test depends on this order. If the strip came first it would be updated before the
    // refusal, and would show nothing about areas that a failed layout leaves behind.
    ASSERT_GE(changed.count(), 2);
    EXPECT_EQ(changed[0], panel);
    EXPECT_EQ(changed[1], strip);
    EXPECT_FALSE(pwtest::takeLines(tree.root->performLayout()).empty());
    refusing.refusing = false;
    // No value is set between the two layouts, so the new rectangles can come only from work that
    // the failed layout left queued.
    tree.layout();
    EXPECT_EQ(child->clipRect.width, 50.0);
    EXPECT_EQ(strip->clipRect.width, 50.0);
}

TEST(CViewArea, TheDrainStopsAfterItsCyclesAndKeepsTheRestQueued)
{
    pwtest::LogCapture log;
    AreaTree tree;
    Restless restless;
    // Stored in the tree's own list so that it is destroyed before the root, like the areas made
    // by add().
    tree.areas.push_back(std::make_unique<CViewArea>(&restless, tree.root, false));
    restless.area = tree.areas.back().get();
    restless.area->setPlacement(CViewArea::kPlaceLeft);
    // Drops whatever building the tree may have logged, so that the whole list can be compared
    // with a single expected line.
    log.lines.clear();
    // Running out of cycles is logged but is no error: the result is still nullptr.
    ASSERT_EQ(tree.root->performLayout(), nullptr);
    // One cycle makes one call here, so after 64 cycles the width is 10 + 64 = 74 and still
    // waiting to be applied.
    EXPECT_EQ(restless.calls, CViewArea::kMaxDrainCycles);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"Layout did not settle after 64 cycles; the rest waits for the next layout"});
    EXPECT_TRUE(tree.root->valueTable->isQueued(CLayoutValueTable::kChanged, restless.area));
    restless.area = nullptr;
    // The area was left queued, so it is updated once more; the handler now changes nothing, and
    // the total stops at 65 calls.
    ASSERT_EQ(tree.root->performLayout(), nullptr);
    EXPECT_EQ(restless.calls, CViewArea::kMaxDrainCycles + 1);
}

TEST(CViewArea, DestroyingAChildQueuesItsParentAndClearsWhatReadIt)
{
    AreaTree tree(100, 100);
    CViewArea* first = tree.fixed(tree.root, CViewArea::kPlaceLeft, 30, 10);
    CViewArea* second = tree.fixed(tree.root, CViewArea::kPlaceLeft, 30, 10);
    tree.layout();
    EXPECT_EQ(second->value(CViewArea::kX), 30.0f);
    // Index 1 is the area that first points to, so that pointer must not be followed after this.
    tree.areas[1].reset();
    EXPECT_EQ(tree.root->children.count(), 1);
    EXPECT_TRUE(tree.root->valueTable->isQueued(CLayoutValueTable::kRelayout, tree.root));
    // This slot was worked out from the destroyed sibling, and it drops to 0 at once instead of
    // keeping the old 30. The parent is only queued and gets its turn at the next layout.
    EXPECT_EQ(second->value(CViewArea::kSlotX), 0.0f);
    tree.layout();
    EXPECT_EQ(second->value(CViewArea::kX), 0.0f);
    (void)first;
}

/// A random tree of areas using every placement, size kind, border, alignment, inline
/// row, scrolling and unclip level, the same for the same seed; its values form no cycle.
class RandomAreaTree
{
public:
    // A seed gives the same tree only because the same pick() calls are made in the same order.
    // Neither width nor ordered may influence a pick, or trees of one seed could no longer be
    // compared area by area.
    RandomAreaTree(uint32_t seed, double width, bool ordered) : random(seed), tree(width, 300)
    {
        tree.root->valueTable->setOrderedPropagation(ordered);
        tree.root->setInnerBorderLeft(pick(0, 3));
        std::vector<CViewArea*> parents{tree.root};
        // The root counts too, so 159 areas are added.
        while (tree.areas.size() < 160) {
            CViewArea* parent = parents[pick(0, static_cast<int>(parents.size()) - 1)];
            // Inline and left stand here twice, so each comes up in 2 of 12 picks. The upper bound
            // 11 in the pick below has to follow the length of this table.
            static const int32_t kPlacements[] = {
                CViewArea::kPlaceInline, CViewArea::kPlaceInline,  CViewArea::kPlaceFull,
                CViewArea::kPlaceTop,    CViewArea::kPlaceBottom,  CViewArea::kPlaceLeft,
                CViewArea::kPlaceRight,  CViewArea::kPlaceLeft,    CViewArea::kPlaceOverlay,
                CViewArea::kPlaceWindowOverlay, CViewArea::kPlaceScrollerV, CViewArea::kPlaceScrollerH,
            };
            int32_t placement = kPlacements[pick(0, 11)];
            // A scroller placement needs a parent that scrolls. Elsewhere it would be turned into
            // inline with a logged message, so top is used instead.
            if (placement >= CViewArea::kPlaceScrollerH && !parent->isScrollable)
                placement = CViewArea::kPlaceTop;
            const bool scrollable = pick(0, 7) == 0;
            CViewArea* a = tree.add(parent, placement, scrollable);
            // The first pass sets the width and the second the height. Inside the loop this name
            // hides the constructor's width.
            for (bool width : {true, false}) {
                // A size that reads what the parent offers under a parent sized by its
                // content would make a cycle, whose numbers depend on their history.
                const int32_t parentKind = width ? parent->widthKind : parent->heightKind;
                const bool parentFollowsContent = parentKind == CViewArea::kSizeCompact ||
                                                  parentKind == CViewArea::kSizeFullCompact;
                int kind = pick(0, 5);
                // Under such a parent only compact (1) and fixed (4 and 5, both through the
                // default branch) are left.
                if (parentFollowsContent && kind != 1)
                    kind = 4;
                // An inline line measures its children's sizes, which a full-compact child
                // takes from the parent's compact size (views dock such a child instead).
                if (kind == 2 && placement == CViewArea::kPlaceInline)
                    kind = 4;
                switch (kind) {
                case 0: width ? a->setWidthBalanced() : a->setHeightBalanced(); break;
                case 1: width ? a->setWidthCompact() : a->setHeightCompact(); break;
                case 2: width ? a->setWidthFullCompact() : a->setHeightFullCompact(); break;
                // Eighths are exact in binary floating point, so the ratios themselves bring in no
                // rounding error.
                case 3: width ? a->setWidthRatio(pick(1, 8) / 8.0) : a->setHeightRatio(pick(1, 8) / 8.0); break;
                // The added half makes some fixed widths fall exactly between two whole numbers,
                // which exercises the rounding.
                default: width ? a->setFixedWidth(pick(4, 60) + pick(0, 1) * 0.5) : a->setFixedHeight(pick(4, 30)); break;
                }
            }
            a->setOuterBorderLeft(pick(0, 2));
            a->setOuterBorderRight(pick(0, 2));
            a->setOuterBorderTop(pick(0, 1));
            a->setInnerBorderTop(pick(0, 2));
            a->setAlignmentH(pick(-1, 1));
            a->setAlignmentV(pick(-1, 1));
            a->setNewInlineRow(pick(0, 3) == 0);
            if (pick(0, 3) == 0)
                a->setMinWidth(pick(0, 40));
            if (pick(0, 5) == 0)
                a->setCompactWidth(pick(0, 80));
            if (scrollable) {
                a->setScrollerWidth(pick(4, 10));
                a->setRatioX(pick(2, 4) / 4.0);
                a->setOffsetX(pick(0, 2) / 4.0);
            }
            static const int32_t kUnclip[] = {0, 0, 0, 1, -1, -2};
            const int32_t unclip = kUnclip[pick(0, 5)];
            if (unclip != 0)
                a->setUnclipLevel(unclip);
            if (pick(0, 19) == 0)
                a->setVisible(false);
            // The root and the first 39 added areas can be parents; the other 120 stay leaves. An
            // area joins only at the end of its round, because its children read the size kinds
            // set above.
            if (parents.size() < 40)
                parents.push_back(a);
        }
    }
    // Both ends are included, so pick(0, 7) == 0 holds for one value in eight.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::mt19937 random;
    AreaTree tree;
};

TEST(CViewArea, AWidthChangeGivesWhatAFullLayoutGives)
{
    // The window's width changes a few times once laid out: every value and rectangle is
    // what a tree built and laid out at the last width gets, and what the depth-first walk,
    // path by path, gives.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        RandomAreaTree changed(seed, 400, true);
        RandomAreaTree walked(seed, 400, false);
        for (RandomAreaTree* t : {&changed, &walked}) {
            t->tree.layout();
            // The width grows from 400, shrinks below it and grows again to 457, so anything left
            // over from a width in between would show up against the fresh tree.
            for (double width : {457.0, 380.0, 457.0}) {
                t->tree.root->setFixedWidth(width);
                t->tree.layout();
            }
        }
        RandomAreaTree fresh(seed, 457, true);
        fresh.tree.layout();
        ASSERT_EQ(changed.tree.areas.size(), fresh.tree.areas.size());
        for (size_t i = 0; i < fresh.tree.areas.size(); ++i) {
            SCOPED_TRACE(i);
            const CViewArea& a = *changed.tree.areas[i];
            const CViewArea& b = *walked.tree.areas[i];
            const CViewArea& c = *fresh.tree.areas[i];
            // The counts must agree before the values can be compared index by index.
            ASSERT_EQ(a.valueCountOf(), c.valueCountOf());
            for (int32_t v = 0; v < a.valueCountOf(); ++v) {
                // The comparison is exact, without a tolerance: the order in which changes are
                // passed on must not alter even the rounding.
                ASSERT_EQ(a.value(v), b.value(v)) << "value " << v;
                ASSERT_EQ(a.value(v), c.value(v)) << "value " << v;
            }
            for (const auto& [x, y] : {std::pair{a.clipRect, b.clipRect}, std::pair{a.totalRect, b.totalRect},
                                       std::pair{a.clipRect, c.clipRect}, std::pair{a.totalRect, c.totalRect}}) {
                EXPECT_EQ(x.x, y.x);
                EXPECT_EQ(x.y, y.y);
                EXPECT_EQ(x.width, y.width);
                EXPECT_EQ(x.height, y.height);
            }
        }
    }
}

} // namespace
