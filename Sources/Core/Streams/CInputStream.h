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
    /// Longest payload of a compressed block of a kind the product does not store (the
    /// tools' generic blocks), 256 MiB. Writers hold each block to the same limit.
    static constexpr uint32_t kMaxBlockBytes = 256u << 20;
    /// Longest payload per kind of block the product stores. The length comes from the data
    /// and sizes an allocation, so each kind is held to what its real data needs many times
    /// over:
    /// - "aprs", one preset: 1 MiB. A factory preset inflates to about 2,500 bytes, and a
    ///   preset holding every parameter at 8 groups of 16 elements stays below 64 KB.
    static constexpr uint32_t kMaxPresetBlockBytes = 1u << 20;
    /// - "abnk", one bank: 4 MiB. The factory bank (12 presets) inflates to 29,389 bytes;
    ///   4 MiB is 140 times that.
    static constexpr uint32_t kMaxBankBlockBytes = 4u << 20;
    /// - "alst", a list of banks: 16 MiB, 4 banks of the largest size or 570 factory banks.
    static constexpr uint32_t kMaxBankListBlockBytes = 16u << 20;
    /// - "dstr", a settings string: its count and the longest stream string.
    static constexpr uint32_t kMaxStringBlockBytes = 4 + kMaxStringBytes;
    /// - "adat", a raw settings block (the file dialog's state, the controller map, a few
    ///   hundred bytes): 1 MiB.
    static constexpr uint32_t kMaxDataBlockBytes = 1u << 20;
    /// The limit of a block tagged tag: one of the above, kMaxBlockBytes for other tags.
    static uint32_t blockLimitOf(uint32_t tag);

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
    /// "aprs" = 0x73727061) into destination. A length above blockLimitOf(expectedTag) fails
    /// before anything is allocated. The block's reader reads ahead up to 32768 bytes, so a
    /// block must be the last thing read from a stream. After a failure the destination's
    /// contents are unspecified.
    [[nodiscard]] CErrorChain* readCompressedData(CDataBuffer& destination, uint32_t expectedTag);
    /// As readCompressedData for a block that must be sound as a whole, such as a host's
    /// state chunk: the zlib stream must also end exactly at the block's length, so that its
    /// own check of the inflated bytes is verified; more data, or an end cut off, fails.
    [[nodiscard]] CErrorChain* readWholeCompressedData(CDataBuffer& destination, uint32_t expectedTag);

private:
    /// The two block reads; whole: readWholeCompressedData's end check.
    [[nodiscard]] CErrorChain* readCompressedBlock(CDataBuffer& destination, uint32_t expectedTag, bool whole);
};

} // namespace brv
