/*
 * Reads a file through the platform layer and turns its error numbers into error chains that name
 * the file. A successful open keeps the caller's spelling of the name, which the messages of later
 * calls quote until close empties it. Reading, skipping and positioning share the one position of
 * the open file, so each call starts where the previous one left it.
 */
#include "Core/Streams/CFileReader.h"

namespace brv {

namespace {

CString number(int32_t value)
{
    return CString::fromInt(value, 0, 10);
}

} // namespace

CFileReader::~CFileReader()
{
    // A destructor has no caller to hand a chain to, so a failed close is logged and freed.
    CErrorChain::logAndFree(close());
}

void CFileReader::toPlatformPath(const CString& name, CString& utf8Path)
{
    name.toUtf8(utf8Path);
    // A backslash byte of UTF-8 is always a backslash: no longer sequence holds one.
    char* bytes = utf8Path.text8();
    // One byte replaces one byte, so the length stays the same: "res\a.png" becomes "res/a.png".
    for (int32_t i = 0; i < utf8Path.length(); ++i) {
        if (bytes[i] == '\\')
            bytes[i] = '/';
    }
}

CErrorChain* CFileReader::open(const CString& name, int32_t flags, CPlatformFile::EKind kind)
{
    // Emptied first, so that after a failed open no earlier file's name turns up in later
    // messages.
    fileName.assign(CString::emptyString);
    CString path;
    toPlatformPath(name, path);
    // kind decides how the platform opens the file; flags goes only into the error text.
    lastOpenError = file.openForReading(path.text8(), kind);
    if (int error = lastOpenError)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2, flags %3).",
                         name, number(error), number(flags));
    fileName.assign(name);
    return nullptr;
}

CErrorChain* CFileReader::close()
{
    // A failed close returns before the name is cleared, since its message still needs it.
    if (int error = file.close())
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_close_CloseError Unable to close file '%1' after reading (error %2).",
                         fileName, number(error));
    fileName.assign(CString::emptyString);
    return nullptr;
}

CErrorChain* CFileReader::consume(int32_t count)
{
    int64_t position;
    // Skips by moving the position relative to where it stands, without reading the bytes.
    if (int error = file.seek(count, CPlatformFile::ESeekFrom::kCurrent, &position))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_consume_PosError Unable to increment file's '%1' consume position by %2 "
                         "(error %3).",
                         fileName, number(count), number(error));
    return nullptr;
}

CErrorChain* CFileReader::read(void* buffer, int32_t count)
{
    int32_t done;
    if (int error = file.read(buffer, count, &done))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_read_ReadError Unable to read from file '%1' (error %2).", fileName,
                         number(error));
    // Here a short read is an error: if 100 bytes are asked for and 40 arrive, the message says
    // so, and those 40 are already in buffer.
    if (done != count)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, "
                         "read %3 bytes).",
                         fileName, number(count), number(done));
    return nullptr;
}

CErrorChain* CFileReader::readStreamed(void* buffer, int32_t* count)
{
    // count carries the request in and the number of bytes read out. Unlike in read, getting fewer
    // than requested is a success, so the caller must look at count.
    if (int error = file.read(buffer, *count, count))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_readStreamed_ReadError Unable to read from file '%1' (error %2).",
                         fileName, number(error));
    return nullptr;
}

CErrorChain* CFileReader::getPosition(int64_t* position)
{
    // Moving by zero bytes from the current position changes nothing and reports where reading
    // stands.
    if (int error = file.seek(0, CPlatformFile::ESeekFrom::kCurrent, position))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_getPosition_PosError Unable to get file's '%1' reading position "
                         "(error %2).",
                         fileName, number(error));
    return nullptr;
}

CErrorChain* CFileReader::setPosition(int64_t position)
{
    int64_t reached;
    if (int error = file.seek(position, CPlatformFile::ESeekFrom::kStart, &reached))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_setPosition_PosError Unable to set file's '%1' reading position to %2 "
                         "(error %3).",
                         fileName, number(static_cast<int32_t>(position)), number(error));
    return nullptr;
}

CErrorChain* CFileReader::getSize(int64_t* size)
{
    if (int error = file.size(size))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileReader_getSize_FileSizeError Unable to get file's '%1' size (error %2).", fileName,
                         number(error));
    return nullptr;
}

} // namespace brv
