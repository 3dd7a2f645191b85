/*
 * Keeps timed parameter changes in first-in, first-out order on a linked list whose nodes come
 * from a free list fed by blocks of doubling size. Each linked node holds one reference to its
 * record, which takeFirst hands to its caller and clear releases. Used nodes return to the free
 * list and their blocks stay until the destructor, so a queue that has grown once can fill again
 * without new blocks.
 */
#include "Audio/CAudioParamChangeQueue.h"

#include <bit>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamTimedChange.h"

namespace brv {

CAudioParamChangeQueue::~CAudioParamChangeQueue()
{
    clear();
    for (int32_t k = 0; k < blockCount; ++k)
        freeBlock(blocks[k]);
}

CAudioParamChangeQueue::Node* CAudioParamChangeQueue::takeNode()
{
    // Block k holds 2^k nodes, so capacity is 2^blockCount - 1. At capacity 3 the formula gives
    // bit_width(4) = 3, a block of 4 nodes is added and capacity becomes 7.
    if (free == nullptr) {
        // One block more each time: the blocks needed for capacity + 1 nodes.
        const int32_t needed = static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(capacity) + 1u));
        if (needed > kMaxBlocks)
            return nullptr;
        while (blockCount < needed) {
            const int32_t k = blockCount;
            void* block = allocateBlock(sizeof(Node) * (size_t{1} << k));
            // The counts have not moved yet, so a failed allocation leaves the queue intact.
            if (block == nullptr)
                return nullptr;
            blocks[k] = static_cast<Node*>(block);
            ++blockCount;
            // Nodes capacity .. 2^(k+1) - 2 are the new block's, at positions 0 .. 2^k - 1.
            const int32_t first = capacity;
            capacity = (1 << blockCount) - 1;
            for (int32_t m = first; m < capacity; ++m) {
                Node* node = &blocks[k][m + 1 - (1 << k)];
                node->record = nullptr;
                node->next = free;
                free = node;
            }
        }
    }
    Node* node = free;
    free = node->next;
    return node;
}

void CAudioParamChangeQueue::link(Node* node, CAudioParamTimedChange* record)
{
    node->record = record;
    node->next = nullptr;
    if (tail == nullptr)
        head = node;
    else
        tail->next = node;
    tail = node;
}

CAudioParamTimedChange* CAudioParamChangeQueue::append(CAudioParam* parameter, const CAudioParamChange& change,
                                                       double time)
{
    Node* node = takeNode();
    if (node == nullptr)
        return nullptr;
    CAudioParamTimedChange* record = CAudioParamTimedChange::create(parameter, change, time);
    if (record == nullptr) {
        // The unused node goes back, otherwise a failed append would lose it until destruction.
        node->next = free;
        free = node;
        return nullptr;
    }
    link(node, record);
    return record;
}

bool CAudioParamChangeQueue::appendReference(CAudioParamTimedChange* record)
{
    Node* node = takeNode();
    if (node == nullptr)
        return false;
    // The caller keeps its own reference; this one is the queue's, given up later by clear or
    // takeFirst.
    record->addReference();
    link(node, record);
    return true;
}

bool CAudioParamChangeQueue::tryMerge(CAudioParam* parameter, const CAudioParamChange& change, double time)
{
    if (change.groupIndex == CAudioParamChange::kResetGroup)
        return false;
    CAudioParamTimedChange* candidate = nullptr;
    // The scan runs to the end so that the last matching record wins and later resets are seen.
    for (const Node* node = head; node != nullptr; node = node->next) {
        CAudioParamTimedChange* record = node->record;
        if (record->parameter != parameter)
            continue;
        if (record->change.groupIndex == CAudioParamChange::kResetGroup) {
            // A merge must not move a write across a reset: a candidate at time 5 is dropped by a
            // later-queued reset at 5 or 6, but survives one at 3.
            if (candidate != nullptr && !(candidate->time > record->time))
                candidate = nullptr;
            continue;
        }
        const double apart = record->time - time;
        if (record->change.groupIndex == change.groupIndex && apart <= kSameTime && apart >= -kSameTime)
            candidate = record;
    }
    return candidate != nullptr && candidate->merge(change);
}

CAudioParamTimedChange* CAudioParamChangeQueue::takeFirst()
{
    Node* node = head;
    if (node == nullptr)
        return nullptr;
    head = node->next;
    // A stale tail would make the next link write into a free node and leave head null.
    if (head == nullptr)
        tail = nullptr;
    CAudioParamTimedChange* record = node->record;
    node->record = nullptr;
    node->next = free;
    free = node;
    return record;
}

void CAudioParamChangeQueue::clear()
{
    while (head != nullptr) {
        Node* node = head;
        head = node->next;
        node->record->release();
        node->record = nullptr;
        node->next = free;
        free = node;
    }
    tail = nullptr;
}

} // namespace brv
