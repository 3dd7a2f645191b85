#pragma once

#include <atomic>
#include <cstdint>

namespace brv {

class CAudioParam;
class CString;

/// The collector's parameters by name, for a lookup that takes no lock: a fixed table of
/// kSlots entries, open addressing over a hash of the name's character codes (8-bit and
/// UTF-16 names of the same characters hash alike, as they compare alike). Entries are
/// only added, never moved or removed, as parameters live as long as their collector.
///
/// Owned by the collector. insert runs under the collector's lock, with the parameter's
/// name set; find runs on any thread, the audio thread included, and allocates nothing.
/// A parameter inserted after the table filled past kMostEntries is not listed: find
/// misses it and its caller takes the locked path.
class CAudioParamIndex
{
public:
    static constexpr int32_t kSlots = 4096;               // a power of two
    static constexpr int32_t kMostEntries = kSlots * 3 / 4;

    CAudioParamIndex();

    /// The listed parameter whose name equals name, or null. Any thread, no lock.
    CAudioParam* find(const CString& name) const;
    /// Lists param (its name set, not yet listed) and publishes it to find. Under the
    /// collector's lock. False, listing nothing, once the table holds kMostEntries.
    bool insert(CAudioParam* param);

    /// FNV-1a over the character codes of text.
    static uint32_t hashOf(const CString& text);

private:
    std::atomic<CAudioParam*> slots[kSlots];
    int32_t entries = 0;   // under the collector's lock

    CAudioParamIndex(const CAudioParamIndex&) = delete;
    CAudioParamIndex& operator=(const CAudioParamIndex&) = delete;
};

} // namespace brv
