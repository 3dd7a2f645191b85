#pragma once

#include "Core/Objects/CAttrValue.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"

namespace brv {

/// The attributes of an object or of an event: the framework's ordered map from name to
/// CAttrValue, one value per name, in ascending character-code order (case-sensitive; an
/// 8-bit and a UTF-16 name with the same characters are the same name; a proper prefix
/// first). The map owns its entries, each entry its name and its value, and each value
/// its text. A value stays at one address for the life of its entry, which lets an
/// object's pending-handler list link the values directly.
///
/// Lookup without inserting (find), erase, iteration and clear are COrderedMap's.
/// Copying a whole set is copyFrom (COrderedMap's, through its copySubtree): it copies the
/// tree node by node, keeping its shape and colours, and each value is copied by
/// CAttrValue's copy constructor, which carries the attribute copy rule (type and valid
/// cached forms copied, a text only for a value of type text, queued and handler state
/// cleared). The copy shares nothing with its source.
///
/// No lock: a map and its values are used by one thread at a time (even reads fill the
/// values' caches); events cross threads as copies.
class CAttrMap : public COrderedMap<CString, CAttrValue>
{
public:
    using Base = COrderedMap<CString, CAttrValue>;
    using Base::find;
    using Base::findOrInsert;

    CAttrMap() = default;

    /// The entry for name (NUL-terminated 8-bit), or end() when there is none: what
    /// find(CString(name)) gives, without making the string.
    Node* find(const char* name) const;
    /// The entry for name (NUL-terminated 8-bit), inserted when absent: its name an 8-bit
    /// copy of name, its value of type none with no flags.
    Node* findOrInsert(const char* name);
    /// As findOrInsert, giving the entry's value.
    CAttrValue& findOrInsertValue(const char* name);
    /// The entry for name, inserted when absent with a copy of name of the same width.
    Node* findOrInsertString(const CString& name);
    /// Makes this set a copy of source as copyFrom does, keeping the entries (and their
    /// texts' room) that source names too: a set that takes copies of like sets again and
    /// again stops asking the allocator once it has grown. Entries source lacks go; kept
    /// values keep their place state, so it is for event sets, which have none. False, with
    /// the set holding part of source, when no memory is left for a new entry or text.
    bool copyKeepingEntries(const CAttrMap& source);

    /// A number that stands while no entry of this set has gone since it was given, and
    /// that no other set, before or after, is given: a holder that kept entries of the set
    /// (their addresses, see CKeptAttrEntries) may use them while the number it noted
    /// stands. Erasing, clearing and copying into the set end it; inserting and changing
    /// values do not (entries never move). Numbered at the first call after each end.
    uint64_t entriesStamp();
    /// Base's erase, clear and copyFrom, each ending the entries' stamp.
    void erase(Node* node);
    void clear();
    void copyFrom(const CAttrMap& source);

private:
    uint64_t stamp = 0;   // 0: not numbered since the last end

    CAttrMap(const CAttrMap&) = delete;
    CAttrMap& operator=(const CAttrMap&) = delete;
};

} // namespace brv
