#pragma once

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

/// A list of owned strings, with room for four entry pointers inside the list. Each entry is
/// its own CString from the framework allocator; the list deletes them, the last first.
class CStringList
{
public:
    CStringList() = default;
    ~CStringList() { clear(); }

    int count() const { return entries.count(); }
    int capacity() const { return entries.capacity(); }
    bool isInline() const { return entries.isInline(); }
    const CString& operator[](int index) const { return *entries[index]; }
    CString& operator[](int index) { return *entries[index]; }

    /// Appends an owned copy of text (same width); returns the new entry, null when out of
    /// memory.
    CString* append(const CString& text);
    /// Deletes every entry, the last first; the capacity stays.
    void clear();
    /// Deletes the entries from index n on, the last first (none when n >= count()).
    void truncate(int n);
    /// Raises the capacity in steps of twice plus one to at least n entries.
    void reserve(int n) { entries.reserve(n); }

private:
    CSmallArray<CString*, 4> entries;

    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;
};

/// Makes destination an entry-by-entry copy of source.
void copyStringList(CStringList& destination, const CStringList& source);

} // namespace brv
