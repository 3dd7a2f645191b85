#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamValueBuffer.h"
#include "Core/Base/CAllocator.h"
#include "Platform/CLockFreeStack.h"

namespace brv {

class CAudioParam;
class CAudioParamTimedChangePool;

/// A time-stamped copy of one change record, on its way from the writer to the process
/// modules: the collector's pending queue, a parameter's in-flight queue and every module
/// queue that received it share one record by reference count.
///
/// The copy owns its values (up to 16 inline, beyond that one block of exactly their size)
/// and its item set: the ids in the values of a text or raw parameter name items of
/// `items`, never of the writer's set. change.values points to the copy's values (null
/// when it holds no element) and change.items to `items`.
///
/// Created by CAudioParamChangeQueue::append with one reference, the appending queue's (or
/// taken from a CAudioParamTimedChangePool with one, its taker's).
/// Each further queue that lists it adds one (addReference); a queue that lets it go
/// releases its own (release), and the last release destroys it, or gives it back to the
/// pool it came from (CAudioParamTimedChangePool), which keeps it for a later write. No lock
/// of its own: the count and the contents change only under the lock (or on the one thread)
/// of the queues that hold it. The CStackEntry part links a record the pool keeps.
class CAudioParamTimedChange : public CPooled, public CStackEntry
{
public:
    /// A record of parameter at time holding a copy of change (values and items copied;
    /// item ids renumbered into the record's own set), with one reference. Null when the
    /// allocator has no block for the record, its values or a copied item.
    static CAudioParamTimedChange* create(CAudioParam* parameter, const CAudioParamChange& change, double time);

    /// Makes this record, which no queue holds any more (one reference left, its maker's), a
    /// record of parameter at time holding a copy of change, as create would, without
    /// allocating: false (record unchanged) when a queue still holds it, or when change's
    /// values do not fit the inline room or name items (text and raw layouts), whose copies
    /// would need blocks. For a writer on
    /// the audio thread that keeps its records from write to write (CAudioParamReservedChanges).
    bool rewrite(CAudioParam* parameter, const CAudioParamChange& change, double time);

    /// Folds change into this record when the two ranges touch or overlap and the layouts
    /// (element size, data type, both flags and the revision word) agree; false (record
    /// unchanged) otherwise. A truncating change that starts at or before the record's
    /// first element replaces the record's range whether or not the ranges touch. A change
    /// that ends inside the record keeps the record's tail. Overwritten items of a text or
    /// raw record are released and the folded-in ones copied in under new ids.
    bool merge(const CAudioParamChange& change);

    void addReference() { ++references; }
    /// Drops one reference; the last destroys the record, or gives a pooled one back to its
    /// pool (which neither allocates nor frees, nor waits for a lock, while it is open).
    void release()
    {
        if (--references <= 0)
            retire();
    }
    int32_t referenceCount() const { return references; }

    // --- fields, in this order

    double time = 0.0;                  // seconds (see CAudioParamChangeContext::time)
    CAudioParam* parameter = nullptr;   // the parameter the change belongs to; not owned
    CAudioParamChange change;           // the copy; values and items point into this record
    static constexpr int32_t kInlineValues = 16;

    CAudioParamValueBuffer<kInlineValues> values;   // elementCount x elementSize values
    CAudioParamData items;              // the items the values of text and raw changes name
    int32_t references = 1;
    CAudioParamTimedChangePool* pool = nullptr;   // where the last release sends it; null: deleted

private:
    friend class CAudioParamTimedChangePool;

    CAudioParamTimedChange() = default;
    ~CAudioParamTimedChange() = default;

    /// Makes this record a record of parameter at time holding a copy of change, as create
    /// does, reusing its buffer's inline room and its item set. False when a block for the
    /// values or a copied item was refused (the record then holds no values).
    bool fill(CAudioParam* parameter, const CAudioParamChange& change, double time);
    /// The last reference is gone: back to the pool, or deleted.
    void retire();

    /// Writes change's values at element `at` of values: copied for real layouts, else each
    /// a copy of change's item in `items` under a new id.
    void writeValues(const CAudioParamChange& change, int32_t at);
    /// Releases from `items` the items that values [from, to) name (text and raw only).
    void releaseItems(int32_t from, int32_t to);
    /// Points change.values at the buffer, or at nothing without elements.
    void pointAtValues();

    CAudioParamTimedChange(const CAudioParamTimedChange&) = delete;
    CAudioParamTimedChange& operator=(const CAudioParamTimedChange&) = delete;
};

} // namespace brv
