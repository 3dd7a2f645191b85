#include "Audio/Values/CAudioParamTimedChangePool.h"

#include "Audio/Values/CAudioParamTimedChange.h"

namespace brv {

CAudioParamTimedChangePool* CAudioParamTimedChangePool::make()
{
    return new CAudioParamTimedChangePool();
}

CAudioParamTimedChangePool::~CAudioParamTimedChangePool()
{
    freeKept();
}

CAudioParamTimedChange* CAudioParamTimedChangePool::take(CAudioParam* parameter, const CAudioParamChange& change,
                                                         double time)
{
    // The record's use first: a record given back meanwhile cannot let the pool go.
    uses.fetch_add(1, std::memory_order_relaxed);
    CAudioParamTimedChange* record = static_cast<CAudioParamTimedChange*>(free.pop());
    if (record != nullptr) {
        kept.fetch_sub(1, std::memory_order_relaxed);
    } else {
        record = new CAudioParamTimedChange();
        if (record == nullptr) {
            leave();
            return nullptr;
        }
        record->pool = this;
    }
    record->references = 1;
    if (!record->fill(parameter, change, time)) {
        record->release();
        return nullptr;
    }
    return record;
}

void CAudioParamTimedChangePool::giveBack(CAudioParamTimedChange* record)
{
    // The record's contents stay as they are: the next take fills it over. What a fold grew
    // (a block of values, copied texts) is freed there, on the writer's thread.
    if (closed.load(std::memory_order_acquire)) {
        delete record;
    } else {
        free.push(record);
        kept.fetch_add(1, std::memory_order_relaxed);
    }
    leave();
}

void CAudioParamTimedChangePool::close()
{
    closed.store(true, std::memory_order_release);
    // A record given back while this runs, having seen the pool open, is kept until the
    // last use goes and the destructor frees it.
    freeKept();
    leave();
}

void CAudioParamTimedChangePool::leave()
{
    if (uses.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CAudioParamTimedChangePool::freeKept()
{
    while (CStackEntry* entry = free.pop()) {
        kept.fetch_sub(1, std::memory_order_relaxed);
        delete static_cast<CAudioParamTimedChange*>(entry);
    }
}

} // namespace brv
