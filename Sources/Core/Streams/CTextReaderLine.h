#pragma once

#include <cstdint>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CFileReader.h"

namespace brv {

/// Reads a text file line by line through a 32768-byte buffer, in one of four encodings.
/// Usable after a successful open(); the file closes with the reader. One thread; owned by
/// whoever made it (the control surface's import, for CSV files).
class CTextReaderLine
{
public:
    static constexpr int32_t kBufferBytes = 32768;

    /// encoding values: kUtf8; kUtf32 (32-bit little-endian units); kSingleByte (each byte
    /// one character 0..255); any other value means 16-bit little-endian units (kUtf16).
    static constexpr int32_t kUtf8 = 0;
    static constexpr int32_t kUtf16 = 1;
    static constexpr int32_t kUtf32 = 2;
    static constexpr int32_t kSingleByte = 3;

    CTextReaderLine() = default;

    /// Opens the file name (a path, as for CFileReader) to be read in encoding.
    [[nodiscard]] CErrorChain* open(const CString& name, int32_t encoding);
    /// The next line without its line feed; carriage returns anywhere are dropped. *last is
    /// 10 when a line feed ended the line, 0 when the data ended (or a zero character stood
    /// there): read until *last is 0. The line is 8-bit until a character above 255 makes it
    /// UTF-16 (one unit per character, the low 16 bits). No BOM is skipped; invalid UTF-8
    /// lead bytes are skipped, and an incomplete unit at the end of the data is dropped.
    [[nodiscard]] CErrorChain* readLine(CString& line, int32_t* last);

private:
    /// The next character into *c; 0 at the end of the data.
    [[nodiscard]] CErrorChain* nextChar(uint32_t* c);
    /// Bytes the unit at cursor needs, skipping UTF-8 bytes that cannot lead (only while
    /// bytes remain); 1 when nothing remains.
    int32_t unitBytes();
    /// Moves the unread bytes to the front of the buffer and reads more after them.
    [[nodiscard]] CErrorChain* refill();

    int32_t encoding = kUtf8;
    CFileReader file;
    CDataBuffer buffer;
    const uint8_t* cursor = nullptr;  // next unread byte in buffer
    int32_t available = 0;            // unread bytes from cursor on

    CTextReaderLine(const CTextReaderLine&) = delete;
    CTextReaderLine& operator=(const CTextReaderLine&) = delete;
};

} // namespace brv
