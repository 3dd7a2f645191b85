/*
 * Runs a CTimer on a pump clock that the tests move by hand and checks its periods, ticks,
 * restarts, destruction and errors. TimerTree takes the timer through its set-up and hangs a probe
 * on its "tick"; ticksAfter then advances the clock, runs the pump and counts the probe's new
 * calls. Each test makes its clock before its tree, so the timer starts on manual time. The last
 * two tests take the timer's class away, which is shared by the whole process, and must register
 * the event types again before later tests run.
 */
#include "Core/Events/CTimer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Support/EventTestTypes.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

using eventtest::CProbe;
using eventtest::EventTree;
using pwtest::endsWith;
using pwtest::takeLines;

// A timer under the editor anchor, through its set-up steps with the given attributes
// (queued, as the document builder sets them), and a probe listening to its "tick".
class TimerTree
{
public:
    // A null name leaves the timer with neither "fps" nor "interval", so its set-up ends without a
    // running timer.
    explicit TimerTree(const char* name = nullptr, const char* text = nullptr, const char* objectName = "timer")
    {
        timer = static_cast<CTimer*>(tree.add("core:timer", objectName));
        if (name != nullptr) {
            // The false only queues the attribute. The init steps below make it take effect, so a
            // timer with a rate is already running when the constructor ends.
            EXPECT_EQ(timer->setAttrText(CString(name), CString(text), false), nullptr);
        }
        EXPECT_EQ(timer->init(), nullptr);
        EXPECT_EQ(timer->initContent(), nullptr);
        listener = tree.probe("listener");
        // No tick is lost between the start of the timer and this registration, because the clock
        // stands still until a test moves it.
        listener->listenObject(timer->fullName, CString("tick"), CString("ping-attrs"));
    }

    // The ticks the pump delivers when the clock moves on by ms.
    size_t ticksAfter(CPumpManualClock& clock, uint32_t ms)
    {
        // The probe's count grows over the whole test, so the difference gives the ticks of this
        // step alone.
        const size_t before = listener->callCount();
        clock.advance(ms);
        pumpRun();
        return listener->callCount() - before;
    }

    // The period in ms as the ticks show it: the first tick comes that long after the start.
    uint32_t measuredPeriod(CPumpManualClock& clock)
    {
        // Steps of 1 ms make the first tick's step equal to the period. The limit of 2000 just
        // reaches the longest period tested, and 0 means no tick came. The clock is left exactly
        // on a tick, so a caller can time the next period from there.
        for (uint32_t ms = 1; ms <= 2000; ++ms) {
            if (ticksAfter(clock, 1) > 0)
                return ms;
        }
        return 0;
    }

    EventTree tree;
    CTimer* timer = nullptr;
    CProbe* listener = nullptr;
};

class CTimerTest : public ::testing::Test
{
protected:
    // Delivers what an earlier test may have left in the pump, so that it does not run in the
    // middle of this one.
    void SetUp() override { pumpRun(); }
};

TEST_F(CTimerTest, FpsGivesTheFixedPeriodsOfTheCommonRatesAndThirtyForNothing)
{
    // 60, 40 and 30 fps tick faster than their nominal rate; everything that is not a
    // rate above 0.0001 counts as 30.
    struct Case
    {
        const char* fps;
        uint32_t ms;
    };
    // Rates outside the fixed ones give 1000 / fps rounded to whole milliseconds: 25 gives 40, and
    // 7 gives 142.86 and so 143.
    const Case cases[] = {
        {"60", 10}, {"40", 15}, {"30", 20}, {"25", 40}, {"0", 20},
        {"-5", 20}, {"0.00005", 20}, {"abc", 20}, {"100", 10}, {"7", 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        CPumpManualClock clock(5000);
        TimerTree timer("fps", c.fps);
        ASSERT_TRUE(timer.timer->running);
        // The period is checked twice, as the pump holds it and as the ticks show it.
        EXPECT_EQ(pumpTimerPeriod(timer.timer->window, timer.timer->timerId), c.ms);
        EXPECT_EQ(timer.measuredPeriod(clock), c.ms);
        // measuredPeriod stopped on the first tick, so the second is due exactly c.ms later:
        // nothing after c.ms - 1, one tick with the last millisecond.
        EXPECT_EQ(timer.ticksAfter(clock, c.ms - 1), 0u);
        EXPECT_EQ(timer.ticksAfter(clock, 1), 1u);
    }
}

TEST_F(CTimerTest, IntervalIsInSecondsRoundedToWholeMilliseconds)
{
    struct Case
    {
        const char* interval;
        uint32_t ms;
    };
    // 0.0125 s is 12.5 ms and rounds up to 13. Zero, negative and unreadable values fall back to
    // 33 ms, not to the 20 ms that "fps" falls back to. A decimal comma is read like a point.
    const Case cases[] = {
        {"0.5", 500}, {"0.0125", 13}, {"0", 33}, {"-1", 33}, {"x", 33}, {"2", 2000}, {"0,25", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        CPumpManualClock clock(0);
        TimerTree timer("interval", c.interval);
        EXPECT_EQ(pumpTimerPeriod(timer.timer->window, timer.timer->timerId), c.ms);
        EXPECT_EQ(timer.measuredPeriod(clock), c.ms);
    }
}

TEST_F(CTimerTest, TicksRunTheListenersWithAnEmptySet)
{
    CPumpManualClock clock(0);
    TimerTree timer("fps", "60");
    EXPECT_EQ(timer.ticksAfter(clock, 10), 1u);
    // The maps must be equal, so the timer may add nothing beyond the event's name and its sender.
    EXPECT_EQ(timer.listener->calls()[0].attributes,
              (std::map<std::string, std::string>{{"event-name", "tick"}, {"sender", "ui.timer"}}));
}

// An editor's timers tick at every frame: once its first tick has made what a tick needs,
// a timer's ticks ask the framework's allocator for nothing, also when its full name is too
// long for a string's own room, and each still runs the listener with the same set.
TEST_F(CTimerTest, SteadyTicksAllocateNothing)
{
    CPumpManualClock clock(0);
    TimerTree timer("fps", "60", "a-timer-whose-full-name-is-longer-than-a-strings-own-room");
    ASSERT_EQ(timer.ticksAfter(clock, 10), 1u);
    CAllocationProbe::start();
    size_t ticks = 0;
    for (int i = 0; i < 100; ++i)
        ticks += timer.ticksAfter(clock, 10);
    // Stopped before the checks, so that only the ticking is counted.
    CAllocationProbe::stop();
    EXPECT_EQ(ticks, 100u);
    EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "allocator requests in 100 ticks";
    const std::vector<eventtest::Call> calls = timer.listener->calls();
    EXPECT_EQ(calls.back().attributes,
              (std::map<std::string, std::string>{{"event-name", "tick"}, {"sender", pwtest::str(timer.timer->fullName)}}));
}

TEST_F(CTimerTest, TheSamePeriodAgainDoesNotRestartTheTimer)
{
    CPumpManualClock clock(0);
    TimerTree timer("interval", "0.01");
    const uint32_t id = timer.timer->timerId;
    // 6 ms into the first period of 10 ms.
    EXPECT_EQ(timer.ticksAfter(clock, 6), 0u);
    // 60 fps is 10 ms as well, the period already running, so neither of these two sets may touch
    // the timer.
    ASSERT_EQ(timer.timer->setAttrText(CString("fps"), CString("60"), true), nullptr);
    ASSERT_EQ(timer.timer->setAttrText(CString("interval"), CString("0.01"), true), nullptr);
    EXPECT_EQ(timer.timer->timerId, id);
    // 6 + 4 = 10 ms since the start. A restart at the sets above would have put this tick off by
    // another 6 ms.
    EXPECT_EQ(timer.ticksAfter(clock, 4), 1u) << "still on the first phase";

    // Another period restarts it from now.
    ASSERT_EQ(timer.timer->setAttrText(CString("fps"), CString("40"), true), nullptr);
    // 40 fps is 15 ms, counted from the change: 14 ms bring nothing, the next one brings the tick.
    EXPECT_EQ(timer.ticksAfter(clock, 14), 0u);
    EXPECT_EQ(timer.ticksAfter(clock, 1), 1u);

    // A period of 0 stops it.
    ASSERT_EQ(timer.timer->initTimer(0.0), nullptr);
    EXPECT_FALSE(timer.timer->running);
    EXPECT_EQ(timer.ticksAfter(clock, 100), 0u);
}

TEST_F(CTimerTest, ATimerWithoutAPeriodNeverTicks)
{
    CPumpManualClock clock(0);
    TimerTree timer;
    EXPECT_FALSE(timer.timer->running);
    // The pump target is made even without a period, so a period set later has something to run
    // its timer on.
    EXPECT_NE(timer.timer->window, kNoPumpTarget);
    EXPECT_EQ(timer.ticksAfter(clock, 1000), 0u);
}

TEST_F(CTimerTest, DestroyingATickingTimerStopsItAndItsTarget)
{
    CPumpManualClock clock(0);
    TimerTree timer("fps", "60");
    // Target and id are copied first, because the timer cannot be asked for them once it is
    // destroyed.
    const PumpTarget window = timer.timer->window;
    const uint32_t id = timer.timer->timerId;
    EXPECT_EQ(timer.ticksAfter(clock, 10), 1u);
    destroyObject(timer.timer);
    EXPECT_EQ(pumpTargetData(window), nullptr);
    EXPECT_EQ(pumpTimerPeriod(window, id), 0u);
    // ticksAfter uses only the listener, which outlives the timer; timer.timer dangles from here
    // on.
    EXPECT_EQ(timer.ticksAfter(clock, 100), 0u);
}

TEST_F(CTimerTest, AListenerMayDestroyTheTimerFromItsTick)
{
    CPumpManualClock clock(0);
    TimerTree timer("fps", "60");
    CTimer* doomed = timer.timer;
    // The timer goes while its own tick is still being delivered, so the delivery must not use the
    // object after the listener returns.
    timer.listener->action = [doomed](CProbe*, CAttrMap*) -> CErrorChain* {
        destroyObject(doomed);
        return nullptr;
    };
    EXPECT_EQ(timer.ticksAfter(clock, 10), 1u);
    // The action holds a pointer to the destroyed timer; another call would destroy it a second
    // time.
    timer.listener->action = nullptr;
    EXPECT_EQ(timer.ticksAfter(clock, 100), 0u);
}

TEST_F(CTimerTest, AListenersErrorIsLoggedAndTheTimerGoesOn)
{
    CPumpManualClock clock(0);
    TimerTree timer("fps", "60");
    timer.listener->action = [](CProbe*, CAttrMap*) -> CErrorChain* {
        return BRV_ERROR(CString::emptyString, "listener failed");
    };
    pwtest::LogCapture log;
    EXPECT_EQ(timer.ticksAfter(clock, 10), 1u);
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "listener failed");
    // rfind from position 0 tests for a prefix. The number in the brackets is left open, so the
    // check does not depend on the source's layout.
    EXPECT_EQ(log.lines.back().rfind("Sources/Core/Events/CTimer( ", 0), 0u) << log.lines.back();
    EXPECT_TRUE(endsWith(log.lines.back(), " ) // ui.timer")) << log.lines.back();
    EXPECT_EQ(timer.ticksAfter(clock, 10), 1u);
    timer.listener->action = nullptr;
}

TEST_F(CTimerTest, WithoutItsClassTheTimerCannotBeInitialised)
{
    EventTree tree;
    // TimerTree cannot be used here, as it expects init to succeed.
    CTimer* timer = static_cast<CTimer*>(tree.add("core:timer", "timer"));
    CTimerClass::uninit();
    std::vector<std::string> lines = takeLines(timer->init());
    // Registered again before the first ASSERT, which would leave the test on failure and the
    // later tests without the class.
    eventtest::registerEventTypes();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Timer window creation error " + std::to_string(ENOENT) + ".");
    EXPECT_EQ(lines[1].rfind("Sources/Core/Events/CTimer( ", 0), 0u) << lines[1];
    EXPECT_TRUE(endsWith(lines[1], " ) // ui.timer")) << lines[1];

    // Setting a period then fails to start a timer; the period is kept.
    lines = takeLines(timer->setAttrText(CString("fps"), CString("60"), true));
    // The class is back, but this timer still has no target from its failed init, hence EBADF
    // instead of ENOENT.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Timer creation error " + std::to_string(EBADF) + ".");
    // The period is held in seconds: 60 fps gives 10 ms, so 0.01.
    EXPECT_DOUBLE_EQ(timer->period, 0.01);
    EXPECT_FALSE(timer->running);
}

TEST_F(CTimerTest, AClassThatExistsAlreadyIsUsedAndLeftRegistered)
{
    ASSERT_EQ(pumpRegisterClass("Foreign Timer", &pumpDefaultProc), 0);
    // The prefix and "Timer" make up the class name, so init meets the class registered above and
    // accepts it without an error.
    EXPECT_EQ(CTimerClass::init(CString("Foreign ")), nullptr);
    EXPECT_EQ(pwtest::str(CTimerClass::className()), "Foreign Timer");
    CTimerClass::uninit();
    // EEXIST proves that uninit left the class in place. The test registered it and removes it
    // itself below.
    EXPECT_EQ(pumpRegisterClass("Foreign Timer", &pumpDefaultProc), EEXIST) << "not ours to unregister";
    EXPECT_EQ(pumpUnregisterClass("Foreign Timer"), 0);

    // A class of our own is unregistered by uninit.
    EXPECT_EQ(CTimerClass::init(CString("Own ")), nullptr);
    CTimerClass::uninit();
    EXPECT_EQ(pumpUnregisterClass("Own Timer"), ENOENT);
    eventtest::registerEventTypes();
}

} // namespace
} // namespace brv
