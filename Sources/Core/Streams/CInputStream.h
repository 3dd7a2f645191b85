#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CDataBuffer;

/// A source of bytes: memory, a file, an embedded resource or a zlib stream. Every failing
/// operation returns an owned error chain that the caller passes on or logs and deletes;
/// null is success. Counts are bytes (>= 0). Used by one thread at a time.
/// Numbers in streams are little-endian.
class CInputStream : public CCheckedObject
{
public:
    /// Longest stream string readString accepts, in UTF-8 bytes; writeString refuses longer
    /// texts so that everything written can be read back.
    static constexpr uint32_t kMaxStringBytes = 61440;
    /// Longest payload of a compressed block that readCompressedData accepts (256 MiB); the
    /// length comes from the data, so it is checked before anything is allocated.
    static constexpr uint32_t kMaxBlockBytes = 256u << 20;

    ~CInputStream() override = default;

    /// The unread bytes when the data lies in memory (read them in place), else null.
    virtual const uint8_t* getMemoryPointer() { return nullptr; }
    /// Skips count bytes.
    [[nodiscard]] virtual CErrorChain* consume(int32_t count) = 0;
    /// Reads exactly count bytes into buffer, or fails.
    [[nodiscard]] virtual CErrorChain* read(void* buffer, int32_t count) = 0;
    /// Reads up to *count bytes and stores the number read back in *count; the end of the
    /// data is not a failure (0 bytes read). This default reads all *count bytes with read().
    [[nodiscard]] virtual CErrorChain* readStreamed(void* buffer, int32_t* count);

    /// Four bytes as a little-endian number.
    [[nodiscard]] CErrorChain* readUInt32(uint32_t* value);
    /// Eight bytes as a little-endian IEEE 754 binary64 (any bit pattern, NaN included).
    [[nodiscard]] CErrorChain* readDouble(double* value);
    /// A data block: a 32-bit byte count, then that many bytes, into destination (its old
    /// contents released). A count with its top bit set, or one beyond the bytes the stream
    /// can tell are left, fails before anything is allocated.
    [[nodiscard]] CErrorChain* readDataBuffer(CDataBuffer& destination);
    /// Passes over a data block (its count, then that many bytes) without reading the bytes;
    /// a count with its top bit set fails.
    [[nodiscard]] CErrorChain* skipDataBuffer();
    /// A stream string: a 32-bit byte count, then that many UTF-8 bytes. destination is
    /// emptied first; it stays 8-bit unless a character above 255 appears (then UTF-16, one
    /// unit per character, the low 16 bits). A count above kMaxStringBytes fails.
    [[nodiscard]] CErrorChain* readString(CString& destination);
    /// A compressed block tagged expectedTag (its four characters as a little-endian number,
    /// "aprs" = 0x73727061) into destination. The block's reader reads ahead up to 32768
    /// bytes, so a block must be the last thing read from a stream. After a failure the
    /// destination's contents are unspecified.
    [[nodiscard]] CErrorChain* readCompressedData(CDataBuffer& destination, uint32_t expectedTag);
};

} // namespace brv
