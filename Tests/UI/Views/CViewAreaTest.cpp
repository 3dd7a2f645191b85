#include <gtest/gtest.h>

#include <memory>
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
    ~AreaTree()
    {
        for (auto it = areas.rbegin(); it != areas.rend(); ++it)
            it->reset();
    }
    CViewArea* add(CViewArea* parent, int32_t placement = CViewArea::kPlaceNone, bool scrollable = false)
    {
        areas.push_back(std::make_unique<CViewArea>(nullptr, parent, scrollable));
        CViewArea* area = areas.back().get();
        if (placement != CViewArea::kPlaceNone)
            area->setPlacement(placement);
        return area;
    }
    CViewArea* fixed(CViewArea* parent, int32_t placement, double width, double height)
    {
        CViewArea* area = add(parent, placement);
        area->setFixedWidth(width);
        area->setFixedHeight(height);
        return area;
    }
    void layout() { ASSERT_EQ(root->performLayout(), nullptr); }

    CViewArea* root = nullptr;
    std::vector<std::unique_ptr<CViewArea>> areas;
};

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
    EXPECT_EQ(tree.root->value(CViewArea::kPlacedChildCount), 3.0f);
    for (CViewArea* a : kids)
        EXPECT_EQ(a->value(CViewArea::kWidth), 90.0f);
    EXPECT_EQ(kids[1]->value(CViewArea::kX), 105.0f);
    EXPECT_EQ(kids[2]->value(CViewArea::kX), 205.0f);
    // An overlay divides by the parent's placed children too.
    EXPECT_EQ(overlay->value(CViewArea::kWidth), 90.0f);
}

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

TEST(CViewArea, DockedChildrenAlignInTheirSlots)
{
    AreaTree tree(100, 100);
    CViewArea* right = tree.fixed(tree.root, CViewArea::kPlaceRight, 10, 10);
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
        CViewArea* parent = tree.fixed(tree.root, CViewArea::kPlaceFull, 200, 100);
        for (const auto& [placement, width] : c.children)
            tree.fixed(parent, placement, width, 10);
        tree.layout();
        EXPECT_EQ(parent->value(CViewArea::kCompactWidth), c.expected);
    }
}

TEST(CViewArea, InlineRowsAlignAlongAndAcross)
{
    AreaTree tree(200, 100);
    tree.root->setInlineAlignmentH(1);
    tree.root->setInlineAlignmentV(-1);
    CViewArea* a = tree.fixed(tree.root, CViewArea::kPlaceInline, 20, 10);
    CViewArea* b = tree.fixed(tree.root, CViewArea::kPlaceInline, 30, 20);
    a->setAlignmentV(1);
    CViewArea* c = tree.fixed(tree.root, CViewArea::kPlaceInline, 40, 30);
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

TEST(CViewArea, UnclipLevelOneIsCutByTheGrandparentNotTheParent)
{
    for (int32_t level : {0, 1, -2}) {
        SCOPED_TRACE(level);
        AreaTree tree(80, 80);
        CViewArea* parent = tree.fixed(tree.root, CViewArea::kPlaceOverlay, 50, 50);
        CViewArea* child = tree.fixed(parent, CViewArea::kPlaceOverlay, 100, 100);
        if (level != 0)
            child->setUnclipLevel(level);
        tree.layout();
        const double expected = level == 0 ? 50 : 80;
        EXPECT_EQ(child->clipRect.width, expected);
        EXPECT_EQ(child->clipRect.height, expected);
        EXPECT_EQ(child->totalRect.width, 100);
    }
}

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
        ++calls;
        if (area != nullptr)
            area->setFixedWidth(static_cast<double>(10 + calls));
        return nullptr;
    }
    CViewArea* area = nullptr;
    int calls = 0;
};

TEST(CViewArea, TheDrainStopsAfterItsCyclesAndKeepsTheRestQueued)
{
    pwtest::LogCapture log;
    AreaTree tree;
    Restless restless;
    tree.areas.push_back(std::make_unique<CViewArea>(&restless, tree.root, false));
    restless.area = tree.areas.back().get();
    restless.area->setPlacement(CViewArea::kPlaceLeft);
    log.lines.clear();
    ASSERT_EQ(tree.root->performLayout(), nullptr);
    EXPECT_EQ(restless.calls, CViewArea::kMaxDrainCycles);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"Layout did not settle after 64 cycles; the rest waits for the next layout"});
    EXPECT_TRUE(tree.root->valueTable->isQueued(CLayoutValueTable::kChanged, restless.area));
    restless.area = nullptr;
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
    tree.areas[1].reset();
    EXPECT_EQ(tree.root->children.count(), 1);
    EXPECT_TRUE(tree.root->valueTable->isQueued(CLayoutValueTable::kRelayout, tree.root));
    EXPECT_EQ(second->value(CViewArea::kSlotX), 0.0f);
    tree.layout();
    EXPECT_EQ(second->value(CViewArea::kX), 0.0f);
    (void)first;
}

} // namespace
