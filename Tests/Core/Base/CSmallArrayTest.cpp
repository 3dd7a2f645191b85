#include <gtest/gtest.h>

#include "Core/Base/CSmallArray.h"

using brv::CSmallArray;

TEST(CSmallArray, GrowsToTwicePlusOneAndLeavesInlineRoomOnlyOnce)
{
    struct Step { int appends; int capacity; bool isInline; };
    const Step steps[] = {
        {0, 0, true}, {1, 1, true}, {2, 3, true}, {3, 3, true},
        {4, 7, false}, {7, 7, false}, {8, 15, false}, {16, 31, false},
    };
    CSmallArray<int*, 4> array;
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
    CSmallArray<int, 8> array;
    for (int i = 0; i < 10; ++i)
        array.append(i);
    array.removeAt(0);
    array.removeAt(4);
    array.removeAt(array.count() - 1);
    const int expected[] = {1, 2, 3, 4, 6, 7, 8};
    ASSERT_EQ(array.count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(array[i], expected[i]);
}
