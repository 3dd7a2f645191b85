// The three preset files embedded in the library, read through the product's embedded-file
// table exactly as the plug-in reads them, and checked against the values they must hold:
// the factory bank "FactoryROM.cbf", the processing modes "AppDataLocal_procmode-presets" and
// the routing presets "AppDataGlobal_routing-presets".

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/ProductFiles.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

using pwtest::useProductFiles;

// The payload of an embedded file's one compressed block.
pwtest::Bytes payloadOf(const char* name, uint32_t tag)
{
    // Registration comes before the open below, because the reader looks the name up among the
    // product's embedded files.
    useProductFiles();
    CResourceReader reader;
    CDataBuffer payload;
    // Comparing the error lines with an empty list, rather than the chain with null, makes a
    // failed step print its messages. These are EXPECTs because a gtest ASSERT only compiles in a
    // function that returns void. A failure here is therefore recorded and the helper still
    // returns whatever payload it has.
    EXPECT_EQ(pwtest::takeLines(reader.open(CString(name))), std::vector<std::string>{});
    EXPECT_EQ(pwtest::takeLines(reader.readCompressedData(payload, tag)), std::vector<std::string>{});
    return pwtest::bytesOf(payload);
}

// A bank list: its count, then the banks, read to the end of the data.
std::vector<std::unique_ptr<CAudioPresetBank>> readList(const pwtest::Bytes& payload)
{
    // Each bank sits behind its own pointer, so it is loaded in place and keeps its address when
    // the vector grows.
    std::vector<std::unique_ptr<CAudioPresetBank>> banks;
    CMemoryReader reader(payload.data(), static_cast<int32_t>(payload.size()));
    uint32_t count = 0;
    EXPECT_EQ(reader.readUInt32(&count), nullptr);
    // The cap of 16 keeps a badly wrong count from turning into a long run of failing loads. The
    // files read here hold one bank each, which the callers assert.
    for (uint32_t k = 0; k < count && k < 16; ++k) {
        banks.push_back(std::make_unique<CAudioPresetBank>());
        EXPECT_EQ(pwtest::takeLines(banks.back()->load(reader)), std::vector<std::string>{});
    }
    // Starting at -1 means that a position call that fails to fill the variable cannot match a
    // payload size by accident.
    int64_t position = -1;
    EXPECT_EQ(reader.getPosition(&position), nullptr);
    EXPECT_EQ(position, static_cast<int64_t>(payload.size())) << "the list does not end where its data ends";
    return banks;
}

// One entry as stored: the parameter's full name, then its values.
struct Decoded
{
    std::string fullName;
    bool isText = false;
    // Filled for text entries too, where the numbers are the ids of the items and not values in
    // their own right.
    std::vector<std::vector<double>> reals;
    // Filled for real entries as well, but it only has meaning when isText is set.
    std::vector<std::vector<std::string>> texts;
};

// Turns one stored entry back into plain values in three steps: read the name, peek at the data
// type in the raw bytes, then let the storage load itself from the same reader. The peek is needed
// because the storage is given its layout, data type included, before it loads.
Decoded decode(const CDataBuffer& data)
{
    Decoded decoded;
    CMemoryReader reader(data.data(), data.size());
    CString name;
    EXPECT_EQ(reader.readString(name), nullptr);
    decoded.fullName = pwtest::str(name);
    // The data type is the third word of the stored form.
    int64_t at = 0;
    // The position is taken right after the name, so it marks where the four header words begin.
    // The type is then read from the buffer and not through the reader, which has to stay at the
    // first word for the load below.
    EXPECT_EQ(reader.getPosition(&at), nullptr);
    // Only the low byte of the little-endian word is read, which is enough for types below 256. If
    // the name ends at byte 20, the type is at byte 28 and the entry must be at least 32 bytes
    // long. A shorter entry gets 99 instead of a read past the buffer.
    uint32_t dataType = data.size() >= at + 12 ? data.data()[at + 8] : 99;
    decoded.isText = dataType == CAudioParamLayout::kString;
    CAudioParamLayout layout;
    layout.elementSize = 1;
    layout.dataType = dataType;
    CAudioParamStorage storage;
    storage.clear(layout);
    EXPECT_EQ(pwtest::takeLines(storage.load(reader)), std::vector<std::string>{}) << decoded.fullName;
    int64_t end = -1;
    EXPECT_EQ(reader.getPosition(&end), nullptr);
    EXPECT_EQ(end, data.size()) << decoded.fullName << ": entry data does not end with its values";
    for (int32_t g = 0; g < storage.groupCount; ++g) {
        // With the element size of 1 set above, a group has one double per element, so the element
        // count is also the length of its value array.
        std::vector<double> values(storage.groupValues[g], storage.groupValues[g] + storage.elementCounts[g]);
        decoded.reals.push_back(values);
        std::vector<std::string> texts;
        // Elements of a text entry are item ids held as doubles. Each one is turned back into an
        // id and looked up among the storage's items to get its string.
        for (double id : values)
            texts.push_back(pwtest::str(storage.items.getString(CAudioParamData::idOfValue(id))));
        decoded.texts.push_back(texts);
    }
    return decoded;
}

// --- the expected contents

enum class Kind { Real, Gain, Text };

// The kind decides which member is compared: Real and Gain use the groups, Text uses the texts.
// The builder functions below leave the other one empty.
struct ExpectedEntry
{
    std::string name;
    Kind kind;
    std::vector<std::vector<double>> groups;   // reals; gains in dB
    std::vector<std::string> texts;            // one group
};

// Each inner list is one group, so {{1, 2}} means one group of two elements and {{1}, {2}} means
// two groups of one.
ExpectedEntry real(const std::string& name, std::vector<std::vector<double>> groups)
{
    return {name, Kind::Real, std::move(groups), {}};
}
// The numbers are decibels, while the preset stores linear factors: an expected 0.0 stands for a
// stored 1.0. The conversion happens in expectPreset.
ExpectedEntry gain(const std::string& name, std::vector<std::vector<double>> groups)
{
    return {name, Kind::Gain, std::move(groups), {}};
}
// Takes a flat list because a text entry is expected to hold exactly one group.
ExpectedEntry text(const std::string& name, std::vector<std::string> texts)
{
    return {name, Kind::Text, {}, std::move(texts)};
}
// Gives eight groups of one element each, not one group of eight. The difference matters because
// expectPreset checks the group count and each group's size.
std::vector<std::vector<double>> eightGroups(double value)
{
    return std::vector<std::vector<double>>(8, std::vector<double>{value});
}
// Both ends are included: numbered(3, 5, "IN") gives IN3, IN4 and IN5. A start above the end gives
// an empty list.
std::vector<std::string> numbered(int from, int to, const std::string& prefix = "")
{
    std::vector<std::string> names;
    for (int k = from; k <= to; ++k)
        names.push_back(prefix + std::to_string(k));
    return names;
}
// The first list is taken by value, so appending to it leaves the caller's list untouched.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The entries may be listed in any order, since expectPreset sorts their names before comparing.
struct ExpectedPreset
{
    std::string name;
    std::vector<ExpectedEntry> entries;
};

// Values the tables show to six significant digits, and gains to hundredths of a dB.
constexpr double kSixDigits = 5e-6;
// An absolute tolerance of half the last digit shown, so -4.01 accepts about -4.015 to -4.005. The
// extra 1e-9 absorbs floating-point rounding at the edges. The six-digit tolerance above is
// relative instead and is multiplied by the expected value.
constexpr double kHundredthDb = 0.005 + 1e-9;

// Checks a preset in two stages: first that it holds exactly the expected set of keys, then each
// entry's decoded contents. A key is the short name, while the entry's own data carries the full
// name, which must be the prefix followed by the key.
void expectPreset(const CAudioPreset& preset, const ExpectedPreset& expected, const std::string& prefix)
{
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(pwtest::str(preset.name), expected.name);
    std::vector<std::string> names;
    for (auto* node : preset.entries)
        names.push_back(pwtest::str(node->key));
    std::vector<std::string> expectedNames;
    for (const ExpectedEntry& entry : expected.entries)
        expectedNames.push_back(entry.name);
    // Only the expected side is sorted. The preset's own names are compared in the order its
    // entries are walked, so this also requires the entries to come out in ascending key order,
    // "modOutGain.gain" before "modPunchwright.auto" for example.
    std::sort(expectedNames.begin(), expectedNames.end());
    // This has to be an ASSERT: the loop below dereferences the result of find for every expected
    // name, so all of them must be known to exist. It leaves only this function, and the calling
    // test goes on with its next preset.
    ASSERT_EQ(names, expectedNames);

    for (const ExpectedEntry& entry : expected.entries) {
        SCOPED_TRACE(entry.name);
        Decoded decoded = decode(preset.entries.find(CString(entry.name.c_str()))->value);
        EXPECT_EQ(decoded.fullName, prefix + entry.name);
        EXPECT_EQ(decoded.isText, entry.kind == Kind::Text);
        if (entry.kind == Kind::Text) {
            // Wrapping the texts in an outer list demands exactly one group, with the strings in
            // element order.
            EXPECT_EQ(decoded.texts, std::vector<std::vector<std::string>>{entry.texts});
            continue;
        }
        // Both size checks stop the function before any index can run past the decoded data. An
        // expected group written as {} requires a group that is present and has no elements, which
        // differs from a missing group.
        ASSERT_EQ(decoded.reals.size(), entry.groups.size());
        for (size_t g = 0; g < entry.groups.size(); ++g) {
            ASSERT_EQ(decoded.reals[g].size(), entry.groups[g].size()) << "group " << g;
            for (size_t e = 0; e < entry.groups[g].size(); ++e) {
                double want = entry.groups[g][e];
                double got = decoded.reals[g][e];
                // A stored gain is converted with 20 * log10 before comparing, so an expected
                // -7.00 dB matches a factor of about 0.447. For other reals the tolerance scales
                // with the expected value, and an expected 0 therefore allows no deviation at all.
                if (entry.kind == Kind::Gain)
                    EXPECT_NEAR(20.0 * std::log10(got), want, kHundredthDb) << "group " << g << " element " << e;
                else
                    EXPECT_NEAR(got, want, std::fabs(want) * kSixDigits) << "group " << g << " element " << e;
            }
        }
    }
}

// Sixteen names: L, R, then IN3 to IN16.
const std::vector<std::string> kStandardChannels = join({"L", "R"}, numbered(3, 16, "IN"));

// Builds the six io-params entries that each factory preset holds. Only the group names, the
// grouping and the ms-pairs vary between them; the channel names and both routings are fixed here.
std::vector<ExpectedEntry> routingEntries(std::vector<std::string> groupNames, std::vector<double> grouping,
                                          std::vector<double> msPairs)
{
    return {text("io-params.group-names", std::move(groupNames)),
            real("io-params.grouping", {std::move(grouping)}),
            text("io-params.in-channel-names", kStandardChannels),
            real("io-params.in-routing", {{1, 2, 0, 0, 0, 0, 0, 0}}),
            real("io-params.ms-pairs", {std::move(msPairs)}),
            real("io-params.out-routing", {{1, 2, 0, 0, 0, 0, 0, 0}})};
}

// The first factory preset, written out in full because most of its per-group parameters fill all
// eight groups, which a FactoryRow cannot express. The six routing entries and the sixteen below
// make the 22 that the bank test expects.
ExpectedPreset defaultPreset()
{
    ExpectedPreset preset{"582k:Default", routingEntries(numbered(1, 8), {0, 0, 1, 1, 2, 2, 3, 3}, std::vector<double>(8, 0.0))};
    std::vector<std::vector<double>> detectDelay = eightGroups(0.125);
    // Group 0 differs from the other seven, which keep 0.125.
    detectDelay[0] = {0.075};
    for (ExpectedEntry entry : {text("instance-name", {"drum bus"}),
                                real("io-params.show-all-channels", {{0}}),
                                gain("modOutGain.gain", eightGroups(0.0)),
                                real("modOutGain.mute", {{0}}),
                                real("modOutGain.phaseinvert", {{0}}),
                                real("modPunchwright.auto", eightGroups(1)),
                                real("modPunchwright.contour", eightGroups(0.225)),
                                real("modPunchwright.detectdelay", detectDelay),
                                real("modPunchwright.detectthresh", {{12}}),
                                real("modPunchwright.mainalgo", {{1}}),
                                real("modPunchwright.procmode", eightGroups(0)),
                                gain("modPunchwright.susgain", eightGroups(0.0)),
                                real("modPunchwright.transdecay", {{0.05}}),
                                gain("modPunchwright.transgain", eightGroups(0.0)),
                                real("modPunchwright.translen", {{0.025}}),
                                real("oversampling", {{1}})})
        preset.entries.push_back(entry);
    return preset;
}

// One row of the table of the other factory presets. In presets with two-group entries a
// value pair gives groups 0 and 1, and NaN as the second value leaves group 1 without
// elements. NaN stands for an entry the preset does not hold.
struct FactoryRow
{
    const char* name;
    // Also selects which optional entries otherPreset adds, so it is more than a checksum: 13, 14,
    // 15 and 22 each stand for a different set.
    int entryCount;
    bool twoGroups;
    // A pair written with one number gets 0.0 as its second, not NaN. That is harmless where the
    // second value is not read, but a two-group row must spell out kNone for each pair it uses if
    // group 1 is to be empty.
    double transGain[2], susGain[2], contour[2], detectDelay[2], detectThresh, transDecay[2], transLen, outGain;
};

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Three shapes are possible. {5.00} in a one-group row gives {{5}}, {0.00, 6.96} in a two-group
// row gives {{0}, {6.96}}, and {7.00, kNone} gives {{7}, {}}, where group 1 exists but is empty.
std::vector<std::vector<double>> groupsOf(const double pair[2], bool twoGroups)
{
    if (!twoGroups)
        return {{pair[0]}};
    // NaN compares unequal to everything, itself included, so a test with == kNone would not work
    // here.
    if (std::isnan(pair[1]))
        return {{pair[0]}, {}};
    return {{pair[0]}, {pair[1]}};
}

// Expands one table row into a full expected preset. Six routing entries and seven common ones
// make the base of 13. A count of 15 adds auto and procmode, 14 adds the single type entry, and 22
// adds auto, procmode and seven more (13 + 2 + 7).
ExpectedPreset otherPreset(const FactoryRow& row)
{
    // This is the one factory preset with its own group names, grouping and ms-pairs.
    bool sideChannel = std::string(row.name) == "582k:Side Channel Expansion";
    ExpectedPreset preset{row.name, sideChannel ? routingEntries(join({"Mid", "Side"}, numbered(3, 8)),
                                                                 {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 0, 0, 0})
                                                : routingEntries(numbered(1, 8), {0, 0, 1, 1, 2, 2, 3, 3},
                                                                 std::vector<double>(8, 0.0))};
    auto add = [&](ExpectedEntry entry) { preset.entries.push_back(std::move(entry)); };
    const bool two = row.twoGroups;
    add(gain("modOutGain.gain", {{row.outGain}}));
    add(real("modOutGain.mute", {{0}}));
    add(real("oversampling", {{1}}));
    add(gain("modPunchwright.transgain", groupsOf(row.transGain, two)));
    add(gain("modPunchwright.susgain", groupsOf(row.susGain, two)));
    add(real("modPunchwright.contour", groupsOf(row.contour, two)));
    add(real("modPunchwright.detectdelay", groupsOf(row.detectDelay, two)));
    // Eight groups of which only the first has an element. The Default fills all eight for the
    // same two parameters, so eightGroups would not match here.
    std::vector<std::vector<double>> firstGroupOnly = {{0}, {}, {}, {}, {}, {}, {}, {}};
    if (row.entryCount == 22 || row.entryCount == 15) {
        add(real("modPunchwright.auto", firstGroupOnly));
        add(real("modPunchwright.procmode", firstGroupOnly));
    }
    if (row.entryCount == 14)
        add(real("modPunchwright.modPunchwrightMB.type", {{1}}));
    if (row.entryCount == 22) {
        // The entries the table does not list hold the Default's values.
        add(text("instance-name", {"drum bus"}));
        add(real("io-params.show-all-channels", {{0}}));
        add(real("modOutGain.phaseinvert", {{0}}));
        add(real("modPunchwright.mainalgo", {{1}}));
        add(real("modPunchwright.detectthresh", {{row.detectThresh}}));
        add(real("modPunchwright.transdecay", groupsOf(row.transDecay, two)));
        add(real("modPunchwright.translen", {{row.transLen}}));
    }
    // Checks the builder and not the preset: a row whose count fits none of the known sets is
    // reported here by name, before the comparison with the bank.
    EXPECT_EQ(static_cast<int>(preset.entries.size()), row.entryCount) << row.name;
    return preset;
}

// The rows follow the order of the bank, with row k describing preset k + 1 because the Default
// comes first. A new or moved row has to match the bank's order and the loop bound of 11 in the
// test that walks them.
const FactoryRow kFactoryRows[] = {
    {"582k:Mellow Transient Boost", 22, false, {5.00}, {-2.11}, {0.3}, {0.125}, 11, {0.3}, 0.05, 0.00},
    {"582k:Old School Drums", 15, false, {-7.00}, {9.98}, {0.05}, {0.08}, kNone, {kNone}, kNone, 3.00},
    {"582k:Fine Drums", 22, false, {6.04}, {1.96}, {0.12}, {0.15}, 11, {0.0997295}, 0.05, -4.01},
    {"582k:Ploppy Drums", 14, false, {7.00}, {-7.50}, {0.08}, {0.2}, kNone, {kNone}, kNone, -1.00},
    {"582k:Roomy Drums", 15, false, {1.00}, {9.00}, {0.32}, {0.04}, kNone, {kNone}, kNone, 5.00},
    {"582k:Warm Vocals", 14, false, {1.00}, {4.00}, {0.07}, {0.15}, kNone, {kNone}, kNone, 0.00},
    {"582k:Hot Rap", 14, false, {6.00}, {-2.00}, {0.09}, {0.07}, kNone, {kNone}, kNone, 0.00},
    {"582k:Acoustic Guitar Presence", 14, false, {7.02}, {1.52}, {0.221666}, {0.150273}, kNone, {kNone}, kNone, 0.00},
    {"582k:Side Channel Expansion", 22, true, {0.00, 6.96}, {0.00, 5.00}, {0.15, 0.15}, {0.150273, 0.15}, 11,
     {0.05, 0.200401}, 0.05, 0.00},
    {"582k:All Transients Boost", 22, true, {7.00, kNone}, {-0.50, kNone}, {0.35, kNone}, {0.05, kNone}, 9,
     {0.05, kNone}, 0.025, -2.99},
    {"582k:Duller Than Usual", 13, true, {-5.00, kNone}, {3.00, kNone}, {0.2, kNone}, {0.1, kNone}, kNone, {kNone},
     kNone, 0.00},
};

// The string entries of a stored form list their items as ids 1, 2, 3 ... in element order,
// and their elements name them in the same order.
void expectItemsNumberedInElementOrder(const CDataBuffer& data)
{
    // Walks the raw bytes instead of loading a storage, so that the ids are seen exactly as
    // written. The order is the name, four header words, the item count, each item as id, type and
    // string, and then for each group its element count and ids.
    CMemoryReader reader(data.data(), data.size());
    CString name;
    ASSERT_EQ(reader.readString(name), nullptr);
    // The third word is the data type that decode peeks at, and the fourth is the group count that
    // bounds the loop below.
    uint32_t header[4];
    for (uint32_t& word : header)
        ASSERT_EQ(reader.readUInt32(&word), nullptr);
    uint32_t itemCount = 0;
    ASSERT_EQ(reader.readUInt32(&itemCount), nullptr);
    for (uint32_t k = 1; k <= itemCount; ++k) {
        uint32_t id = 0;
        uint32_t type = 0;
        ASSERT_EQ(reader.readUInt32(&id), nullptr);
        ASSERT_EQ(reader.readUInt32(&type), nullptr);
        EXPECT_EQ(id, k);
        EXPECT_EQ(type, 1u);
        CString textItem;
        ASSERT_EQ(reader.readString(textItem), nullptr);
    }
    // The counter runs on across groups without restarting, so each item must be used by exactly
    // one element, in order.
    uint32_t next = 1;
    for (uint32_t g = 0; g < header[3]; ++g) {
        uint32_t n = 0;
        ASSERT_EQ(reader.readUInt32(&n), nullptr);
        for (uint32_t e = 0; e < n; ++e) {
            uint32_t id = 0;
            ASSERT_EQ(reader.readUInt32(&id), nullptr);
            EXPECT_EQ(id, next++);
        }
    }
    // After the last element the counter is one past the number of elements: sixteen channel names
    // leave it at 17, which must match an item count of 16. This catches items that no element
    // refers to.
    EXPECT_EQ(next - 1, itemCount);
}

// Routing presets are keyed below io-params, so their "group-names" has the same full name as the
// factory presets' "io-params.group-names" under "audio.modMain.".
const char* const kRoutingPrefix = "audio.modMain.io-params.";

} // namespace

// The sizes are those of the inflated payloads. The factory file is a single bank with the bank
// tag, while the other two are lists and carry the list tag.
TEST(EmbeddedPresetData, EachFileInflatesToItsExactSize)
{
    struct Case { const char* name; uint32_t tag; size_t size; };
    const Case cases[] = {
        {"FactoryROM.cbf", CAudioPresetBank::kBlockTag, 29389},
        {"AppDataLocal_procmode-presets", CAudioPresetBank::kListBlockTag, 10258},
        {"AppDataGlobal_routing-presets", CAudioPresetBank::kListBlockTag, 11965},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(payloadOf(c.name, c.tag).size(), c.size);
    }
}

// Loads from the inflated payload and not through loadFromResource, because only with its own
// reader can the test see where the bank stopped. Bytes left over would mean that the format was
// misread without an error.
TEST(EmbeddedPresetData, TheFactoryBankReadsToItsEnd)
{
    pwtest::Bytes payload = payloadOf("FactoryROM.cbf", CAudioPresetBank::kBlockTag);
    CMemoryReader reader(payload.data(), static_cast<int32_t>(payload.size()));
    CAudioPresetBank bank;
    ASSERT_EQ(pwtest::takeLines(bank.load(reader)), std::vector<std::string>{});
    int64_t position = -1;
    ASSERT_EQ(reader.getPosition(&position), nullptr);
    EXPECT_EQ(position, static_cast<int64_t>(payload.size()));
}

TEST(EmbeddedPresetData, TheFactoryBankHoldsTwelvePresetsInOrder)
{
    useProductFiles();
    CAudioPresetBank bank;
    ASSERT_EQ(pwtest::takeLines(bank.loadFromResource(CString("FactoryROM.cbf"))), std::vector<std::string>{});
    EXPECT_EQ(pwtest::str(bank.name), "Factory ROM");
    struct Row { const char* name; int entries; };
    const Row rows[] = {
        {"582k:Default", 22}, {"582k:Mellow Transient Boost", 22}, {"582k:Old School Drums", 15},
        {"582k:Fine Drums", 22}, {"582k:Ploppy Drums", 14}, {"582k:Roomy Drums", 15},
        {"582k:Warm Vocals", 14}, {"582k:Hot Rap", 14}, {"582k:Acoustic Guitar Presence", 14},
        {"582k:Side Channel Expansion", 22}, {"582k:All Transients Boost", 22}, {"582k:Duller Than Usual", 13},
    };
    // The loop indexes both the bank and the table up to 12, so a different count has to end the
    // test here.
    ASSERT_EQ(bank.presets.count(), 12);
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pwtest::str(bank.presets[k]->name), rows[k].name);
        EXPECT_EQ(bank.presets[k]->entries.size(), rows[k].entries);
    }
}

TEST(EmbeddedPresetData, TheFactoryPresetsHoldTheirTableValues)
{
    useProductFiles();
    CAudioPresetBank bank;
    ASSERT_EQ(pwtest::takeLines(bank.loadFromResource(CString("FactoryROM.cbf"))), std::vector<std::string>{});
    ASSERT_EQ(bank.presets.count(), 12);
    expectPreset(*bank.presets[0], defaultPreset(), "audio.modMain.");
    for (int k = 0; k < 11; ++k)
        expectPreset(*bank.presets[k + 1], otherPreset(kFactoryRows[k]), "audio.modMain.");
}

TEST(EmbeddedPresetData, TheFactoryBankIsNoPreset)
{
    useProductFiles();
    CAudioPreset preset;
    std::vector<std::string> lines = pwtest::takeLines(preset.loadFromResource(CString("FactoryROM.cbf")));
    // Guards the accesses to the first and last line below, and requires at least one more line
    // after the message itself.
    ASSERT_GE(lines.size(), 2u);
    // "aprs" and "abnk" as the little-endian numbers of their four characters.
    EXPECT_EQ(lines[0], "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");
    // A search limited to position 0 is a prefix test. It stops at the opening parenthesis, so
    // whatever follows the file name is left open.
    EXPECT_EQ(lines.back().rfind("Sources/Audio/Presets/CAudioPreset(", 0), 0u) << lines.back();
}

TEST(EmbeddedPresetData, TheProcessingModesHoldTheirTableValues)
{
    auto banks = readList(payloadOf("AppDataLocal_procmode-presets", CAudioPresetBank::kListBlockTag));
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(pwtest::str(banks[0]->name), "");
    // The lists are single groups whose lengths are checked too: susdbmult has one element in
    // Mellow and LF Focus but three in the other modes.
    struct Mode
    {
        const char* name;
        std::vector<double> detectatk, envatk, envbiasatk, envbiasrls, envdyn;
        double envtype, maxContour, maxDetectDelay, minContour, minDetectDelay;
        std::vector<double> susdbmult, susdbmult2;
        double suslpfreq, sustimemult, sustype;
        std::vector<double> transdbmult, transdbmult2;
    };
    const Mode modes[] = {
        {"Mellow", {0.008, 0.0075, 0.007}, {0.004, 0.002, 0.001}, {0.2, 0.2, 0.2}, {0.0025, 0.0025, 0.0025},
         {2.5, 4, 9}, 1, 0.275, 0.525, 0.08, 0.12, {-0.65}, {-0.15, -0.2, -0.2}, 500, 1, 1, {-0.14},
         {-0.08, -0.2, -0.2}},
        {"LF Focus", {0.008, 0.0075, 0.006}, {0.003, 0.002, 0.001}, {0.2, 0.2, 0.2}, {0.0025, 0.0025, 0.0025},
         {4.8, 6, 10}, 1, 0.25, 0.35, 0.1002321183, 0.1499274909, {-0.65}, {-0.15, -0.2, -0.2}, 1000, 1, 0,
         {-0.3, -0.3, -0.3}, {-0.1, -0.2, -0.2}},
        {"HF Focus", {0.008, 0.007, 0.006}, {0.001, 0.001, 0.001}, {0.15, 0.1, 0.05}, {0.005, 0.005, 0.005},
         {1.5, 2.5, 9.5}, 1, 0.175, 0.3, 0.08, 0.1499274909, {-0.7, -0.7, -0.7}, {-0.15, -0.2, -0.2}, 3000, 1.5, 1,
         {-0.15, -0.15, -0.15}, {-0.1, -0.2, -0.2}},
        {"Round", {0.008, 0.007, 0.006}, {0.004, 0.002, 0.001}, {0.2, 0.15, 0.05}, {0.002, 0.002, 0.002},
         {2.8, 3, 5.5}, 0, 0.08, 0.6, 0.2, 0.15, {-0.85, -0.85, -0.85}, {-0.1, -0.2, -0.2}, 1000, 1.25, 0,
         {-0.15, -0.15, -0.15}, {-0.1, -0.2, -0.2}},
        {"Sharp", {0.001, 0.001, 0.001}, {0.002, 0.002, 0.0015}, {0.15, 0.1, 0.05}, {0.005, 0.005, 0.005},
         {2.6, 3.1, 6}, 0, 0.35, 0.3, 0.15, 0.15, {-0.7, -0.7, -0.7}, {-0.12, -0.2, -0.2}, 500, 1.1, 0,
         {-0.25, -0.25, -0.25}, {-0.1, -0.2, -0.2}},
    };
    ASSERT_EQ(banks[0]->presets.count(), 5);
    for (int k = 0; k < 5; ++k) {
        const Mode& m = modes[k];
        // The preset name carries the "582k1:" prefix, whereas its "name" text entry holds the
        // bare mode name, such as "Mellow".
        ExpectedPreset expected{std::string("582k1:") + m.name,
                                {real("detectatk", {m.detectatk}), real("envatk", {m.envatk}),
                                 real("envbiasatk", {m.envbiasatk}), real("envbiasrls", {m.envbiasrls}),
                                 real("envdyn", {m.envdyn}), real("envtype", {{m.envtype}}),
                                 real("max-contour", {{m.maxContour}}), real("max-detectdelay", {{m.maxDetectDelay}}),
                                 real("min-contour", {{m.minContour}}), real("min-detectdelay", {{m.minDetectDelay}}),
                                 text("name", {m.name}), real("susdbmult", {m.susdbmult}),
                                 real("susdbmult2", {m.susdbmult2}), real("suslpfreq", {{m.suslpfreq}}),
                                 real("sustimemult", {{m.sustimemult}}), real("sustype", {{m.sustype}}),
                                 real("transdbmult", {m.transdbmult}), real("transdbmult2", {m.transdbmult2})}};
        expectPreset(*banks[0]->presets[k], expected, "audio.modMain.modPunchwright.procmode-params.");
    }
}

TEST(EmbeddedPresetData, TheRoutingPresetsHoldTheirTableValues)
{
    auto banks = readList(payloadOf("AppDataGlobal_routing-presets", CAudioPresetBank::kListBlockTag));
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(pwtest::str(banks[0]->name), "");
    struct Row
    {
        const char* name;
        std::vector<std::string> groupNames;
        std::vector<double> grouping;
        std::vector<std::string> inChannels;
        std::vector<double> inRouting, outRouting, msPairs, sideChain, sideChainMute;
        // The key of the seventh entry, which differs from row to row. Its value is 1 in each of
        // them.
        const char* last;
    };
    const std::vector<double> zeros(8, 0.0);
    const std::vector<double> pairs = {0, 0, 1, 1, 2, 2, 3, 3};
    const std::vector<double> stereo = {1, 2, 0, 0, 0, 0, 0, 0};
    const std::vector<double> mono = {1, 0, 0, 0, 0, 0, 0, 0};
    const Row rows[] = {
        {"BVIO:Default Stereo", numbered(1, 8), pairs, kStandardChannels, stereo, stereo, zeros, {}, {}, "oversampling"},
        {"BVIO:2.1 Stereo", join({"Front", "LFE"}, numbered(3, 8)), {0, 0, 1, 1, 1, 1, 1, 1},
         join({"L", "R", "C"}, numbered(4, 16, "IN")), {1, 2, 3, 0, 0, 0, 0, 0}, stereo, zeros, {}, {}, "oversampling"},
        {"BVIO:5.1 Surround", join({"Front", "Cntr", "LFE", "Side"}, numbered(5, 8)), {0, 0, 1, 2, 3, 3, 3, 3},
         {"L", "R", "C", "Lfe", "Ls", "Rs"}, {1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 3, 4, 5, 6, 0, 0}, zeros, {}, {},
         "oversampling"},
        {"BVIO:Dual Mono", join({"Left", "Right"}, numbered(3, 8)), {0, 1, 1, 1, 1, 1, 1, 1}, kStandardChannels,
         stereo, stereo, zeros, {}, {}, "show-all-channels"},
        {"BVIO:Mid-Side Stereo", join({"Mid", "Side"}, numbered(3, 8)), {0, 1, 1, 1, 1, 1, 1, 1}, kStandardChannels,
         stereo, stereo, {1, 1, 0, 0, 0, 0, 0, 0}, {}, {}, "show-all-channels"},
        {"BVIO:Mono To Stereo", numbered(1, 8), pairs, kStandardChannels, mono, {1, 1, 0, 0, 0, 0, 0, 0}, zeros, {}, {},
         "oversampling"},
        {"BVIO:Stereo Side-Chain", numbered(1, 8), pairs, join({"L", "R", "scL", "scR"}, numbered(5, 8, "IN")),
         {1, 2, 3, 4, 0, 0, 0, 0}, stereo, zeros, {2, 3, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1, 0, 0, 0, 0}, "oversampling"},
        {"BVIO:Mono Side-Chain", numbered(1, 8), pairs, join({"L", "scL"}, numbered(3, 8, "IN")), stereo, mono, zeros,
         {1, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 0, 0, 0, 0, 0}, "oversampling"},
        {"BVIO:Force Mono", numbered(1, 8), pairs, kStandardChannels, mono, mono, zeros, {0, 1, 2, 3, 4, 5, 6, 7},
         zeros, "oversampling"},
    };
    ASSERT_EQ(banks[0]->presets.count(), 9);
    for (int k = 0; k < 9; ++k) {
        const Row& r = rows[k];
        ExpectedPreset expected{r.name,
                                {text("group-names", r.groupNames), real("grouping", {r.grouping}),
                                 text("in-channel-names", r.inChannels), real("in-routing", {r.inRouting}),
                                 real("ms-pairs", {r.msPairs}), real("out-routing", {r.outRouting}),
                                 real(r.last, {{1}})}};
        // An empty list means that the preset does not hold the entry. The two side-chain entries
        // come as a pair, so the first list decides for both, and a row has to fill in both or
        // neither.
        if (!r.sideChain.empty()) {
            expected.entries.push_back(real("sidechain", {r.sideChain}));
            expected.entries.push_back(real("sidechain-mute", {r.sideChainMute}));
        }
        expectPreset(*banks[0]->presets[k], expected, kRoutingPrefix);
    }
}

TEST(EmbeddedPresetData, StringItemsAreNumberedInElementOrder)
{
    useProductFiles();
    CAudioPresetBank factory;
    ASSERT_EQ(factory.loadFromResource(CString("FactoryROM.cbf")), nullptr);
    auto modes = readList(payloadOf("AppDataLocal_procmode-presets", CAudioPresetBank::kListBlockTag));
    auto routing = readList(payloadOf("AppDataGlobal_routing-presets", CAudioPresetBank::kListBlockTag));
    ASSERT_EQ(modes.size(), 1u);
    ASSERT_EQ(routing.size(), 1u);
    // Counts the text entries that were examined. Without the total at the end, the test would
    // pass with nothing checked if no entry were recognised as text. The expected sum is 15 + 14 +
    // 5 + 18 = 52.
    int checked = 0;
    for (const CAudioPresetBank* bank : {&factory, modes[0].get(), routing[0].get()}) {
        for (const CAudioPreset* preset : bank->presets) {
            for (auto* node : preset->entries) {
                // Numeric entries have no items to number. Decoding also applies its own checks,
                // so each entry of all three files is confirmed to end with its values along the
                // way.
                if (!decode(node->value).isText)
                    continue;
                SCOPED_TRACE(pwtest::str(preset->name) + " " + pwtest::str(node->key));
                expectItemsNumberedInElementOrder(node->value);
                ++checked;
            }
        }
    }
    // instance-name, group-names, in-channel-names in four 22-entry presets and the Default,
    // the two name lists in the other seven, one name per mode, two lists per routing preset.
    EXPECT_EQ(checked, 5 * 3 + 7 * 2 + 5 + 9 * 2);
}
