/*
 * Takes 256 slots one by one, checks by address that each is new, and then checks that a further
 * request returns null and leaves the count at 256.
 */
#include "Audio/Graph/CAudioPrivateSlots.h"

#include <gtest/gtest.h>

#include <set>

TEST(CAudioPrivateSlots, GivesTwoHundredFiftySixDistinctLastingSlotsThenRefuses)
{
    brv::CAudioPrivateSlots slots;
    std::set<int32_t*> seen;
    int32_t* first = nullptr;
    for (int k = 0; k < 256; ++k) {
        int32_t* slot = slots.take();
        ASSERT_NE(slot, nullptr) << k;
        EXPECT_TRUE(seen.insert(slot).second) << "slot " << k << " is new";
        if (k == 0)
            first = slot;
    }
    EXPECT_EQ(slots.count, 256u);
    EXPECT_EQ(slots.capacity, 256u);
    EXPECT_EQ(slots.blocks[0], first) << "growing never moved an earlier slot";
    EXPECT_EQ(slots.take(), nullptr) << "the 257th is refused";
    // A refused request must not use up a number.
    EXPECT_EQ(slots.count, 256u);
}
