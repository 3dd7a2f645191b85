/*
 * Tests how parameter information is written to bytes and read back, and which records a load must
 * refuse. A record holds a version, five flags, three names, the element size, the data type, two
 * more flags and a revision, then the converters with their limits and the groups of default
 * values. For text parameters a set of data items stands between the group count and the groups,
 * whose values are then item ids. Converters are stored by name, so tests that resolve them first
 * create a SharedConverters. A refused record gives an error whose first line is the message and
 * leaves the information not valid.
 */
#include "Audio/Values/CAudioParamInfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::ByteBuilder;
using paramtest::Bytes;
using paramtest::SharedConverters;

namespace brv {
namespace {

Bytes saved(const CAudioParamInfo& info)
{
    CMemoryWriteBuffer out;
    EXPECT_EQ(info.save(out), nullptr);
    return paramtest::takeBytes(out);
}

// Hands the error chain to the caller, null on success. The reader covers exactly the given bytes,
// so a record cut short meets the end of the data at the cut.
CErrorChain* loadFrom(CAudioParamInfo& info, const Bytes& bytes)
{
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    return info.load(reader);
}

// Comparing bit patterns is stricter than comparing doubles: it tells 0.0 from -0.0 and allows no
// rounding difference.
uint64_t bitsOf(double value)
{
    return std::bit_cast<uint64_t>(value);
}

// A valid numeric information of two gain and time components with two default groups, its
// flags and names set to values that differ from their defaults.
void fillNumeric(CAudioParamInfo& info)
{
    info.isValid = true;
    info.elementSize = 2;
    info.dataType = CAudioParamInfo::kDataTypeNumeric;
    info.isSingleGroup = true;
    info.isSingleElement = false;
    // Four different bytes, so a mix-up in the byte order would change the number.
    info.revision = 0x12345678;
    info.isGlobal = true;
    info.isStorable = true;
    info.isPersistent = false;
    info.isDiscrete = true;
    info.isUndoDisabled = true;
    info.visualName = make16(u"Gain \u00B5");
    info.paramName = "audio.modMain.modOutGain.gain";
    info.registryName = "plugin.param-registry";
    info.converterNames.append(CString("shared::audio.paramcvt.gain"));
    info.converterNames.append(CString("shared::audio.paramcvt.time"));
    // The tests call these steps in one order: converter names, then limits, then defaults. A
    // failing ASSERT leaves only this helper, and the calling test carries on with a half-filled
    // information.
    ASSERT_EQ(info.parseConverterNames(), nullptr);
    // Each text has one number per component: gain runs from -18 to 18 and time from 0.1 to 500.
    ASSERT_EQ(info.convertMinMaxValues(CString("-18 0.1"), CString("18 500")), nullptr);
    // Semicolons part groups, commas part elements and spaces part components. The first group is
    // (0, 10) and (6, 20), the second is (-6, 0.1), which makes four values and two.
    ASSERT_EQ(info.parseDefValues(CString("0 10,6 20;-6 0.1")), nullptr);
}

TEST(CAudioParamInfoStoredForm, AnInformationThatIsNotValidIsFourZeroBytes)
{
    SharedConverters shared;
    CAudioParamInfo info;
    fillNumeric(info);
    // All other fields stay filled, so the four zero bytes show that this flag alone decides
    // whether anything else is written. The zero stands where a valid record has its version 1.
    info.isValid = false;
    EXPECT_EQ(saved(info), (Bytes{0, 0, 0, 0}));

    CAudioParamInfo target;
    fillNumeric(target);
    // The zero record is a proper one and loads without an error. It only clears isValid, so the
    // old revision and default groups must still be there.
    ASSERT_EQ(loadFrom(target, Bytes{0, 0, 0, 0}), nullptr);
    EXPECT_FALSE(target.isValid);
    EXPECT_EQ(target.revision, 0x12345678) << "everything else stays";
    EXPECT_EQ(target.defGroups.count(), 2);
}

TEST(CAudioParamInfoStoredForm, AnotherVersionFails)
{
    CAudioParamInfo info;
    // Set beforehand, so that the check at the end proves the failed load cleared it.
    info.isValid = true;
    std::vector<std::string> lines = takeLines(loadFrom(info, ByteBuilder().u32(2).bytes));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unsupported data set version 2.");
    EXPECT_TRUE(lines[1].rfind("Sources/Audio/Values/CAudioParamInfo( ", 0) == 0);
    EXPECT_FALSE(info.isValid);
}

TEST(CAudioParamInfoStoredForm, ANumericInformationIsStoredFieldByField)
{
    SharedConverters shared;
    CAudioParamInfo info;
    info.isValid = true;
    info.elementSize = 1;
    info.isGlobal = true;
    info.isUndoDisabled = true;
    info.isSingleElement = true;
    info.revision = 3;
    info.visualName = "Out";
    info.paramName = "audio.out";
    info.converterNames.append(CString("shared::audio.paramcvt.real"));
    ASSERT_EQ(info.parseConverterNames(), nullptr);
    ASSERT_EQ(info.convertMinMaxValues(CString("-3"), CString("3")), nullptr);
    ASSERT_EQ(info.parseDefValues(CString("1.5")), nullptr);

    // The expected bytes are laid out by hand and not read back through load, so a field that save
    // and load both put in the wrong place would still be noticed. Each flag takes a full 32-bit
    // word.
    ByteBuilder expected;
    expected.u32(1);                                    // version
    expected.u32(1).u32(0).u32(0).u32(0).u32(1);        // global, storable, persistent, discrete, undo-disabled
    expected.str("Out").str("audio.out").str("");       // visual, parameter and registry names
    expected.u32(1).u32(0);                             // element size, data type
    expected.u32(0).u32(1).u32(3);                      // single group, single element, revision
    // No count stands before the converters: the element size of 1 already says that one name and
    // one pair of limits follow.
    expected.str("shared::audio.paramcvt.real").real(-3).real(3);
    expected.u32(1).u32(1).real(1.5);                   // one group of one value
    EXPECT_EQ(saved(info), expected.bytes);
}

TEST(CAudioParamInfoStoredForm, ANumericInformationReadsBackBitForBit)
{
    SharedConverters shared;
    CAudioParamInfo info;
    fillNumeric(info);
    Bytes stored = saved(info);

    CAudioParamInfo back;
    ASSERT_EQ(loadFrom(back, stored), nullptr);
    EXPECT_TRUE(back.isValid);
    EXPECT_EQ(back.elementSize, info.elementSize);
    EXPECT_EQ(back.dataType, info.dataType);
    EXPECT_EQ(back.isSingleGroup, info.isSingleGroup);
    EXPECT_EQ(back.isSingleElement, info.isSingleElement);
    EXPECT_EQ(back.revision, info.revision);
    EXPECT_EQ(back.isGlobal, info.isGlobal);
    EXPECT_EQ(back.isStorable, info.isStorable);
    EXPECT_EQ(back.isPersistent, info.isPersistent);
    EXPECT_EQ(back.isDiscrete, info.isDiscrete);
    EXPECT_EQ(back.isUndoDisabled, info.isUndoDisabled);
    EXPECT_EQ(unitsOf(back.visualName), unitsOf(info.visualName));
    EXPECT_EQ(str(back.paramName), str(info.paramName));
    EXPECT_EQ(str(back.registryName), str(info.registryName));
    ASSERT_EQ(back.converters.count(), 2);
    // Pointers are compared: the record holds only the name, and the load must arrive at the same
    // shared converter object.
    EXPECT_EQ(back.converters[0], shared.gain) << "found again by name";
    EXPECT_EQ(back.converters[1], shared.time);
    EXPECT_EQ(str(back.converterNames[1]), "shared::audio.paramcvt.time");
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(bitsOf(back.minValues[c]), bitsOf(info.minValues[c])) << c;
        EXPECT_EQ(bitsOf(back.maxValues[c]), bitsOf(info.maxValues[c])) << c;
    }
    ASSERT_EQ(back.defGroups.count(), info.defGroups.count());
    for (int g = 0; g < info.defGroups.count(); ++g) {
        ASSERT_EQ(back.defGroups[g]->values.count(), info.defGroups[g]->values.count());
        for (int v = 0; v < info.defGroups[g]->values.count(); ++v)
            EXPECT_EQ(bitsOf(back.defGroups[g]->values[v]), bitsOf(info.defGroups[g]->values[v]));
    }
    // Saving once more also covers what the checks above pass over, such as the first converter
    // name.
    EXPECT_EQ(saved(back), stored);
}

TEST(CAudioParamInfoStoredForm, TextDefaultsAreRenumberedWithAnItemPerValue)
{
    SharedConverters shared;
    CAudioParamInfo info;
    info.isValid = true;
    info.elementSize = 1;
    info.dataType = CAudioParamInfo::kDataTypeString;
    info.converterNames.append(CString("shared::audio.paramcvt.text"));
    ASSERT_EQ(info.parseConverterNames(), nullptr);
    ASSERT_EQ(info.convertMinMaxValues(CString(""), CString("")), nullptr);
    for (const char* name : {"a", "b", "c", "d", "e"})
        info.dataItems.addString(CString(name));
    CAudioParamInfo::CDefGroup* group = info.appendDefGroup();
    // The values are ids held as doubles. Saving gives each value an item of its own, counted from
    // 1: 5 becomes 1 with \"e\", the second 5 becomes 2 with \"e\" again, and 2 becomes 3 with
    // \"b\". The unused \"a\", \"c\" and \"d\" are not stored.
    for (double id : {5.0, 5.0, 2.0})
        group->values.append(id);

    Bytes stored = saved(info);
    ByteBuilder tail;
    tail.u32(1);                                             // group count
    tail.u32(3).u32(1).u32(1).str("e").u32(2).u32(1).str("e").u32(3).u32(1).str("b");
    tail.u32(3).u32(1).u32(2).u32(3);                        // the group's ids
    // Stepping back from the end by more bytes than there are would be undefined, so the length is
    // checked first.
    ASSERT_GE(stored.size(), tail.bytes.size());
    // Only the end of the record is compared. The size is cast to a signed type before the minus,
    // because negating an unsigned size would wrap to a huge number.
    EXPECT_EQ(Bytes(stored.end() - static_cast<long>(tail.bytes.size()), stored.end()), tail.bytes);
    EXPECT_EQ(info.dataItems.itemCount(), 5) << "saving leaves the information's items alone";

    CAudioParamInfo back;
    // An item from before the load. It must not survive under id 1 or shift the numbers of the
    // loaded items.
    back.dataItems.addString(CString("old"));
    ASSERT_EQ(loadFrom(back, stored), nullptr);
    ASSERT_EQ(back.defGroups.count(), 1);
    EXPECT_EQ(std::vector<double>(back.defGroups[0]->values.begin(), back.defGroups[0]->values.end()),
              (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(str(back.dataItems.getString(1)), "e");
    EXPECT_EQ(str(back.dataItems.getString(2)), "e");
    EXPECT_EQ(str(back.dataItems.getString(3)), "b");
    EXPECT_EQ(back.dataItems.itemCount(), 3);
}

TEST(CAudioParamInfoStoredForm, AConverterNameTheReaderCannotResolveFailsTheLoad)
{
    SharedConverters shared;
    CAudioParamInfo info;
    fillNumeric(info);
    // Changed after the names were resolved, so saving still works and writes a name that no
    // shared converter has.
    info.converterNames[1] = "shared::audio.paramcvt.elsewhere";
    Bytes stored = saved(info);

    CAudioParamInfo back;
    std::vector<std::string> lines = takeLines(loadFrom(back, stored));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Audio parameter converter 'shared::audio.paramcvt.elsewhere' not found.");
    EXPECT_FALSE(back.isValid);
}

TEST(CAudioParamInfoStoredForm, ARecordCutShortAnywhereFailsAndLeavesTheInformationInvalid)
{
    SharedConverters shared;
    CAudioParamInfo numeric;
    fillNumeric(numeric);
    CAudioParamInfo text;
    text.isValid = true;
    text.elementSize = 1;
    text.dataType = CAudioParamInfo::kDataTypeString;
    text.converterNames.append(CString("shared::audio.paramcvt.text"));
    ASSERT_EQ(text.parseConverterNames(), nullptr);
    ASSERT_EQ(text.convertMinMaxValues(CString(""), CString("")), nullptr);
    ASSERT_EQ(text.parseDefValues(CString("L,R;C")), nullptr);

    // One record with real values and one with text items, so that the cuts also fall inside the
    // stored data set and its ids.
    for (const CAudioParamInfo* info : {&numeric, &text}) {
        Bytes stored = saved(*info);
        // Tries each length from one byte up to one byte less than the whole. Lengths 1 to 3
        // already end inside the version word.
        for (size_t length = 1; length < stored.size(); ++length) {
            SCOPED_TRACE(length);
            CAudioParamInfo back;
            Bytes cut(stored.begin(), stored.begin() + static_cast<long>(length));
            std::vector<std::string> lines = takeLines(loadFrom(back, cut));
            EXPECT_FALSE(lines.empty());
            EXPECT_FALSE(back.isValid);
        }
    }
}

TEST(CAudioParamInfoStoredForm, LimitsAConverterCannotUseAreRefused)
{
    SharedConverters shared;
    struct Case
    {
        const char* converter;
        double minimum;
        double maximum;
        bool accepted;
    };
    // Limits are refused when the converter cannot spread positions between them. For gain from 2
    // to 2 the logarithm of the ratio is 0, which leaves nothing to divide by. Comparing the two
    // limits is not enough: 1e300 and 2e300 differ, yet both arctangents round to the same number.
    // A reversed range is accepted as long as its ends stay distinct after conversion.
    const std::vector<Case> cases = {
        {"shared::audio.paramcvt.gain", 0.125, 8.0, true},
        {"shared::audio.paramcvt.gain", 0.0, 8.0, false},          // logarithm of 0
        {"shared::audio.paramcvt.gain", -1.0, 8.0, false},
        {"shared::audio.paramcvt.gain", 2.0, 2.0, false},
        {"shared::audio.paramcvt.freq", 20.0, 0.0, false},
        {"shared::audio.paramcvt.freq", 22050.0, 20.0, true},      // reversed, both positive
        {"shared::audio.paramcvt.real", 3.0, 3.0, false},          // division by zero
        {"shared::audio.paramcvt.real", -3.0, 3.0, true},
        {"shared::audio.paramcvt.time", 0.0, 0.5, true},           // quadratic: 0 is fine
        {"shared::audio.paramcvt.time", 0.5, 0.5, false},
        {"shared::audio.paramcvt.ratio", 0.999, 0.05, true},
        {"shared::audio.paramcvt.ratio", 1e300, 2e300, false},     // the arctangents are equal
        {"shared::audio.paramcvt.enum-enable", 1.0, 1.0, false},
        {"shared::audio.paramcvt.bw", 0.01, 0.01, false},
        // Every position of such a range would be NaN.
        {"shared::audio.paramcvt.real", std::nan(""), 1.0, false},
        {"shared::audio.paramcvt.real", 0.0, std::numeric_limits<double>::infinity(), false},
        {"shared::audio.paramcvt.gain", 1.0, std::numeric_limits<double>::infinity(), false},
        {"shared::audio.paramcvt.ratio", std::nan(""), 0.05, false},
        {"shared::audio.paramcvt.time", std::nan(""), std::nan(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.converter) + " " + std::to_string(c.minimum) + " " + std::to_string(c.maximum));
        ByteBuilder b;
        // Version 1, five cleared flags and the three names, of which only the parameter name is
        // not empty.
        b.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).str("").str("p").str("");
        b.u32(1).u32(0).u32(0).u32(0).u32(0);
        b.str(c.converter).real(c.minimum).real(c.maximum);
        // One group with the minimum as its only default value, which completes the record. The
        // message checked below ties a refusal to the limits.
        b.u32(1).u32(1).real(c.minimum);
        CAudioParamInfo info;
        std::vector<std::string> lines = takeLines(loadFrom(info, b.bytes));
        // The message is added only if there is one, since lines[0] of an empty vector is
        // undefined.
        EXPECT_EQ(lines.empty(), c.accepted) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(info.isValid, c.accepted);
        if (!c.accepted) {
            ASSERT_FALSE(lines.empty());
            // Searches for the end of the sentence only, so the way the limits themselves are
            // printed is left open.
            EXPECT_NE(lines[0].find("cannot be used with converter '" + std::string(c.converter) + "'."),
                      std::string::npos)
                << lines[0];
        }
    }
}

TEST(CAudioParamInfoStoredForm, CountsBeyondTheRemainingBytesFailBeforeAllocating)
{
    SharedConverters shared;
    // Builds a record up to the revision. It returns the builder and not its bytes, so each case
    // can add the pieces that follow.
    auto header = [](uint32_t elementSize, uint32_t dataType) {
        ByteBuilder b;
        b.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).str("").str("p").str("");
        b.u32(elementSize).u32(dataType).u32(0).u32(0).u32(0);
        return b;
    };
    struct Case
    {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    std::vector<Case> cases;
    // Counts are treated as unsigned: 0x80000000 must be reported as 2147483648, not slip under
    // the limit as a negative number.
    cases.push_back({"element size, top bit", header(0x80000000u, 0).bytes,
                     "Stored count 2147483648 is above the limit of 64."});
    // Data for 1000 components is missing as well, but the message names the limit, so the limit
    // is checked before the remaining bytes.
    cases.push_back({"element size", header(1000, 0).str("shared::audio.paramcvt.real").real(0).real(1).bytes,
                     "Stored count 1000 is above the limit of 64."});
    // 64 is the largest element size allowed, yet only one converter name and one pair of limits
    // follow.
    cases.push_back({"element size within the limit", header(64, 0).str("shared::audio.paramcvt.real").real(0).real(1).bytes,
                     "Stored count 64 is more than the remaining data can hold."});
    cases.push_back({"group count",
                     header(1, 0).str("shared::audio.paramcvt.real").real(0).real(1).u32(0x7FFFFFFF).bytes,
                     "Stored count 2147483647 is above the limit of 256."});
    // Nothing at all follows this count, so even 256 empty groups, each with a count of its own,
    // could not be read.
    cases.push_back({"group count within the limit",
                     header(1, 0).str("shared::audio.paramcvt.real").real(0).real(1).u32(256).bytes,
                     "Stored count 256 is more than the remaining data can hold."});
    cases.push_back({"value count",
                     header(1, 0).str("shared::audio.paramcvt.real").real(0).real(1).u32(1).u32(3).real(0).bytes,
                     "Stored count 3 is more than the remaining data can hold."});
    // With data type 1 the group count is followed by the data set, here an empty one of count 0.
    // The last word is then the number of ids in the first group.
    cases.push_back({"id count",
                     header(1, 1).str("shared::audio.paramcvt.text").real(0).real(8388608).u32(1).u32(0).u32(
                         0xFFFFFFFFu).bytes,
                     "Stored count 4294967295 is above the limit of 65536."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamInfo info;
        std::vector<std::string> lines = takeLines(loadFrom(info, c.bytes));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        EXPECT_FALSE(info.isValid);
    }
}

// Values are reals or item ids by the data type: a type nothing knows would be read one way
// by the storages and the other way by the change records.
TEST(CAudioParamInfoStoredForm, AnUnknownDataTypeFails)
{
    SharedConverters shared;
    // The second type would be -1 as a signed number, so it also shows that a test for types above
    // the known ones is not passed by a negative value. Both are printed unsigned.
    for (uint32_t type : {3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        ByteBuilder b;
        b.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).str("").str("p").str("");
        b.u32(1).u32(type).u32(0).u32(0).u32(0);
        // The rest is a complete numeric record, which leaves the data type as the only reason to
        // refuse it.
        b.str("shared::audio.paramcvt.real").real(0).real(1).u32(1).u32(1).real(0.7);
        CAudioParamInfo info;
        std::vector<std::string> lines = takeLines(loadFrom(info, b.bytes));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Unknown data type " + std::to_string(type) + ".");
        EXPECT_FALSE(info.isValid);
    }
}

TEST(CAudioParamInfoStoredForm, AStoredIdOutsideTheStoredItemsFailsButIdZeroNamesNoItem)
{
    SharedConverters shared;
    // Makes a text record with a single item, id 1, and one group of two ids. The second id is the
    // one under test.
    auto record = [](uint32_t id) {
        ByteBuilder b;
        b.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).str("").str("p").str("");
        b.u32(1).u32(1).u32(0).u32(0).u32(0);
        b.str("shared::audio.paramcvt.text").real(0).real(8388608);
        b.u32(1);                                   // one group
        b.u32(1).u32(1).u32(1).str("only");         // the data set: id 1
        b.u32(2).u32(1).u32(id);                    // the group: ids 1 and id
        return b.bytes;
    };
    CAudioParamInfo info;
    // The set holds only id 1, so 7 points at nothing and the whole record is refused.
    std::vector<std::string> lines = takeLines(loadFrom(info, record(7)));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Stored parameter information names the missing data item 7.");
    EXPECT_FALSE(info.isValid);

    // The same information is loaded again, so a failed load must not stand in the way of a later
    // good one. Id 0 is never given to an item and is kept as 0 in the group.
    ASSERT_EQ(loadFrom(info, record(0)), nullptr);
    EXPECT_TRUE(info.isValid);
    EXPECT_EQ(std::vector<double>(info.defGroups[0]->values.begin(), info.defGroups[0]->values.end()),
              (std::vector<double>{1, 0}));
}

} // namespace
} // namespace brv
