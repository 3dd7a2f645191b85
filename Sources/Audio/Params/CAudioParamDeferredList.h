#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioParamDeferredListener;

/// The notifications that the writes inside one outermost lock scope of a parameter defer
/// until the lock is left: one entry per listener and index, in the order of first
/// addition; a later value for the same listener and index replaces the earlier one, so a
/// listener hears only the last value a scope produced.
///
/// Part of the scope, emptied when the scope ends (CAudioParam::unlock): a scope that defers
/// no more than its inline room allows takes nothing from the allocator. No lock: only the
/// thread that holds the scope uses it.
class CAudioParamDeferredList : public CPooled
{
public:
    struct Entry
    {
        CAudioParamDeferredListener* listener;   // not owned
        int32_t index;
        double value;
    };

    CAudioParamDeferredList() = default;

    /// Records value for listener and index: overwrites the entry of the same listener and
    /// index, else appends one.
    void put(CAudioParamDeferredListener* listener, int32_t index, double value)
    {
        for (Entry& entry : entries) {
            if (entry.listener == listener && entry.index == index) {
                entry.value = value;
                return;
            }
        }
        entries.append(Entry{listener, index, value});
    }

    int32_t count() const { return entries.count(); }
    const Entry& at(int32_t k) const { return entries[k]; }

    /// Two entries inline; growth 2c + 1.
    CSmallArray<Entry, 2> entries;

private:
    CAudioParamDeferredList(const CAudioParamDeferredList&) = delete;
    CAudioParamDeferredList& operator=(const CAudioParamDeferredList&) = delete;
};

} // namespace brv
