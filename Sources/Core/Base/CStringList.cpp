/*
 * Owns heap copies of strings through an array of pointers; clear and the copy both remove entries
 * through truncate, which ignores a negative n.
 */
#include "Core/Base/CStringList.h"

namespace brv {

CString* CStringList::append(const CString& text)
{
    return appendOwned(entries, new CString(text));
}

void CStringList::clear()
{
    truncate(0);
}

void CStringList::truncate(int n)
{
    while (entries.count() > n && n >= 0) {
        int last = entries.count() - 1;
        delete entries[last];
        entries.resize(last);
    }
}

void copyStringList(CStringList& destination, const CStringList& source)
{
    // Without this test, clear would delete the entries about to be copied.
    if (&destination == &source)
        return;
    destination.reserve(source.count());
    destination.clear();
    for (int i = 0; i < source.count(); ++i)
        destination.append(source[i]);
}

} // namespace brv
