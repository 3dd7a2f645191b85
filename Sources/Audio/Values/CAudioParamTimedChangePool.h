#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Platform/CLockFreeStack.h"

namespace brv {

class CAudioParam;
class CAudioParamTimedChange;
struct CAudioParamChange;

/// The change records a writer hands to the audio thread, kept between writes: a record
/// whose last reference goes (on the audio thread, as a rule) comes back here instead of
/// being freed, and the next write takes it instead of allocating one. So a knob dragged
/// for minutes costs the allocator nothing once the records a block holds exist, and the
/// audio thread frees no record.
///
/// Taking and giving back are single compare-and-swap operations on a lock-free stack: any
/// writer thread takes, any thread gives back, and none waits for another.
///
/// Lifetime: the pool is shared by its owner (the collector) and by every record taken
/// from it and not yet given back, each holding one use. A record may outlive its
/// collector (a module's queue that the graph lets go after the instance's collector is
/// gone): the owner closes the pool instead of deleting it; the records kept are freed then,
/// a record given back after that is freed at once, and the last use to go (the owner's or
/// the last record's) deletes the pool. Nothing is leaked and nothing is used after free,
/// whichever thread lets go last.
class CAudioParamTimedChangePool : public CPooled
{
public:
    /// A new open pool with one use, its maker's (given up by close). Null without a block.
    static CAudioParamTimedChangePool* make();

    /// A record of parameter at time holding a copy of change, with one reference (the
    /// caller's), as CAudioParamTimedChange::create makes it: a kept record when there is
    /// one, else a new one that comes back here when released. Allocates only when no
    /// record is kept, or for values beyond the inline room and for texts. Null, nothing
    /// taken, when a block was refused. Any thread, while the pool is open.
    CAudioParamTimedChange* take(CAudioParam* parameter, const CAudioParamChange& change, double time);

    /// The owner lets the pool go: the records kept are freed, later ones are freed as they
    /// come back, and the pool itself goes with its last use. The owner must not use the
    /// pool after this.
    void close();

    /// The records kept now (a snapshot; other threads may take and give back meanwhile).
    int32_t keptCount() const { return kept.load(std::memory_order_relaxed); }

private:
    friend class CAudioParamTimedChange;

    CAudioParamTimedChangePool() = default;
    /// Frees the records still kept.
    ~CAudioParamTimedChangePool();

    /// The last reference of record, taken from this pool, is gone: kept while the pool is
    /// open (no allocator call), freed once it is closed; its use of the pool goes.
    void giveBack(CAudioParamTimedChange* record);
    /// One use less; the last deletes the pool.
    void leave();
    /// Frees every record kept.
    void freeKept();

    CLockFreeStack free;                 // the records kept, linked through their CStackEntry
    std::atomic<int64_t> uses{1};        // the owner's, and one per record out
    std::atomic<bool> closed{false};
    std::atomic<int32_t> kept{0};

    CAudioParamTimedChangePool(const CAudioParamTimedChangePool&) = delete;
    CAudioParamTimedChangePool& operator=(const CAudioParamTimedChangePool&) = delete;
};

} // namespace brv
