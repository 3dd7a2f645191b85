/*
 * Checks decoding of the two stored forms, strings and compressed blocks, mostly from bytes in
 * memory. A string is a 4-byte count followed by UTF-8. A block is a 12-byte header of tag, length
 * and a check over the length, followed by a zlib stream. Blocks come either from the real writer,
 * for round trips, or from handBlock, for headers that disagree with their stream. The tests fix
 * the order of the header checks and what the destination holds after a failure.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "Core/Base/CAllocator.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Support/StreamTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

constexpr uint32_t kTagAprs = 0x73727061;   // "aprs": 1936879713
constexpr uint32_t kTagAbnk = 0x6B6E6261;   // "abnk": 1802396257

// Goes through the real writer, so the tests using it check that writer and reader agree.
Bytes blockOf(const Bytes& payload, uint32_t tag)
{
    CDataBuffer data;
    fill(data, payload);
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeCompressedData(data, tag), nullptr);
    return takeBytes(buffer);
}

// A block put together by hand: tag, length, the check over the length bytes, then the
// given zlib stream (made by zlib itself).
Bytes handBlock(uint32_t tag, uint32_t length, const Bytes& zlibStream)
{
    Bytes block;
    // Tag and length are stored with the lowest byte first, whatever the byte order of the
    // machine.
    for (uint32_t v : {tag, length})
        for (int k = 0; k < 4; ++k)
            block.push_back(static_cast<uint8_t>(v >> (8 * k)));
    // The sum starts from 1, Adler-32's initial value, and covers only bytes 4 to 7. The tag is
    // outside it, and so is the stream, which carries its own check.
    uint32_t check = static_cast<uint32_t>(adler32(1, block.data() + 4, 4));
    for (int k = 0; k < 4; ++k)
        block.push_back(static_cast<uint8_t>(check >> (8 * k)));
    block.insert(block.end(), zlibStream.begin(), zlibStream.end());
    return block;
}

Bytes zlibOf(const Bytes& payload)
{
    // compressBound gives the worst-case size. compress then puts the real size into the same
    // variable, and the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, payload.data(), static_cast<uLong>(payload.size())), Z_OK);
    out.resize(size);
    return out;
}

/// A memory reader that counts the bytes handed out.
class CCountingReader : public CMemoryReader
{
public:
    CCountingReader(const Bytes& bytes) : CMemoryReader(bytes.data(), static_cast<int32_t>(bytes.size())) {}
    CErrorChain* read(void* buffer, int32_t count) override
    {
        // Counts what was asked for, before the read, so a failing read is counted in full too.
        handedOut += count;
        return CMemoryReader::read(buffer, count);
    }
    CErrorChain* readStreamed(void* buffer, int32_t* count) override
    {
        CErrorChain* chain = CMemoryReader::readStreamed(buffer, count);
        // Taken after the call, because only then does the count hold the bytes delivered and not
        // the room offered.
        handedOut += *count;
        return chain;
    }
    int64_t handedOut = 0;
};

CErrorChain* readBlock(const Bytes& block, CDataBuffer& data, uint32_t tag)
{
    CMemoryReader reader(block.data(), static_cast<int32_t>(block.size()));
    return reader.readCompressedData(data, tag);
}

CErrorChain* readStringFrom(const Bytes& bytes, CString& text)
{
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    return reader.readString(text);
}

} // namespace

TEST(CInputStream, ReadUInt32IsLittleEndian)
{
    const Bytes bytes = {0x78, 0x56, 0x34, 0x12};
    CMemoryReader reader(bytes.data(), 4);
    uint32_t value = 0;
    ASSERT_EQ(reader.readUInt32(&value), nullptr);
    EXPECT_EQ(value, 0x12345678u);
}

TEST(CInputStream, ReadStringDecodesUtf8Leniently)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool wide;
        std::u16string units;
    };
    // E2 82 AC decodes to 0x20AC, which needs a wide string. F0 9F 98 80 decodes to 0x1F600, of
    // which the low 16 bits, 0xF600, are kept. Malformed input never fails the read: stray bytes
    // are skipped, and a zero or a cut sequence ends the text early.
    const Case cases[] = {
        {"abc", {3, 0, 0, 0, 'a', 'b', 'c'}, false, u"abc"},
        {"two bytes give 8-bit 0xE9", {2, 0, 0, 0, 0xC3, 0xA9}, false, u"\u00E9"},
        {"a character above 255 widens", {4, 0, 0, 0, 'a', 0xE2, 0x82, 0xAC}, true, u"a\u20AC"},
        {"four bytes keep the low 16 bits", {4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80}, true, u"\xF600"},
        {"a lone continuation byte is skipped", {3, 0, 0, 0, 'a', 0x80, 'b'}, false, u"ab"},
        {"0xF8 to 0xFF are skipped", {3, 0, 0, 0, 0xF8, 0xFF, 'b'}, false, u"b"},
        {"a zero character ends the text", {3, 0, 0, 0, 'a', 0, 'b'}, false, u"a"},
        {"a cut sequence ends the text", {3, 0, 0, 0, 'a', 'b', 0xE2}, false, u"ab"},
        {"empty", {0, 0, 0, 0}, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Old contents show that a read replaces the text and does not add to it, the empty case
        // included.
        CString text("old");
        ASSERT_EQ(readStringFrom(c.bytes, text), nullptr);
        EXPECT_EQ(text.isWide(), c.wide);
        ASSERT_EQ(text.length(), static_cast<int32_t>(c.units.size()));
        for (size_t i = 0; i < c.units.size(); ++i)
            EXPECT_EQ(text.unitAt(static_cast<int32_t>(i)), c.units[i]);
    }
}

TEST(CInputStream, ReadStringRoundTripsWhatWriteStringWrites)
{
    CString text;
    text.widen();
    // The units sit at the edges of the encoded lengths: 0x7FF is the last to take two bytes,
    // 0x800 the first to take three, and 0xFFFF the largest a unit can hold.
    for (uint32_t c : {0x41u, 0xE9u, 0x7FFu, 0x800u, 0xFFFDu, 0xFFFFu, 0x20ACu})
        text.appendUnit(c);
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeString(text), nullptr);
    Bytes bytes = takeBytes(buffer);
    CString back;
    ASSERT_EQ(readStringFrom(bytes, back), nullptr);
    EXPECT_EQ(back, text);
}

// A name read at every answer into the same string: once the string has its room, reading
// asks the allocator for nothing, whether the name is as long, shorter or longer than the
// staging on the stack; a wide destination reads a plain name as 8-bit again, and a failed
// read still leaves it empty.
TEST(CInputStream, ReadingIntoAStringThatHasItsRoomAsksForNothing)
{
    // The two lengths lie on either side of the 256 bytes of stack staging that the request count
    // below depends on.
    for (size_t length : {size_t{60}, size_t{300}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(buffer.writeString(CString(name.c_str())), nullptr);
        const Bytes bytes = takeBytes(buffer);
        CString kept;
        kept.widen();
        // This first read gives the string its room and turns it back to 8-bit; the allocations it
        // makes fall outside the probe.
        ASSERT_EQ(readStringFrom(bytes, kept), nullptr);
        EXPECT_FALSE(kept.isWide());
        CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        CAllocationProbe::start();
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(reader.setPosition(0), nullptr);
            ASSERT_EQ(reader.readString(kept), nullptr);
        }
        CAllocationProbe::stop();
        // With 60 characters, nothing is requested. With 300, each of the 20 reads asks for one
        // staging block, which gives 20 and shows that the string itself asks for none.
        EXPECT_EQ(CAllocationProbe::requestCount(), length <= 256 ? 0 : 20) << "only the long one stages in a block";
        EXPECT_EQ(pwtest::str(kept), name);
    }
    CString failed("old");
    EXPECT_NE(takeMessage(readStringFrom(Bytes{5, 0, 0, 0, 'a'}, failed)), "");
    EXPECT_TRUE(failed.isEmpty());
}

TEST(CInputStream, ReadStringRefusesCountsAboveTheLimitIncludingTheTopBit)
{
    Bytes longest = {0x00, 0xF0, 0, 0};   // 61440
    // Four count bytes plus 61440 characters: the longest string that is still accepted.
    longest.resize(4 + 61440, 'x');
    CString text;
    ASSERT_EQ(readStringFrom(longest, text), nullptr);
    EXPECT_EQ(text.length(), 61440);

    struct Case
    {
        Bytes count;
        const char* message;
    };
    // The counts are stored low byte first, so 01 F0 00 00 is 0xF001, or 61441. The other two
    // would be negative as signed numbers and slip under a signed limit check, so the count has to
    // be compared unsigned.
    const Case cases[] = {
        {{0x01, 0xF0, 0, 0}, "String length 61441 too long in readString()."},
        {{0, 0, 0, 0x80}, "String length 2147483648 too long in readString()."},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "String length 4294967295 too long in readString()."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Bytes bytes = c.count;
        // Only 96 bytes follow the count. Since the message speaks of the length and not of a
        // premature end, the limit is applied before the text is read.
        bytes.resize(100, 'x');
        CString refused("old");
        EXPECT_EQ(takeMessage(readStringFrom(bytes, refused)), c.message);
        EXPECT_TRUE(refused.isEmpty());
    }
}

TEST(CInputStream, ReadStringOfATruncatedStreamFails)
{
    CString text;
    // The count took the first 4 of 5 bytes, so the read of 5 more starts at position 4 with one
    // byte left.
    EXPECT_EQ(takeMessage(readStringFrom(Bytes{5, 0, 0, 0, 'a'}, text)),
              "Premature end of memory resource while reading (pos 4, count 5, size 5).");
}

TEST(CInputStream, BlocksReadBackWhatWasWritten)
{
    CMemoryWriteBuffer item;
    ASSERT_EQ(item.writeString(CString("1.0")), nullptr);
    // Seven bytes: the count of 3 and the characters "1.0".
    Bytes oneDotZero = takeBytes(item);
    Bytes text;
    // The pattern is 28 characters long, so the text repeats without a break and compresses well.
    for (int i = 0; i < 20000; ++i)
        text.push_back(static_cast<uint8_t>("Transient gain;Sustain gain\n"[i % 28]));
    // The sizes run from nothing at all to 200000 bytes, more than one 32768-byte read of input
    // can be expected to cover for the noise.
    const std::vector<Bytes> payloads = {{}, oneDotZero, noise(33, 5), noise(200000, 6), text};
    for (const Bytes& payload : payloads) {
        SCOPED_TRACE(payload.size());
        CDataBuffer data;
        ASSERT_EQ(readBlock(blockOf(payload, kTagAprs), data, kTagAprs), nullptr);
        EXPECT_EQ(bytesOf(data), payload);
    }
}

TEST(CInputStream, ReadingAnotherTagFailsNamingBothTags)
{
    CDataBuffer data;
    EXPECT_EQ(takeMessage(readBlock(blockOf(Bytes{1, 2, 3}, kTagAbnk), data, kTagAprs)),
              "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");
}

TEST(CInputStream, AChangedLengthByteFailsTheHeaderCheckBeforeAnythingIsAllocated)
{
    Bytes block = blockOf(Bytes{1, 2, 3}, kTagAprs);
    // Bytes 4 to 7 hold the length. Flipping 0x40 in byte 7 turns 3 into 0x40000003, far above the
    // limit for this tag, and the check message is still expected, so the check runs before the
    // limit.
    for (int k = 4; k < 8; ++k) {
        SCOPED_TRACE(k);
        Bytes changed = block;
        changed[static_cast<size_t>(k)] ^= 0x40;
        CCountingReader reader(changed);
        CDataBuffer data;
        fill(data, Bytes{9, 9});
        std::string message = takeMessage(reader.readCompressedData(data, kTagAprs));
        EXPECT_EQ(message.rfind("Invalid CRC encountered when reading compressed data (expected ", 0), 0u) << message;
        EXPECT_EQ(reader.handedOut, 12);          // the header only: no inflation started
        EXPECT_EQ(bytesOf(data), (Bytes{9, 9}));  // the destination was not reallocated
    }
    // The stored check comes first in the message, the computed one second. Adler-32 of the
    // length bytes 03 00 00 00 is 0x00100004; the changed stored check reads 0x00100000.
    Bytes changed = block;
    // Byte 8 is the low byte of the stored check, 04 here. Clearing it leaves the length intact,
    // so the mismatch comes from the other side.
    changed[8] = 0;
    CDataBuffer data;
    EXPECT_EQ(takeMessage(readBlock(changed, data, kTagAprs)),
              "Invalid CRC encountered when reading compressed data (expected 1048576, read 1048580).");
}

TEST(CInputStream, AnOversizedLengthIsRefusedBeforeAllocating)
{
    // Each kind of block the product stores has its own limit; other tags the general one.
    struct Case { const char* tag; uint32_t limit; };
    const Case cases[] = {
        {"aprs", 1048576}, {"abnk", 4194304}, {"alst", 16777216}, {"dstr", 61444}, {"adat", 1048576},
        {"xyzw", 268435456},
    };
    for (const Case& c : cases) {
        // The first character goes into the lowest byte, so "aprs" becomes 0x73727061, the same
        // value as kTagAprs.
        const uint32_t tag = uint32_t{static_cast<uint8_t>(c.tag[0])} | uint32_t{static_cast<uint8_t>(c.tag[1])} << 8 |
                             uint32_t{static_cast<uint8_t>(c.tag[2])} << 16 | uint32_t{static_cast<uint8_t>(c.tag[3])} << 24;
        EXPECT_EQ(CInputStream::blockLimitOf(tag), c.limit) << c.tag;
        // The first length over the limit, and the largest a 32-bit field can hold, which would be
        // -1 if read as signed.
        for (uint32_t length : {c.limit + 1, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << c.tag << " " << length);
            // handBlock computes a matching check for the false length, so the header check passes
            // and the limit is what refuses the block.
            Bytes block = handBlock(tag, length, zlibOf(Bytes{1}));
            CDataBuffer data;
            fill(data, Bytes{9});
            std::string message = takeMessage(readBlock(block, data, tag));
            EXPECT_EQ(message, "Data length " + std::to_string(length) +
                                   " too long when reading compressed data (limit " + std::to_string(c.limit) + ").");
            EXPECT_EQ(bytesOf(data), Bytes{9});
        }
        CDataBuffer data;
        // A length equal to the limit is accepted. The read then fails later, because the stream
        // holds a single byte.
        Bytes atLimit = handBlock(tag, c.limit, zlibOf(Bytes{1}));
        EXPECT_EQ(takeMessage(readBlock(atLimit, data, tag)), "Premature end of file.") << c.tag;
    }
}

TEST(CInputStream, AZlibStreamThatEndsShortFailsEvenWithInputLeft)
{
    Bytes stream = zlibOf(Bytes{1, 2, 3, 4, 5, 6, 7});
    struct Case
    {
        const char* what;
        Bytes trailing;
    };
    const Case cases[] = {{"stream at the end of the data", {}}, {"other bytes after the stream", Bytes(5000, 0x55)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The header announces 10 bytes and the stream ends after 7. The bytes that may follow
        // must not be taken as more data, so both cases fail alike.
        Bytes block = handBlock(kTagAprs, 10, stream);
        block.insert(block.end(), c.trailing.begin(), c.trailing.end());
        CDataBuffer data;
        EXPECT_EQ(takeMessage(readBlock(block, data, kTagAprs)), "Premature end of file.");
    }
}

TEST(CInputStream, AZlibStreamLongerThanTheLengthGivesItsFirstBytes)
{
    // Three of the seven bytes are announced. This reader stops once it has them and does not
    // object to the rest.
    Bytes block = handBlock(kTagAprs, 3, zlibOf(Bytes{1, 2, 3, 4, 5, 6, 7}));
    CDataBuffer data;
    ASSERT_EQ(readBlock(block, data, kTagAprs), nullptr);
    EXPECT_EQ(bytesOf(data), (Bytes{1, 2, 3}));
}

TEST(CInputStream, DamagedBlocksFailWithZlibsOwnText)
{
    Bytes block = blockOf(Bytes(100, 'a'), kTagAprs);
    Bytes wrongCheck = block;
    wrongCheck.back() ^= 1;   // the zlib stream's own Adler-32 of the data
    // Removes the 4-byte check at the end of the zlib stream and the last 2 bytes of compressed
    // data before it.
    Bytes cut(block.begin(), block.end() - 6);
    CDataBuffer data;
    EXPECT_EQ(takeMessage(readBlock(wrongCheck, data, kTagAprs)), "zlib inflate error -3 (incorrect data check).");
    EXPECT_EQ(takeMessage(readBlock(cut, data, kTagAprs)), "Premature end of file.");
}

TEST(CInputStream, ABlockIsReadAheadPastItsEnd)
{
    Bytes block = blockOf(Bytes{1, 2, 3}, kTagAprs);
    Bytes stream = block;
    stream.resize(block.size() + 40000, 0xAA);
    CMemoryReader reader(stream.data(), static_cast<int32_t>(stream.size()));
    CDataBuffer data;
    ASSERT_EQ(reader.readCompressedData(data, kTagAprs), nullptr);
    int64_t position = 0;
    ASSERT_EQ(reader.getPosition(&position), nullptr);
    // After a block the position is somewhere past its end, so a caller can't go on reading the
    // next item from there.
    EXPECT_GT(position, static_cast<int64_t>(block.size()));
    // The bound is the 12-byte header plus 32768 bytes of input, although 40000 extra bytes were
    // available.
    EXPECT_LE(position, static_cast<int64_t>(12 + 32768));
}

TEST(CInputStream, WholeBlocksMustEndExactlyAtTheirLengthWithTheirCheckVerified)
{
    // Unlike readCompressedData, which stops at the length (see the test of a longer stream
    // above), every way the end of the stream can be wrong is refused.
    Bytes payload;
    for (int i = 0; i < 2000; ++i)
        payload.push_back(static_cast<uint8_t>("Punchwright "[i % 12]));
    const Bytes block = blockOf(payload, kTagAprs);
    Bytes wrongCheck = block;
    wrongCheck.back() ^= 0xFF;
    // Leaves 2 of the 4 check bytes: all the data can be inflated, but the check can't be
    // verified.
    const Bytes cutInCheck(block.begin(), block.end() - 2);
    struct Case
    {
        const char* what;
        Bytes block;
        const char* message;   // null: read succeeds
    };
    // The two handmade blocks hold 7 bytes and announce 3 and 10, so the length is wrong in either
    // direction while header and stream are each valid by themselves.
    const Case cases[] = {
        {"an intact block", block, nullptr},
        {"a changed stream check", wrongCheck, "zlib inflate error -3 (incorrect data check)."},
        {"a stream cut in its check", cutInCheck, "Premature end of file."},
        {"a stream longer than the length", handBlock(kTagAprs, 3, zlibOf(Bytes{1, 2, 3, 4, 5, 6, 7})),
         "Compressed data holds more than announced."},
        {"a stream shorter than the length", handBlock(kTagAprs, 10, zlibOf(Bytes{1, 2, 3, 4, 5, 6, 7})),
         "Premature end of file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryReader reader(c.block.data(), static_cast<int32_t>(c.block.size()));
        CDataBuffer data;
        CErrorChain* chain = reader.readWholeCompressedData(data, kTagAprs);
        // Contents are compared only for the intact block; the other cases are judged by their
        // message alone.
        if (c.message == nullptr) {
            EXPECT_EQ(chain, nullptr);
            EXPECT_EQ(bytesOf(data), payload);
        } else {
            EXPECT_EQ(takeMessage(chain), c.message);
        }
    }
}
