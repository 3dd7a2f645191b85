/*
 * Hands out zeroed int32_t slots one after another, adding a block whenever the existing ones are
 * full; blocks are freed together in the destructor.
 */
#include "Audio/Graph/CAudioPrivateSlots.h"

#include "Core/Base/CAllocator.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

CAudioPrivateSlots::~CAudioPrivateSlots()
{
    for (int32_t*& block : blocks) {
        if (block != nullptr)
            freeBlock(block);
        block = nullptr;
    }
}

int32_t* CAudioPrivateSlots::take()
{
    if (count == capacity) {
        // Capacity grows in whole blocks, so at 32 the next block is number 2.
        const uint32_t b = capacity / kSlotsPerBlock;
        BRV_SOFT_ASSERT_RETURN(b < static_cast<uint32_t>(kMaxBlocks), nullptr);
        auto* block = static_cast<int32_t*>(allocateBlock(sizeof(int32_t) * kSlotsPerBlock));
        BRV_SOFT_ASSERT_RETURN(block != nullptr, nullptr);
        for (int32_t k = 0; k < kSlotsPerBlock; ++k)
            block[k] = 0;
        blocks[b] = block;
        capacity += kSlotsPerBlock;
    }
    // Slot 20 is place 4 of block 1.
    int32_t* slot = &blocks[count / kSlotsPerBlock][count % kSlotsPerBlock];
    ++count;
    return slot;
}

} // namespace brv
