/*
 * Checks that tickCount counts milliseconds across a real sleep, and that currentThreadId gives a
 * nonzero number, stable within one thread and different in another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Clock.h"
#include "Platform/Thread.h"

TEST(Clock, TickAdvancesInMilliseconds)
{
    uint32_t before = brv::tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Unsigned subtraction keeps the difference right even if the counter wraps between the
    // readings.
    uint32_t elapsed = brv::tickCount() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u) << "a tick is a millisecond, not a microsecond";
}

TEST(Thread, IdIsStablePerThreadAndDiffersBetweenThreads)
{
    uint32_t mine = brv::currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(brv::currentThreadId(), mine);
    uint32_t other = 0;
    std::thread([&] { other = brv::currentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}
