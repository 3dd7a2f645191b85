#pragma once

#include <cstdint>

namespace brv {

/// The identities of the parameters private to one process: slots whose addresses key the
/// process's copies of parameters no change ever reaches. Blocks of 16 slots, at most 16
/// blocks, so at most 256 private parameters a process; a block once made stays until the
/// process goes, so an address never moves. Owned by its process; graph set-up only.
class CAudioPrivateSlots
{
public:
    static constexpr int32_t kSlotsPerBlock = 16;
    static constexpr int32_t kMaxBlocks = 16;

    CAudioPrivateSlots() = default;
    /// Frees the blocks.
    ~CAudioPrivateSlots();

    /// The address of the next unused slot; null, with a soft assert, when all 256 are used
    /// or no block can be had.
    int32_t* take();

    int32_t* blocks[kMaxBlocks] = {};
    uint32_t capacity = 0;          // blocks × 16
    uint32_t count = 0;             // slots used

private:
    CAudioPrivateSlots(const CAudioPrivateSlots&) = delete;
    CAudioPrivateSlots& operator=(const CAudioPrivateSlots&) = delete;
};

} // namespace brv
