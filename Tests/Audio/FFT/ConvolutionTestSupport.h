#pragma once

// Helpers of the real-DFT workspace and convolution tests: the context's free slots and a
// slot allocator that fails on request.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Audio/Kernels/QWELTContext.h"

namespace brv::test {

/// The slots on the context's free list.
inline int32_t freeSlotCount(const QWELTContext& context)
{
    int32_t n = 0;
    for (int32_t i = context.freeSlot; i >= 0; i = context.slots[i].refCount)
        ++n;
    return n;
}

/// Slot allocations failingSlotAllocate still serves before it fails them all; -1 never fails.
inline int slotAllocationsLeft = -1;
/// Set when failingSlotAllocate has refused one.
inline bool slotAllocationFailed = false;

/// A QWELTContext::slotAllocate that fails once slotAllocationsLeft allocations were served.
inline void* failingSlotAllocate(size_t bytes)
{
    if (slotAllocationsLeft == 0) {
        slotAllocationFailed = true;
        return nullptr;
    }
    if (slotAllocationsLeft > 0)
        --slotAllocationsLeft;
    return std::malloc(bytes);
}

/// Arms failingSlotAllocate to serve n allocations and fail the rest (-1: none).
inline void failSlotAllocationsAfter(int n)
{
    slotAllocationsLeft = n;
    slotAllocationFailed = false;
}

} // namespace brv::test
