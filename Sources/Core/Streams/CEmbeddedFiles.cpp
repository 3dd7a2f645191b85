/*
 * Maps names to embedded bytes. Registration decodes each block's length prefix once, so a lookup
 * just copies out a pointer and a size.
 */
#include "Core/Streams/CEmbeddedFiles.h"

#include "Core/Base/COrderedMap.h"
#include "Core/Base/StaticInit.h"

namespace brv {

namespace {

CStringMap<CEmbeddedFile> g_embeddedFiles BRV_STATIC_ORDER(kStaticResourceTable);

} // namespace

void CEmbeddedFiles::registerRows(const CEmbeddedFileRow* table)
{
    for (const CEmbeddedFileRow* row = table; row->data != nullptr; ++row) {
        const uint8_t* b = row->data;
        CEmbeddedFile& file = g_embeddedFiles.findOrInsert(CString(row->name))->value;
        // The file starts after the four length bytes; a prefix of 44, 1, 0, 0 gives size 44 + 256
        // = 300.
        file.data = b + 4;
        file.size = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                         uint32_t{b[3]} << 24);
    }
}

bool CEmbeddedFiles::find(const CString& name, CEmbeddedFile* file)
{
    auto* node = g_embeddedFiles.find(name);
    // A miss leaves the caller's *file as it was.
    if (node == g_embeddedFiles.end())
        return false;
    *file = node->value;
    return true;
}

} // namespace brv
