/*
 * Keeps a pool of ready-made change records for one writer. An open first drops any earlier open,
 * looks for a record whose single reference is the pool's, then takes the caller's lock without
 * waiting. Lock and record are set together and cleared together by close, and fill works only
 * between the two.
 */
#include "Audio/Values/CAudioParamReservedChanges.h"

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Platform/CCriticalSection.h"

namespace brv {

CAudioParamReservedChanges::~CAudioParamReservedChanges()
{
    close();
    for (int32_t k = 0; k < count; ++k)
        records[k]->release();
    count = 0;
}

bool CAudioParamReservedChanges::make()
{
    // An empty change: the record's values stay in its inline room until a write fills it.
    const CAudioParamChange empty;
    // Counting on from count lets a later call make just the records still missing.
    while (count < kRecords) {
        CAudioParamTimedChange* record = CAudioParamTimedChange::create(nullptr, empty, 0.0);
        if (record == nullptr)
            return false;
        records[count++] = record;
    }
    return true;
}

bool CAudioParamReservedChanges::tryOpen(CCriticalSection& lock)
{
    close();
    CAudioParamTimedChange* free = nullptr;
    for (int32_t k = 0; k < count && free == nullptr; ++k)
        if (records[k]->referenceCount() == 1)
            free = records[k];
    // The record is sought first, so a fully queued pool returns without touching the lock.
    if (free == nullptr || !lock.tryEnter())
        return false;
    heldLock = &lock;
    picked = free;
    return true;
}

CAudioParamTimedChange* CAudioParamReservedChanges::fill(CAudioParam* parameter, const CAudioParamChange& change,
                                                          double time)
{
    if (picked == nullptr || !picked->rewrite(parameter, change, time))
        return nullptr;
    return picked;
}

void CAudioParamReservedChanges::close()
{
    if (heldLock != nullptr)
        heldLock->leave();
    heldLock = nullptr;
    picked = nullptr;
}

} // namespace brv
