#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"

namespace brv {

class CDocumentStrings;

/// The kept document node of a run-time template: the body (the node's entry and its
/// ordinary node) that CObject::init and CObject::initContent read again to give a new object
/// the template's attributes and children. Owned by the object made for the template node
/// (its templateRecord). Embedded documents stay in memory for the life of the process, so
/// the record points into them; a body from a document read off a file is copied.
class CTemplateRecord : public CPooled
{
public:
    /// Keeps body (length bytes): points at it when inDocument, else copies it (out of
    /// memory: body stays null). Takes a reference to strings, the document's string table.
    CTemplateRecord(const CString& templateTag, const uint8_t* body, uint32_t length, bool inDocument,
                    CDocumentStrings* strings);
    /// Releases the string table and frees the copy.
    ~CTemplateRecord();

    static constexpr int kCopyRoomBytes = 32;

    uint8_t copyRoom[kCopyRoomBytes];   // holds a copied body of up to 32 bytes
    uint8_t* ownedCopy = nullptr;       // the copy: copyRoom or an allocator block; null: none
    uint32_t bodyLength = 0;
    bool pointsIntoDocument = false;
    const uint8_t* body = nullptr;      // the body's first byte (its entry tag)
    CString templateTag;                // the type tag of the objects made from the template
    CDocumentStrings* strings = nullptr;   // a counted reference

private:
    CTemplateRecord(const CTemplateRecord&) = delete;
    CTemplateRecord& operator=(const CTemplateRecord&) = delete;
};

} // namespace brv
