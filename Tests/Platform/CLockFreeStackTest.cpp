/*
 * Checks the stack's last-in, first-out order on one thread, then that entries popped and pushed
 * back by several threads at once are neither lost nor doubled.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/CLockFreeStack.h"
#include "Support/TestSupport.h"

using brv::CLockFreeStack;
using brv::CStackEntry;

TEST(CLockFreeStack, PopsInReverseOrderOfPush)
{
    CLockFreeStack stack;
    CStackEntry entries[3];
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(stack.pop(), nullptr);
    for (CStackEntry& e : entries)
        stack.push(&e);
    EXPECT_EQ(stack.pop(), &entries[2]);
    EXPECT_EQ(stack.pop(), &entries[1]);
    EXPECT_EQ(stack.pop(), &entries[0]);
    EXPECT_EQ(stack.pop(), nullptr);
}

// Threads pop an entry and push it straight back, the pattern in which a stack without
// a tag loses or duplicates entries. Afterwards every entry must be there exactly once.
TEST(CLockFreeStack, KeepsEveryEntryOnceUnderConcurrentPopAndPush)
{
    pwtest::Watchdog watchdog(10, "concurrent pop and push");
    constexpr int kEntries = 64;
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    CLockFreeStack stack;
    std::vector<CStackEntry> entries(kEntries);
    for (CStackEntry& e : entries)
        stack.push(&e);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Holding two entries brings an old top back over a new successor: from A, B, C,
                // popping A and B and pushing A leaves A above C. Another thread's pop that had
                // already read B as A's successor must not make B the top.
                CStackEntry* a = stack.pop();
                CStackEntry* b = stack.pop();
                if (a)
                    stack.push(a);
                if (b)
                    stack.push(b);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    // Counted after the joins, so no entry is still in a thread's hands: a lost one stays at 0, a
    // doubled one reaches 2.
    std::vector<int> seen(kEntries, 0);
    while (CStackEntry* e = stack.pop()) {
        ptrdiff_t index = e - entries.data();
        ASSERT_GE(index, 0);
        ASSERT_LT(index, kEntries);
        ++seen[static_cast<size_t>(index)];
    }
    for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], 1) << "entry " << i;
}
