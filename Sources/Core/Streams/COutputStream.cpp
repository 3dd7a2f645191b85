#include "Core/Streams/COutputStream.h"

#include <cstring>

#include <zlib.h>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/COutputZipStream.h"
#include "Core/Base/Utf8Codec.h"

namespace brv {

namespace {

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
    if (CErrorChain* chain = writeUInt32(static_cast<uint32_t>(count)))
        return BRV_PASS(chain, CString::emptyString);
    if (count > 0)
        if (CErrorChain* chain = write(data, count))
            return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

namespace {

// The text's UTF-8 bytes into out (room bytes), up to its end or a zero character, as
// writeUtf8 gives them; -1 when they do not fit.
int32_t encodeUtf8Into(const CString& text, uint8_t* out, int32_t room)
{
    int32_t used = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        uint32_t unit = text.unitAt(i);
        if (unit == 0)
            break;
        if (room - used < (unit < 0x80 ? 1 : 4))
            return -1;
        used += utf8EncodeUnit(unit, out + used);
    }
    return used;
}

} // namespace

CErrorChain* COutputStream::writeString(const CString& text)
{
    // A short text (a command, a name) goes through the stack: a message is built with no
    // block of its own for its texts.
    constexpr int32_t kShortBytes = 256;
    uint8_t shortForm[4 + kShortBytes];
    const int32_t shortCount = encodeUtf8Into(text, shortForm + 4, kShortBytes);
    if (shortCount >= 0) {
        putLittleEndian32(shortForm, static_cast<uint32_t>(shortCount));
        if (CErrorChain* chain = write(shortForm, 4 + shortCount))
            return BRV_PASS(chain, CString::emptyString);
        return nullptr;
    }
    CMemoryWriteBuffer encoded;
    if (CErrorChain* chain = writeUtf8(text, encoded))
        return BRV_PASS(chain, CString::emptyString);
    // What readers refuse is never written, so that every saved string can be read back.
    if (static_cast<uint32_t>(encoded.size()) > CInputStream::kMaxStringBytes)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_COutputStream_writeString_StringDataTooLong String length %1 too long in "
                         "writeString().",
                         CString::fromInt(encoded.size(), 0, 10));
    if (CErrorChain* chain = writeUInt32(static_cast<uint32_t>(encoded.size())))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = encoded.copyTo(*this))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* COutputStream::writeText(const CString& text, bool withZero)
{
    if (CErrorChain* chain = writeUtf8(text, *this))
        return BRV_PASS(chain, CString::emptyString);
    if (withZero) {
        const uint8_t zero = 0;
        if (CErrorChain* chain = write(&zero, 1))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* COutputStream::writeCompressedData(const CDataBuffer& data, uint32_t tag)
{
    if (static_cast<uint32_t>(data.size()) > CInputStream::kMaxBlockBytes)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_COutputStream_writeCompressedData_TooLong Data length %1 too long for compressed "
                         "data (limit %2).",
                         CString::fromInt(data.size(), 0, 10), CString::fromReal(CInputStream::kMaxBlockBytes, 0));
    uint8_t lengthBytes[4];
    putLittleEndian32(lengthBytes, static_cast<uint32_t>(data.size()));
    uint32_t check = static_cast<uint32_t>(adler32(adler32(0L, nullptr, 0), lengthBytes, 4));
    CErrorChain* chain = writeUInt32(tag);
    if (chain == nullptr)
        chain = write(lengthBytes, 4);
    if (chain == nullptr)
        chain = writeUInt32(check);
    if (chain != nullptr)
        return BRV_PASS(chain, CString::emptyString);

    COutputZipStream zip;
    if ((chain = zip.open(*this, COutputZipStream::kDefaultLevel)) != nullptr)
        return BRV_PASS(chain, CString::emptyString);
    if ((chain = zip.write(data.data(), data.size())) != nullptr)
        return BRV_PASS(chain, CString::emptyString);
    if ((chain = zip.close()) != nullptr)
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
