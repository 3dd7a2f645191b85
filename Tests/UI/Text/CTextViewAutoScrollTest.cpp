// The auto-scrolling text view: one line wider than the view slides with the pointer, its
// arrows show while text lies beyond their edge, and it eases back when the pointer leaves.
// The view is 128 wide; the synthetic glyphs advance 6.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>

#include "Core/Objects/CAttrMap.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextViewAutoScroll.h"
#include "UI/Text/TextViewPartsTree.h"

using namespace brv;
using namespace partstest;

namespace {

/// An auto-scrolling view whose arrows the test type adds as its children (both, or only
/// the left one while leftOnly is set).
class CTestAutoScroll : public CTextViewAutoScroll
{
public:
    // Static because initContent runs while createChild is still making the view, before a test
    // has an object to set a flag on.
    static bool leftOnly;
    CErrorChain* initContent() override
    {
        // The base content is made before any arrow exists, and normal views still succeed, so the
        // base class must look the arrows up later than this call.
        if (CErrorChain* error = CTextViewAutoScroll::initContent())
            return error;
        for (const char* name : {"auto-scroll-arrow-left", "auto-scroll-arrow-right"}) {
            if (leftOnly && std::string(name) == "auto-scroll-arrow-right")
                continue;
            CAttrMap attributes;
            fill(attributes, "placement=overlay;width=10;height=10");
            CObject* arrow = nullptr;
            if (CErrorChain* error = createChild(&arrow, CString("ui:view"), CString(name), false, nullptr, &attributes))
                return error;
        }
        return nullptr;
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CTestAutoScroll(), handlers); }
};
bool CTestAutoScroll::leftOnly = false;

class AutoScroll : public ::testing::Test
{
protected:
    AutoScroll()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            // The handler map is the product class's own, since the test type adds no handlers.
            // Deleting the result is harmless when it is null and frees the error otherwise.
            delete CObject::registerCreator(CString("test:auto-scroll"), &CTestAutoScroll::create,
                                            &CTextViewAutoScroll::buildHandlerMap);
        });
    }
    /// A view showing title (30 characters: 180 wide, 52 more than the view).
    CTestAutoScroll* make(const char* title = "abcdefghijklmnopqrstuvwxyz0123")
    {
        auto* view = dynamic_cast<CTestAutoScroll*>(parts.add(
            "test:auto-scroll", "label", parts.tree.root,
            std::string("placement=window-overlay;width=128;height=20;font-name=shared::font;text-color=Text;"
                        "is-read-only=true;timer-tag=core:timer;title=") +
                title));
        parts.layout();
        return view;
    }
    bool shown(CView* arrow) { return arrow->isStateActive(CString("show")); }
    void tick(CTestAutoScroll* view, int n = 1)
    {
        // Every tick must come back without error lines, so a failing timer handler shows at the
        // tick where it happens.
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(parts.run(view, "auto-scroll-timer").empty());
    }
    PartsTree parts;
};

TEST_F(AutoScroll, BothArrowsAreRequired)
{
    CTestAutoScroll::leftOnly = true;
    CAttrMap attributes;
    fill(attributes, "placement=window-overlay;width=128;height=20;title=x");
    CObject* created = nullptr;
    const std::vector<std::string> lines = pwtest::takeLines(parts.tree.root->createChild(
        &created, CString("test:auto-scroll"), CString("broken"), false, nullptr, &attributes));
    // Reset before the first fatal assertion: leaving the test with the flag set would take the
    // right arrow from every later view.
    CTestAutoScroll::leftOnly = false;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to find object '.auto-scroll-arrow-right' ('ui.win.broken.auto-scroll-arrow-right')");
}

TEST_F(AutoScroll, TheTextFollowsThePointerEasedAndTheArrowsShowWhereTextIsHidden)
{
    CTestAutoScroll* view = make();
    ASSERT_NE(view, nullptr);
    // 30 glyphs of 6 make 180, and 180 - 128 leaves 52 hidden.
    EXPECT_DOUBLE_EQ(view->overflowWidth, 52.0);
    EXPECT_TRUE(shown(view->rightArrow)) << "the end lies beyond the right edge";
    EXPECT_FALSE(shown(view->leftArrow));

    EXPECT_TRUE(parts.run(view, "mouse-enter").empty());
    ASSERT_NE(view->autoScrollTimer, nullptr);
    EXPECT_EQ(view->autoScrollTimer->getAttrInt(CString("fps")), 50);
    EXPECT_TRUE(parts.run(view, "mouse-move", "x=128;y=5").empty());
    // The pointer is at the right edge of a view 128 wide, so the target is the far end, 1.0.
    EXPECT_DOUBLE_EQ(view->scrollTarget, 1.0);
    double expected = 0.0;
    bool sawBoth = false;
    for (int n = 1; n <= 60; ++n) {
        tick(view);
        // Each tick keeps nine tenths of the position and adds a tenth of the target 1.0: 0.1,
        // 0.19, 0.271 and so on, or 1 - 0.9^n after n ticks.
        expected = 0.9 * expected + 0.1;
        ASSERT_NEAR(view->scrollPos, expected, 1e-12) << n;
        // The position maps to the offset with a dead zone at both ends: nothing moves up to
        // 0.1875, 0.5 gives -26, and from 0.8125 on the text stands at its full -52.
        ASSERT_NEAR(view->scrollOffsetX, -std::clamp(1.6 * expected - 0.3, 0.0, 1.0) * 52.0, 1e-9) << n;
        // The left arrow appears at tick 4 (0.344) and the right one goes at tick 12 (0.718), so
        // both show from tick 4 to tick 11.
        ASSERT_EQ(shown(view->leftArrow), expected > 0.3) << n;
        ASSERT_EQ(shown(view->rightArrow), expected < 0.7) << n;
        if (shown(view->leftArrow) && shown(view->rightArrow)) {
            sawBoth = true;
            const CViewDrawSlot* slot = view->drawSlots[view->textDrawSlot];
            // With both arrows showing, the text has a draw slot of its own, narrowed to the strip
            // between them: from x 11 to x 116, 105 wide.
            ASSERT_NE(view->textDrawSlot, view->mainDrawSlot);
            EXPECT_DOUBLE_EQ(slot->requestedRect.x, 11.0);
            EXPECT_DOUBLE_EQ(slot->requestedRect.width, 128.0 - 11.0 - 12.0);
        }
    }
    EXPECT_TRUE(sawBoth);
    // After 60 ticks the position is about 0.998, still short of 1, but the upper dead zone
    // already gives the whole offset.
    EXPECT_NEAR(view->scrollOffsetX, -52.0, 1e-9) << "settled with the end at the right";
}

TEST_F(AutoScroll, LeavingEasesBackAndTheTimerStopsAtTheSixtySixthTick)
{
    CTestAutoScroll* view = make();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(parts.run(view, "mouse-enter").empty());
    // Written directly to start from the far end without the ticks it would take to get there.
    view->scrollPos = 1.0;
    EXPECT_TRUE(parts.run(view, "mouse-exit").empty());
    EXPECT_TRUE(view->stopWhenSettled);
    // The way back shrinks the position by 0.9 a tick. 0.9^65 is about 0.00106 and 0.9^66 about
    // 0.00095, so the 66th tick is the first below 0.001, where the timer is dropped.
    tick(view, 65);
    EXPECT_NE(view->autoScrollTimer, nullptr);
    EXPECT_FALSE(shown(view->leftArrow));
    tick(view);
    EXPECT_EQ(view->autoScrollTimer, nullptr);
    EXPECT_FALSE(view->stopWhenSettled);
    EXPECT_LT(view->scrollPos, 0.001);
}

TEST_F(AutoScroll, AFittingTextNeverMovesAndAWiderViewResetsAtOnce)
{
    CTestAutoScroll* fits = make("abc");
    ASSERT_NE(fits, nullptr);
    EXPECT_TRUE(parts.run(fits, "mouse-enter").empty());
    EXPECT_TRUE(parts.run(fits, "mouse-move", "x=128;y=5").empty());
    // "abc" is 18 wide, so even with the target at the far end there is no overflow to multiply
    // the position by.
    tick(fits, 30);
    EXPECT_EQ(fits->scrollOffsetX, 0.0);
    EXPECT_FALSE(shown(fits->leftArrow));
    EXPECT_FALSE(shown(fits->rightArrow));

    // Wider by one pixel: it moves by that pixel, shows no arrow.
    CTestAutoScroll* barely = make("abcdefghijklmnopqrstu");   // 126 wide
    ASSERT_NE(barely, nullptr);
    // 21 glyphs make 126, one more than the new width of 125.
    ASSERT_EQ(barely->setAttrText(CString("width"), CString("125"), true), nullptr);
    parts.layout();
    EXPECT_DOUBLE_EQ(barely->overflowWidth, 1.0);
    EXPECT_FALSE(shown(barely->rightArrow));

    CTestAutoScroll* view = make();
    ASSERT_NE(view, nullptr);
    view->scrollPos = 1.0;
    // The position was only written to the field; handling the event is what brings the arrows
    // into line with it.
    EXPECT_TRUE(parts.run(view, "mouse-enter").empty());
    EXPECT_TRUE(shown(view->leftArrow));
    ASSERT_EQ(view->setAttrText(CString("width"), CString("300"), true), nullptr);
    // 300 is wider than the 180 of text, so the layout itself must clear offset, position and
    // arrows. No tick runs here that could ease them back.
    parts.layout();
    EXPECT_EQ(view->scrollOffsetX, 0.0);
    EXPECT_EQ(view->scrollPos, 0.0);
    EXPECT_FALSE(shown(view->leftArrow));
    EXPECT_FALSE(shown(view->rightArrow));
}

} // namespace
