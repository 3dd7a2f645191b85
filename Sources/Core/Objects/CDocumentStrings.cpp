#include "Core/Objects/CDocumentStrings.h"


namespace brv {

CDocumentStrings::~CDocumentStrings()
{
    for (int32_t i = strings.count() - 1; i >= 0; --i)
        delete strings[i];
}

void CDocumentStrings::release()
{
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CDocumentStrings::appendUtf8(const char* utf8)
{
    CString* text = new CString();
    text->assignUtf8(utf8);
    strings.append(text);
}

} // namespace brv
