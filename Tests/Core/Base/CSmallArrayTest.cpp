/*
 * Checks the array that keeps a few elements inside the object and moves to a heap block when they
 * no longer fit. The first tests cover growth, resizing and removal; the last two make chosen
 * allocations fail through CAllocationProbe and check that the array stays as it was. In those,
 * results are stored in locals and the probe is stopped before they are checked.
 */
#include <gtest/gtest.h>

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

using brv::CSmallArray;

TEST(CSmallArray, GrowsToTwicePlusOneAndLeavesInlineRoomOnlyOnce)
{
    struct Step { int appends; int capacity; bool isInline; };
    const Step steps[] = {
        {0, 0, true}, {1, 1, true}, {2, 3, true}, {3, 3, true},
        {4, 7, false}, {7, 7, false}, {8, 15, false}, {16, 31, false},
    };
    CSmallArray<int*, 4> array;
    // The addresses of these ints serve as distinct values to recognise; the ints themselves are
    // not read.
    int values[16];
    int appended = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.appends);
        while (appended < s.appends) {
            array.append(&values[appended]);
            ++appended;
        }
        EXPECT_EQ(array.count(), s.appends);
        EXPECT_EQ(array.capacity(), s.capacity);
        EXPECT_EQ(array.isInline(), s.isInline);
        for (int i = 0; i < appended; ++i)
            EXPECT_EQ(array[i], &values[i]) << "element " << i << " survives the move";
    }
}

TEST(CSmallArray, ResizeFillsWithNullAndNeverLowersTheCapacity)
{
    CSmallArray<int*, 4> array;
    // Growth runs 0, 1, 3, 7 until five elements fit, hence the capacity of 7.
    brv::resizePointerArray(array, 5);
    EXPECT_EQ(array.count(), 5);
    EXPECT_EQ(array.capacity(), 7);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(*brv::pointerArrayAt(array, i), nullptr);

    int x = 0;
    array[1] = &x;
    brv::resizePointerArray(array, 2);
    EXPECT_EQ(array.count(), 2);
    EXPECT_EQ(array.capacity(), 7);
    EXPECT_EQ(array[1], &x);

    brv::resizePointerArray(array, 4);
    EXPECT_EQ(array[2], nullptr) << "regrown elements are null again, not the old pointers";
}

TEST(CSmallArray, RemoveAtKeepsTheOrderOfTheRest)
{
    // Ten elements exceed the inline room of 8, so the removals work on a heap block.
    CSmallArray<int, 8> array;
    for (int i = 0; i < 10; ++i)
        array.append(i);
    array.removeAt(0);
    // After the first removal the array starts at 1, so index 4 holds 5. The last removal then
    // takes 9.
    array.removeAt(4);
    array.removeAt(array.count() - 1);
    const int expected[] = {1, 2, 3, 4, 6, 7, 8};
    ASSERT_EQ(array.count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(array[i], expected[i]);
}

TEST(CSmallArray, GrowingThatFailsKeepsTheOldBlockAndElements)
{
    // Once from the inline room to a block, once from one block to a larger one.
    for (int filled : {3, 7}) {     // each fills its capacity exactly
        SCOPED_TRACE(filled);
        CSmallArray<int, 4> array;
        for (int i = 0; i < filled; ++i)
            array.append(i);
        const int capacity = array.capacity();
        const int* before = array.data();
        // Makes the next allocation fail. Asking for one more than the capacity forces that
        // request, and hasFailed() confirms that it was made.
        brv::CAllocationProbe::failRequest(1);
        const bool grown = array.reserve(capacity + 1);
        const bool failed = brv::CAllocationProbe::hasFailed();
        brv::CAllocationProbe::stop();
        ASSERT_TRUE(failed);
        EXPECT_FALSE(grown);
        EXPECT_EQ(array.capacity(), capacity);
        EXPECT_EQ(array.data(), before);
        ASSERT_EQ(array.count(), filled);
        for (int i = 0; i < filled; ++i)
            EXPECT_EQ(array[i], i);

        brv::CAllocationProbe::failRequest(1);
        int* stored = array.append(99);
        // Armed again because the failed append has used up the first request. The new size is
        // above the capacity, so resize() has to allocate too.
        brv::CAllocationProbe::failRequest(1);
        const bool resized = array.resize(capacity + 3);
        brv::CAllocationProbe::stop();
        EXPECT_EQ(stored, nullptr);
        EXPECT_FALSE(resized);
        EXPECT_EQ(array.count(), filled) << "an append or resize that cannot grow stores nothing";
        EXPECT_NE(array.append(99), nullptr) << "and the next one, with memory, succeeds";
        EXPECT_EQ(array[filled], 99);
    }
}

TEST(CSmallArray, OwnedAppendDeletesWhatCouldNotBeStored)
{
    // With inline room for one, "kept" fills the array and the next append has to grow it.
    CSmallArray<brv::CString*, 1> array;
    EXPECT_NE(brv::appendOwned(array, new brv::CString("kept")), nullptr);
    brv::CAllocationProbe::failRequest(2);   // the string is made, the array cannot grow
    brv::CString* lost = brv::appendOwned(array, new brv::CString("dropped"));
    // Zero although "kept" is still allocated, so the figure covers what was allocated since
    // failRequest().
    const int64_t live = brv::CAllocationProbe::liveBytes();
    brv::CAllocationProbe::stop();
    EXPECT_EQ(lost, nullptr);
    EXPECT_EQ(live, 0) << "the string that found no place is freed again";
    EXPECT_EQ(array.count(), 1);
    brv::CAllocationProbe::failRequest(1);   // the object itself cannot be made
    lost = brv::appendOwned(array, new brv::CString("never"));
    brv::CAllocationProbe::stop();
    EXPECT_EQ(lost, nullptr);
    EXPECT_EQ(array.count(), 1);
    // The array holds plain pointers and does not delete them, so the stored string is freed here.
    delete array[0];
}
