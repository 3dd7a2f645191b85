/*
 * Checks that the lock can be re-entered by its owner yet shuts out other threads, first by
 * probing it with tryEnter from short-lived threads, then by having several threads raise a plain
 * counter under it.
 */
#include <gtest/gtest.h>

#include "Support/TestSupport.h"

#include <atomic>
#include <thread>

#include "Platform/CCriticalSection.h"

using brv::CCriticalSection;

TEST(CCriticalSection, OwnerMayEnterAgainAndEachEnterNeedsALeave)
{
    pwtest::Watchdog watchdog(10, "taking a re-entered lock from another thread");
    CCriticalSection lock;
    lock.enter();
    EXPECT_TRUE(lock.tryEnter());
    lock.leave();

    // The probe runs on a second thread because the owner's own tryEnter would succeed; starting
    // from true, only a refusal there can clear the flag.
    bool takenElsewhere = true;
    std::thread([&] { takenElsewhere = lock.tryEnter(); }).join();
    EXPECT_FALSE(takenElsewhere) << "still held once by this thread";

    lock.leave();
    std::thread([&] {
        takenElsewhere = lock.tryEnter();
        if (takenElsewhere)
            lock.leave();
    }).join();
    EXPECT_TRUE(takenElsewhere);
}

TEST(CCriticalSection, SerialisesIncrementsFromManyThreads)
{
    pwtest::Watchdog watchdog(10, "increments under the lock from many threads");
    CCriticalSection lock;
    long counter = 0;  // deliberately not atomic: only the lock keeps it exact
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::thread threads[kThreads];
    for (std::thread& t : threads) {
        t = std::thread([&] {
            for (int i = 0; i < kRounds; ++i) {
                brv::CLockScope scope(lock);
                ++counter;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // 4 threads of 20000 rounds give 80000; an increment lost between two threads would leave
    // less.
    EXPECT_EQ(counter, kThreads * kRounds);
}
