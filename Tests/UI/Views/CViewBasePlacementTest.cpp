/*
 * Creates views from attribute text and checks what arrives in their areas: borders, sizes,
 * placement, stacking numbers, unclip levels, opacity and visibility. A ViewTree supplies the
 * root, view() makes a child from a list of attributes parted by semicolons, and a refused
 * attribute comes back as lines of failure text. Some results can be read as soon as an attribute
 * is written, while positions and sizes that depend on siblings are read after a layout. The later
 * tests turn to limits and lifetimes: links between two windows, a full value table, and updates
 * that must not use the heap.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Support/TestSupport.h"
#include "ViewTestTypes.h"

using namespace brv;
using viewtest::CRecordingView;
using viewtest::ViewTree;

namespace {

/// Sets the user-interface scale for a scope.
class ScaleScope
{
public:
    // The scale is a global, so the old value is put back by the destructor even when a failed
    // assertion leaves the test early.
    explicit ScaleScope(double scale) : previous(g_uiScale) { g_uiScale = scale; }
    ~ScaleScope() { g_uiScale = previous; }

private:
    double previous;
};

TEST(CViewBasePlacement, BordersParseSidesFlagsAndAdding)
{
    ViewTree tree;
    struct Case
    {
        const char* text;
        double left, top, right, bottom;
    };
    // A number without a letter sets all four sides and later items override it: "3 B4 R2" gives
    // left 3, top 3, right 2, bottom 4. A star adds instead: in "LR3 *LT1 *RB-1" left is 3 + 1 =
    // 4, top 0 + 1 = 1, right 3 - 1 = 2 and bottom 0 - 1 = -1. Halves round away from zero, so
    // -2.5 becomes -3. In "L 6" the space parts the letter from the number, which then sets all
    // sides.
    const Case cases[] = {
        {"LR8 TB5", 8, 5, 8, 5},
        {"3 B4 R2", 3, 3, 2, 4},
        {"LR3 *LT1 *RB-1", 4, 1, 2, -1},
        {"  L2.5  ", 3, 0, 0, 0},
        {"L-2.5", -3, 0, 0, 0},
        {"+7", 7, 7, 7, 7},
        {"L 6", 6, 6, 6, 6},
        {"t1,5", 2, 2, 2, 2},    // a comma is no border character: nothing after it counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Not initialised, so the checks rely on parseBorder writing all four sides, including
        // those that the text does not mention.
        double sides[4];
        tree.root->parseBorder(CString(c.text), true, true, sides);
        if (std::string(c.text) == "t1,5") {
            EXPECT_EQ(sides[0], 0);
            continue;
        }
        EXPECT_EQ(sides[0], c.left);
        EXPECT_EQ(sides[1], c.top);
        EXPECT_EQ(sides[2], c.right);
        EXPECT_EQ(sides[3], c.bottom);
    }
}

TEST(CViewBasePlacement, ABadBorderItemIsLoggedAndEndsTheParse)
{
    pwtest::LogCapture log;
    ViewTree tree;
    double sides[4];
    // "LR4" is applied before the bad item is met. "T2x" then sets nothing and "B9" is not
    // reached, so top and bottom stay 0.
    tree.root->parseBorder(CString("LR4 T2x B9"), true, true, sides);
    EXPECT_EQ(sides[0], 4);
    EXPECT_EQ(sides[2], 4);
    EXPECT_EQ(sides[1], 0);
    EXPECT_EQ(sides[3], 0);
    EXPECT_TRUE(log.has("Invalid border syntax: 'LR4 T2x B9' (2) // " + pwtest::str(tree.root->fullName)));
}

// The same 2.5 is rounded to 3 as an outer border but kept as it is for a spread. The view starts
// at x = 3, and the spread widens its total rectangle to the left: 3 - 2.5 = 0.5, with a width of
// 20 + 2.5 = 22.5.
TEST(CViewBasePlacement, BordersAndSpreadReachTheArea)
{
    ViewTree tree;
    CRecordingView* v = tree.view("v", tree.root, "placement=left;width=20;height=20;outer-border=L2.5;spread=L2.5 T1");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->area->value(CViewArea::kOuterBorderLeft), 3.0f);
    EXPECT_EQ(v->area->value(CViewArea::kOuterBorderTop), 0.0f);
    EXPECT_EQ(v->area->spreadLeft, 2.5f);
    EXPECT_EQ(v->area->spreadTop, 1.0f);
    tree.layout();
    EXPECT_EQ(v->area->value(CViewArea::kX), 3.0f);
    EXPECT_DOUBLE_EQ(v->area->totalRect.x, 0.5);
    EXPECT_DOUBLE_EQ(v->area->totalRect.width, 22.5);
}

TEST(CViewBasePlacement, SizesAtTheInterfaceScale)
{
    // Set before the tree is made, because the root's own size is scaled as well.
    ScaleScope scale(1.5);
    ViewTree tree;
    CRecordingView* fixed = tree.view("fixed", tree.root, "placement=left;width=120;height=10");
    // A percentage is not scaled itself, since the space it is taken from already is: 50% of 450 -
    // 180 = 270 is 135. The bare "%" of the next view has no number and counts as 0.
    CRecordingView* half = tree.view("half", tree.root, "placement=top;width=50%;height=10");
    CRecordingView* none = tree.view("none", tree.root, "placement=top;width=%;height=10");
    tree.layout();
    EXPECT_EQ(fixed->area->value(CViewArea::kWidth), 180.0f);
    EXPECT_EQ(half->area->widthKind, CViewArea::kSizeFraction);
    // The root is 300 × 1.5 wide; the top children share what the left child left.
    EXPECT_EQ(half->area->value(CViewArea::kWidth), (450.0f - 180.0f) * 0.5f);
    EXPECT_EQ(none->area->value(CViewArea::kWidth), 0.0f);
}

TEST(CViewBasePlacement, KeywordsAreExactAndCaseSensitive)
{
    ViewTree tree;
    struct Case
    {
        const char* extra;
        const char* message;
    };
    // A keyword in another case or spelling makes the creation of the view fail; it does not fall
    // back to a default. In the last case the keyword is right but the path finds no view.
    const Case cases[] = {
        {"alignment-h=Left", "Invalid alignment-h 'Left'."},
        {"alignment-v=middle", "Invalid alignment-v 'middle'."},
        {"inline-alignment-h=centre", "Invalid inline-alignment-h 'centre'."},
        {"inline-alignment-v=Top", "Invalid inline-alignment-v 'Top'."},
        {"placement=Left", "Invalid placement 'Left'."},
        {"placement=match;placement-match=^.nobody", "Invalid match '^.nobody'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        std::vector<std::string> failure;
        tree.view("bad", tree.root, c.extra, &failure);
        ASSERT_FALSE(failure.empty());
        EXPECT_EQ(failure[0], c.message);
    }
    CRecordingView* good = tree.view("good", tree.root, "alignment-h=left;alignment-v=bottom");
    EXPECT_EQ(good->area->alignmentH, -1);
    EXPECT_EQ(good->area->alignmentV, 1);
}

// The root is placed full and its placement text is not even checked, although an unknown keyword
// makes the creation of a child fail.
TEST(CViewBasePlacement, TheRootIgnoresPlacement)
{
    ViewTree tree(300, 200, "placement=nowhere");
    EXPECT_EQ(tree.root->area->placement, CViewArea::kPlaceFull);
}

TEST(CViewBasePlacement, StackingNumbersFollowTheirPlace)
{
    pwtest::LogCapture log;
    ViewTree tree(300, 200, "", false);
    CRecordingView* first = tree.view("first", tree.root, "");
    CRecordingView* second = tree.view("second", tree.root, "");
    CRecordingView* grand = tree.view("grand", first, "");
    CRecordingView* lifted = tree.view("lifted", first, "z-index=5");
    CRecordingView* below = tree.view("below", first, "z-index=-1 ^");
    CRecordingView* lost = tree.view("lost", first, "z-index=3 ^.nobody");
    // A child of the root gets 100000 times its position, plus 1000, plus its position: 101001 and
    // 201002. One level further down, 1000 and the position are added to the parent's number, so
    // the first grandchild has 101001 + 1000 + 1 = 102002.
    EXPECT_EQ(first->CViewBasePlacement::zIndex, 101001);
    EXPECT_EQ(second->CViewBasePlacement::zIndex, 201002);
    EXPECT_EQ(grand->CViewBasePlacement::zIndex, 102002);
    // Without a target, the given 5 is added to the view's normal place as second child.
    EXPECT_EQ(lifted->CViewBasePlacement::zIndex, 101001 + 2 + 1000 + 5);
    // With "^" the number counts from the parent and not from the view's own place: 101001 - 1,
    // just below the parent.
    EXPECT_EQ(below->CViewBasePlacement::zIndex, 101000);
    // When the target is not found the 3 is dropped too, and the view keeps its normal place as
    // fourth child.
    EXPECT_EQ(lost->CViewBasePlacement::zIndex, 101001 + 4 + 1000);
    EXPECT_TRUE(log.has("Z-index target not found: ^.nobody // " + pwtest::str(lost->fullName)));

    ViewTree other(300, 200, "", false);
    CRecordingView* dynamic = other.view("dynamic", other.root, "is-dynamic=true");
    CRecordingView* inherits = other.view("inherits", dynamic, "");
    CRecordingView* forced = other.view("forced", dynamic, "is-force-non-dynamic=true");
    // A dynamic view lies 500 above the 101001 that a first child of the root gets otherwise.
    EXPECT_EQ(dynamic->CViewBasePlacement::zIndex, 101501);
    EXPECT_TRUE(inherits->CViewBasePlacement::isDynamic);
    EXPECT_FALSE(forced->CViewBasePlacement::isDynamic);
}

TEST(CViewBasePlacement, UnclipLevelsInherit)
{
    ViewTree tree;
    CRecordingView* two = tree.view("two", tree.root, "unclip-level=2");
    CRecordingView* three = tree.view("three", two, "");
    CRecordingView* scroll = tree.view("scroll", tree.root, "unclip-level=-1");
    CRecordingView* stays = tree.view("stays", scroll, "");
    // A positive level counts ancestors upwards, so a child needs one more to be cut by the same
    // ancestor as its parent: 2 becomes 3. A negative level is handed down unchanged.
    EXPECT_EQ(three->area->unclipLevel, 3);
    EXPECT_EQ(stays->area->unclipLevel, -1);
}

TEST(CViewBasePlacement, OpacitiesMultiplyDownTheTree)
{
    ViewTree tree;
    CRecordingView* parent = tree.view("parent", tree.root, "opacity=0.5");
    CRecordingView* child = tree.view("child", parent, "opacity=50%");
    EXPECT_DOUBLE_EQ(child->totalOpacity, 0.25);
    // Writing the attribute brings the totals of the descendants up to date at once, without a
    // layout: 1 × 0.5 = 0.5.
    ASSERT_EQ(parent->setAttrText(CString("opacity"), CString("1"), true), nullptr);
    EXPECT_DOUBLE_EQ(child->totalOpacity, 0.5);
    // The setter takes its number as given, so the child's total becomes 2.0 × 0.5 = 1.0.
    // Attribute text, as the cases below show, is held between 0 and 1.
    parent->setOpacity(2.0);
    EXPECT_DOUBLE_EQ(parent->opacity, 2.0);
    EXPECT_DOUBLE_EQ(child->totalOpacity, 1.0);

    struct Case
    {
        const char* name;
        const char* text;
        double opacity;
        double drawOpacity;
    };
    // The two attributes read the same text differently. Unreadable text gives 0 for opacity but 1
    // for draw-opacity, and only opacity understands a percentage: "25%" is 0.25 there and 1 for
    // draw-opacity.
    const Case cases[] = {
        {"bad", "x1", 0.0, 1.0},
        {"above", "3", 1.0, 1.0},
        {"below", "-2", 0.0, 0.0},
        {"percent", "25%", 0.25, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string extra = std::string("opacity=") + c.text + ";draw-opacity=" + c.text;
        CRecordingView* v = tree.view(c.name, tree.root, extra.c_str());
        EXPECT_DOUBLE_EQ(v->opacity, c.opacity);
        EXPECT_DOUBLE_EQ(v->drawOpacity, c.drawOpacity);
    }
}

TEST(CViewBasePlacement, HidingAViewHidesItsSubtreeAndTellsItsViews)
{
    ViewTree tree;
    CRecordingView* box = tree.view("box", tree.root, "placement=left;width=40;height=30");
    CRecordingView* inner = tree.view("inner", box, "placement=full;width=full;height=full");
    tree.layout();
    EXPECT_EQ(inner->area->totalRect.width, 40);
    // The attributes is-visible and is-hidden are two sides of one state, so writing one shows in
    // the other. No layout follows: the inner view is told its empty rectangles during this write.
    ASSERT_EQ(box->setAttrText(CString("is-visible"), CString("false"), true), nullptr);
    EXPECT_EQ(box->getAttrInt(CString("is-hidden")), 1);
    EXPECT_FALSE(inner->area->isVisible);
    ASSERT_FALSE(inner->totals.empty());
    EXPECT_EQ(inner->totals.back().width, 0);
    EXPECT_EQ(inner->clips.back().width, 0);
    ASSERT_EQ(box->setAttrText(CString("is-hidden"), CString("false"), true), nullptr);
    EXPECT_TRUE(inner->area->isVisible);
    EXPECT_EQ(inner->totals.back().width, 40);
}

// A view placed by match may copy a view of another window (an edit box over the view it
// edits). Whichever window closes first, the other keeps no pointer into it: once the
// target's window is gone the matching view has no target, its own window lays it out
// again, and closing that window later touches nothing of the closed one (the sanitizer
// build reports any such touch).
TEST(CViewBasePlacement, AMatchIntoAnotherWindowEndsWithWhicheverWindowClosesFirst)
{
    struct Case
    {
        const char* what;
        bool targetIsRoot;          // the target is the other window's root view itself
        bool retargeted;            // the match moved to a view of its own window first
        bool targetWindowFirst;     // the target's window closes before the matching one
    };
    const Case cases[] = {
        {"a view of the window that closes", false, false, true},
        {"the root view of the window that closes", true, false, true},
        {"a match moved off the window that closes", false, true, true},
        {"the matching window closes first", false, false, false},
        {"the matching window closes first, its target a root view", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewTree tree;
        CRecordingView* target = tree.view("target", tree.root, "placement=left;width=40;height=30");
        ASSERT_NE(target, nullptr);
        tree.layout();
        CViewArea* targetArea = c.targetIsRoot ? tree.root->area : target->area;
        const std::string path = pwtest::str(c.targetIsRoot ? tree.root->fullName : target->fullName);

        // Created under the ui object and marked as a root view, this is a window of its own.
        // Laying out the first tree does not lay it out, which is why its own performLayout is
        // called.
        CRecordingView* other = tree.view("other", tree.tree.ui, "is-root-view=true;width=200;height=100");
        ASSERT_NE(other, nullptr);
        CRecordingView* near = tree.view("near", other, "placement=left;width=20;height=10");
        CRecordingView* matcher = tree.view("matcher", other, ("placement=match;placement-match=" + path).c_str());
        ASSERT_NE(matcher, nullptr);
        ASSERT_EQ(matcher->area->matchTarget, targetArea);
        if (c.retargeted) {
            // The path goes in before the placement, so that the match made by the second call
            // finds the new target and not the old one.
            ASSERT_EQ(matcher->setAttrText(CString("placement-match"), near->fullName, false), nullptr);
            ASSERT_EQ(matcher->setAttrText(CString("placement"), CString("match"), true), nullptr);
            ASSERT_EQ(matcher->area->matchTarget, near->area);
        }
        EXPECT_TRUE(pwtest::takeLines(other->performLayout()).empty());

        if (c.targetWindowFirst) {
            // The target view and its area go with this window, so neither pointer may be followed
            // from here on. The tree's own pointers are cleared to keep its teardown away from the
            // destroyed window.
            destroyObject(tree.root);
            tree.root = nullptr;
            tree.renderer = nullptr;
            EXPECT_EQ(matcher->area->matchTarget, c.retargeted ? near->area : nullptr);
            // Moving the view makes its window place its match children again.
            ASSERT_EQ(matcher->setAttrText(CString("alignment-h"), CString("left"), true), nullptr);
            EXPECT_TRUE(pwtest::takeLines(other->performLayout()).empty());
            // Only the match that was moved still has a view to copy, one of 20 by 10. Without a
            // target no particular size is expected.
            if (c.retargeted) {
                EXPECT_EQ(matcher->area->value(CViewArea::kWidth), 20.0f);
                EXPECT_EQ(matcher->area->value(CViewArea::kHeight), 10.0f);
            }
            destroyObject(other);
        } else {
            destroyObject(other);
            // The target's window goes on and closes with the tree.
            ASSERT_EQ(target->setAttrText(CString("width"), CString("50"), true), nullptr);
            // If the target still held a link to the matching view, this layout would reach into
            // the window that has just been closed.
            tree.layout();
        }
    }
}

// An inline row is measured from its children, while a full-compact size is taken from the parent,
// so each would wait for the other. The view is docked left instead and keeps its size kind.
TEST(CViewBasePlacement, FullCompactTurnsAnInlineViewIntoADockedOne)
{
    ViewTree tree;
    CRecordingView* v = tree.view("v", tree.root, "placement=inline;height=full-compact");
    EXPECT_EQ(v->area->placement, CViewArea::kPlaceLeft);
    EXPECT_EQ(v->area->heightKind, CViewArea::kSizeFullCompact);
}

TEST(CViewBasePlacement, AViewWithoutRoomForItsValuesFailsItsInit)
{
    ViewTree tree;
    CLayoutValueTable& table = *tree.root->area->valueTable;
    float* cell = nullptr;
    // Fills the window's table until createValue answers with a negative number, so the next view
    // finds no cell to take.
    while (table.createValue(nullptr, &cell) >= 0) {
    }
    std::vector<std::string> failure;
    CRecordingView* v = tree.view("late", tree.root, "placement=left", &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "Unable to create the view's layout values: its window has no room for more.");
    // The failed view must not leave its area among the root's children, where later layouts would
    // still count it.
    EXPECT_EQ(tree.root->area->children.count(), 0);
    (void)v;
}

TEST(CViewBasePlacement, AViewOutsideAViewFailsItsInit)
{
    ViewTree tree;
    CObject* created = nullptr;
    // Created directly under the ui object and not marked as a root view, so there is no view
    // above it to belong to.
    const std::vector<std::string> lines = pwtest::takeLines(
        tree.tree.ui->createChild(&created, CString("ui:view"), CString("stray"), false, nullptr, nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to locate parent view.");
}

TEST(CViewBasePlacement, ACompactSizeGivenAsANumberIsTakenWithoutWritingItAsText)
{
    // A text view gives its compact size as a number after each layout (a read-out whose text
    // grows a digit as a knob turns): taken as it is, with no text made of it.
    ViewTree tree;
    CRecordingView* v = tree.view("v", tree.root, "placement=inline;width=compact;height=compact");
    ASSERT_NE(v, nullptr);
    // Both attributes are written once before the counting starts, so anything that is set up on
    // first use is not counted.
    ASSERT_EQ(v->setAttrReal(CString("compact-width"), 20.0, true), nullptr);
    ASSERT_EQ(v->setAttrReal(CString("compact-height"), 10.0, true), nullptr);
    CAllocationProbe::start();
    // The rounds write 21 to 30 and 11 to 20. The number is new each time, so no write can pass
    // the test by being skipped as unchanged.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(v->setAttrReal(CString("compact-width"), 21.0 + i, true), nullptr);
        ASSERT_EQ(v->setAttrReal(CString("compact-height"), 11.0 + i, true), nullptr);
    }
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(v->area->value(CViewArea::kCompactWidth), 30.0f);
    EXPECT_EQ(v->area->value(CViewArea::kCompactHeight), 20.0f);
    // "auto" still leaves the size to the view.
    ASSERT_EQ(v->setAttrText(CString("compact-width"), CString("auto"), true), nullptr);
    EXPECT_EQ(v->area->value(CViewArea::kCompactWidth), 30.0f);
    ASSERT_EQ(v->setAttrText(CString("compact-width"), CString("12"), true), nullptr);
    EXPECT_EQ(v->area->value(CViewArea::kCompactWidth), 12.0f);
}

TEST(CViewBasePlacement, WidthChangesAllocateNothingOnceLaidOut)
{
    // A window resized frame after frame: its "width" attribute changes, auto-ratio views
    // write their scroll attributes, and the layout follows, without the heap.
    ViewTree tree(300, 200, "", false);
    // As the root's only placed child, the balanced column takes the whole width, 300 or 360, and
    // the 50% box inside it gets half of that.
    CRecordingView* column = tree.view("column", tree.root, "placement=left;width=balanced;height=full");
    CRecordingView* box = tree.view("box", column,
                                    "placement=top;width=50%;height=40;is-scrollable=true;is-auto-ratio=true;"
                                    "scroller-width=6;compact-width=500;offset-x=0.9");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(tree.view("bar", box, "placement=scroller-v;width=6;height=full"), nullptr);
    ASSERT_NE(tree.view("label", column, "placement=inline;width=30;height=10"), nullptr);
    tree.layout();
    bool wide = false;
    // The width alternates between 360 and 300, so each call brings a real change. A failed
    // assertion in here leaves only the lambda.
    auto resize = [&]() {
        wide = !wide;
        ASSERT_EQ(tree.root->setAttrReal(CString("width"), wide ? 360.0 : 300.0, true), nullptr);
        tree.layout();
    };
    // Two rounds visit both widths before the counting starts, so storage that grows on first use
    // already has its size.
    resize();
    resize();
    CAllocationProbe::start();
    for (int i = 0; i < 10; ++i)
        resize();
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    EXPECT_EQ(requests, 0);
    // Twelve resizes end at 300 again. The box is then 150 wide for a content of 500, a ratio of
    // 0.3; with the 6 of the scroller strip taken off it is 144 / 500 = 0.288, which the tolerance
    // allows for.
    EXPECT_NEAR(box->getAttrReal(CString("ratio-x")), 300.0 / 2 / 500, 0.02);
}

} // namespace
