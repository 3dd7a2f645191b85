/*
 * Builds the typed reads of a stream (numbers, data blocks, strings, compressed blocks) on the
 * read() and consume() that each kind of stream supplies. Variable-sized items start with a 32-bit
 * length that is tested before it sizes anything, then the payload is read in full. Compressed
 * blocks add a tag and a check of the length, and their payload goes through a local
 * CInputZipStream that draws on this same stream. The first failure ends a read and goes up as an
 * error chain, with the stream left wherever it had got to.
 */
#include "Core/Streams/CInputStream.h"

#include <cstring>

#include <zlib.h>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputZipStream.h"
#include "Core/Streams/StreamBytesLeft.h"
#include "Core/Base/Utf8Codec.h"

namespace brv {

namespace {

// Assembles the number from single bytes, so neither the host's byte order nor the alignment of b
// matters: 00 01 00 00 gives 256.
uint32_t littleEndian32(const uint8_t b[4])
{
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Tags and checks appear in messages as signed numbers: 0xFFFFFFFF is shown as -1.
CString signedText(uint32_t value)
{
    return CString::fromInt(static_cast<int32_t>(value), 0, 10);
}

} // namespace

CErrorChain* CInputStream::readStreamed(void* buffer, int32_t* count)
{
    // read() gives all the bytes or fails, so *count is already right on success. A stream that
    // can end early must override this to report a short count, as the end of its data is a
    // failure here.
    if (CErrorChain* chain = read(buffer, *count))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CInputStream::readUInt32(uint32_t* value)
{
    uint8_t bytes[4];
    if (CErrorChain* chain = read(bytes, 4))
        return BRV_PASS(chain, CString::emptyString);
    *value = littleEndian32(bytes);
    return nullptr;
}

CErrorChain* CInputStream::readDouble(double* value)
{
    uint8_t bytes[8];
    if (CErrorChain* chain = read(bytes, 8))
        return BRV_PASS(chain, CString::emptyString);
    // The first four bytes are the low half. The bits are then copied, not converted, so a NaN
    // keeps its payload.
    uint64_t bits = uint64_t{littleEndian32(bytes)} | uint64_t{littleEndian32(bytes + 4)} << 32;
    std::memcpy(value, &bits, sizeof bits);
    return nullptr;
}

namespace {

// A data block's count, refused when it cannot be a length (top bit set) or, where the
// stream can tell, when fewer bytes remain: a damaged count must not size an allocation.
CErrorChain* checkedBlockCount(CInputStream& input, uint32_t count)
{
    // A negative result means the stream can't tell what is left, and then only the top bit is
    // tested. With 6 bytes left, a count of 10 is refused and a count of 6 passes.
    int64_t left = bytesLeftIn(input);
    if ((count & 0x80000000u) != 0 || (left >= 0 && int64_t{count} > left))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readDataBuffer_BadCount Data block length %1 exceeds the data "
                         "left (%2 bytes).",
                         CString::fromReal(count, 0), CString::fromReal(static_cast<double>(left), 0));
    return nullptr;
}

} // namespace

CErrorChain* CInputStream::readDataBuffer(CDataBuffer& destination)
{
    uint32_t count;
    if (CErrorChain* chain = readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = checkedBlockCount(*this, count))
        return BRV_PASS(chain, CString::emptyString);
    // Cannot turn negative, since the check above refused counts with the top bit set.
    int32_t n = static_cast<int32_t>(count);
    uint8_t* to = destination.allocate(n);
    // An empty block may come back as a null pointer without being a failure; null counts as out
    // of memory only when bytes were asked for.
    if (to == nullptr && n > 0)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readDataBuffer_NoMemory Unable to allocate %1 bytes for a data block.",
                         CString::fromInt(n, 0, 10));
    if (CErrorChain* chain = read(to, n))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CInputStream::skipDataBuffer()
{
    uint32_t count;
    if (CErrorChain* chain = readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    // The cast for consume() would make such a count negative, which a file reader takes as a move
    // backwards. Unlike readDataBuffer(), a count beyond the end is left for consume() to judge,
    // as nothing is allocated here.
    if ((count & 0x80000000u) != 0)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readDataBuffer_BadCount Data block length %1 exceeds the data "
                         "left (%2 bytes).",
                         CString::fromReal(count, 0), CString::fromReal(static_cast<double>(bytesLeftIn(*this)), 0));
    if (CErrorChain* chain = consume(static_cast<int32_t>(count)))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CInputStream::readString(CString& destination)
{
    // destination keeps its room until it is sized for the text: a string read again and
    // again into the same destination (a stream name in every answer) asks for no block.
    uint32_t count;
    if (CErrorChain* chain = readUInt32(&count)) {
        // Each failing path empties destination, so a caller never finds the previous text or a
        // half-read one in it.
        destination.assign(CString::emptyString);
        return BRV_PASS(chain, CString::emptyString);
    }
    // A count with its top bit set is refused too: taking it as an empty string would leave
    // the stream mid-field for everything read after it.
    if (count > kMaxStringBytes) {
        destination.assign(CString::emptyString);
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
                         CString::fromReal(count, 0));
    }
    constexpr int32_t kStagingBytes = 256;
    uint8_t staging[kStagingBytes];
    CDataBuffer bytes;
    int32_t n = static_cast<int32_t>(count);
    // Texts of up to 256 bytes are staged on the stack and longer ones in a heap block that bytes
    // releases on return.
    uint8_t* text = n <= kStagingBytes ? staging : bytes.allocate(n);
    // A destination left wide by an earlier read is emptied first, so that the new text can start
    // out 8-bit again.
    if (destination.isWide())
        destination.assign(CString::emptyString);
    // n bytes decode to at most n characters: size once, cut to what was decoded.
    if (text == nullptr || !destination.resize(n, false)) {
        destination.assign(CString::emptyString);
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readString_NoMemory Out of memory reading a string of %1 bytes.",
                         CString::fromReal(count, 0));
    }
    if (CErrorChain* chain = read(text, n)) {
        destination.assign(CString::emptyString);
        return BRV_PASS(chain, CString::emptyString);
    }

    int32_t stored = 0;
    // Bytes that cannot start a sequence are skipped; a sequence running past the end, or a code
    // of 0, ends the text. Since all n bytes are already read, the stream stands at the next field
    // either way. The bytes 41 C3 A9 give n = 3 and two characters, 0x41 and 0xE9, so stored ends
    // at 2. Every stored character uses up at least one byte, which keeps the index below n.
    for (int32_t at = 0; at < n;) {
        int length = utf8SequenceLength(text[at]);
        if (length == 0) {
            ++at;
            continue;
        }
        if (length > n - at)
            break;
        uint32_t code = utf8DecodeSequence(text + at, length);
        if (code == 0)
            break;
        storeCharacter(destination, stored++, code);
        at += length;
    }
    destination.resize(stored, true);
    return nullptr;
}

uint32_t CInputStream::blockLimitOf(uint32_t tag)
{
    // Packs the characters in the order littleEndian32() does, so a tag read from a stream
    // compares equal. The parameter type admits only four-character literals, and the uint8_t
    // casts keep a negative char from spreading into the higher bits.
    auto tagOf = [](const char (&name)[5]) {
        return uint32_t{static_cast<uint8_t>(name[0])} | uint32_t{static_cast<uint8_t>(name[1])} << 8 |
               uint32_t{static_cast<uint8_t>(name[2])} << 16 | uint32_t{static_cast<uint8_t>(name[3])} << 24;
    };
    if (tag == tagOf("aprs"))
        return kMaxPresetBlockBytes;
    if (tag == tagOf("abnk"))
        return kMaxBankBlockBytes;
    if (tag == tagOf("alst"))
        return kMaxBankListBlockBytes;
    if (tag == tagOf("dstr"))
        return kMaxStringBlockBytes;
    if (tag == tagOf("adat"))
        return kMaxDataBlockBytes;
    return kMaxBlockBytes;
}

CErrorChain* CInputStream::readCompressedData(CDataBuffer& destination, uint32_t expectedTag)
{
    return readCompressedBlock(destination, expectedTag, false);
}

CErrorChain* CInputStream::readWholeCompressedData(CDataBuffer& destination, uint32_t expectedTag)
{
    return readCompressedBlock(destination, expectedTag, true);
}

// Reads the tag, the length, an Adler-32 of the length's four bytes, then the zlib stream, in that
// order.
CErrorChain* CInputStream::readCompressedBlock(CDataBuffer& destination, uint32_t expectedTag, bool whole)
{
    uint32_t tag;
    if (CErrorChain* chain = readUInt32(&tag))
        return BRV_PASS(chain, CString::emptyString);
    if (tag != expectedTag)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading "
                         "compressed data (expected %1, read %2).",
                         signedText(expectedTag), signedText(tag));

    // Kept as raw bytes because the check is computed over them as stored.
    uint8_t lengthBytes[4];
    uint32_t storedCheck;
    if (CErrorChain* chain = read(lengthBytes, 4))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readUInt32(&storedCheck))
        return BRV_PASS(chain, CString::emptyString);
    // The inner call yields Adler-32's starting value, 1. A length of 256, stored as 00 01 00 00,
    // gives the check 0x00070002.
    uint32_t check = static_cast<uint32_t>(adler32(adler32(0L, nullptr, 0), lengthBytes, 4));
    if (check != storedCheck)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading "
                         "compressed data (expected %1, read %2).",
                         signedText(storedCheck), signedText(check));

    // The length is checked before it sizes an allocation: a preset file or a host chunk
    // must not be able to ask for gigabytes.
    uint32_t length = littleEndian32(lengthBytes);
    const uint32_t limit = blockLimitOf(expectedTag);
    if (length > limit)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readCompressedData_TooLong Data length %1 too long when reading "
                         "compressed data (limit %2).",
                         CString::fromReal(length, 0), CString::fromReal(limit, 0));
    // No limit exceeds 256 MiB, so the length fits an int32_t.
    int32_t n = static_cast<int32_t>(length);
    uint8_t* to = destination.allocate(n);
    if (to == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputStream_readCompressedData_NoMemory Unable to allocate %1 bytes when reading "
                         "compressed data.",
                         CString::fromInt(n, 0, 10));

    // On an early return below, the destructor ends the inflation and only logs a failure of that.
    CInputZipStream zip;
    if (CErrorChain* chain = zip.open(*this))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = zip.read(to, n))
        return BRV_PASS(chain, CString::emptyString);
    // Having n bytes does not mean zlib has reached the end of its stream, where its own check
    // lies; without this step neither that check nor surplus data is looked at.
    if (whole) {
        if (CErrorChain* chain = zip.finish())
            return BRV_PASS(chain, CString::emptyString);
    }
    // Closed explicitly so that a failure reaches the caller.
    if (CErrorChain* chain = zip.close())
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
