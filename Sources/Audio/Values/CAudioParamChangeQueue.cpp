#include "Audio/Values/CAudioParamChangeQueue.h"

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamTimedChange.h"

namespace brv {

CAudioParamChangeQueue::~CAudioParamChangeQueue()
{
    clear();
    for (int32_t k = 0; k < blockCount; ++k)
        freeBlock(blocks[k]);
}

bool CAudioParamChangeQueue::growPool()
{
    // One block more each time, twice the size of the one before.
    if (blockCount == kMaxBlocks)
        return false;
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

bool CAudioParamChangeQueue::tryMerge(CAudioParam* parameter, const CAudioParamChange& change, double time)
{
    if (change.groupIndex == CAudioParamChange::kResetGroup)
        return false;
    CAudioParamTimedChange* candidate = nullptr;
    for (const Node* node = head; node != nullptr; node = node->next) {
        CAudioParamTimedChange* record = node->record;
        if (record->parameter != parameter)
            continue;
        if (record->change.groupIndex == CAudioParamChange::kResetGroup) {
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

double CAudioParamChangeQueue::recordTime(const CAudioParamTimedChange* record)
{
    return record->time;
}

void CAudioParamChangeQueue::releaseRecord(CAudioParamTimedChange* record)
{
    record->release();
}

} // namespace brv
