/*
 * Checks how a view moves from one state to another over time: eased fades of attributes,
 * cross-fades of its drawn look, and the "state-ready" event once it has come to rest. A test sets
 * the UiClock, changes a state and then renders frames at chosen times; the clock comes first,
 * since a fade starts at the time it shows. While something moves, the view listens to the
 * renderer through timerSource, and an empty timerSource means that it has stopped. The last tests
 * check that a failing step or command is logged without stopping the frame, and that frames which
 * only step fades allocate nothing.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "BehaviourTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Support/TestSupport.h"

using namespace brv;
using behaviourtest::child;
using behaviourtest::render;
using behaviourtest::text;
using behaviourtest::UiClock;
using viewtest::CRecordingView;
using viewtest::ViewTree;

namespace {

/// Type "test:fragile-view": a view whose "opacity" handler fails while "fail-opacity" is true.
class CFragileView : public CRecordingView
{
public:
    // The flag is read at every call, so a test can let a fade start normally and make a later
    // step fail. The refusal comes before the base class sees the value.
    CErrorChain* attrOpacity(CAttrValue& value) override
    {
        if (getAttrBool(CString("fail-opacity")))
            return BRV_ERROR(fullName, "opacity refused");
        return CRecordingView::attrOpacity(value);
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CFragileView(), handlers); }
};

void registerTypes()
{
    behaviourtest::registerBehaviourTypes();
    static std::once_flag once;
    // Every test calls registerTypes, but the creator is registered once per process. The type
    // shares the handler map of CView; the override is still reached, because attrOpacity is
    // virtual.
    std::call_once(once, [] {
        delete CObject::registerCreator(CString("test:fragile-view"), &CFragileView::create, &CView::buildHandlerMap);
    });
}

/// A "state-ready" command that pings probe.
void pingOnStateReady(CObject* view, const char* probePath)
{
    const std::string extra = std::string("on-event=state-ready;run-event=ping;run-event-target=") + probePath;
    child(view, "ui:view-command", "ready", extra.c_str());
}

} // namespace

TEST(StateMorph, AFadeFollowsTheEasedCurveInAndOutAndEndsAtTheFirstFrameAfterItsEnd)
{
    registerTypes();
    ViewTree tree;
    UiClock clock;
    CRecordingView* view = tree.view("frame", tree.root, "width=10;height=10;opacity=0.0;duration=0.5");
    // The state's 0.1 s is the time of the fade towards it; the way back takes the view's own 0.5
    // s.
    child(view, "ui:view-state", "s", "state-name=shown;state-attrs=opacity;opacity=1.0;duration=0.1");
    eventtest::CProbe* probe = tree.tree.probe("probe");
    pingOnStateReady(view, "ui.probe");

    struct Frame
    {
        double at;
        double opacity;
        bool running;
    };
    clock.set(10.0);
    ASSERT_EQ(view->setStates(CString("shown"), 0), nullptr);
    EXPECT_FALSE(view->timerSource.isEmpty()) << "listens to the renderer";
    // Counted from here, because "state-ready" may already have run while the tree was set up.
    const size_t readyBefore = probe->callCount();
    // The fade runs from 10.0 to 10.1. At 10.05 half the time is over and the curve gives 0.5. At
    // 10.099 it gives (1 + cos(0.01 pi)) / 2 = 0.9998, 1.0 within the tolerance, but the fade
    // still runs. The frame at 10.116 is the first after the end and finishes it.
    const Frame in[] = {{10.05, 0.5, true}, {10.099, 1.0, true}, {10.116, 1.0, false}};
    for (const Frame& f : in) {
        SCOPED_TRACE(f.at);
        clock.set(f.at);
        EXPECT_TRUE(render(tree).empty());
        EXPECT_NEAR(view->getAttrReal(CString("opacity")), f.opacity, 1e-3);
        EXPECT_EQ(view->attrMorphRunning, f.running);
    }
    EXPECT_TRUE(view->timerSource.isEmpty()) << "stopped listening";
    EXPECT_EQ(probe->callCount(), readyBefore + 1) << "\"state-ready\" once the fade rests";

    clock.set(20.0);
    ASSERT_EQ(view->unsetStates(CString("shown"), 0), nullptr);
    // Half of the 0.5 s, so the way from 1.0 to 0.0 is at 0.5.
    clock.set(20.25);
    EXPECT_TRUE(render(tree).empty());
    EXPECT_NEAR(view->getAttrReal(CString("opacity")), 0.5, 1e-9) << "the view's own 0.5 s, the same curve";
}

TEST(StateMorph, TheEasedProgressPassesTheCrossFadesEndAtAboutPointEightFiveSix)
{
    // (1 + sin(pi p - pi/2)) / 2 = 0.95 at p = 1 - acos(0.9) / pi = 0.8564.
    EXPECT_NEAR(CViewBaseState::easedProgress(0.0, 1.0, 0.8564), 0.95, 1e-4);
    EXPECT_DOUBLE_EQ(CViewBaseState::easedProgress(0.0, 1.0, 0.5), 0.5);
    // The arguments are start, end and time. A time before the start counts as 0 and one after the
    // end as 1, so a late frame can't overshoot.
    EXPECT_DOUBLE_EQ(CViewBaseState::easedProgress(0.0, 1.0, -1.0), 0.0);
    EXPECT_DOUBLE_EQ(CViewBaseState::easedProgress(0.0, 1.0, 2.0), 1.0);
    // Start and end are equal, and this is decided before the time is looked at: 0.0 lies before
    // 3.0 and would otherwise give 0.
    EXPECT_DOUBLE_EQ(CViewBaseState::easedProgress(3.0, 3.0, 0.0), 1.0) << "no time: at once";
}

TEST(StateMorph, ACrossFadeEndsPastItsThresholdAndAChangeDuringItFollowsOnce)
{
    registerTypes();
    ViewTree tree;
    UiClock clock;
    // The fade back takes the view's own "morph-duration".
    CRecordingView* view = tree.view("button", tree.root, "width=10;height=10;morph-duration=0.06");
    child(view, "ui:view-state", "s", "state-name=hover;state-attrs=color-state;color-state=Hover;morph-duration=0.06");
    eventtest::CProbe* probe = tree.tree.probe("probe");
    pingOnStateReady(view, "ui.probe");
    const size_t readyBefore = probe->callCount();

    clock.set(1.0);
    ASSERT_EQ(view->setStates(CString("hover"), 0), nullptr);
    ASSERT_TRUE(view->visualMorphRunning);
    // Set and unset within the fade: it goes on to "hover", then one more fade goes back.
    clock.set(1.02);
    ASSERT_EQ(view->unsetStates(CString("hover"), 0), nullptr);
    EXPECT_EQ(pwtest::str(view->targetVisual.stateText), "hover") << "not interrupted";
    ASSERT_EQ(view->setStates(CString("hover"), 0), nullptr);
    ASSERT_EQ(view->unsetStates(CString("hover"), 0), nullptr);

    std::vector<std::pair<double, std::string>> reached;   // frame time, state text reached
    std::string shown = pwtest::str(view->currentVisual.stateText);
    // Frame 5 is 1.025, the first step after the 1.02 already set. The limit of 60 frames makes a
    // fade that never ends fail the checks below instead of hanging the test.
    for (int frame = 5; frame <= 60 && view->visualMorphRunning; ++frame) {
        const double at = 1.0 + frame * 0.005;
        clock.set(at);
        EXPECT_TRUE(render(tree).empty());
        if (pwtest::str(view->currentVisual.stateText) != shown) {
            shown = pwtest::str(view->currentVisual.stateText);
            reached.emplace_back(at, shown);
        }
        EXPECT_GE(view->morphProgress, 0.0);
        // The progress seen after a frame never passes the threshold: the frame that would take it
        // beyond 0.95 ends the fade.
        EXPECT_LE(view->morphProgress, 0.95);
    }
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_EQ(reached[0].second, "hover");
    EXPECT_EQ(reached[1].second, "");
    // Done past p 0.856 of 0.06 s (0.0514 s): the first frame after it, 5 ms apart.
    EXPECT_GT(reached[0].first, 1.0 + 0.0514);
    // The fade has to pass 1.0514, so the frame at 1.055 ends it and starts the way back. That one
    // has to pass 1.1064 and ends at 1.110. The 1e-9 allows for rounding in the frame times.
    EXPECT_LE(reached[0].first, 1.0 + 0.0514 + 0.005 + 1e-9);
    EXPECT_GT(reached[1].first - reached[0].first, 0.0514);
    EXPECT_FALSE(view->visualMorphRunning);
    EXPECT_TRUE(view->timerSource.isEmpty());
    // One "state-ready" for both fades together: between them the view isn't at rest, because the
    // change back is still waiting.
    EXPECT_EQ(probe->callCount(), readyBefore + 1);
}

TEST(StateMorph, AZeroTimeColourStateIsDrawnAtOnceAndStateReadyRunsOnTheNextFrame)
{
    registerTypes();
    ViewTree tree;
    UiClock clock;
    CRecordingView* view = tree.view("button", tree.root, "width=10;height=10");
    child(view, "ui:view-state", "s", "state-name=hover;state-attrs=color-state;color-state=Hover;morph-duration=0.0");
    eventtest::CProbe* probe = tree.tree.probe("probe");
    pingOnStateReady(view, "ui.probe");
    const size_t readyBefore = probe->callCount();
    clock.set(2.0);
    ASSERT_EQ(view->setStates(CString("hover"), 0), nullptr);
    // No frame has been rendered yet: with no time to fade, setStates itself puts the new look in
    // place. Only the event waits for the frame.
    EXPECT_EQ(pwtest::str(view->currentVisual.colorState), "Hover");
    EXPECT_TRUE(view->visualMorphRunning) << "listens one frame";
    EXPECT_EQ(probe->callCount(), readyBefore);
    clock.set(2.016);
    EXPECT_TRUE(render(tree).empty());
    EXPECT_FALSE(view->visualMorphRunning);
    EXPECT_EQ(probe->callCount(), readyBefore + 1);
    // The same state text again, with another colour: nothing to fade, "state-ready" at once.
    ASSERT_EQ(view->setStates(CString("hover"), 0), nullptr);
    EXPECT_FALSE(view->visualMorphRunning);
    // No frame lies between the call and this check, so the event came from within setStates.
    EXPECT_EQ(probe->callCount(), readyBefore + 2);
}

TEST(StateMorph, WidthsMoveAsPercentagesOrJumpWhenTheUnitChanges)
{
    registerTypes();
    struct Case
    {
        const char* own;
        const char* target;
        const char* atStart;
        const char* halfway;
        const char* atEnd;
    };
    // With the same unit on both sides the value moves, and half the time is half the way: 40% to
    // 60% gives 50%. From 50% to the plain number 22 there is no common unit, so the width is 22
    // from the start. "compact" is not a number and counts as 0, so halfway to 30 is 15.
    const Case cases[] = {
        {"40%", "60%", "40.0000%", "50.0000%", "60.0000%"},
        {"50%", "22", "22.0000", "22.0000", "22.0000"},
        {"10", "30", "10.0000", "20.0000", "30.0000"},
        {"compact", "30", "0.0000", "15.0000", "30.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " -> " + c.target);
        ViewTree tree;
        UiClock clock;
        const std::string own = std::string("height=10;width=") + c.own;
        CRecordingView* view = tree.view("bar", tree.root, own.c_str());
        const std::string state = std::string("state-name=wide;state-attrs=width;duration=1.0;width=") + c.target;
        child(view, "ui:view-state", "s", state.c_str());
        clock.set(5.0);
        ASSERT_EQ(view->setStates(CString("wide"), 0), nullptr);
        EXPECT_EQ(text(view, "width"), c.atStart);
        clock.set(5.5);
        EXPECT_TRUE(render(tree).empty());
        EXPECT_EQ(text(view, "width"), c.halfway);
        // Beyond the end at 6.0, because the fade finishes in the first frame after its end.
        clock.set(6.1);
        EXPECT_TRUE(render(tree).empty());
        EXPECT_EQ(text(view, "width"), c.atEnd);
        EXPECT_FALSE(view->attrMorphRunning);
    }
}

TEST(StateMorph, AStateAsATimerShowsItsTitleForItsDurationThenItsReadyCommandUndoesIt)
{
    registerTypes();
    ViewTree tree;
    UiClock clock;
    CRecordingView* view = tree.view("save", tree.root, "width=30;height=10;title=Save");
    // The width equals the view's own 30, so nothing is seen to move; it only keeps the state busy
    // for 0.8 s. The title can't be faded and changes at once.
    child(view, "ui:view-state", "s", "state-name=ok;state-attrs=title width;title=OK;width=30;duration=0.8");
    // Without the condition the command would also act on a "state-ready" of other changes, such
    // as the one it causes itself by unsetting "ok".
    child(view, "ui:view-command", "undo", "on-event=state-ready;condition-state-set=ok;unset-state=ok;state-target=.");
    clock.set(1.0);
    ASSERT_EQ(view->setStates(CString("ok"), 0), nullptr);
    EXPECT_EQ(text(view, "title"), "OK");
    for (double at : {1.2, 1.5, 1.8}) {
        clock.set(at);
        EXPECT_TRUE(render(tree).empty());
        EXPECT_EQ(text(view, "title"), "OK") << at;
    }
    // The state runs from 1.0 to 1.8. The frame at 1.8 still shows "OK"; this one is the first
    // after the end, so "state-ready" runs in it and the command takes the state away.
    clock.set(1.816);
    EXPECT_TRUE(render(tree).empty());
    EXPECT_EQ(text(view, "title"), "Save");
    EXPECT_FALSE(view->isStateActive(CString("ok")));
    // The undo is a state change of its own, so the view gets one more frame to come to rest.
    clock.set(1.832);
    EXPECT_TRUE(render(tree).empty());
    EXPECT_TRUE(view->timerSource.isEmpty());
}

TEST(StateMorph, AFailingReadyCommandIsLoggedTheViewStopsListeningAndTheFrameGoesOn)
{
    registerTypes();
    ViewTree tree;
    UiClock clock;
    CRecordingView* view = tree.view("button", tree.root, "width=10;height=10");
    child(view, "ui:view-state", "s", "state-name=hover;state-attrs=color-state;color-state=Hover;morph-duration=0.05");
    eventtest::CProbe* probe = tree.tree.probe("probe");
    child(view, "ui:view-command", "ready", "on-event=state-ready;run-event=fail;run-event-target=ui.probe");
    // A second listener of the same renderer: it must still hear every frame.
    CRecordingView* other = tree.view("other", tree.root, "width=10;height=10;opacity=0.0");
    child(other, "ui:view-state", "s", "state-name=shown;state-attrs=opacity;opacity=1.0;duration=1.0");

    clock.set(3.0);
    ASSERT_EQ(view->setStates(CString("hover"), 0), nullptr);
    ASSERT_EQ(other->setStates(CString("shown"), 0), nullptr);
    const size_t failsBefore = probe->callCount();
    pwtest::LogCapture log;
    // The fade of 0.05 s passes its threshold at about 3.043, so the frame at 3.048 runs the
    // failing command. The nine frames that follow, up to 3.192, would each call the probe again
    // if the view went on listening.
    for (double at = 3.016; at < 3.2; at += 0.016) {
        clock.set(at);
        // The failure goes to the log and not into the result of the frame, which the other
        // listeners of the renderer share.
        EXPECT_TRUE(render(tree).empty()) << at;
    }
    EXPECT_EQ(probe->callCount(), failsBefore + 1) << "run once, not at every later frame";
    EXPECT_TRUE(log.has("probe failed")) << testing::PrintToString(log.lines);
    EXPECT_TRUE(view->timerSource.isEmpty());
    EXPECT_GT(other->getAttrReal(CString("opacity")), 0.0) << "the other view's fade went on";
}

TEST(StateMorph, AFailingMorphStepIsLoggedItsMorphsEndAndTheFrameGoesOn)
{
    registerTypes();
    ViewTree tree;
    UiClock clock;
    CObject* created = nullptr;
    CAttrMap initial;
    initial.findOrInsertValue("width").setText(CString("10"));
    initial.findOrInsertValue("height").setText(CString("10"));
    initial.findOrInsertValue("opacity").setText(CString("0.0"));
    // Created by type name, since the test needs a CFragileView and not the plain recording view;
    // the first attributes are handed over in the map.
    ASSERT_EQ(tree.root->createChild(&created, CString("test:fragile-view"), CString("fragile"), false, nullptr,
                                     &initial),
              nullptr);
    auto* view = dynamic_cast<CFragileView*>(created);
    ASSERT_NE(view, nullptr);
    child(view, "ui:view-state", "s", "state-name=shown;state-attrs=opacity;opacity=1.0;duration=1.0");
    clock.set(4.0);
    ASSERT_EQ(view->setStates(CString("shown"), 0), nullptr);
    ASSERT_TRUE(view->attrMorphRunning);
    // Switched on only after the fade has started, so that the step in the frame at 4.2 is what
    // fails and not setStates.
    ASSERT_EQ(view->setAttrText(CString("fail-opacity"), CString("true"), true), nullptr);
    pwtest::LogCapture log;
    clock.set(4.2);
    EXPECT_TRUE(render(tree).empty());
    EXPECT_TRUE(log.has("opacity refused")) << testing::PrintToString(log.lines);
    EXPECT_FALSE(view->attrMorphRunning);
    EXPECT_TRUE(view->opacityMorph.isFinished);
    // The failed fade is ended for good: if it stayed active, each later frame would try the same
    // step and log the same error.
    EXPECT_TRUE(view->timerSource.isEmpty());
    const size_t logged = log.lines.size();
    clock.set(4.4);
    EXPECT_TRUE(render(tree).empty());
    EXPECT_EQ(log.lines.size(), logged) << "not again at the next frame";
}

// The window's frames step the fades of 24 views (more listeners of "render" than a delivery
// list holds inline): once the first frames have grown what they use, a frame takes nothing
// from the allocator, its "render" dispatch included.
TEST(StateMorph, FramesThatOnlyStepMorphsAllocateNothingAfterTheFirst)
{
    registerTypes();
    ViewTree tree;
    UiClock clock;
    std::vector<CRecordingView*> views;
    for (int i = 0; i < 24; ++i) {
        const std::string name = "fading-view-" + std::to_string(i);
        CRecordingView* view = tree.view(name.c_str(), tree.root, "width=10;height=10;opacity=0.0");
        // The 10 s are far longer than the 33 frames of 0.033 s, about 1.1 s, so no fade ends and
        // no "state-ready" runs while allocations are counted.
        child(view, "ui:view-state", "s", "state-name=shown;state-attrs=opacity;opacity=1.0;duration=10.0");
        views.push_back(view);
    }
    clock.set(10.0);
    for (CRecordingView* view : views)
        ASSERT_EQ(view->setStates(CString("shown"), 0), nullptr);
    // Three frames outside the measurement, in which buffers can grow to the size they need.
    for (int frame = 1; frame <= 3; ++frame) {
        clock.set(10.0 + 0.033 * frame);
        ASSERT_TRUE(pwtest::takeLines(tree.renderer->update()).empty());
    }

    CAllocationProbe::start();
    for (int frame = 4; frame < 34; ++frame) {
        clock.set(10.0 + 0.033 * frame);
        CErrorChain* error = tree.renderer->update();
        // A plain comparison instead of an ASSERT on takeLines keeps the test's own strings out of
        // the count. On an error the probe is stopped first, because building the message
        // allocates.
        if (error != nullptr) {
            CAllocationProbe::stop();
            FAIL() << pwtest::takeLines(error).front();
        }
    }
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    // Without this check a count of 0 could also mean that the frames did no work at all.
    for (CRecordingView* view : views) {
        EXPECT_TRUE(view->attrMorphRunning);
        EXPECT_GT(view->getAttrReal(CString("opacity")), 0.0) << "the frames stepped the fade";
    }
}
