/*
 * Turns numbers, texts and data blocks into bytes for the virtual write() of the concrete stream.
 * Numbers are laid out in a small local array, texts are staged by writeUtf8, and compressed
 * blocks go through a zip stream that writes back into this one. The limits on strings and
 * compressed blocks are checked before their first byte goes out, but a write that fails later
 * leaves the earlier bytes in the stream.
 */
#include "Core/Streams/COutputStream.h"

#include <cstring>

#include <zlib.h>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputZipStream.h"
#include "Core/Base/Utf8Codec.h"

namespace brv {

namespace {

// Shifts fix the order whatever the processor's own: 0x12345678 becomes 78 56 34 12.
void putLittleEndian32(uint8_t out[4], uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

// The text's UTF-8 bytes, up to its end or a zero character, staged so that a text costs a
// few writes rather than one per character.
CErrorChain* writeUtf8(const CString& text, COutputStream& to)
{
    constexpr int kStagingBytes = 128;
    uint8_t staging[kStagingBytes];
    int used = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        uint32_t unit = text.unitAt(i);
        if (unit == 0)
            break;
        // The length is unknown until the unit is encoded, so one from 0x80 up reserves 4 bytes.
        // With 125 bytes used, an ASCII unit still fits, while any other flushes the staging
        // first.
        int room = unit < 0x80 ? 1 : 4;
        if (kStagingBytes - used < room) {
            if (CErrorChain* chain = to.write(staging, used))
                return chain;
            used = 0;
        }
        used += utf8EncodeUnit(unit, staging + used);
    }
    return used > 0 ? to.write(staging, used) : nullptr;
}

} // namespace

CErrorChain* COutputStream::writeUInt32(uint32_t value)
{
    uint8_t bytes[4];
    putLittleEndian32(bytes, value);
    if (CErrorChain* chain = write(bytes, 4))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* COutputStream::writeDouble(double value)
{
    uint64_t bits;
    // The bits are copied, not converted. 1.0 is 0x3FF0000000000000, so with the low half first
    // the last two bytes written are F0 3F.
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    putLittleEndian32(bytes, static_cast<uint32_t>(bits));
    putLittleEndian32(bytes + 4, static_cast<uint32_t>(bits >> 32));
    if (CErrorChain* chain = write(bytes, 8))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* COutputStream::writeDataBuffer(const void* data, int32_t count)
{
    // The count is written even when it is 0; data is then not read and may be null.
    if (CErrorChain* chain = writeUInt32(static_cast<uint32_t>(count)))
        return BRV_PASS(chain, CString::emptyString);
    if (count > 0)
        if (CErrorChain* chain = write(data, count))
            return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* COutputStream::writeString(const CString& text)
{
    // The count first, measured as writeUtf8 encodes: messages are made of strings at every
    // frame, and an encoded copy only to learn its size would cost a block each time.
    int64_t encodedBytes = 0;
    // This loop must stop and encode exactly as writeUtf8 does, or the count would not match the
    // bytes after it. The letter a followed by U+00E9 gives 1 + 2 = 3.
    for (int32_t i = 0; i < text.length(); ++i) {
        uint32_t unit = text.unitAt(i);
        if (unit == 0)
            break;
        uint8_t encoded[4];
        encodedBytes += utf8EncodeUnit(unit, encoded);
    }
    // What readers refuse is never written, so that every saved string can be read back.
    if (encodedBytes > static_cast<int64_t>(CInputStream::kMaxStringBytes))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_COutputStream_writeString_StringDataTooLong String length %1 too long in "
                         "writeString().",
                         CString::fromInt(static_cast<int32_t>(encodedBytes < INT32_MAX ? encodedBytes : INT32_MAX),
                                          0, 10));
    if (CErrorChain* chain = writeUInt32(static_cast<uint32_t>(encodedBytes)))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeUtf8(text, *this))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* COutputStream::writeText(const CString& text, bool withZero)
{
    if (CErrorChain* chain = writeUtf8(text, *this))
        return BRV_PASS(chain, CString::emptyString);
    // The text stops at its first zero character, so this byte is the only zero written.
    if (withZero) {
        const uint8_t zero = 0;
        if (CErrorChain* chain = write(&zero, 1))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* COutputStream::writeCompressedData(const CDataBuffer& data, uint32_t tag)
{
    // This zip stream and its zlib memory last for one block only.
    COutputZipStream zip;
    return writeCompressedData(data, tag, zip);
}

CErrorChain* COutputStream::writeCompressedData(const CDataBuffer& data, uint32_t tag, COutputZipStream& zip)
{
    // The limit the block's reader holds it to: a block written longer could not be read back.
    const uint32_t limit = CInputStream::blockLimitOf(tag);
    if (static_cast<uint32_t>(data.size()) > limit)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_COutputStream_writeCompressedData_TooLong Data length %1 too long for compressed "
                         "data (limit %2).",
                         CString::fromInt(data.size(), 0, 10), CString::fromReal(limit, 0));
    uint8_t lengthBytes[4];
    putLittleEndian32(lengthBytes, static_cast<uint32_t>(data.size()));
    // This sum covers the length alone; the zlib stream ends with its own Adler-32 of the data.
    // For a length of 5 the bytes are 05 00 00 00 and the sum is 0x00180006.
    uint32_t check = static_cast<uint32_t>(adler32(adler32(0L, nullptr, 0), lengthBytes, 4));
    CErrorChain* chain = writeUInt32(tag);
    if (chain == nullptr)
        chain = write(lengthBytes, 4);
    if (chain == nullptr)
        chain = writeUInt32(check);
    if (chain != nullptr)
        return BRV_PASS(chain, CString::emptyString);

    if ((chain = zip.open(*this, COutputZipStream::kDefaultLevel)) != nullptr)
        return BRV_PASS(chain, CString::emptyString);
    // Empty data adds nothing here, yet close() still produces a complete zlib stream.
    if ((chain = zip.write(data.data(), data.size())) != nullptr) {
        // Without this, zip would stay open, and its later close or destructor would go on writing
        // to the stream that failed.
        zip.discard();
        return BRV_PASS(chain, CString::emptyString);
    }
    if ((chain = zip.close()) != nullptr)
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
