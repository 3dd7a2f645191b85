#pragma once

#include <cstdint>

namespace brv {

class CAudioParam;
class CAudioParamTimedChange;
class CCriticalSection;
struct CAudioParamChange;

/// Change records made ahead for the deferred writes that one writer on the audio thread
/// makes (the host wrapper's host conditions: tempo, recording, offline state, oversampling
/// mode, latency change), so that such a write neither allocates a record nor waits for the
/// lock that guards the collector's pending changes.
///
/// The records are made once, off the audio thread (make), each with one reference, this
/// object's. A write first opens (tryOpen): it takes the pending changes' lock only when it
/// is free now, and picks a record that no queue holds any more (its reference count is
/// back to 1). The collector's notifyChange then fills that record (fill) and queues it
/// under the lock the open holds, and leaves the lock at once (close), before the
/// parameter's bridges and filters run, so the lock order stays that of every other write.
/// A write that cannot open writes nothing: its caller keeps the value for a later try.
///
/// Use counts: the records go only into the collector's pending queue, the parameter's
/// in-flight queue and the module queues. Pending gains and loses references only under
/// the graph's exclusion (this writer appends, the dispatch clears), the other queues only
/// on the audio thread or in graph set-up; so the thread that holds the graph (the audio
/// thread inside a block) reads a count no other thread can change, and a record whose
/// count is 1 is reachable from nowhere else and may be rewritten without a lock.
///
/// Owned by value by its writer; make, tryOpen, fill and close on the thread that holds the
/// graph. The destructor drops this object's references: a queue still holding a record
/// frees it when it lets it go.
class CAudioParamReservedChanges
{
public:
    /// Records made by make: one for the write being queued, one for the write the modules
    /// received in the block before (folded by the next dispatch), and room for module
    /// queues that keep a record a few blocks longer.
    static constexpr int32_t kRecords = 4;

    CAudioParamReservedChanges() = default;
    /// Closes, then releases this object's reference on every record.
    ~CAudioParamReservedChanges();

    /// Off the audio thread: makes the records that are missing. False when the allocator
    /// has no block for one (those made stay).
    bool make();
    /// The number of records made.
    int32_t recordCount() const { return count; }

    /// Audio thread: enters lock only when it is free now and picks a record no queue holds.
    /// False, with nothing held, when the lock is held elsewhere or every record is still
    /// queued.
    bool tryOpen(CCriticalSection& lock);
    /// Whether an open holds the lock and a record.
    bool isOpen() const { return heldLock != nullptr; }
    /// The collector's part, under the open's lock: the picked record made a copy of change
    /// for parameter at time (CAudioParamTimedChange::rewrite), still with this object's
    /// reference only; null when not open or the change does not fit the record.
    CAudioParamTimedChange* fill(CAudioParam* parameter, const CAudioParamChange& change, double time);
    /// Leaves the open's lock; nothing when not open.
    void close();

    /// Holds an open for a scope: closes at its end whatever the write did.
    class OpenScope
    {
    public:
        OpenScope(CAudioParamReservedChanges& records, CCriticalSection& lock) : records(records)
        {
            opened = records.tryOpen(lock);
        }
        ~OpenScope() { records.close(); }
        bool isOpen() const { return opened; }

    private:
        CAudioParamReservedChanges& records;
        bool opened = false;
        OpenScope(const OpenScope&) = delete;
        OpenScope& operator=(const OpenScope&) = delete;
        static void* operator new(decltype(sizeof(0))) = delete;
    };

private:
    CAudioParamTimedChange* records[kRecords] = {};   // one reference each is ours
    int32_t count = 0;
    CCriticalSection* heldLock = nullptr;             // while open
    CAudioParamTimedChange* picked = nullptr;         // while open

    CAudioParamReservedChanges(const CAudioParamReservedChanges&) = delete;
    CAudioParamReservedChanges& operator=(const CAudioParamReservedChanges&) = delete;
};

} // namespace brv
