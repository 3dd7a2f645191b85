#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CDataBuffer;
class COutputZipStream;

/// A sink of bytes: memory, a file or a zlib stream. Every failing operation returns an
/// owned error chain; null is success. Counts are bytes (>= 0). Used by one thread at a
/// time. Numbers are written little-endian.
class COutputStream : public CCheckedObject
{
public:
    ~COutputStream() override = default;

    /// Writes count bytes from buffer, or fails.
    [[nodiscard]] virtual CErrorChain* write(const void* buffer, int32_t count) = 0;

    /// value's four bytes, least significant first, in one write.
    [[nodiscard]] CErrorChain* writeUInt32(uint32_t value);
    /// value's eight IEEE 754 binary64 bytes, least significant first, in one write.
    [[nodiscard]] CErrorChain* writeDouble(double value);
    /// A data block: count (>= 0) as a 32-bit number, then count bytes from data.
    [[nodiscard]] CErrorChain* writeDataBuffer(const void* data, int32_t count);
    /// A stream string: the UTF-8 byte count as a 32-bit number, then the bytes. The text
    /// ends at its end or at a zero character; UTF-16 surrogate units are dropped. A text
    /// whose UTF-8 form exceeds CInputStream::kMaxStringBytes is refused and nothing written.
    [[nodiscard]] CErrorChain* writeString(const CString& text);
    /// The text's UTF-8 bytes with no count (as writeString encodes them), and with
    /// withZero one zero byte after them.
    [[nodiscard]] CErrorChain* writeText(const CString& text, bool withZero);
    /// data as one compressed block tagged tag (four characters as a little-endian number):
    /// tag, length, Adler-32 of the four length bytes, then the zlib stream of the data.
    /// Data longer than CInputStream::blockLimitOf(tag), the most its reader takes, is
    /// refused and nothing written.
    [[nodiscard]] CErrorChain* writeCompressedData(const CDataBuffer& data, uint32_t tag);
    /// As above, compressing through zip (closed; closed again after), whose kept state a
    /// writer of many blocks reuses.
    [[nodiscard]] CErrorChain* writeCompressedData(const CDataBuffer& data, uint32_t tag, COutputZipStream& zip);
};

} // namespace brv
