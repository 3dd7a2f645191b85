#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

/// The string table of one reading of an object document: its strings decoded from UTF-8,
/// in index order. Reference-counted: the reader holds one reference while it builds and
/// every template record made from the document one more. Records of the shared tree are
/// made and dropped from instance threads too, so the count is atomic; the strings
/// themselves never change after the table is filled.
class CDocumentStrings : public CPooled
{
public:
    /// An empty table holding one reference.
    CDocumentStrings() = default;

    void addReference() { references.fetch_add(1, std::memory_order_relaxed); }
    /// Drops one reference; the last one deletes the table.
    void release();

    /// Appends the string decoded from a zero-terminated UTF-8 text; false when memory ran
    /// out (the table then holds no string or a cut one at that index, and is not to be used).
    bool appendUtf8(const char* utf8);
    int32_t count() const { return strings.count(); }
    /// String index (0 <= index < count()).
    const CString& at(int32_t index) const { return *strings[index]; }

private:
    ~CDocumentStrings();

    std::atomic<int32_t> references{1};
    CSmallArray<CString*, 4> strings;   // owned

    CDocumentStrings(const CDocumentStrings&) = delete;
    CDocumentStrings& operator=(const CDocumentStrings&) = delete;
};

/// A reading position in a document and the end of the bytes it may read.
struct CDocumentCursor
{
    const uint8_t* at;
    const uint8_t* end;
};

} // namespace brv
