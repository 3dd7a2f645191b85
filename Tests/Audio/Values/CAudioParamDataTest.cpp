/*
 * Tests a set of text and raw items numbered by positive ids, together with the byte form it is
 * saved to and loaded from. A stored set is a 32-bit item count, then for each item its id, its
 * type (1 for text, 2 for raw), a size and that many bytes, numbers with the low byte first. The
 * records to load come from a saved set or are laid out by hand, which lets a test damage one
 * count, id, type or size. A load answers with an error chain, null on success, and takeLines
 * turns a chain into lines of text.
 */
#include "Audio/Values/CAudioParamData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Values/CAudioParamDataItemRaw.h"
#include "Audio/Values/CAudioParamDataItemString.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::ByteBuilder;
using paramtest::Bytes;

namespace brv {
namespace {

// A failing save is recorded by EXPECT without stopping the test, which then goes on with whatever
// bytes were written.
Bytes saved(const CAudioParamData& data)
{
    CMemoryWriteBuffer out;
    EXPECT_EQ(data.save(out), nullptr);
    return paramtest::takeBytes(out);
}

// The ids in the set, ascending.
std::vector<int32_t> idsOf(const CAudioParamData& data)
{
    std::vector<int32_t> ids;
    // Nothing sorts here: the order is that of allItems, so each test that compares the result
    // also pins the walk to ascending keys.
    for (auto* node : data.allItems())
        ids.push_back(node->key);
    return ids;
}

// Answers the single byte 255 when no raw item is found under id. An empty result therefore means
// a raw item that is there and holds nothing.
Bytes rawBytesOf(const CAudioParamData& data, int32_t id)
{
    auto* raw = dynamic_cast<CAudioParamDataItemRaw*>(data.findItem(id));
    if (raw == nullptr)
        return {255};
    return Bytes(raw->data.data(), raw->data.data() + raw->data.size());
}

// An input stream that cannot tell where its data ends, as a decompressing stream cannot.
class CUnsizedStream : public CInputStream
{
public:
    // Only consume and read are passed on to the memory reader. Its known size does not show
    // through, so a load has to find the end by running into it.
    explicit CUnsizedStream(const Bytes& bytes) : memory(bytes.data(), static_cast<int32_t>(bytes.size())) {}
    CErrorChain* consume(int32_t count) override { return memory.consume(count); }
    CErrorChain* read(void* buffer, int32_t count) override { return memory.read(buffer, count); }

private:
    CMemoryReader memory;
};

// The 33 bytes of a set with the text "abc" under id 1 and the raw bytes 01 02 under id 2.
const Bytes kTwoItems = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                         0x00, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x02, 0x00, 0x00,
                         0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02};

TEST(CAudioParamData, IdsCountUpFromOneAndAreNeverGivenOutTwice)
{
    CAudioParamData data;
    EXPECT_EQ(data.addString(CString("a")), 1);
    EXPECT_EQ(data.addString(CString("b")), 2);
    // Removing the highest id must not free it: the next item gets 3, not 2, because the set
    // remembers the last id given out instead of looking at the ids present.
    data.removeItem(2);
    EXPECT_EQ(data.addRaw(), 3);
    data.removeItem(77);
    EXPECT_EQ(idsOf(data), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(data.lastId(), 3);
}

TEST(CAudioParamData, GetStringAnswersTheEmptyTextForNoTextItem)
{
    CAudioParamData data;
    int32_t text = data.addString(make16(u"\u20ACuro"));
    int32_t raw = data.addRaw();
    EXPECT_EQ(show(data.getString(text)), "16:\\u20ACuro") << "the text keeps its UTF-16 storage";
    // The addresses are compared, so an id of 0, an absent id and a raw item must all give the one
    // shared empty text, not just some text of length 0.
    EXPECT_EQ(&data.getString(0), &CString::emptyString);
    EXPECT_EQ(&data.getString(99), &CString::emptyString);
    EXPECT_EQ(&data.getString(raw), &CString::emptyString);
}

TEST(CAudioParamData, CopyItemWithinTheSameSetMakesAnIndependentCopy)
{
    CAudioParamData data;
    int32_t first = data.addString(CString("kick"));
    int32_t copy = data.copyItem(first, data);
    EXPECT_EQ(copy, 2);
    // With the original gone, the text under id 2 can only be read if the copy holds its own item.
    data.removeItem(first);
    EXPECT_EQ(str(data.getString(copy)), "kick");
}

TEST(CAudioParamData, CopyItemOfAnAbsentIdGivesOutNoId)
{
    CAudioParamData source;
    CAudioParamData target;
    target.addString(CString("x"));
    // Ids start at 1, which leaves 0 free to mean that nothing was copied. The failed copy must
    // not use up an id either, so addRaw below still gets 2.
    EXPECT_EQ(target.copyItem(5, source), 0);
    EXPECT_EQ(target.lastId(), 1);
    EXPECT_EQ(target.itemCount(), 1);
    EXPECT_EQ(target.addRaw(), 2);
}

TEST(CAudioParamData, AssignKeepsIdsAndTakesTheLastId)
{
    CAudioParamData source;
    for (int i = 1; i <= 7; ++i)
        source.addString(CString::fromInt(i, 0, 10));
    // Items 2 and 5 remain while the last id given out stays 7, so the largest id present and the
    // last id differ.
    for (int32_t id : {1, 3, 4, 6, 7})
        source.removeItem(id);
    CAudioParamData copy;
    // This item under id 1 has to disappear in the assignment, as the source no longer has an id
    // 1.
    copy.addRaw();
    copy.assign(source);
    EXPECT_EQ(idsOf(copy), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(str(copy.getString(5)), "5");
    // The answer 8 follows the source's last id 7. Going on from the largest copied id would give
    // 6, an id the source has already used.
    EXPECT_EQ(copy.addString(CString("next")), 8);
    source.removeItem(2);
    EXPECT_EQ(str(copy.getString(2)), "2") << "the copy shares no item";

    // Assigning a set to itself would lose everything if the target were emptied before the source
    // is read.
    copy.assign(copy);
    EXPECT_EQ(idsOf(copy), (std::vector<int32_t>{2, 5, 8}));
}

TEST(CAudioParamData, AnEmptySetIsStoredAsFourZeroBytesAndReadsBackEmpty)
{
    CAudioParamData empty;
    EXPECT_EQ(saved(empty), (Bytes{0, 0, 0, 0}));

    CAudioParamData data;
    // The set starts with an item and a last id of 1, so the checks below show that a load
    // replaces the old content and its numbering.
    data.addString(CString("gone"));
    Bytes zeros{0, 0, 0, 0};
    CMemoryReader reader(zeros.data(), 4);
    ASSERT_EQ(data.load(reader), nullptr);
    EXPECT_EQ(data.itemCount(), 0);
    EXPECT_EQ(data.lastId(), 0);
}

TEST(CAudioParamData, SavesItemsInAscendingIdOrderAndTextsAsUtf8)
{
    CAudioParamData data;
    data.addRaw();                      // 1
    data.addString(make16(u"abc"));     // 2
    data.removeItem(1);
    data.copyItem(2, data);             // 3
    data.addString(CString("\xE9"));    // 4, Latin-1 in 8-bit storage
    ByteBuilder expected;
    // Ids 2, 3 and 4 remain, each of type 1. The 16-bit text comes out as plain bytes, and the
    // single character E9 becomes the two bytes C3 A9.
    expected.u32(3).u32(2).u32(1).str("abc").u32(3).u32(1).str("abc").u32(4).u32(1).str("\xC3\xA9");
    EXPECT_EQ(saved(data), expected.bytes);
}

TEST(CAudioParamData, LoadsTheDocumentedTwoItemRecordAndWritesTheSameBytes)
{
    CAudioParamData data;
    CMemoryReader reader(kTwoItems.data(), static_cast<int32_t>(kTwoItems.size()));
    ASSERT_EQ(data.load(reader), nullptr);
    EXPECT_EQ(str(data.getString(1)), "abc");
    EXPECT_EQ(rawBytesOf(data, 2), (Bytes{1, 2}));
    EXPECT_EQ(data.lastId(), 2);
    EXPECT_EQ(saved(data), kTwoItems);
}

TEST(CAudioParamData, LoadLeavesTheLastIdAtTheLargestStoredId)
{
    ByteBuilder b;
    // The ids are stored as 9, then 5. The last id must become the largest one, 9, and not the one
    // read last, or the next item would get 6 and later run into 9.
    b.u32(2).u32(9).u32(1).str("nine").u32(5).u32(2).u32(0);
    CAudioParamData data;
    CMemoryReader reader(b.bytes.data(), static_cast<int32_t>(b.bytes.size()));
    ASSERT_EQ(data.load(reader), nullptr);
    EXPECT_EQ(idsOf(data), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(rawBytesOf(data, 5), Bytes{}) << "a raw item of zero bytes";
    EXPECT_EQ(data.addString(CString("ten")), 10);
}

TEST(CAudioParamData, LoadKeepsTheLaterOfTwoItemsWithOneId)
{
    ByteBuilder b;
    // The count says two, but both records carry id 4, so the second replaces the first and one
    // item is left.
    b.u32(2).u32(4).u32(1).str("first").u32(4).u32(1).str("second");
    CAudioParamData data;
    CMemoryReader reader(b.bytes.data(), static_cast<int32_t>(b.bytes.size()));
    ASSERT_EQ(data.load(reader), nullptr);
    EXPECT_EQ(data.itemCount(), 1);
    EXPECT_EQ(str(data.getString(4)), "second");
}

TEST(CAudioParamData, AStoredIdOfZeroOrBelowFailsTheLoad)
{
    // Stored ids are taken as signed 32-bit numbers: 0xFFFFFFFF is -1 and 0x80000000 is
    // -2147483648, and the message prints them that way.
    for (uint32_t id : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(id);
        ByteBuilder b;
        b.u32(2).u32(1).u32(1).str("kept").u32(id).u32(1).str("no id");
        CAudioParamData data;
        CMemoryReader reader(b.bytes.data(), static_cast<int32_t>(b.bytes.size()));
        std::vector<std::string> lines = takeLines(data.load(reader));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Invalid item id " + std::to_string(static_cast<int32_t>(id)) + ".");
        EXPECT_EQ(idsOf(data), (std::vector<int32_t>{1}));
        EXPECT_EQ(data.addString(CString("next")), 2) << "ids go on from the largest good one";
    }
}

TEST(CAudioParamData, AnUnknownItemTypeEndsTheLoadAndKeepsTheItemsBeforeIt)
{
    ByteBuilder b;
    // Three items are announced: a text, one of the unknown type 3, and another text. The last is
    // well formed, so its absence shows that the load stops at the second.
    b.u32(3).u32(1).u32(1).str("kept").u32(2).u32(3).u32(0).u32(3).u32(1).str("never");
    CAudioParamData data;
    CMemoryReader reader(b.bytes.data(), static_cast<int32_t>(b.bytes.size()));
    std::vector<std::string> lines = takeLines(data.load(reader));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unknown data type 3 encountered");
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Values/CAudioParamData( ", " )"));
    EXPECT_EQ(idsOf(data), (std::vector<int32_t>{1}));
    EXPECT_EQ(str(data.getString(1)), "kept");
}

TEST(CAudioParamData, ACountWithItsTopBitSetFailsInsteadOfReadingAsEmpty)
{
    ByteBuilder b;
    // As a signed number this count is -2147483647, for which a loop up to the count would run
    // zero times and look like success. The message shows the unsigned value.
    b.u32(0x80000001u).u32(1).u32(1).str("x");
    CAudioParamData data;
    CMemoryReader reader(b.bytes.data(), static_cast<int32_t>(b.bytes.size()));
    std::vector<std::string> lines = takeLines(data.load(reader));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid item count 2147483649.");
    EXPECT_EQ(data.itemCount(), 0);
}

TEST(CAudioParamData, CountsAndSizesBeyondTheRemainingBytesFailBeforeAnythingIsAllocated)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    // The smallest item takes 12 bytes for its id, type and size. In the first case only 12 bytes
    // follow a count of 2, so the second item cannot fit. The raw sizes claim 5 bytes where 4 are
    // left, and a value that would be -16 if read as signed.
    const std::vector<Case> cases = {
        {"item count", ByteBuilder().u32(2).u32(1).u32(2).u32(0).bytes, "Invalid item count 2."},
        {"huge item count", ByteBuilder().u32(0x7FFFFFFF).bytes, "Invalid item count 2147483647."},
        {"raw size", ByteBuilder().u32(1).u32(1).u32(2).u32(5).raw({1, 2, 3, 4}).bytes, "Invalid raw data size 5."},
        {"raw size, top bit", ByteBuilder().u32(1).u32(1).u32(2).u32(0xFFFFFFF0u).bytes,
         "Invalid raw data size 4294967280."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamData data;
        CMemoryReader reader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        std::vector<std::string> lines = takeLines(data.load(reader));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
    }
}

TEST(CAudioParamData, AStreamThatCannotTellItsEndReadsLargeRawItemsAndRefusesFalseSizes)
{
    Bytes payload(200000);
    // The pattern repeats only after 256 bytes, so a piece lost or shifted by fewer bytes than
    // that shows up in the comparison.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    ByteBuilder good;
    good.u32(1).u32(3).u32(2).u32(static_cast<uint32_t>(payload.size())).raw(payload);
    CUnsizedStream stream(good.bytes);
    CAudioParamData data;
    ASSERT_EQ(data.load(stream), nullptr);
    EXPECT_EQ(rawBytesOf(data, 3), payload);

    // A size far beyond the data runs into the stream's end, not into a 2 GB allocation.
    ByteBuilder bad;
    // The size claims 2147483632 bytes while 200000 follow.
    bad.u32(1).u32(3).u32(2).u32(0x7FFFFFF0u).raw(payload);
    CUnsizedStream short_(bad.bytes);
    std::vector<std::string> lines = takeLines(data.load(short_));
    ASSERT_FALSE(lines.empty());
    // The set still held the full payload under id 3 from the load before. The empty result shows
    // that the old bytes are gone and that the broken item is present without a part of its data.
    EXPECT_EQ(rawBytesOf(data, 3), Bytes{}) << "the failed item is left empty";
}

TEST(CAudioParamData, AFailingItemReadCarriesTheStreamsErrorAndTheSetsLocation)
{
    ByteBuilder b;
    // The text claims 10 bytes and has 2, so the error starts in the stream and gathers a location
    // on its way up through the item and the set.
    b.u32(1).u32(1).u32(1).u32(10).raw({'a', 'b'});
    CAudioParamData data;
    CMemoryReader reader(b.bytes.data(), static_cast<int32_t>(b.bytes.size()));
    std::vector<std::string> lines = takeLines(data.load(reader));
    ASSERT_GE(lines.size(), 3u);
    int ours = 0;
    for (const std::string& line : lines)
        ours += line.rfind("Sources/Audio/Values/CAudioParamData( ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(ours, 2) << "one line from the item, one from the set";
    EXPECT_TRUE(endsWith(lines.back(), " )"));
}

TEST(CAudioParamData, RoundTripsTextsOfBothWidthsAndRawItemsAcrossTheInlineLimit)
{
    CAudioParamData data;
    data.addString(CString("plain"));
    data.addString(make16(u"\u03A9mega"));
    // The sizes cover no data, two neighbouring sizes around the limit, and a block well above it.
    // These items get ids 3 to 6, after the two texts.
    for (int size : {0, 32, 33, 5000}) {
        int32_t id = data.addRaw();
        auto* raw = static_cast<CAudioParamDataItemRaw*>(data.findItem(id));
        uint8_t* bytes = raw->data.allocate(size);
        // Starting the pattern at size gives items of different sizes different bytes. For size 0
        // the loop does not run, so the pointer is not used.
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i + size);
    }
    Bytes stored = saved(data);
    CAudioParamData back;
    CMemoryReader reader(stored.data(), static_cast<int32_t>(stored.size()));
    ASSERT_EQ(back.load(reader), nullptr);
    EXPECT_EQ(idsOf(back), idsOf(data));
    EXPECT_EQ(str(back.getString(1)), "plain");
    EXPECT_EQ(unitsOf(back.getString(2)), u"\u03A9mega");
    for (int32_t id = 3; id <= 6; ++id)
        EXPECT_EQ(rawBytesOf(back, id), rawBytesOf(data, id)) << "id " << id;
    EXPECT_EQ(saved(back), stored);
}

TEST(CAudioParamData, IdOfValueRoundsHalvesAwayFromZero)
{
    // 2.5 rules out rounding halves to even, which gives 2, and -2.5 rules out adding a half and
    // rounding down, which gives -2. Values beyond the 32-bit range stop at its ends, since a
    // plain cast of them is undefined in C++.
    const struct
    {
        double value;
        int32_t id;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {3.4, 3}, {3.5, 4}, {0.49, 0}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CAudioParamData::idOfValue(c.value), c.id);
    }
}

/// A raw item holding text's bytes.
std::unique_ptr<CAudioParamDataItemRaw> rawItem(const std::string& text)
{
    auto item = std::make_unique<CAudioParamDataItemRaw>();
    // The copy is skipped for a null pointer, which memcpy must not be given even when the length
    // is 0.
    if (uint8_t* bytes = item->data.allocate(static_cast<int32_t>(text.size())))
        std::memcpy(bytes, text.data(), text.size());
    return item;
}

// Items compare by what they hold and by type: an undo step that writes texts or data over
// themselves is told apart from one that changes them.
TEST(CAudioParamData, ItemsHaveTheSameContentOnlyWithTheSameTypeAndContent)
{
    CAudioParamDataItemString text(CString("abc"));
    CAudioParamDataItemString sameText(CString("abc"));
    CAudioParamDataItemString otherText(CString("abd"));
    CAudioParamDataItemString emptyText(CString(""));
    const auto raw = rawItem("abc");
    const auto sameRaw = rawItem("abc");
    const auto longerRaw = rawItem("abcd");
    const auto emptyRaw = rawItem("");
    // A second empty item, so that the comparison is between two objects and not of one with
    // itself.
    const auto otherEmptyRaw = rawItem("");
    const struct
    {
        const char* what;
        const CAudioParamDataItem& a;
        const CAudioParamDataItem& b;
        bool same;
    } rows[] = {
        {"equal texts", text, sameText, true},
        {"different texts", text, otherText, false},
        {"a text and the empty text", text, emptyText, false},
        {"equal bytes", *raw, *sameRaw, true},
        {"a byte more", *raw, *longerRaw, false},
        {"no bytes on both sides", *emptyRaw, *otherEmptyRaw, true},
        {"a text and its bytes", text, *raw, false},
        {"bytes and their text", *raw, text, false},
    };
    for (const auto& row : rows) {
        // Both directions are asked because the two sides can be of different types, and a text
        // that refuses raw bytes does not prove that raw bytes refuse the text.
        EXPECT_EQ(row.a.hasSameContent(row.b), row.same) << row.what;
        EXPECT_EQ(row.b.hasSameContent(row.a), row.same) << row.what << ", the other way";
    }
}

} // namespace
} // namespace brv
