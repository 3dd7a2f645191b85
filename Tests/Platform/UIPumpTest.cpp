#include "Platform/UIPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Thread.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

// What the recording procedure saw, in order, on which thread.
struct Seen
{
    PumpTarget target;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    uint32_t thread;
};

std::vector<Seen> g_seen;
// Run by the recording procedure after it records, when set.
void (*g_after)(PumpTarget target, uint32_t message) = nullptr;

intptr_t recordingProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    g_seen.push_back(Seen{target, message, wParam, lParam, currentThreadId()});
    if (g_after != nullptr)
        g_after(target, message);
    return 0;
}

// A class of this test's own, registered once per process.
const char* recordingClass()
{
    static const int registered = pumpRegisterClass("UIPumpTest Recorder", &recordingProc);
    EXPECT_TRUE(registered == 0 || registered == EEXIST);
    return "UIPumpTest Recorder";
}

class UIPump : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_after = nullptr;
        pumpRun();      // nothing of an earlier test may remain
        g_seen.clear();
    }
    void TearDown() override
    {
        for (PumpTarget target : made)
            pumpDestroyTarget(target);
        g_after = nullptr;
    }

    PumpTarget make()
    {
        int error = -1;
        PumpTarget target = pumpCreateTarget(recordingClass(), &error);
        EXPECT_NE(target, kNoPumpTarget);
        EXPECT_EQ(error, 0);
        made.push_back(target);
        return target;
    }

    std::vector<PumpTarget> made;
};

TEST_F(UIPump, ClassesRegisterOnceAndTargetsNeedOne)
{
    EXPECT_EQ(pumpRegisterClass("UIPumpTest Once", &recordingProc), 0);
    EXPECT_EQ(pumpRegisterClass("UIPumpTest Once", &pumpDefaultProc), EEXIST);
    EXPECT_EQ(pumpRegisterClass("", &recordingProc), EINVAL);
    EXPECT_EQ(pumpRegisterClass("UIPumpTest Null", nullptr), EINVAL);

    int error = 0;
    EXPECT_EQ(pumpCreateTarget("UIPumpTest Missing", &error), kNoPumpTarget);
    EXPECT_EQ(error, ENOENT);

    // A target keeps its class's procedure after the class goes.
    PumpTarget target = pumpCreateTarget("UIPumpTest Once", &error);
    ASSERT_NE(target, kNoPumpTarget);
    EXPECT_EQ(pumpUnregisterClass("UIPumpTest Once"), 0);
    EXPECT_EQ(pumpUnregisterClass("UIPumpTest Once"), ENOENT);
    EXPECT_EQ(pumpPost(target, 7, 1, 2), 0);
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, 7u);
    EXPECT_EQ(pumpDestroyTarget(target), 0);
}

TEST_F(UIPump, PostedMessagesRunInPostingOrderWithTheirParameters)
{
    PumpTarget a = make();
    PumpTarget b = make();
    ASSERT_EQ(pumpPost(a, 0x1400, 0, -1), 0);
    ASSERT_EQ(pumpPost(b, 0x1401, 5, 7), 0);
    ASSERT_EQ(pumpPost(a, 0x1402, 0, INT32_MIN), 0);
    EXPECT_EQ(pumpPendingCount(), 3);
    EXPECT_TRUE(g_seen.empty()) << "posting returns at once";

    EXPECT_EQ(pumpRun(), 3);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].target, a);
    EXPECT_EQ(g_seen[0].lParam, -1);
    EXPECT_EQ(g_seen[1].target, b);
    EXPECT_EQ(g_seen[1].message, 0x1401u);
    EXPECT_EQ(g_seen[1].wParam, 5u);
    EXPECT_EQ(g_seen[2].lParam, INT32_MIN);
    EXPECT_EQ(pumpPendingCount(), 0);
    EXPECT_EQ(pumpRun(), 0);
}

TEST_F(UIPump, OnlyTheOwningThreadServesATargetAndAnyThreadMayPost)
{
    pwtest::Watchdog watchdog(10, "posting to a target from another thread");
    PumpTarget mine = make();
    constexpr int kPosts = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([mine, t] {
            for (int i = 0; i < kPosts; ++i)
                EXPECT_EQ(pumpPost(mine, 0x1400, static_cast<uintptr_t>(t), i), 0);
            // Another thread's run serves nothing of this thread's targets.
            EXPECT_EQ(pumpRun(), 0);
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(pumpRun(), 4 * kPosts);
    ASSERT_EQ(g_seen.size(), static_cast<size_t>(4 * kPosts));
    // Each poster's messages keep their order.
    std::vector<intptr_t> last(4, -1);
    for (const Seen& seen : g_seen) {
        EXPECT_EQ(seen.thread, currentThreadId());
        EXPECT_EQ(seen.lParam, last[seen.wParam] + 1);
        last[seen.wParam] = seen.lParam;
    }
}

TEST_F(UIPump, ATargetOfAnotherThreadIsServedThere)
{
    pwtest::Watchdog watchdog(10, "serving a target of another thread");
    std::atomic<PumpTarget> theirs{kNoPumpTarget};
    std::atomic<bool> posted{false};
    std::atomic<int> servedThere{-1};
    uint32_t theirThread = 0;
    std::thread owner([&] {
        theirThread = currentThreadId();
        theirs = pumpCreateTarget(recordingClass(), nullptr);
        while (!posted)
            std::this_thread::yield();
        servedThere = pumpRun();
    });
    while (theirs == kNoPumpTarget)
        std::this_thread::yield();
    ASSERT_EQ(pumpPost(theirs, 1, 0, 0), 0);
    EXPECT_EQ(pumpRun(), 0) << "this thread does not own it";
    posted = true;
    owner.join();
    EXPECT_EQ(servedThere, 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].thread, theirThread);
    EXPECT_EQ(pumpTargetThread(theirs), theirThread);
    // Any thread may destroy it.
    EXPECT_EQ(pumpDestroyTarget(theirs), 0);
}

TEST_F(UIPump, MessagesOfADestroyedTargetAreNeverServedAndPostingToItFails)
{
    PumpTarget gone = make();
    PumpTarget stays = make();
    ASSERT_EQ(pumpPost(gone, 1, 0, 0), 0);
    ASSERT_EQ(pumpPost(stays, 2, 0, 0), 0);
    ASSERT_EQ(pumpSetTargetData(gone, &g_seen), 0);
    EXPECT_EQ(pumpTargetData(gone), &g_seen);
    EXPECT_EQ(pumpDestroyTarget(gone), 0);

    EXPECT_EQ(pumpPost(gone, 3, 0, 0), EBADF);
    EXPECT_EQ(pumpPost(kNoPumpTarget, 3, 0, 0), EBADF);
    EXPECT_EQ(pumpDestroyTarget(gone), EBADF);
    EXPECT_EQ(pumpSetTargetData(gone, nullptr), EBADF);
    EXPECT_EQ(pumpTargetData(gone), nullptr);
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, 2u);
}

TEST_F(UIPump, AProcedureMayDestroyTargetsAndPostAgainWithoutKeepingTheRunGoing)
{
    static PumpTarget victim;
    static PumpTarget self;
    self = make();
    victim = make();
    ASSERT_EQ(pumpPost(self, 1, 0, 0), 0);
    ASSERT_EQ(pumpPost(victim, 2, 0, 0), 0);
    g_after = [](PumpTarget target, uint32_t message) {
        if (target == self && message == 1) {
            pumpDestroyTarget(victim);
            EXPECT_EQ(pumpPost(self, 1, 0, 0), 0);
        }
    };
    EXPECT_EQ(pumpRun(), 1) << "the victim's message went with it; the new post waits";
    EXPECT_EQ(pumpPendingCount(), 1);
    g_after = nullptr;
    EXPECT_EQ(pumpRun(), 1);
}

TEST_F(UIPump, AFullQueueRefusesPosts)
{
    PumpTarget target = make();
    for (int i = 0; i < kPumpPostLimit; ++i)
        ASSERT_EQ(pumpPost(target, 1, 0, i), 0) << i;
    EXPECT_EQ(pumpPost(target, 1, 0, 0), EAGAIN);
    EXPECT_EQ(pumpRun(), kPumpPostLimit);
    EXPECT_EQ(pumpPost(target, 1, 0, 0), 0);
}

TEST_F(UIPump, TimersTickAtWholeMillisecondsOfTheClock)
{
    CPumpManualClock clock(1000);
    PumpTarget target = make();
    int error = -1;
    uint32_t timer = pumpSetTimer(target, 9, 10, &error);
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(pumpTimerPeriod(target, timer), 10u);

    clock.set(1009);
    EXPECT_EQ(pumpRun(), 0);
    clock.set(1010);
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, kPumpTimerMessage);
    EXPECT_EQ(g_seen[0].wParam, 9u);
    EXPECT_EQ(pumpRun(), 0) << "once per due time";

    // On time, the phase holds; a late run delivers once and the phase restarts from it.
    clock.set(1020);
    EXPECT_EQ(pumpRun(), 1);
    clock.set(1075);
    EXPECT_EQ(pumpRun(), 1);
    clock.set(1084);
    EXPECT_EQ(pumpRun(), 0);
    clock.set(1085);
    EXPECT_EQ(pumpRun(), 1);

    EXPECT_EQ(pumpKillTimer(target, timer), 0);
    EXPECT_EQ(pumpKillTimer(target, timer), EBADF);
    clock.advance(100);
    EXPECT_EQ(pumpRun(), 0);
}

TEST_F(UIPump, TimerPeriodsAreClampedAndTheClockMayWrap)
{
    CPumpManualClock clock(0xFFFFFFF0u);
    PumpTarget target = make();
    uint32_t zero = pumpSetTimer(target, 1, 0, nullptr);
    uint32_t wrapping = pumpSetTimer(target, 2, 32, nullptr);
    EXPECT_EQ(pumpTimerPeriod(target, zero), 1u);
    clock.advance(1);
    EXPECT_EQ(pumpRun(), 1);
    clock.set(0x10);  // 32 ms later, past the wrap
    g_seen.clear();
    pumpKillTimer(target, zero);
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, 2u);
    EXPECT_EQ(pumpKillTimer(target, wrapping), 0);

    uint32_t longest = pumpSetTimer(target, 3, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(pumpTimerPeriod(target, longest), kPumpMaxPeriodMs);
}

TEST_F(UIPump, ASecondTimerOfTheSameEventReplacesTheFirstAndTimersDieWithTheirTarget)
{
    CPumpManualClock clock(0);
    PumpTarget target = make();
    uint32_t first = pumpSetTimer(target, 4, 10, nullptr);
    uint32_t second = pumpSetTimer(target, 4, 30, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(pumpTimerPeriod(target, first), 0u);
    clock.set(10);
    EXPECT_EQ(pumpRun(), 0);
    clock.set(30);
    EXPECT_EQ(pumpRun(), 1);

    int error = 0;
    EXPECT_EQ(pumpSetTimer(kNoPumpTarget, 1, 10, &error), 0u);
    EXPECT_EQ(error, EBADF);

    ASSERT_EQ(pumpDestroyTarget(target), 0);
    EXPECT_EQ(pumpTimerPeriod(target, second), 0u);
    clock.set(1000);
    EXPECT_EQ(pumpRun(), 0);
}

// More timers due at once than a run collects on its stack: every one is served once, the
// most overdue first and, among equally late ones, the one set first.
TEST_F(UIPump, ManyTimersDueAtOnceAreServedMostOverdueFirst)
{
    CPumpManualClock clock(0);
    PumpTarget target = make();
    constexpr uint32_t kTimers = 40;
    for (uint32_t i = 0; i < kTimers; ++i)
        ASSERT_NE(pumpSetTimer(target, i, 100 - i / 2, nullptr), 0u);   // timer i is i / 2 ms late at 100
    clock.set(100);
    EXPECT_EQ(pumpRun(), static_cast<int32_t>(kTimers));
    ASSERT_EQ(g_seen.size(), kTimers);
    for (uint32_t k = 0; k < kTimers / 2; ++k) {
        const uint32_t pair = kTimers / 2 - 1 - k;
        EXPECT_EQ(g_seen[2 * k].wParam, 2 * pair) << k;
        EXPECT_EQ(g_seen[2 * k + 1].wParam, 2 * pair + 1) << k;
    }
    EXPECT_EQ(pumpRun(), 0) << "once per due time";
}

TEST_F(UIPump, PostedMessagesComeBeforeTimers)
{
    CPumpManualClock clock(0);
    PumpTarget target = make();
    pumpSetTimer(target, 0, 5, nullptr);
    clock.set(5);
    ASSERT_EQ(pumpPost(target, 0x1400, 0, 0), 0);
    EXPECT_EQ(pumpRun(), 2);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, 0x1400u);
    EXPECT_EQ(g_seen[1].message, kPumpTimerMessage);
}

// A run that finds no timer due passes the timers by until the earliest due time: a timer
// set later for an earlier time, one set after another was killed, and one set after the
// clock went back are all served when they are due.
TEST_F(UIPump, TimersSetAfterAQuietRunAreServedWhenDue)
{
    CPumpManualClock clock(0);
    PumpTarget target = make();
    ASSERT_NE(pumpSetTimer(target, 1, 100, nullptr), 0u);
    clock.set(10);
    EXPECT_EQ(pumpRun(), 0) << "the earliest is due at 100";
    ASSERT_NE(pumpSetTimer(target, 2, 20, nullptr), 0u);   // due at 30
    clock.set(29);
    EXPECT_EQ(pumpRun(), 0);
    clock.set(30);
    EXPECT_EQ(pumpRun(), 1) << "set after the quiet run, due before its earliest";
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, 2u);

    // Timer 2 is due at 50 now; killed, and one due at 45 set instead.
    const uint32_t killed = pumpSetTimer(target, 3, 10, nullptr);   // due at 40
    clock.set(35);
    EXPECT_EQ(pumpRun(), 0);
    ASSERT_EQ(pumpKillTimer(target, killed), 0);
    ASSERT_NE(pumpSetTimer(target, 4, 10, nullptr), 0u);   // due at 45
    clock.set(40);
    EXPECT_EQ(pumpRun(), 0) << "the killed timer is not served";
    clock.set(45);
    g_seen.clear();
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, 4u);

    // The clock set back: a timer set then is due by the new time, not the old one.
    clock.set(48);
    EXPECT_EQ(pumpRun(), 0);
    clock.set(5);
    g_seen.clear();
    ASSERT_NE(pumpSetTimer(target, 5, 10, nullptr), 0u);   // due at 15
    clock.set(15);
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, 5u);
}

// Within an idle pass the timers and every frame read the clock once, as the pass began;
// nested passes share the outer one's reading; after the pass the clock is read again.
TEST_F(UIPump, AnIdlePassReadsTheClockOnce)
{
    CPumpManualClock clock(1000);
    PumpTarget target = make();
    ASSERT_NE(pumpSetTimer(target, 7, 10, nullptr), 0u);   // due at 1010
    EXPECT_EQ(pumpPassNow(), 1000u) << "outside a pass: the clock";
    {
        const CPumpPass pass;
        clock.set(1020);
        EXPECT_EQ(pumpPassNow(), 1000u);
        {
            const CPumpPass nested;
            EXPECT_EQ(pumpPassNow(), 1000u);
        }
        EXPECT_EQ(pumpPassNow(), 1000u);
        EXPECT_EQ(pumpRun(), 0) << "at the pass's time the timer is not due";
    }
    EXPECT_EQ(pumpPassNow(), 1020u);
    EXPECT_EQ(pumpRun(), 1);
}

TEST(CPumpManualClock, ReplacesTheSystemClockWhileItLives)
{
    {
        CPumpManualClock clock(42);
        EXPECT_EQ(pumpNow(), 42u);
        clock.advance(8);
        EXPECT_EQ(pumpNow(), 50u);
    }
    // The system's tick again.
    const uint32_t before = tickCount();
    EXPECT_LE(pumpNow() - before, 1000u);
}

} // namespace
} // namespace brv
