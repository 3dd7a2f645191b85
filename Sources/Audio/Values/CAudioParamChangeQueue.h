#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"

namespace brv {

class CAudioParam;
class CAudioParamTimedChange;
struct CAudioParamChange;

/// A first-in, first-out queue of time-stamped parameter changes (CAudioParamTimedChange).
/// The collector keeps one of the changes written between two audio blocks; every parameter
/// one of the changes handed to its modules; every process module one of the changes it has
/// still to apply; and an operation that sets many parameters (a preset, an undo step)
/// passes one in its change context to gather its changes and hand them over at once.
///
/// The queue holds one reference on each record it lists. Its list nodes come from a pool
/// of its own, blocks of 1, 2, 4, ... nodes (block k holds 2^k), that grows by one block
/// whenever it runs dry and never shrinks, so a queue that is emptied and refilled from
/// block to block allocates no nodes in steady state. At most kMaxBlocks blocks
/// (2^24 - 1 nodes): a queue that full takes nothing more.
///
/// No lock: its owner locks it (the environment's lock guards the collector's pending
/// queue) or keeps it on one thread.
class CAudioParamChangeQueue : public CPooled
{
public:
    /// One list node: the record it holds a reference on, and the next node.
    struct Node
    {
        CAudioParamTimedChange* record;
        Node* next;
    };

    static constexpr int32_t kMaxBlocks = 24;
    /// How close two time stamps must be to count as the same when folding: 2^-52, the
    /// double-precision epsilon.
    static constexpr double kSameTime = 2.220446049250313e-16;

    CAudioParamChangeQueue() = default;
    /// Releases the reference of every listed record and frees the node blocks.
    ~CAudioParamChangeQueue();

    /// Creates a record of parameter at time holding a copy of change (one reference, this
    /// queue's) and lists it at the tail. Returns it; null, with nothing queued, when no
    /// node or record could be had (the pool is at its limit or the allocator has no block).
    CAudioParamTimedChange* append(CAudioParam* parameter, const CAudioParamChange& change, double time);
    /// Lists record at the tail, adding this queue's reference. False (no reference taken)
    /// when no node could be had.
    bool appendReference(CAudioParamTimedChange* record);
    /// Folds change into the last queued record of the same parameter and group whose time
    /// lies within kSameTime of time, when CAudioParamTimedChange::merge takes it. A change
    /// of the template row is never folded, and a queued template-row change of the
    /// parameter at or after a candidate's time rules that candidate out (the whole
    /// parameter changed after it). True when folded; false when the caller must append.
    /// anyTime: the record's time does not count (a later template-row change of the
    /// parameter still rules a candidate out), and a record folded into takes the later of
    /// the two times: for a writer whose parameter has no room left for one more record.
    bool tryMerge(CAudioParam* parameter, const CAudioParamChange& change, double time, bool anyTime = false);
    /// Lists record at the tail, adding this queue's reference, as the audio thread hands
    /// changes out: when no node is free, the record takes the node of a listed record it
    /// supersedes, else of any listed record that a later one supersedes (that record is
    /// released: what it wrote is written over before anything reads the values); only when
    /// no record is superseded does the pool grow. So a queue kept with room for the
    /// changes of a block (reserveCapacity) takes no block however many changes come.
    /// False (no reference taken) when no node could be had.
    bool appendReferenceInRoom(CAudioParamTimedChange* record);
    /// Whether newer, applied after older, leaves nothing of older in a value storage: both
    /// of one parameter, newer not earlier, and newer a template-row change, or a change of
    /// older's group and layout (neither a template-row change) that starts at or before
    /// older's first element and either truncates the group or, when older does not,
    /// reaches at least to older's end.
    static bool supersedes(const CAudioParamTimedChange& newer, const CAudioParamTimedChange& older);
    /// Releases every listed record of parameter; the nodes go back to the pool. The number
    /// released.
    int32_t removeParameter(const CAudioParam* parameter);

    /// Grows the pool, a block at a time, until at least freeNodes nodes are free, so that as
    /// many appends to come take no block; false when the pool reaches its limit or the
    /// allocator has no block first. For the queue's owner ahead of a thread that must not
    /// allocate (the audio thread).
    bool reserve(int32_t freeNodes);
    /// Grows the pool, a block at a time, until it holds at least nodes nodes, listed or
    /// free; false when the pool reaches its limit or the allocator has no block first. Off
    /// the audio thread, by the owner of a queue that the audio thread fills.
    bool reserveCapacity(int32_t nodes);
    /// Adds nodes to the room its owners asked for (one share per parameter a module is
    /// bound to) and grows the pool to hold it all, as reserveCapacity.
    bool addRoom(int32_t nodes)
    {
        room += nodes;
        return reserveCapacity(room);
    }
    /// Unlinks the first record and returns it with this queue's reference, which the
    /// caller now holds (and releases); null when the queue is empty.
    CAudioParamTimedChange* takeFirst();
    /// Releases every listed record; the nodes go back to the pool.
    void clear();
    /// Unlinks, in list order, every record whose time is below limit and hands it to
    /// visit (which reads it; the queue's reference is released after); the nodes go back
    /// to the pool. Records not yet due keep their places.
    template <typename Visit>
    void takeBefore(double limit, Visit&& visit);

    bool isEmpty() const { return head == nullptr; }
    /// The first node (null when empty), for walking the queue in order through next.
    const Node* first() const { return head; }
    /// The number of nodes the pool holds: 2^blockCount - 1.
    int32_t poolCapacity() const { return capacity; }

    // --- fields, in this order

    int32_t capacity = 0;               // nodes in the pool
    int32_t blockCount = 0;             // node blocks allocated
    Node* blocks[kMaxBlocks] = {};      // block k holds 2^k nodes; owned
    Node* free = nullptr;               // nodes not in the list
    Node* head = nullptr;               // first queued node, null when empty
    Node* tail = nullptr;               // last queued node
    int32_t room = 0;                   // nodes asked for through addRoom

private:
    static double recordTime(const CAudioParamTimedChange* record);
    static void releaseRecord(CAudioParamTimedChange* record);
    /// A node from the free list, growing the pool by one block when it is empty; null
    /// when the pool is at its limit or the allocator has no block.
    Node* takeNode();
    /// Adds the next block of the pool to the free list; false at the limit or without a
    /// block.
    bool growPool();
    /// Links node, holding record, behind the tail.
    void link(Node* node, CAudioParamTimedChange* record);
    /// Unlinks node (after previous, null for the head), releases its record and returns the
    /// node, unlisted and not free, to the caller.
    Node* unlink(Node* previous, Node* node);
    /// A node made free by releasing a listed record that record, or a later listed record,
    /// supersedes (see appendReferenceInRoom); null when none is.
    Node* takeSupersededNode(const CAudioParamTimedChange* record);

    CAudioParamChangeQueue(const CAudioParamChangeQueue&) = delete;
    CAudioParamChangeQueue& operator=(const CAudioParamChangeQueue&) = delete;
};

template <typename Visit>
void CAudioParamChangeQueue::takeBefore(double limit, Visit&& visit)
{
    Node* previous = nullptr;
    Node* node = head;
    while (node != nullptr) {
        Node* next = node->next;
        CAudioParamTimedChange* record = node->record;
        if (recordTime(record) < limit) {
            (previous != nullptr ? previous->next : head) = next;
            if (tail == node)
                tail = previous;
            node->next = free;
            free = node;
            visit(record);
            releaseRecord(record);
        } else {
            previous = node;
        }
        node = next;
    }
}

} // namespace brv
