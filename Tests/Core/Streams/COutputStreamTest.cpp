/*
 * Pins down the bytes an output stream produces for strings, plain text and compressed blocks, and
 * what it refuses to write. Most tests write into a memory stream, take the bytes out and compare
 * them with hand-written ones; blocks are also read back, by zlib directly or by the framework's
 * own reader. Two other targets serve special cases: a vector-backed stream shows that writing a
 * string needs no allocator block, and a failing one shows that a target's error reaches the
 * caller. Limits come from the input stream's constants, so writer and reader are held to the same
 * numbers.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Support/StreamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;

using namespace brv;
using namespace brv::test;

namespace {

// A write failure is reported with EXPECT, since ASSERT cannot be used in a function that returns
// a value.
Bytes stringBytes(const CString& text)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeString(text), nullptr);
    return takeBytes(buffer);
}

// The payload of a zlib stream, inflated by zlib itself as an independent reader.
Bytes inflateAll(const uint8_t* data, size_t size, size_t expected)
{
    // The spare byte gives zlib a real destination even when nothing is expected, and lets a
    // stream one byte too long show up as a longer result.
    Bytes out(expected + 1);
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, data, static_cast<uLong>(size)), Z_OK);
    out.resize(length);
    return out;
}

} // namespace

TEST(COutputStream, WriteStringIsTheByteCountThenUtf8)
{
    struct Case
    {
        const char* what;
        CString text;
        Bytes bytes;
    };
    CString latin("x");
    // Puts the single 8-bit unit 0xE9 into the text; written out it becomes the two bytes C3 A9,
    // so the count is 2 for one character.
    latin.text8()[0] = static_cast<char>(0xE9);
    CString withZero("ab");
    withZero.text8()[1] = 0;
    // The count is that of the encoded bytes, not of the characters: the one character U+20AC
    // counts 3, and "a", a surrogate pair and "b" count 2 because the pair yields no bytes.
    const Case cases[] = {
        {"abc", CString("abc"), {3, 0, 0, 0, 0x61, 0x62, 0x63}},
        {"empty", CString(""), {0, 0, 0, 0}},
        {"8-bit 0xE9 as two bytes", latin, {2, 0, 0, 0, 0xC3, 0xA9}},
        {"three-byte character", make16(u"\u20AC"), {3, 0, 0, 0, 0xE2, 0x82, 0xAC}},
        {"surrogate pair dropped", make16(u"a\xD83D\xDE00" "b"), {2, 0, 0, 0, 0x61, 0x62}},
        {"a zero character ends the text", withZero, {1, 0, 0, 0, 0x61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stringBytes(c.text), c.bytes);
    }
}

// A stream that keeps what is written in a vector of its own, asking the framework's
// allocator for nothing.
class CVectorOutput : public COutputStream
{
public:
    CErrorChain* write(const void* buffer, int32_t count) override
    {
        const auto* from = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), from, from + count);
        return nullptr;
    }
    Bytes bytes;
};

// Messages are made of strings at every frame: a string goes to its stream with its count
// and bytes as above, short or long, without a block of the allocator in between.
TEST(COutputStream, WriteStringAsksTheAllocatorForNothing)
{
    std::u16string longUnits(3000, u'\u00E9');
    const CString texts[] = {CString("send-touched-params"), make16(u"a\u20AC\xD83D\xDE00" u"b"), make16(longUnits)};
    for (const CString& text : texts) {
        CVectorOutput out;
        // The longest text needs 4 + 3000 * 2 = 6004 bytes, so the vector does not grow while the
        // probe is running.
        out.bytes.reserve(8000);
        CAllocationProbe::start();
        // The result is kept and checked after the probe stops, so that only writeString runs
        // while requests are counted.
        const bool written = out.writeString(text) == nullptr;
        CAllocationProbe::stop();
        EXPECT_TRUE(written);
        EXPECT_EQ(CAllocationProbe::requestCount(), 0) << str(text).substr(0, 20);
        EXPECT_EQ(out.bytes, stringBytes(text)) << "the same bytes as through a memory stream";
    }
}

TEST(COutputStream, WriteStringRefusesWhatReadersRefuseAndWritesNothing)
{
    CString longest;
    longest.resize(static_cast<int32_t>(CInputStream::kMaxStringBytes), false);
    for (int32_t i = 0; i < longest.length(); ++i)
        longest.text8()[i] = 'x';
    EXPECT_EQ(stringBytes(longest).size(), 4 + CInputStream::kMaxStringBytes);

    // One more byte, here as the second byte of a character, is refused whole.
    CString tooLong(longest);
    // The text keeps its 61440 characters, but the first now takes two bytes: 61439 + 2 = 61441.
    // The limit therefore applies to the encoded length.
    tooLong.text8()[0] = static_cast<char>(0xE9);
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(takeMessage(buffer.writeString(tooLong)), "String length 61441 too long in writeString().");
    // Not even the four count bytes may be left behind by a refused string.
    EXPECT_EQ(buffer.size(), 0);
}

// A block is written only when its reader takes it back: each tag the product stores up to
// its own limit exactly, one byte more refused with nothing written.
TEST(COutputStream, CompressedBlocksAreHeldToTheLimitTheirReaderTakes)
{
    for (const char* name : {"aprs", "abnk", "alst", "dstr", "adat"}) {
        SCOPED_TRACE(name);
        // The first letter goes into the lowest byte, so "dstr" gives 0x72747364. The casts to
        // uint8_t keep a negative char from spreading its sign into the higher bytes.
        const uint32_t tag = uint32_t{static_cast<uint8_t>(name[0])} | uint32_t{static_cast<uint8_t>(name[1])} << 8 |
                             uint32_t{static_cast<uint8_t>(name[2])} << 16 |
                             uint32_t{static_cast<uint8_t>(name[3])} << 24;
        const uint32_t limit = CInputStream::blockLimitOf(tag);
        // Shows that the tag has a limit of its own, tighter than the general one.
        ASSERT_LT(limit, CInputStream::kMaxBlockBytes);
        CDataBuffer data;
        ASSERT_NE(data.resize(static_cast<int32_t>(limit) + 1), nullptr);
        std::memset(data.data(), 7, limit + 1);
        CMemoryWriteBuffer buffer;
        EXPECT_EQ(takeMessage(buffer.writeCompressedData(data, tag)),
                  "Data length " + std::to_string(limit + 1) + " too long for compressed data (limit " +
                      std::to_string(limit) + ").");
        // The same buffer takes the accepted block next, so a leftover byte here would also shift
        // that block.
        EXPECT_EQ(buffer.size(), 0);

        ASSERT_NE(data.resize(static_cast<int32_t>(limit)), nullptr);
        ASSERT_EQ(buffer.writeCompressedData(data, tag), nullptr);
        Bytes block = takeBytes(buffer);
        CMemoryReader reader(block.data(), static_cast<int32_t>(block.size()));
        CDataBuffer back;
        ASSERT_EQ(reader.readWholeCompressedData(back, tag), nullptr);
        ASSERT_EQ(back.size(), static_cast<int32_t>(limit));
        EXPECT_EQ(std::memcmp(back.data(), data.data(), limit), 0);
    }
}

TEST(COutputStream, WriteTextHasNoCountAndOptionallyAZero)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeText(make16(u"a\u00E9"), true), nullptr);
    EXPECT_EQ(takeBytes(buffer), (Bytes{0x61, 0xC3, 0xA9, 0}));
    // takeBytes has emptied the buffer, so the second text starts at byte 0 again.
    ASSERT_EQ(buffer.writeText(CString("ab"), false), nullptr);
    EXPECT_EQ(takeBytes(buffer), (Bytes{0x61, 0x62}));
}

TEST(COutputStream, WriteTextOfALongTextStagesAcrossManyWrites)
{
    // 1000 characters of 1 to 3 bytes: the staging buffer is flushed many times.
    std::u16string units;
    Bytes expected;
    // Three characters in a row take 1 + 2 + 3 = 6 bytes, 1999 in all. The expected bytes are
    // spelled out by hand so that the check does not depend on the encoder under test.
    for (int i = 0; i < 1000; ++i) {
        char16_t c = i % 3 == 0 ? u'z' : (i % 3 == 1 ? u'\u00E9' : u'\u20AC');
        units += c;
        uint8_t encoded[3];
        int n = c == u'z' ? 1 : (c == u'\u00E9' ? 2 : 3);
        if (n == 1) {
            encoded[0] = 'z';
        } else if (n == 2) {
            encoded[0] = 0xC3;
            encoded[1] = 0xA9;
        } else {
            encoded[0] = 0xE2;
            encoded[1] = 0x82;
            encoded[2] = 0xAC;
        }
        expected.insert(expected.end(), encoded, encoded + n);
    }
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeText(make16(units), false), nullptr);
    EXPECT_EQ(takeBytes(buffer), expected);
}

TEST(COutputStream, BlockOfEmptyDataHasTheKnownHeaderAndAnEmptyZlibStream)
{
    CMemoryWriteBuffer buffer;
    CDataBuffer empty;
    ASSERT_EQ(buffer.writeCompressedData(empty, 0x72747364), nullptr);   // "dstr"
    Bytes block = takeBytes(buffer);
    // Must stop the test on failure: the lines below step 12 bytes into the block and subtract 12
    // from its unsigned size.
    ASSERT_GT(block.size(), 12u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 12),
              (Bytes{0x64, 0x73, 0x74, 0x72, 0, 0, 0, 0, 0x01, 0x00, 0x04, 0x00}));
    EXPECT_EQ(inflateAll(block.data() + 12, block.size() - 12, 0), Bytes{});
}

TEST(COutputStream, BlockOfTheStreamStringOneDotZeroHasTheKnownHeader)
{
    CMemoryWriteBuffer item;
    ASSERT_EQ(item.writeString(CString("1.0")), nullptr);
    CDataBuffer data;
    ASSERT_EQ(item.takeData(data, true), nullptr);
    // The four count bytes and three characters make 7 bytes, the length found after the tag in
    // the block header below.
    ASSERT_EQ(bytesOf(data), (Bytes{3, 0, 0, 0, 0x31, 0x2E, 0x30}));

    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeCompressedData(data, 0x72747364), nullptr);
    Bytes block = takeBytes(buffer);
    ASSERT_GT(block.size(), 12u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 12),
              (Bytes{0x64, 0x73, 0x74, 0x72, 0x07, 0, 0, 0, 0x08, 0x00, 0x20, 0x00}));
    EXPECT_EQ(inflateAll(block.data() + 12, block.size() - 12, 7), bytesOf(data));
}

TEST(COutputStream, BlockWriteFailureOfTheTargetIsPassedOn)
{
    CFailingOutput target;
    CDataBuffer data;
    fill(data, Bytes{1, 2, 3});
    // The tag is "aprs" with its first letter in the lowest byte. The target's own message must
    // come first and a COutputStream source line last; the number of lines between them is left
    // open.
    std::vector<std::string> lines = takeLines(target.writeCompressedData(data, 0x73727061));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "target refuses");
    EXPECT_EQ(lines.back().rfind("Sources/Core/Streams/COutputStream( ", 0), 0u) << lines.back();
}
