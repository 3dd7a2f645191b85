/*
 * Appends decoded strings that the table owns, and frees them with it when the last reference is
 * dropped.
 */
#include "Core/Objects/CDocumentStrings.h"


namespace brv {

CDocumentStrings::~CDocumentStrings()
{
    for (int32_t i = strings.count() - 1; i >= 0; --i)
        delete strings[i];
}

void CDocumentStrings::release()
{
    // fetch_sub returns the count before the drop, so 1 means no other holder remains.
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool CDocumentStrings::appendUtf8(const char* utf8)
{
    const CRefusalWatch watch;
    CString* text = appendOwned(strings, new CString());
    if (text == nullptr)
        return false;
    text->assignUtf8(utf8);
    return !watch.refused();
}

} // namespace brv
