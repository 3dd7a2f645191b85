/*
 * Keeps an unsorted list of timed flags whose nodes move between a queue and a free list. Adding
 * appends in call order, so raising and finding the earliest time both walk the whole queue.
 * Memory is returned to the allocator only by the destructor.
 */
#include "Audio/Graph/CAudioTimedFlags.h"

#include "Core/Base/SoftAssert.h"

namespace brv {

CAudioTimedFlags::~CAudioTimedFlags()
{
    for (int32_t b = 0; b < blockCount; ++b)
        freeBlock(blocks[b]);
}

bool CAudioTimedFlags::addBlock()
{
    BRV_RT_SOFT_ASSERT_RETURN(blockCount < kMaxBlocks, false);
    Node* block = static_cast<Node*>(allocateBlock(sizeof(Node) * kNodesPerBlock));
    BRV_RT_SOFT_ASSERT_RETURN(block != nullptr, false);
    // The last new node links to the old free list, so nodes already spare are kept.
    for (int32_t i = 0; i < kNodesPerBlock; ++i)
        block[i].next = i + 1 < kNodesPerBlock ? &block[i + 1] : free;
    blocks[blockCount++] = block;
    nodesMade += kNodesPerBlock;
    free = block;
    return true;
}

bool CAudioTimedFlags::reserveNodes(int32_t count)
{
    int32_t spare = 0;
    for (const Node* node = free; node != nullptr && spare < count; node = node->next)
        ++spare;
    // With 10 spare nodes and a count of 40, one block suffices: 10 + 32 = 42.
    for (; spare < count; spare += kNodesPerBlock)
        if (blockCount >= kMaxBlocks || !addBlock())
            return false;
    return true;
}

bool CAudioTimedFlags::add(double time, uint8_t* flag)
{
    if (free == nullptr && !addBlock())
        return false;
    Node* node = free;
    free = node->next;
    node->time = time;
    node->flag = flag;
    node->next = nullptr;
    if (tail != nullptr)
        tail->next = node;
    else
        head = node;
    tail = node;
    return true;
}

void CAudioTimedFlags::raiseBefore(double limit)
{
    Node* previous = nullptr;
    Node* node = head;
    while (node != nullptr) {
        Node* next = node->next;
        // A time equal to limit stays queued for a later call.
        if (node->time < limit) {
            *node->flag = 1;
            (previous != nullptr ? previous->next : head) = next;
            if (tail == node)
                tail = previous;
            node->next = free;
            free = node;
        } else {
            previous = node;
        }
        node = next;
    }
}

void CAudioTimedFlags::dropAll()
{
    if (head == nullptr)
        return;
    // Splices the whole queue in front of the free list at once, without walking it.
    tail->next = free;
    free = head;
    head = nullptr;
    tail = nullptr;
}

double CAudioTimedFlags::earliest() const
{
    // The head is read unchecked, so an empty list must be ruled out by the caller.
    double t = head->time;
    for (const Node* node = head->next; node != nullptr; node = node->next)
        t = node->time < t ? node->time : t;
    return t;
}

} // namespace brv
