#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"

namespace brv {

/// Flags a process raises at given times: the module framework queues one when a step must
/// end at a time (the end of a crossfade), the scheduler sets the byte to 1 in the step that
/// contains the time. Nodes come from blocks of 32 the list keeps (at most 32 blocks) and go
/// back to its free list, so a list in use allocates only to grow. Audio thread only.
class CAudioTimedFlags
{
public:
    struct Node
    {
        double time;        // seconds, process time base
        uint8_t* flag;      // borrowed
        Node* next;
    };
    static constexpr int32_t kNodesPerBlock = 32;
    static constexpr int32_t kMaxBlocks = 32;

    CAudioTimedFlags() = default;
    ~CAudioTimedFlags();

    /// Queues flag at time. False, with a soft assert, when the list is at its limit or no
    /// block can be had.
    bool add(double time, uint8_t* flag);
    /// Makes blocks of nodes until count flags can be added without one; false when the
    /// allocator (or the block table) refused.
    bool reserveNodes(int32_t count);
    /// Raises and drops every flag whose time is below limit, in list order.
    void raiseBefore(double limit);
    /// Returns every queued node to the free list without raising its flag.
    void dropAll();
    /// The smallest queued time; only when not empty.
    double earliest() const;
    bool isEmpty() const { return head == nullptr; }

    Node* blocks[kMaxBlocks] = {};
    int32_t blockCount = 0;
    int32_t nodesMade = 0;              // blocks × 32
    Node* free = nullptr;
    Node* head = nullptr;
    Node* tail = nullptr;

private:
    /// Adds a block of nodes to the free list; false (soft assert) when refused.
    bool addBlock();

    CAudioTimedFlags(const CAudioTimedFlags&) = delete;
    CAudioTimedFlags& operator=(const CAudioTimedFlags&) = delete;
};

} // namespace brv
