// The scroller bar: following and writing its scrolled view, repeated scrolling on its
// timer, the handle's layout and the mouse, in a laid-out tree of the view tests.

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "MeterViewsTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CScrollerBar.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CInputState.h"

using namespace brv;
using meterviewstest::MeterCanvas;

namespace {

// Builds a scrollable view with a scroller bar inside it and checks that the bar's offset and
// ratio stay in step with that view. Both are fractions of the whole content: the ratio is the
// visible share and the offset its start, so the offset can reach at most 1 - ratio. Changes
// arrive through direct setters, named events, mouse handlers and the view's own attributes. Timer
// ticks are sent by hand, so no test waits for real time. The helpers use the pointers that
// makeBar fills in, so it has to run first.
class CScrollerBarTest : public ::testing::Test
{
protected:
    // content (scrollable) > "scroller-v" (right, 22 wide) > "bar"; the bar is 200 pixels long.
    CScrollerBar* makeBar(const std::string& extra = "")
    {
        content = dynamic_cast<CView*>(
            canvas.add(nullptr, "ui:view", "content", "placement=full;width=full;height=full;is-scrollable=true"));
        container = dynamic_cast<CView*>(
            canvas.add(content, "ui:view", "scroller-v", "placement=right;width=22;height=full;scrolled-view=^"));
        bar = dynamic_cast<CScrollerBar*>(canvas.add(
            container, "ui:scroller-bar", "bar",
            "placement=full;width=full;height=full;is-vertical=true;timer-tag=core:timer;scroll-fps=16;" + extra));
        // Gives the bar its length, which the handle size and the mouse positions in the tests
        // depend on.
        canvas.tree.layout();
        return bar;
    }

    double viewOffset() { return content->getAttrReal(CString("offset-y")); }
    double viewRatio() { return content->getAttrReal(CString("ratio-y")); }

    // Without a name the event carries no attributes and the value is ignored.
    CErrorChain* run(const char* event, const char* name = nullptr, double value = 0.0)
    {
        CAttrMap attributes;
        if (name != nullptr)
            attributes.findOrInsertValue(name).setReal(value);
        return bar->runEvent(CString(event), attributes);
    }

    // A fatal check needs a function returning void, and on failure it leaves only this helper,
    // not the test that called it.
    void tick() { ASSERT_EQ(bar->scrollTimer->sendEvent(CString("tick")), nullptr); }

    MeterCanvas canvas;
    CView* content = nullptr;
    CView* container = nullptr;
    CScrollerBar* bar = nullptr;
};

} // namespace

TEST_F(CScrollerBarTest, TheTimerTicksAtTheScrollFramesPerSecond)
{
    ASSERT_NE(makeBar(), nullptr);
    ASSERT_NE(bar->scrollTimer, nullptr);
    // 16 frames per second give a period of 0.0625 seconds.
    EXPECT_DOUBLE_EQ(static_cast<CTimer*>(bar->scrollTimer)->period, 1.0 / 16.0);
    EXPECT_NEAR(bar->length(), 200.0, 1e-9);
    EXPECT_EQ(bar->partSlots[4], bar->partSlots[0] + 4);
    EXPECT_EQ(bar->realRangeSlot, -1);
}

TEST_F(CScrollerBarTest, ScrollStartStepsAtOncePausesFourTicksThenStepsEveryTickToTheEnd)
{
    ASSERT_NE(makeBar(), nullptr);
    // The ratio goes first because it sets the limit for the offset: with 0.25 visible, the offset
    // may run from 0 to 0.75.
    ASSERT_EQ(bar->setRatio(0.25, 0, true), nullptr);
    ASSERT_EQ(bar->setOffset(0.0, true, true), nullptr);
    ASSERT_EQ(run("scroll-start", "delta", 1.0), nullptr);
    EXPECT_NEAR(bar->offset, 0.1, 1e-12);
    EXPECT_NEAR(viewOffset(), 0.1, 1e-6);
    // The start event has already made one step of 0.1; the next four ticks are swallowed before
    // the repeat begins.
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_NEAR(bar->offset, 0.1, 1e-12);
    // From the fifth tick on, each adds 0.1. After 0.7 the next step would reach 0.8, but it stops
    // at 1 - 0.25 = 0.75, and a further tick stays there.
    const double expected[] = {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.75, 0.75};
    for (double e : expected) {
        tick();
        EXPECT_NEAR(bar->offset, e, 1e-12);
    }
    // A right release stops nothing; every left release does.
    ASSERT_EQ(bar->setOffset(0.0, true, true), nullptr);
    CAttrMap none;
    ASSERT_EQ(bar->onMouseReleaseR(none), nullptr);
    tick();
    EXPECT_NEAR(bar->offset, 0.1, 1e-12);
    ASSERT_EQ(bar->onMouseRelease(none), nullptr);
    tick();
    EXPECT_NEAR(bar->offset, 0.1, 1e-12);
}

TEST_F(CScrollerBarTest, ClampsOffsetAndRatioAndKeepsTheHandleFortyPixelsLong)
{
    ASSERT_NE(makeBar(), nullptr);
    ASSERT_EQ(bar->setRatio(0.1, 0, true), nullptr);
    EXPECT_NEAR(bar->ratio, 0.1, 1e-12);
    // 40 of 200 pixels is 0.2, the smallest share the handle may take, while the ratio itself
    // stays 0.1. At 0.5 the handle is 100 pixels long and the two values agree.
    EXPECT_NEAR(bar->handleRatio, 0.2, 1e-12);
    ASSERT_EQ(bar->setRatio(0.5, 0, true), nullptr);
    EXPECT_NEAR(bar->handleRatio, 0.5, 1e-12);
    ASSERT_EQ(bar->setOffset(-1.0, true, true), nullptr);
    EXPECT_EQ(bar->offset, 0.0);
    ASSERT_EQ(bar->setOffset(2.0, true, true), nullptr);
    // With half the content visible, the furthest start is 1 - 0.5 = 0.5.
    EXPECT_NEAR(bar->offset, 0.5, 1e-12);
    ASSERT_EQ(bar->setRatio(0.00001, 0, true), nullptr);
    // The ratio has a floor of 0.0001, so it never reaches zero.
    EXPECT_NEAR(bar->ratio, 0.0001, 1e-9);
    ASSERT_EQ(bar->setRatio(3.0, 0, true), nullptr);
    EXPECT_EQ(bar->ratio, 1.0);
    ASSERT_EQ(bar->setOffset(0.3, true, true), nullptr);
    // A ratio of 1 leaves no room to scroll, so any offset becomes 0.
    EXPECT_EQ(bar->offset, 0.0);
}

TEST_F(CScrollerBarTest, ChangesTheRatioAboutTheCentreOrAtEitherEnd)
{
    struct Case
    {
        const char* name;
        double offset, ratio;
        int32_t mode;
        double value;
        double newOffset, newRatio;
    };
    // Mode 0 keeps the centre: 0.5 + 0.25 = 0.75, so a ratio of 0.3 starts at 0.6; a ratio of 0.7
    // would start at 0.4 and end at 1.1, so it is moved back to 0.3. Mode 1 keeps the end at 0.6:
    // 0.7 would start at -0.1, so the start stops at 0 and the ratio at 0.6. Mode -1 keeps the
    // start at 0.6: 0.5 would end at 1.1, so the ratio stops at 0.4.
    const Case cases[] = {
        {"centre shrink", 0.5, 0.5, 0, 0.3, 0.6, 0.3},
        {"centre grow near the end", 0.5, 0.5, 0, 0.7, 0.3, 0.7},
        {"start moves, stops at 0", 0.1, 0.5, 1, 0.7, 0.0, 0.6},
        {"end moves, stops at 1", 0.6, 0.3, -1, 0.5, 0.6, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(makeBar(), nullptr);
        ASSERT_EQ(bar->setRatio(c.ratio, 0, true), nullptr);
        ASSERT_EQ(bar->setOffset(c.offset, true, true), nullptr);
        // Makes sure the starting offset was not clamped, as the expected values are worked out
        // from it.
        ASSERT_NEAR(bar->offset, c.offset, 1e-12);
        ASSERT_EQ(bar->setRatio(c.value, c.mode, true), nullptr);
        EXPECT_NEAR(bar->offset, c.newOffset, 1e-9);
        EXPECT_NEAR(bar->ratio, c.newRatio, 1e-9);
        EXPECT_NEAR(viewRatio(), c.newRatio, 1e-6);
        // The next round adds a view of the same name, so this one goes first; makeBar then sets
        // the pointers again.
        destroyObject(content);
    }
}

TEST_F(CScrollerBarTest, ARatioOfOneHidesTheContainerAndAnyOtherShowsIt)
{
    ASSERT_NE(makeBar(), nullptr);
    ASSERT_EQ(bar->setRatio(0.5, 0, true), nullptr);
    EXPECT_TRUE(container->isStateActive(CString("shown")));
    ASSERT_EQ(bar->setRatio(1.0, 0, true), nullptr);
    EXPECT_FALSE(container->isStateActive(CString("shown")));

    // "change-ratio-by" only on a resizeable bar.
    ASSERT_EQ(run("change-ratio-by", "delta", -0.5), nullptr);
    EXPECT_EQ(bar->ratio, 1.0);
}

TEST_F(CScrollerBarTest, TwoSnapshotSwitchesReturnToTheFirstWindow)
{
    ASSERT_NE(makeBar("is-snapshots-enabled=true"), nullptr);
    // Set on the view and not on the bar, so the bar has to learn the window from the view it
    // follows.
    ASSERT_EQ(content->setAttrReal(CString("ratio-y"), 0.25, true), nullptr);
    ASSERT_EQ(content->setAttrReal(CString("offset-y"), 0.5, true), nullptr);
    canvas.tree.layout();
    // Read from the area, which holds what the layout worked out; that is why a layout pass
    // follows each switch below.
    const double offset = content->area->value(CViewArea::kOffsetY);
    const double ratio = content->area->value(CViewArea::kRatioY);
    ASSERT_NEAR(ratio, 0.25, 1e-6);
    ASSERT_NEAR(offset, 0.5, 1e-6);
    ASSERT_EQ(run("switch-snapshot"), nullptr);
    canvas.tree.layout();
    // The first switch goes to the other snapshot, which shows the whole content.
    EXPECT_NEAR(content->area->value(CViewArea::kRatioY), 1.0, 1e-6);
    ASSERT_EQ(run("switch-snapshot"), nullptr);
    canvas.tree.layout();
    EXPECT_NEAR(content->area->value(CViewArea::kOffsetY), offset, 1e-6);
    EXPECT_NEAR(content->area->value(CViewArea::kRatioY), ratio, 1e-6);
}

TEST_F(CScrollerBarTest, APressOnTheTrackPagesByTheWindowAndTheWheelScrolls)
{
    ASSERT_NE(makeBar(), nullptr);
    ASSERT_EQ(bar->setRatio(0.25, 0, true), nullptr);
    ASSERT_EQ(bar->setOffset(0.5, true, true), nullptr);
    CAttrMap press;
    press.findOrInsertValue("x").setReal(5.0);
    press.findOrInsertValue("y").setReal(10.0);   // before the handle (100 .. 150)
    ASSERT_EQ(bar->onMousePress(press), nullptr);
    // -1 means that no part of the handle is held, so the press pages instead of dragging.
    EXPECT_EQ(bar->dragPart, -1);
    EXPECT_NEAR(bar->offset, 0.25, 1e-12);        // delta -2.5: one window at once
    CAttrMap none;
    ASSERT_EQ(bar->onMouseRelease(none), nullptr);

    CAttrMap after;
    after.findOrInsertValue("x").setReal(5.0);
    // The handle now covers pixels 50 to 100, so 190 lies after it and the press pages forward by
    // one window of 0.25.
    after.findOrInsertValue("y").setReal(190.0);
    ASSERT_EQ(bar->onMousePress(after), nullptr);
    EXPECT_NEAR(bar->offset, 0.5, 1e-12);
    ASSERT_EQ(bar->onMouseRelease(none), nullptr);

    // A right press on the track does nothing.
    ASSERT_EQ(bar->onMousePressR(press), nullptr);
    EXPECT_NEAR(bar->offset, 0.5, 1e-12);
    ASSERT_EQ(bar->onMouseReleaseR(none), nullptr);

    CAttrMap wheel;
    wheel.findOrInsertValue("delta").setReal(1.0);
    ASSERT_EQ(bar->onMouseWheel(wheel), nullptr);
    // A positive wheel delta scrolls towards the start, against the direction of the same delta in
    // "scroll-start".
    EXPECT_NEAR(bar->offset, 0.4, 1e-12);
}

TEST_F(CScrollerBarTest, DraggingTheEndGripWidensTheWindowWithTheStartFixed)
{
    canvas.setSolidImage(1, 22, 4, 0);
    canvas.setSolidImage(2, 22, 4, 0);
    canvas.setSolidImage(3, 22, 10, 0);
    canvas.setSolidImage(4, 22, 10, 0);
    ASSERT_NE(makeBar("is-resizeable=true;image-set=shared::is"), nullptr);
    ASSERT_EQ(bar->setRatio(0.5, 0, true), nullptr);
    ASSERT_EQ(bar->setOffset(0.2, true, true), nullptr);
    // Brings the part rectangles up to date with the ratio and offset just set, before one of them
    // is read.
    bar->layoutParts();
    // A copy, because the drag may move the grip while the test still needs the place where it
    // began.
    const CRealRect grip = bar->partRects[1];
    ASSERT_GT(grip.height, 0.0);
    CInputState* input = bar->getMousePosition();
    ASSERT_NE(input, nullptr);
    // The pointer position is kept in the input state as well as in the event attributes, so the
    // test moves both by the same 20 pixels.
    input->x = 100.0;
    input->y = 100.0;
    CAttrMap press;
    press.findOrInsertValue("x").setReal(grip.x + 1.0);
    press.findOrInsertValue("y").setReal(grip.y + 1.0);
    ASSERT_EQ(bar->onMousePress(press), nullptr);
    ASSERT_EQ(bar->dragPart, 1);
    EXPECT_TRUE(bar->dragHidesCursor);
    input->y = 120.0;
    CAttrMap move;
    move.findOrInsertValue("x").setReal(grip.x + 1.0);
    move.findOrInsertValue("y").setReal(grip.y + 21.0);
    ASSERT_EQ(bar->onMouseMove(move), nullptr);
    EXPECT_NEAR(bar->offset, 0.2, 1e-12);
    // 20 of 200 pixels is 0.1, so the end goes from 0.7 to 0.8 and the ratio from 0.5 to 0.6,
    // while the start stays at 0.2.
    EXPECT_NEAR(bar->ratio, 0.6, 1e-12);
    CAttrMap none;
    ASSERT_EQ(bar->onMouseRelease(none), nullptr);
    EXPECT_EQ(bar->dragPart, -1);
}

// A view laid out while its document is still being built reports its ratio before its bar
// exists, and later passes that leave the view's own rectangle alone report nothing: the bar
// takes the ratio up once it is laid out itself, so that content wider than its view shows
// the scroller from the first frame.
TEST_F(CScrollerBarTest, ContentWiderThanItsViewShowsTheContainerFromTheFirstLayout)
{
    content = dynamic_cast<CView*>(canvas.add(
        nullptr, "ui:view", "content",
        "placement=full;width=full;height=full;is-scrollable=true;is-auto-ratio=true;scroller-height=22"));
    ASSERT_NE(content, nullptr);
    ASSERT_NE(canvas.add(content, "ui:view", "wide", "placement=top;alignment-h=left;width=600;height=20"), nullptr);
    // This pass has to run before the bar is added, so that the view settles its ratio with no bar
    // there to hear of it.
    canvas.tree.layout();
    ASSERT_NEAR(content->getAttrReal(CString("ratio-x")), 0.5, 1e-4) << "300 of 600 pixels";
    container = dynamic_cast<CView*>(
        canvas.add(content, "ui:view", "scroller-h", "placement=scroller-h;width=full;height=0;scrolled-view=^"));
    ASSERT_NE(container, nullptr);
    bar = dynamic_cast<CScrollerBar*>(
        canvas.add(container, "ui:scroller-bar", "bar",
                   "placement=full;width=100%;height=100%;is-vertical=false;timer-tag=core:timer;scroll-fps=16"));
    ASSERT_NE(bar, nullptr);
    canvas.tree.layout();
    // Nothing here sets the bar's ratio; it can only have come from the view during the second
    // layout.
    EXPECT_NEAR(bar->ratio, 0.5, 1e-4);
    EXPECT_TRUE(container->isStateActive(CString("shown")));
}
