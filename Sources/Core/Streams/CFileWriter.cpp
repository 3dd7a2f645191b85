/*
 * Passes writing of one file on to CPlatformFile and turns the error numbers it returns into owned
 * error chains naming the file. open() converts the path, opens and, when appending, moves to the
 * end; write() advances from there, and close() completes the file. A failed write marks the
 * platform file, so that the later close() keeps the old one. The open, write and close steps also
 * leave their error number in failure, which the position and size calls don't touch.
 */
#include "Core/Streams/CFileWriter.h"

#include <cerrno>

#include "Core/Streams/CFileReader.h"

namespace brv {

namespace {

CString number(int32_t value)
{
    return CString::fromInt(value, 0, 10);
}

} // namespace

CFileWriter::~CFileWriter()
{
    CErrorChain::logAndFree(close());
}

CErrorChain* CFileWriter::open(const CString& name, int32_t flags, bool append, CPlatformFile::EKind kind)
{
    CFileReader::toPlatformPath(name, platformPath);
    // Assigned on success too, so a zero here clears the number left by an earlier file.
    failure = file.openForWriting(platformPath.text8(), append, kind);
    if (int error = failure)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileWriter_open_Error Unable to open file '%1' for %2 (error %3, flags %4).", name,
                         CString(append ? "appending" : "rewriting"), number(error), number(flags));
    // Set only once the file is open, which is why the message above uses name: fileName still
    // holds the file opened before.
    fileName.assign(name);
    if (append) {
        int64_t size;
        CErrorChain* chain = getSize(&size);
        if (chain == nullptr)
            chain = setPosition(size);
        if (chain != nullptr)
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CFileWriter::close()
{
    if (int error = file.close()) {
        failure = error;
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileWriter_close_Error Unable to close file '%1' after writing (error %2).", fileName,
                         number(error));
    }
    return nullptr;
}

void CFileWriter::discard()
{
    // Must come before close(), the step that would put the temporary file in the old one's place.
    // The result of close() is dropped and failure keeps its value.
    file.keepOldFileOnClose();
    file.close();
}

CErrorChain* CFileWriter::write(const void* buffer, int32_t count)
{
    int32_t done;
    int error = file.write(buffer, count, &done);
    // A short write is a failure even without an error number: with count 100 and done 60, failure
    // becomes ENOSPC and the second message below reports 100 required and 60 written.
    if (error != 0 || done != count) {
        file.keepOldFileOnClose();
        // A file system that takes no more bytes yet names no reason is out of room.
        failure = error != 0 ? error : ENOSPC;
    }
    if (error != 0)
        return BRV_ERROR(CString::emptyString, "@brvstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         fileName, number(error));
    if (done != count)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 bytes, "
                         "written %3 bytes).",
                         fileName, number(count), number(done));
    return nullptr;
}

CErrorChain* CFileWriter::getPosition(int64_t* position)
{
    // Seeking by 0 from the current place moves nothing and yields the position.
    if (int error = file.seek(0, CPlatformFile::ESeekFrom::kCurrent, position))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileWriter_getPosition_Error Unable to get file writing position for file '%1' "
                         "(error %2).",
                         fileName, number(error));
    return nullptr;
}

CErrorChain* CFileWriter::setPosition(int64_t position)
{
    int64_t reached;
    if (int error = file.seek(position, CPlatformFile::ESeekFrom::kStart, &reached))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileWriter_setPosition_Error Unable to set file writing position for file '%1' "
                         "(error %2).",
                         fileName, number(error));
    return nullptr;
}

CErrorChain* CFileWriter::getSize(int64_t* size)
{
    if (int error = file.size(size))
        return BRV_ERROR(CString::emptyString, "@brvstr_CFileWriter_getSize_Error Unable to get file size of file '%1' (error %2).",
                         fileName, number(error));
    return nullptr;
}

} // namespace brv
