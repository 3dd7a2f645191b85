/*
 * Keeps parameters in a fixed hash table that is searched without a lock. insert and find start at
 * the same hashed slot and step the same way, and a filled slot is never emptied, so a search may
 * stop at the first empty one.
 */
#include "Audio/Params/CAudioParamIndex.h"

#include "Audio/Params/CAudioParam.h"
#include "Core/Base/CString.h"

namespace brv {

CAudioParamIndex::CAudioParamIndex()
{
    for (std::atomic<CAudioParam*>& slot : slots)
        slot.store(nullptr, std::memory_order_relaxed);
}

uint32_t CAudioParamIndex::hashOf(const CString& text)
{
    uint32_t h = 2166136261u;
    const int32_t n = text.length();
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = text.unitAt(i);
        // Both bytes of a code are mixed in, low byte first: 0x41 contributes 0x41, then 0.
        h = (h ^ (c & 0xFFu)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    return h;
}

CAudioParam* CAudioParamIndex::find(const CString& name) const
{
    uint32_t at = hashOf(name) & (kSlots - 1);
    for (int32_t probes = 0; probes < kSlots; ++probes) {
        // Acquire: a parameter seen here has its name and collector set (insert's release).
        CAudioParam* param = slots[at].load(std::memory_order_acquire);
        if (param == nullptr)
            return nullptr;
        if (*param->name == name)
            return param;
        at = (at + 1) & (kSlots - 1);
    }
    return nullptr;
}

bool CAudioParamIndex::insert(CAudioParam* param)
{
    if (entries >= kMostEntries)
        return false;
    uint32_t at = hashOf(*param->name) & (kSlots - 1);
    // Needs no probe limit: the check above leaves at least 1025 of the 4096 slots empty here.
    while (slots[at].load(std::memory_order_relaxed) != nullptr)
        at = (at + 1) & (kSlots - 1);
    slots[at].store(param, std::memory_order_release);
    ++entries;
    return true;
}

} // namespace brv
