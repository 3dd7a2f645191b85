/*
 * Keeps reference-counted change records in a singly linked list whose nodes circulate between
 * that list and a free list. An append secures its node before it takes a reference, so a failed
 * one leaves the listed records untouched. Folding and superseding both use list order and time
 * stamps to find writes that a later one covers, which saves nodes when many changes arrive.
 * Records leave either released or, through takeFirst, with their reference handed over.
 */
#include "Audio/Values/CAudioParamChangeQueue.h"

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamTimedChange.h"

namespace brv {

CAudioParamChangeQueue::~CAudioParamChangeQueue()
{
    // Must come before the blocks are freed, because the list that leads to the records lives in
    // them.
    clear();
    for (int32_t k = 0; k < blockCount; ++k)
        freeBlock(blocks[k]);
}

bool CAudioParamChangeQueue::growPool()
{
    // One block more each time, twice the size of the one before.
    if (blockCount == kMaxBlocks)
        return false;
    // With three blocks (7 nodes) the next holds 1 << 3 = 8, which brings the capacity to 15.
    const int32_t size = 1 << blockCount;
    Node* block = static_cast<Node*>(allocateBlock(sizeof(Node) * static_cast<size_t>(size)));
    if (block == nullptr)
        return false;
    blocks[blockCount++] = block;
    capacity += size;
    for (int32_t m = 0; m < size; ++m) {
        block[m].record = nullptr;
        block[m].next = free;
        free = &block[m];
    }
    return true;
}

CAudioParamChangeQueue::Node* CAudioParamChangeQueue::takeNode()
{
    if (free == nullptr && !growPool())
        return nullptr;
    Node* node = free;
    free = node->next;
    return node;
}

bool CAudioParamChangeQueue::reserve(int32_t freeNodes)
{
    // The free list is recounted after each growth, and only up to freeNodes. With 7 nodes of
    // which 2 are free, reserve(5) adds one block of 8 and finds enough.
    for (;;) {
        int32_t found = 0;
        for (const Node* node = free; node != nullptr && found < freeNodes; node = node->next)
            ++found;
        if (found >= freeNodes)
            return true;
        if (!growPool())
            return false;
    }
}

bool CAudioParamChangeQueue::reserveCapacity(int32_t nodes)
{
    // Counts listed nodes too, so unlike reserve this does not promise that many free ones.
    while (capacity < nodes)
        if (!growPool())
            return false;
    return true;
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
    // The new record's first reference becomes the queue's, so no addReference follows here,
    // unlike in appendReference.
    CAudioParamTimedChange* record = CAudioParamTimedChange::create(parameter, change, time);
    if (record == nullptr) {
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
    record->addReference();
    link(node, record);
    return true;
}

bool CAudioParamChangeQueue::tryMerge(CAudioParam* parameter, const CAudioParamChange& change, double time,
                                      bool anyTime)
{
    if (change.groupIndex == CAudioParamChange::kResetGroup)
        return false;
    CAudioParamTimedChange* candidate = nullptr;
    for (const Node* node = head; node != nullptr; node = node->next) {
        CAudioParamTimedChange* record = node->record;
        if (record->parameter != parameter)
            continue;
        if (record->change.groupIndex == CAudioParamChange::kResetGroup) {
            // A reset rules out the candidate found so far unless that candidate is stamped later;
            // equal times rule it out too.
            if (candidate != nullptr && (anyTime || !(candidate->time > record->time)))
                candidate = nullptr;
            continue;
        }
        const double apart = record->time - time;
        // The scan goes on after a match, so the last fitting record wins.
        if (record->change.groupIndex == change.groupIndex && (anyTime || (apart <= kSameTime && apart >= -kSameTime)))
            candidate = record;
    }
    if (candidate == nullptr || !candidate->merge(change))
        return false;
    // The stamp only moves forward, so folding never makes the record due earlier.
    if (time > candidate->time)
        candidate->time = time;
    return true;
}

bool CAudioParamChangeQueue::supersedes(const CAudioParamTimedChange& newer, const CAudioParamTimedChange& older)
{
    if (newer.parameter != older.parameter || newer.time < older.time)
        return false;
    const CAudioParamChange& n = newer.change;
    const CAudioParamChange& o = older.change;
    if (n.groupIndex == CAudioParamChange::kResetGroup)
        return true;
    // A write to one group cannot stand in for a reset, which affects the whole storage.
    if (o.groupIndex == CAudioParamChange::kResetGroup || n.groupIndex != o.groupIndex || !(n.layout == o.layout))
        return false;
    if (n.elementStart > o.elementStart)
        return false;
    // A truncating change from at or before older's start ends the group itself: what older
    // wrote is written over or dropped. Otherwise it must reach older's end, and older must
    // not have dropped elements it leaves standing.
    if (n.truncate)
        return true;
    // Compares exclusive ends in 64 bits so that start plus count cannot overflow. A newer write
    // of 4 elements from 2 ends at 6 and covers an older one of 2 from 3, ending at 5.
    return !o.truncate && int64_t{n.elementStart} + n.elementCount >= int64_t{o.elementStart} + o.elementCount;
}

CAudioParamChangeQueue::Node* CAudioParamChangeQueue::unlink(Node* previous, Node* node)
{
    (previous != nullptr ? previous->next : head) = node->next;
    if (tail == node)
        tail = previous;
    // May drop the last reference, so the record must not be touched afterwards.
    node->record->release();
    node->record = nullptr;
    node->next = nullptr;
    return node;
}

CAudioParamChangeQueue::Node* CAudioParamChangeQueue::takeSupersededNode(const CAudioParamTimedChange* record)
{
    // The latest listed record of the parameter that the new one supersedes.
    Node* found = nullptr;
    // The list has no back links, so the predecessor is remembered for unlink.
    Node* foundPrevious = nullptr;
    for (Node *previous = nullptr, *node = head; node != nullptr; previous = node, node = node->next) {
        if (supersedes(*record, *node->record)) {
            found = node;
            foundPrevious = previous;
        }
    }
    // This pass costs one walk; the pairwise search below, quadratic in the list length, runs only
    // when it finds nothing.
    if (found != nullptr)
        return unlink(foundPrevious, found);
    // Else the first listed record that a later listed one supersedes.
    for (Node *previous = nullptr, *node = head; node != nullptr; previous = node, node = node->next)
        for (const Node* later = node->next; later != nullptr; later = later->next)
            if (supersedes(*later->record, *node->record))
                return unlink(previous, node);
    return nullptr;
}

bool CAudioParamChangeQueue::appendReferenceInRoom(CAudioParamTimedChange* record)
{
    Node* node = free;
    if (node != nullptr)
        free = node->next;
    else
        node = takeSupersededNode(record);
    // The free list is empty at this point, so takeNode has to add a block.
    if (node == nullptr)
        node = takeNode();
    if (node == nullptr)
        return false;
    record->addReference();
    link(node, record);
    return true;
}

int32_t CAudioParamChangeQueue::removeParameter(const CAudioParam* parameter)
{
    int32_t removed = 0;
    Node* previous = nullptr;
    for (Node* node = head; node != nullptr;) {
        // Saved first, because unlink clears node->next and the free list then reuses it.
        Node* next = node->next;
        if (node->record->parameter == parameter) {
            // previous stays put after a removal, since it now precedes the next node.
            unlink(previous, node)->next = free;
            free = node;
            ++removed;
        } else {
            previous = node;
        }
        node = next;
    }
    return removed;
}

CAudioParamTimedChange* CAudioParamChangeQueue::takeFirst()
{
    Node* node = head;
    if (node == nullptr)
        return nullptr;
    head = node->next;
    if (head == nullptr)
        tail = nullptr;
    // No release here: the queue's reference passes to the caller, while the node is free for the
    // next append.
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
    // Without this, the next link would attach its node behind one that is now on the free list.
    tail = nullptr;
}

double CAudioParamChangeQueue::recordTime(const CAudioParamTimedChange* record)
{
    // Kept out of the header because takeBefore, a template there, sees the record type only as a
    // forward declaration.
    return record->time;
}

void CAudioParamChangeQueue::releaseRecord(CAudioParamTimedChange* record)
{
    record->release();
}

} // namespace brv
