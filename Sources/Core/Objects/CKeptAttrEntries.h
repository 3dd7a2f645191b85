#pragma once

#include <array>
#include <cstdint>

#include "Core/Objects/CAttrMap.h"

namespace brv {

/// The entries of a few names in the attribute set a holder reads or writes again and
/// again (the set of a change sent at every drag step), kept between uses: while the same
/// set keeps the same entries stamp (CAttrMap::entriesStamp), a kept entry serves without a
/// lookup; another set, or one that lost an entry meanwhile, has its entries found anew.
/// An entry is found, like CAttrMap::findOrInsert, at its first use, inserted when absent.
///
/// Holds no set: the sets a holder is given may come and go between uses. One thread at a
/// time, as the sets themselves.
template <int N>
class CKeptAttrEntries
{
public:
    /// names: N literal names (NUL-terminated 8-bit), which outlive the holder.
    explicit CKeptAttrEntries(const char* const (&names)[N]) : names(names) {}

    /// The entry of names[index] in attributes, inserted when absent; null when no memory
    /// is left for it.
    CAttrMap::Node* entry(CAttrMap& attributes, int index)
    {
        follow(attributes);
        if (entries[index] == nullptr)
            entries[index] = attributes.findOrInsert(names[index]);
        return entries[index];
    }

    /// The entry of names[index] in attributes, or null when it has none: nothing is
    /// inserted (a read that, as CObject::getAttrReal, leaves an absent name absent). An
    /// absent name is looked up again at every call, as an insertion does not end the
    /// set's entries stamp.
    CAttrMap::Node* found(CAttrMap& attributes, int index)
    {
        follow(attributes);
        if (entries[index] == nullptr) {
            CAttrMap::Node* node = attributes.find(names[index]);
            if (node != attributes.end())
                entries[index] = node;
        }
        return entries[index];
    }

private:
    /// Forgets the kept entries when attributes is another set or lost an entry.
    void follow(CAttrMap& attributes)
    {
        const uint64_t stamp = attributes.entriesStamp();
        if (&attributes != set || stamp != setStamp) {
            set = &attributes;
            setStamp = stamp;
            entries.fill(nullptr);
        }
    }

    const char* const (&names)[N];
    const CAttrMap* set = nullptr;   // compared only, never followed
    uint64_t setStamp = 0;
    std::array<CAttrMap::Node*, N> entries{};
};

} // namespace brv
