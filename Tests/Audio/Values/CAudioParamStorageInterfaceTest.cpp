// The interface form of change records, which the messages between the editor side and the
// audio side carry. Expected bytes are put together field by field from the record layout.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeBuffer.h"
#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;
using pwtest::Bytes;

namespace {

// Uses EXPECT because a function that returns a value cannot contain a fatal assertion.
Bytes save(const CAudioParamChange& change)
{
    CMemoryWriteBuffer out;
    EXPECT_EQ(CAudioParamStorage::saveForInterface(change, out), nullptr);
    return pwtest::takeWritten(out);
}

// Reads bytes into change; the lines of the failure, empty on success.
std::vector<std::string> load(const Bytes& bytes, CAudioParamChangeBuffer& buffer, CAudioParamChange& change)
{
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    // On success the change points into buffer for its values and items, so a caller must keep the
    // buffer alive as long as it reads the change.
    return pwtest::takeLines(CAudioParamStorage::loadForInterface(buffer, reader, change));
}

// Builds the fixed part of a record: nine 32-bit words, 36 bytes, in the order of the parameters.
// It returns the builder rather than the bytes so that a test can append the values or ids and the
// item set.
ByteBuilder header(uint32_t group, uint32_t start, uint32_t count, uint32_t truncate, uint32_t size, uint32_t type,
                   uint32_t singleGroup = 0, uint32_t singleElement = 0, uint32_t reserved = 0)
{
    ByteBuilder b;
    b.u32(group).u32(start).u32(count).u32(truncate).u32(size).u32(type).u32(singleGroup).u32(singleElement).u32(
        reserved);
    return b;
}

std::vector<std::string> textsOf(const CAudioParamChange& change)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < change.elementCount; ++i)
        texts.push_back(pwtest::str(change.items->getString(CAudioParamData::idOfValue(change.values[i]))));
    return texts;
}

} // namespace

// 36 header bytes and one 8-byte real make 44. The fields have differing values where possible, so
// swapped words would show in the comparison.
TEST(CAudioParamStorageInterface, RealChangeOfOneElementTakesFortyFourBytes)
{
    const double value = -6.5;
    CAudioParamChange change;
    change.groupIndex = 3;
    change.elementStart = 2;
    change.elementCount = 1;
    change.truncate = true;
    change.layout.elementSize = 1;
    change.layout.isSingleElement = 1;
    change.layout.reserved = 5;
    change.values = &value;
    Bytes bytes = save(change);
    EXPECT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes, header(3, 2, 1, 1, 1, 0, 0, 1, 5).real(-6.5).bytes);
}

TEST(CAudioParamStorageInterface, StringChangeOfAbcTakesFiftyNineBytes)
{
    CAudioParamData items;
    // Uses up six ids first, so the string gets an id other than 1 in memory while the message
    // must still carry 1.
    for (int k = 0; k < 6; ++k)
        items.addRaw();
    double id = items.addString(CString("abc"));
    CAudioParamChange change;
    change.elementCount = 1;
    change.layout.elementSize = 1;
    change.layout.dataType = CAudioParamLayout::kString;
    change.values = &id;
    change.items = &items;
    Bytes bytes = save(change);
    // The 36 header bytes are followed by the element's id (4), the item count (4), the item's id
    // and kind (4 + 4) and the text, which takes 4 bytes more than its 3 characters: 36 + 16 + 7 =
    // 59.
    EXPECT_EQ(bytes.size(), 59u);
    // Header, id 1, then the set: one item, id 1, kind 1 (string), "abc".
    EXPECT_EQ(bytes, header(0, 0, 1, 0, 1, 1).u32(1).u32(1).u32(1).u32(1).str("abc").bytes);
}

// Ids in a message depend on the order of the elements and not on the sender's numbering: 17 comes
// first and is written as 1, then 4 as 2. The other fifteen items are not named by an element and
// stay out of the set.
TEST(CAudioParamStorageInterface, ItemsAreRenumberedInElementOrder)
{
    CAudioParamData items;
    int32_t four = 0;
    int32_t seventeen = 0;
    for (int k = 1; k <= 17; ++k) {
        int32_t id = items.addString(CString(("text " + std::to_string(k)).c_str()));
        if (k == 4)
            four = id;
        if (k == 17)
            seventeen = id;
    }
    // Secures the ids that the array below spells out as literals.
    ASSERT_EQ(four, 4);
    ASSERT_EQ(seventeen, 17);
    const double ids[2] = {17, 4};
    CAudioParamChange change;
    change.elementCount = 2;
    change.layout.elementSize = 1;
    change.layout.dataType = CAudioParamLayout::kString;
    change.values = ids;
    change.items = &items;
    EXPECT_EQ(save(change), header(0, 0, 2, 0, 1, 1)
                                .u32(1)
                                .u32(2)
                                .u32(2)
                                .u32(1).u32(1).str("text 17")
                                .u32(2).u32(1).str("text 4")
                                .bytes);
}

TEST(CAudioParamStorageInterface, RoundTripKeepsEveryFieldButTheOrigin)
{
    const double values[4] = {1.5, -2.25, 1e300, 0.0};
    CAudioParamChange change;
    change.groupIndex = 7;
    change.elementStart = 11;
    change.elementCount = 2;
    change.layout.elementSize = 2;
    change.layout.isSingleGroup = 1;
    change.layout.reserved = 3;
    // Given a value so that the test can tell that it does not travel: the receiver must keep its
    // own marker.
    change.origin = &change;
    change.values = values;

    CAudioParamChangeBuffer buffer;
    CAudioParamChange received;
    int marker = 0;
    received.origin = &marker;
    ASSERT_TRUE(load(save(change), buffer, received).empty());
    EXPECT_EQ(received.groupIndex, 7);
    EXPECT_EQ(received.elementStart, 11);
    EXPECT_EQ(received.elementCount, 2);
    EXPECT_FALSE(received.truncate);
    EXPECT_EQ(received.layout, change.layout);
    EXPECT_EQ(received.origin, &marker);
    // Two elements of two components make four values.
    EXPECT_EQ(std::vector<double>(received.values, received.values + 4), std::vector<double>(values, values + 4));
    // The received values and items live in the caller's buffer, not in the record or the message
    // bytes.
    EXPECT_EQ(received.values, buffer.values.data());
    EXPECT_EQ(received.items, &buffer.items);
}

TEST(CAudioParamStorageInterface, StringRoundTripCopiesTheTextsIntoTheBuffer)
{
    CAudioParamData items;
    const double ids[3] = {static_cast<double>(items.addString(CString("one"))),
                           static_cast<double>(items.addString(CString("two"))),
                           static_cast<double>(items.addString(CString("three")))};
    CAudioParamChange change;
    change.elementCount = 3;
    change.layout.elementSize = 1;
    change.layout.dataType = CAudioParamLayout::kString;
    change.values = ids;
    change.items = &items;
    Bytes bytes = save(change);
    // Empties the sender's items before loading, so the texts can come only from the message.
    items.clear();

    CAudioParamChangeBuffer buffer;
    CAudioParamChange received;
    ASSERT_TRUE(load(bytes, buffer, received).empty());
    EXPECT_EQ(textsOf(received), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(buffer.items.itemCount(), 3);
}

TEST(CAudioParamStorageInterface, AnyNonZeroFlagWordSetsTheFlagAndIsWrittenBackAsOne)
{
    // Sets the three flags to 7, 9 and a word with only its top bit set; a flag test by sign or by
    // the lowest bit alone would miss one. The count is 0, so the header is the whole message.
    Bytes bytes = header(1, 0, 0, 7, 1, 0, 9, 0x80000000u).bytes;
    CAudioParamChangeBuffer buffer;
    CAudioParamChange received;
    ASSERT_TRUE(load(bytes, buffer, received).empty());
    EXPECT_TRUE(received.truncate);
    EXPECT_EQ(received.layout.isSingleGroup, 1);
    EXPECT_EQ(received.layout.isSingleElement, 1);
    EXPECT_EQ(save(received), header(1, 0, 0, 1, 1, 0, 1, 1).bytes);
}

TEST(CAudioParamStorageInterface, ReceivedResetChangeResetsTheReceivingStorage)
{
    const double defaults[2] = {4, 8};
    CAudioParamChange change;
    change.groupIndex = CAudioParamChange::kResetGroup;
    change.elementCount = 2;
    change.truncate = true;
    change.layout.elementSize = 1;
    change.layout.reserved = 2;
    change.values = defaults;

    CAudioParamStorage storage;
    // The storage starts with another element size. An ordinary change with element size 1 would
    // be ignored here, so the values below can arrive only if the reset index survives the
    // message.
    CAudioParamLayout other;
    other.elementSize = 3;
    storage.clear(other);
    CAudioParamChangeBuffer buffer;
    CAudioParamChange received;
    ASSERT_TRUE(load(save(change), buffer, received).empty());
    ASSERT_TRUE(storage.storeValues(received));
    EXPECT_EQ(storage.layout, change.layout);
    ASSERT_EQ(storage.groupCount, 1);
    ASSERT_EQ(storage.elementCounts[0], 2);
    EXPECT_EQ(storage.groupValues[0][1], 8);
    EXPECT_EQ(storage.defaultValues.count(), 2);
}

TEST(CAudioParamStorageInterface, IdZeroNamesNoItemAndIsTaken)
{
    // Two elements with the ids 0 and 1, but a set of one item. Id 0 is accepted without an item
    // and reads as an empty text.
    Bytes bytes = header(0, 0, 2, 0, 1, 1).u32(0).u32(1).u32(1).u32(1).u32(1).str("x").bytes;
    CAudioParamChangeBuffer buffer;
    CAudioParamChange received;
    ASSERT_TRUE(load(bytes, buffer, received).empty());
    EXPECT_EQ(received.values[0], 0.0);
    EXPECT_EQ(textsOf(received), (std::vector<std::string>{"", "x"}));
}

TEST(CAudioParamStorageInterface, CountsTheMessageCannotHoldUnknownItemsAndUnknownTypesFailTheLoad)
{
    const std::string countError = "Element count ";
    const std::string layoutError = "Elements ";
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::string message;   // the first line begins with it
    };
    // "Element count" messages mean that the bytes left are too few: three ids need 12 bytes where
    // 8 follow. "Elements" messages name the first and last element, with the last being start +
    // count - 1 in signed arithmetic: the word 0x80000001 is -2147483647, so the range reads 0 to
    // -2147483648.
    const Case cases[] = {
        {"two reals announced, one present", header(0, 0, 2, 0, 1, 0).real(1).bytes, countError + "2 of element size 1"},
        {"element size 3 times one element", header(0, 0, 1, 0, 3, 0).real(1).real(2).bytes,
         countError + "1 of element size 3"},
        {"count with its top bit set", header(0, 0, 0x80000001u, 0, 1, 0).bytes, layoutError + "0 to -2147483648"},
        {"element size with its top bit set", header(0, 0, 1, 0, 0xFFFFFFFFu, 0).real(1).bytes,
         layoutError + "0 to 0 of element size -1"},
        {"huge count for a real record", header(0, 0, 0x7FFFFFFFu, 0, 0x7FFFFFFFu, 0).bytes,
         layoutError + "0 to 2147483646 of element size 2147483647"},
        {"three ids announced, two present", header(0, 0, 3, 0, 1, 1).u32(1).u32(2).bytes,
         countError + "3 of element size 1"},
        {"id the set does not hold", header(0, 0, 1, 0, 1, 1).u32(5).u32(1).u32(1).u32(1).str("x").bytes,
         "Item id 5 is not in the received item set."},
        {"header cut short", Bytes(8, 0), "Premature end"},
        {"data type nothing knows", header(0, 0, 1, 0, 1, 3).real(0.7).bytes, "Unknown data type 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamChangeBuffer buffer;
        CAudioParamChange received;
        const double untouched = 42;
        CAudioParamData untouchedItems;
        // Both pointers start at known objects because a failed load must leave them as they were;
        // a caller would otherwise hold pointers to half-read values.
        received.values = &untouched;
        received.items = &untouchedItems;
        std::vector<std::string> lines = load(c.bytes, buffer, received);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().rfind(c.message, 0), 0u) << lines.front();
        EXPECT_TRUE(pwtest::endsWith(lines.back(), ")") && lines.back().find("Sources/Audio/Values/CAudioParamStorage") == 0)
            << lines.back();
        EXPECT_EQ(received.values, &untouched);
        EXPECT_EQ(received.items, &untouchedItems);
    }
}

// The header is read straight into the record word by word. Cutting 4 of the 36 bytes makes the
// ninth word fail, by which time the eight before it are already in place, while values stays
// null.
TEST(CAudioParamStorageInterface, HeaderWordsReadBeforeAFailureStayInTheRecord)
{
    Bytes bytes = header(6, 9, 1, 0, 1, 0).bytes;   // the real is missing
    bytes.resize(bytes.size() - 4);                 // and so is the reserved word
    CAudioParamChangeBuffer buffer;
    CAudioParamChange received;
    EXPECT_FALSE(load(bytes, buffer, received).empty());
    EXPECT_EQ(received.groupIndex, 6);
    EXPECT_EQ(received.elementStart, 9);
    EXPECT_EQ(received.layout.elementSize, 1);
    EXPECT_EQ(received.values, nullptr);
}

TEST(CAudioParamStorageInterface, StreamThatCannotTellItsEndStillReadsTheRecord)
{
    std::vector<double> values(10000);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = static_cast<double>(k) * 0.5;
    CAudioParamChange change;
    change.elementCount = static_cast<int32_t>(values.size());
    change.layout.elementSize = 1;
    change.values = values.data();
    const Bytes bytes = save(change);
    // Without a known end the count cannot be checked against the remaining bytes beforehand, so
    // the load must take what it is told and read on.
    pwtest::UnsizedReader reader(bytes);
    CAudioParamChangeBuffer buffer;
    CAudioParamChange received;
    ASSERT_EQ(CAudioParamStorage::loadForInterface(buffer, reader, received), nullptr);
    EXPECT_EQ(std::vector<double>(received.values, received.values + values.size()), values);
    // The 10000 values take 80000 bytes and one read may ask for at most 65536, so at least two
    // steps are needed. This keeps a false count from demanding its full size at once.
    EXPECT_LE(reader.largestRead, 8192 * 8) << "values arrive in steps, not in one read sized by the count";
}
