/*
 * Gives embedded data and files on disk one reading interface. open() decides which of the two
 * stands behind a name and keeps that stream in innerStream; the reading and positioning calls
 * then forward to it and pass its errors on. Until open() has set innerStream, those calls return
 * the "not opened" error. readBlock() runs the whole sequence of open, read and close on a reader
 * of its own.
 */
#include "Core/Streams/CResourceReader.h"

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CMemoryReader.h"

namespace brv {

namespace {

CErrorChain* notOpened()
{
    return BRV_ERROR(CString::emptyString, "@brvstr_CResourceReader_NotOpened Resource not opened.");
}

} // namespace

// The reader owns its one stream; deleting null does nothing, so a reader that was never opened
// needs no special case.
CResourceReader::~CResourceReader()
{
    delete innerStream;
}

// The embedded map is asked first, so an embedded name hides a file of the same name.
CErrorChain* CResourceReader::open(const CString& name)
{
    delete innerStream;
    // Cleared at once because later steps can return early: a stale pointer here would be deleted
    // a second time by the destructor or the next open().
    innerStream = nullptr;
    CEmbeddedFile embedded;
    if (CEmbeddedFiles::find(name, &embedded)) {
        innerStream = new CMemoryReader(embedded.data, embedded.size);
        if (innerStream == nullptr)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CResourceReader_open_NoMemory Out of memory opening resource '%1'.", name);
        return nullptr;
    }
    CFileReader* file = new CFileReader();
    if (file == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CResourceReader_open_NoMemory Out of memory opening resource '%1'.", name);
    // Stored before the file is opened, so that when opening fails the destructor or the next
    // open() still frees the reader.
    innerStream = file;
    if (CErrorChain* chain = file->open(name, 0))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

// This signature has no error chain to return, so a reader that was not opened answers null.
const uint8_t* CResourceReader::getMemoryPointer()
{
    return innerStream != nullptr ? innerStream->getMemoryPointer() : nullptr;
}

CErrorChain* CResourceReader::consume(int32_t count)
{
    if (innerStream == nullptr)
        return notOpened();
    if (CErrorChain* chain = innerStream->consume(count))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CResourceReader::read(void* buffer, int32_t count)
{
    if (innerStream == nullptr)
        return notOpened();
    if (CErrorChain* chain = innerStream->read(buffer, count))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

// count goes straight to the inner stream, so the number it leaves there is what the caller sees.
CErrorChain* CResourceReader::readStreamed(void* buffer, int32_t* count)
{
    if (innerStream == nullptr)
        return notOpened();
    if (CErrorChain* chain = innerStream->readStreamed(buffer, count))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CResourceReader::getPosition(int64_t* position)
{
    if (innerStream == nullptr)
        return notOpened();
    if (CErrorChain* chain = innerStream->getPosition(position))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CResourceReader::setPosition(int64_t position)
{
    if (innerStream == nullptr)
        return notOpened();
    if (CErrorChain* chain = innerStream->setPosition(position))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CResourceReader::getSize(int64_t* size)
{
    if (innerStream == nullptr)
        return notOpened();
    if (CErrorChain* chain = innerStream->getSize(size))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CResourceReader::readBlock(const CString& name, uint32_t tag, CDataBuffer& payload, bool* absent)
{
    // Set before anything can fail, so a later error from the block itself leaves *absent false.
    if (absent != nullptr)
        *absent = false;
    CResourceReader reader;
    if (CErrorChain* chain = reader.open(name)) {
        if (absent == nullptr)
            return BRV_PASS(chain, CString::emptyString);
        // The error ends here instead of going to the caller, so it is freed here.
        delete chain;
        *absent = true;
        // Drops what the caller's buffer held before, which could otherwise pass for the
        // resource's content.
        payload.release();
        return nullptr;
    }
    // Once the resource is open, a failure to read its block is an error even when absent was
    // given.
    if (CErrorChain* chain = reader.readCompressedData(payload, tag))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
