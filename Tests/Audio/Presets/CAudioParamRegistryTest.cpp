/*
 * Tests how a routing entry is judged as neutral or in use, and how that decides whether a preset
 * fits a place that allows mid/side pairs, a side-chain, both or neither. Entries are built as raw
 * bytes and go to isEntryInUse directly, or are stored in a CAudioPreset and judged through
 * isPresetCompatible. The last test runs the same check on the presets embedded in the product,
 * read from a resource through a bank. Each table row puts its name into the trace, so a failure
 * tells which row it came from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/ProductFiles.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;
using pwtest::Bytes;

namespace {

// An entry as a parameter writes it: its name, then a real storage form of element size 1.
Bytes realEntry(const std::vector<std::vector<double>>& groups, uint32_t elementSize = 1)
{
    ByteBuilder builder;
    // After the name come the version of the form (1), the element size, 0 for numbers where a
    // string form has 1, and the number of groups. The rows with another version, a string form or
    // another element size depart from these fields.
    builder.str("audio.modMain.io-params.x").u32(1).u32(elementSize).u32(0).u32(static_cast<uint32_t>(groups.size()));
    for (const std::vector<double>& group : groups) {
        // The count is in elements, not values: four values at element size 2 are stored as a
        // count of 2 followed by four reals.
        builder.u32(static_cast<uint32_t>(group.size() / elementSize));
        for (double v : group)
            builder.real(v);
    }
    return builder.bytes;
}

bool inUse(const Bytes& entry, int32_t kind)
{
    CDataBuffer data;
    pwtest::fillBuffer(data, entry);
    return CAudioParamRegistry::isEntryInUse(data, kind);
}

// getEntry adds the entry when the preset lacks it, so one call both creates and fills it.
void setEntry(CAudioPreset& preset, const char* name, const Bytes& bytes)
{
    pwtest::fillBuffer(preset.getEntry(CString(name)), bytes);
}

} // namespace

// What is neutral depends on the kind. Pairs and mutes are neutral when each value rounds to 0,
// side-chain sources when each rounds to its own index, so {0.3, 1.4, 1.6} gives 0, 1, 2 and is
// not in use. Halves round away from zero. Data that does not parse as numbers of element size 1,
// and kinds outside the known ones, count as not in use instead of failing.
TEST(CAudioParamRegistry, AnEntryIsInUseWhenItsFirstGroupLeavesTheNeutralSetting)
{
    constexpr int32_t ms = CAudioParamRegistry::kEntryMidSidePairs;
    constexpr int32_t sc = CAudioParamRegistry::kEntrySideChain;
    constexpr int32_t mute = CAudioParamRegistry::kEntrySideChainMute;
    struct Case { const char* what; Bytes entry; int32_t kind; bool inUse; };
    // "cut short" promises three values and holds one; "no name" is a name length of 40 with
    // nothing behind it.
    const Case cases[] = {
        {"pairs all 0", realEntry({{0, 0, 0, 0, 0, 0, 0, 0}}), ms, false},
        {"one pair", realEntry({{1, 1, 0, 0, 0, 0, 0, 0}}), ms, true},
        {"0.4 rounds to 0", realEntry({{0.4, 0, 0}}), ms, false},
        {"0.5 rounds to 1", realEntry({{0, 0.5}}), ms, true},
        {"-0.5 rounds to -1", realEntry({{-0.5}}), ms, true},
        {"-0.4 rounds to 0", realEntry({{-0.4}}), mute, false},
        {"each channel its own source", realEntry({{0, 1, 2, 3, 4, 5, 6, 7}}), sc, false},
        {"channel 0 fed by 1", realEntry({{1, 1, 2, 3, 4, 5, 6, 7}}), sc, true},
        {"sources within half a step", realEntry({{0.3, 1.4, 1.6}}), sc, false},
        {"a muted side-chain", realEntry({{0, 1, 0, 0}}), mute, true},
        {"mute all 0", realEntry({{0, 0, 0, 0, 0, 0, 0, 0}}), mute, false},
        {"only the first group counts", realEntry({{0, 0}, {1, 1}}), ms, false},
        {"no groups", realEntry({}), ms, false},
        {"an empty first group", realEntry({{}, {1}}), ms, false},
        {"element size 2", realEntry({{1, 1, 1, 1}}, 2), ms, false},
        {"a string form", ByteBuilder().str("n").u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).str("1").u32(1).u32(1).bytes,
         ms, false},
        {"another version", ByteBuilder().str("n").u32(2).u32(1).u32(0).u32(1).u32(1).real(1).bytes, ms, false},
        {"cut short", ByteBuilder().str("n").u32(1).u32(1).u32(0).u32(1).u32(3).real(1).bytes, ms, false},
        {"no name", ByteBuilder().u32(40).bytes, ms, false},
        {"empty data", Bytes{}, sc, false},
        {"unknown kind", realEntry({{5, 5}}), 3, false},
        {"negative kind", realEntry({{5, 5}}), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inUse(c.entry, c.kind), c.inUse);
    }
}

// The same bytes can be neutral for one kind and not for another: {0, 1} leaves each channel its
// own source in "sidechain", but mutes channel 1 in "sidechain-mute".
TEST(CAudioParamRegistry, APresetIsCompatibleUnlessItUsesWhatIsNotAllowed)
{
    const Bytes neutralPairs = realEntry({{0, 0}});
    const Bytes pairs = realEntry({{1, 1}});
    const Bytes ownSources = realEntry({{0, 1}});
    const Bytes otherSource = realEntry({{1, 1}});
    const Bytes noMute = realEntry({{0, 0}});
    const Bytes muted = realEntry({{0, 1}});
    struct Case
    {
        const char* what;
        // Null leaves the entry out of the preset altogether. That must come out the same as a
        // neutral entry, which the first two rows compare.
        const Bytes* msPairs;
        const Bytes* sideChain;
        const Bytes* sideChainMute;
        bool compatible[4];   // allowed (mid/side, side-chain): (no, no), (no, yes), (yes, no), (yes, yes)
    };
    const Case cases[] = {
        {"no routing entries", nullptr, nullptr, nullptr, {true, true, true, true}},
        {"neutral entries", &neutralPairs, &ownSources, &noMute, {true, true, true, true}},
        {"mid/side pairs", &pairs, nullptr, nullptr, {false, false, true, true}},
        {"another side-chain source", nullptr, &otherSource, &noMute, {false, true, false, true}},
        {"a muted side-chain alone", nullptr, nullptr, &muted, {false, true, false, true}},
        {"a muted side-chain with own sources", &neutralPairs, &ownSources, &muted, {false, true, false, true}},
        {"both", &pairs, &otherSource, nullptr, {false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPreset preset;
        preset.name = "BVIO:Test";
        if (c.msPairs != nullptr)
            setEntry(preset, "ms-pairs", *c.msPairs);
        if (c.sideChain != nullptr)
            setEntry(preset, "sidechain", *c.sideChain);
        if (c.sideChainMute != nullptr)
            setEntry(preset, "sidechain-mute", *c.sideChainMute);
        // k runs through the columns as two bits: k >= 2 allows mid/side and an odd k allows the
        // side-chain, so k = 2 is (yes, no).
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(CAudioParamRegistry::isPresetCompatible(preset, k >= 2, k % 2 == 1), c.compatible[k])
                << "mid/side allowed " << (k >= 2) << ", side-chain allowed " << (k % 2 == 1);
    }
}

TEST(CAudioParamRegistry, EntriesNamedBelowAHierarchyAreNotJudged)
{
    // A main-registry preset names the routing parameters with their hierarchy.
    CAudioPreset preset;
    // These values would be in use under the plain names, and neither use is allowed below, so the
    // preset passes only because the longer names do not match.
    setEntry(preset, "io-params.ms-pairs", realEntry({{1, 1}}));
    setEntry(preset, "io-params.sidechain", realEntry({{3, 3}}));
    setEntry(preset, "io-params.sidechain-mute", realEntry({{1, 1}}));
    EXPECT_TRUE(CAudioParamRegistry::isPresetCompatible(preset, false, false));
}

TEST(CAudioParamRegistry, TheEmbeddedRoutingPresetsThatNeedASideChainAreSingledOut)
{
    pwtest::useProductFiles();
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("AppDataGlobal_routing-presets")), nullptr);
    CDataBuffer payload;
    ASSERT_EQ(reader.readCompressedData(payload, CAudioPresetBank::kListBlockTag), nullptr);
    CMemoryReader list(payload.data(), payload.size());
    // The unpacked data is a count of banks followed by the banks. With a count of 1, the bank
    // starts right where this read leaves the reader, so load goes on from the same reader.
    uint32_t count = 0;
    ASSERT_EQ(list.readUInt32(&count), nullptr);
    ASSERT_EQ(count, 1u);
    CAudioPresetBank bank;
    ASSERT_EQ(bank.load(list), nullptr);

    struct Row { const char* name; bool usesMidSide; bool usesSideChain; };
    const Row rows[] = {
        {"BVIO:Default Stereo", false, false}, {"BVIO:2.1 Stereo", false, false},
        {"BVIO:5.1 Surround", false, false},   {"BVIO:Dual Mono", false, false},
        {"BVIO:Mid-Side Stereo", true, false}, {"BVIO:Mono To Stereo", false, false},
        {"BVIO:Stereo Side-Chain", false, true}, {"BVIO:Mono Side-Chain", false, true},
        {"BVIO:Force Mono", false, false},
    };
    // Must stop the test on a mismatch, because the loop indexes presets 0 to 8 and the rows
    // alike.
    ASSERT_EQ(bank.presets.count(), 9);
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(rows[k].name);
        const CAudioPreset& preset = *bank.presets[k];
        // Comparing names by index also fixes the order, so the flags of a row are held against
        // the preset they were written for.
        ASSERT_EQ(pwtest::str(preset.name), rows[k].name);
        // The routing preset lists of this product allow mid/side and no side-chain.
        EXPECT_EQ(CAudioParamRegistry::isPresetCompatible(preset, true, false), !rows[k].usesSideChain);
        // With only mid/side refused, the result is the inverse of that one flag: "BVIO:Mid-Side
        // Stereo" fails here, though it passes the check above.
        EXPECT_EQ(CAudioParamRegistry::isPresetCompatible(preset, false, true), !rows[k].usesMidSide);
        EXPECT_TRUE(CAudioParamRegistry::isPresetCompatible(preset, true, true));
    }
}
