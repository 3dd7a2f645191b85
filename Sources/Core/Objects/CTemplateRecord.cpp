/*
 * Keeps a template node's body readable for the record's whole life, by pointing into the document
 * or by copying, and holds the string table just as long.
 */
#include "Core/Objects/CTemplateRecord.h"

#include <cstring>

#include "Core/Objects/CDocumentStrings.h"

namespace brv {

CTemplateRecord::CTemplateRecord(const CString& templateTag, const uint8_t* body, uint32_t length, bool inDocument,
                                 CDocumentStrings* strings)
    : bodyLength(length), pointsIntoDocument(inDocument), templateTag(templateTag), strings(strings)
{
    strings->addReference();
    if (inDocument) {
        this->body = body;
        return;
    }
    ownedCopy = length <= kCopyRoomBytes ? copyRoom : static_cast<uint8_t*>(allocateBlock(length));
    if (ownedCopy != nullptr && length > 0)
        std::memcpy(ownedCopy, body, length);
    this->body = ownedCopy;
}

CTemplateRecord::~CTemplateRecord()
{
    // copyRoom lies inside the record itself, so only an allocator block goes to freeBlock.
    if (ownedCopy != nullptr && ownedCopy != copyRoom)
        freeBlock(ownedCopy);
    strings->release();
}

} // namespace brv
