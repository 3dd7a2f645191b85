/*
 * Tests how a bank is loaded, saved and assigned, its stored form being a name, a preset count and
 * then the presets in order. The helpers build such records as bytes and run them through a memory
 * reader; a load gives back null or an error chain whose first line is the cause. Several tests
 * compare addresses, because a bank refills the preset objects it already holds before it makes
 * new ones. The failure tests also check what is left behind: a refused count changes nothing,
 * while a failing preset leaves the earlier ones loaded.
 */
#include <gtest/gtest.h>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;
using pwtest::Bytes;

namespace {

// A preset record with one entry "v" holding one byte.
Bytes presetRecord(const std::string& name, uint8_t value)
{
    // A name of n characters makes a record of n + 18 bytes: 4 + n for the name, 4 for the entry
    // count, 5 for "v", 4 for its length and 1 for its byte. "582k:P" therefore takes 24, a size
    // that the count test relies on.
    return ByteBuilder().str(name).u32(1).str("v").u32(1).raw({value}).bytes;
}

// Name and byte both carry the index, so a preset that is skipped, repeated or out of order shows
// in a comparison.
Bytes bankRecord(const std::string& name, int presetCount)
{
    ByteBuilder builder;
    builder.str(name).u32(static_cast<uint32_t>(presetCount));
    for (int k = 0; k < presetCount; ++k)
        builder.raw(presetRecord("582k:P" + std::to_string(k), static_cast<uint8_t>(k)));
    return builder.bytes;
}

CErrorChain* loadBytes(CAudioPresetBank& bank, const Bytes& bytes)
{
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bank.load(reader);
}

// The entry "old" marks a preset as filled before the load or assign under test: whether it is
// still there tells an untouched preset from a refilled one.
void fillBank(CAudioPresetBank& bank, int count, const std::string& prefix)
{
    for (int k = 0; k < count; ++k) {
        CAudioPreset* preset = bank.addPreset();
        preset->name = CString((prefix + std::to_string(k)).c_str());
        pwtest::fillBuffer(preset->getEntry(CString("old")), {0xAA});
    }
}

std::vector<std::string> presetNames(const CAudioPresetBank& bank)
{
    std::vector<std::string> names;
    for (const CAudioPreset* preset : bank.presets)
        names.push_back(pwtest::str(preset->name));
    return names;
}

} // namespace

TEST(CAudioPresetBank, LoadReusesThePresetsItHoldsAndDeletesTheSurplus)
{
    struct Case { const char* what; int before; };
    const Case cases[] = {{"five presets before", 5}, {"empty before", 0}, {"two presets before", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPresetBank bank;
        fillBank(bank, c.before, "old");
        // Only the addresses matter here. Starting from five presets, the load deletes the last
        // two, so those pointers must not be followed afterwards.
        std::vector<CAudioPreset*> before(bank.presets.begin(), bank.presets.end());

        ASSERT_EQ(loadBytes(bank, bankRecord("User", 3)), nullptr);

        EXPECT_EQ(pwtest::str(bank.name), "User");
        EXPECT_EQ(presetNames(bank), (std::vector<std::string>{"582k:P0", "582k:P1", "582k:P2"}));
        // Stops at the smaller of 3 and the earlier number: starting from two presets, the third
        // is new and has no earlier address to match.
        for (int k = 0; k < 3 && k < c.before; ++k)
            EXPECT_EQ(bank.presets[k], before[static_cast<size_t>(k)]) << "preset " << k << " was not reused";
        // A reused object must not carry old data into the loaded preset, so its earlier entry has
        // to be gone.
        for (const CAudioPreset* preset : bank.presets)
            EXPECT_EQ(preset->entries.find(CString("old")), nullptr);
    }
}

TEST(CAudioPresetBank, SaveWritesNameCountAndPresetsInOrder)
{
    CAudioPresetBank bank;
    bank.name = "Factory ROM";
    for (int k = 0; k < 3; ++k) {
        CAudioPreset* preset = bank.addPreset();
        preset->name = CString(("582k:P" + std::to_string(k)).c_str());
        pwtest::fillBuffer(preset->getEntry(CString("v")), {static_cast<uint8_t>(k)});
    }
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(bank.save(buffer), nullptr);
    // The load tests read the output of this same helper, so equality here ties save to the layout
    // that load accepts.
    EXPECT_EQ(pwtest::takeWritten(buffer), bankRecord("Factory ROM", 3));
}

// Nine is just past the capacity of 7, and the next step, 15, differs from the count, so a list
// sized to exactly nine would fail here.
TEST(CAudioPresetBank, CapacityGrowsToTwicePlusOne)
{
    CAudioPresetBank bank;
    ASSERT_EQ(loadBytes(bank, bankRecord("", 9)), nullptr);
    // 0 -> 1 -> 3 -> 7 -> 15: the first capacity of the series that holds nine.
    EXPECT_EQ(bank.presets.count(), 9);
    EXPECT_EQ(bank.presets.capacity(), 15);
}

// The limit is checked before the remaining bytes: 1000000 would break both rules and reports the
// limit, while 1000 passes the limit of 1024 and then fails because 48 / 8 = 6. The count is
// treated as unsigned, so 0x80000002 is reported as 2147483650 and not taken for a negative
// number.
TEST(CAudioPresetBank, ACountTheRemainingBytesCannotHoldFailsBeforeTheListChanges)
{
    struct Case { const char* what; uint32_t count; int presetsStored; const char* message; };
    const Case cases[] = {
        // 2 stored presets of 24 bytes each leave room for at most 6 of the smallest (8 bytes).
        {"count within the limit, too large for the bytes", 1000, 2, "Preset count 1000 of the bank 'B' exceeds what the 48 bytes that remain can hold."},
        {"count above the limit", 1000000, 2, "Preset count 1000000 of the bank 'B' is above the limit of 1024."},
        {"top bit set", 0x80000002u, 2, "Preset count 2147483650 of the bank 'B' is above the limit of 1024."},
        {"no data at all", 1, 0, "Preset count 1 of the bank 'B' exceeds what the 0 bytes that remain can hold."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuilder builder;
        builder.str("B").u32(c.count);
        for (int k = 0; k < c.presetsStored; ++k)
            builder.raw(presetRecord("582k:P", 1));
        CAudioPresetBank bank;
        fillBank(bank, 2, "old");
        std::vector<CAudioPreset*> before(bank.presets.begin(), bank.presets.end());

        std::vector<std::string> lines = pwtest::takeLines(loadBytes(bank, builder.bytes));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // With position 0, rfind can match only at the very start, which makes this a starts-with
        // test; the rest of the location line is left open.
        EXPECT_EQ(lines[1].rfind("Sources/Audio/Presets/CAudioPresetBank(", 0), 0u) << lines[1];
        EXPECT_EQ(std::vector<CAudioPreset*>(bank.presets.begin(), bank.presets.end()), before);
        EXPECT_EQ(presetNames(bank), (std::vector<std::string>{"old0", "old1"}));
        // Adding two presets took the capacity from 0 through 1 to 3. Room made for the refused
        // count would show here even if no preset had changed.
        EXPECT_EQ(bank.presets.capacity(), 3);
    }
}

// A failed load is not rolled back. The first preset is complete, and the second already has its
// new name, because the name is read before the entry that fails.
TEST(CAudioPresetBank, AFailingPresetEndsTheLoadAndLaterPresetsKeepTheirContents)
{
    ByteBuilder builder;
    builder.str("B").u32(4).raw(presetRecord("582k:New0", 0));
    // The second preset's entry claims more bytes than remain.
    builder.str("582k:New1").u32(1).str("v").u32(500).raw({1, 2});
    builder.raw(Bytes(100, 0));   // room enough for the count check
    CAudioPresetBank bank;
    fillBank(bank, 3, "old");

    std::vector<std::string> lines = pwtest::takeLines(loadBytes(bank, builder.bytes));
    ASSERT_GE(lines.size(), 3u);
    // Behind the length field lie the 2 raw bytes and the 100 bytes of padding, which makes 102.
    EXPECT_EQ(lines[0], "Length 500 of the preset entry 'v' exceeds the 102 bytes that remain.");
    EXPECT_EQ(lines[1].rfind("Sources/Audio/Presets/CAudioPreset(", 0), 0u) << lines[1];
    // The error travels outwards from the preset to the bank, so the preset's location stands
    // right after the cause and the bank's comes last.
    EXPECT_EQ(lines.back().rfind("Sources/Audio/Presets/CAudioPresetBank(", 0), 0u) << lines.back();
    // Sized to the stored count before reading: the third keeps its old contents, the fourth
    // is new and empty.
    EXPECT_EQ(presetNames(bank), (std::vector<std::string>{"582k:New0", "582k:New1", "old2", ""}));
    EXPECT_NE(bank.presets[2]->entries.find(CString("old")), nullptr);
}

// Without a known end the count cannot be checked against the remaining bytes, so the bank must
// not make room for it in advance.
TEST(CAudioPresetBank, AStreamThatCannotTellItsEndGetsPresetsAsTheyArrive)
{
    Bytes good = bankRecord("Unsized", 5);
    {
        pwtest::UnsizedReader reader(good);
        CAudioPresetBank bank;
        ASSERT_EQ(bank.load(reader), nullptr);
        EXPECT_EQ(presetNames(bank),
                  (std::vector<std::string>{"582k:P0", "582k:P1", "582k:P2", "582k:P3", "582k:P4"}));
    }
    // A false count ends at the real end of the data, with only the presets really read made.
    Bytes lying = ByteBuilder().str("B").u32(1000).raw(presetRecord("582k:Only", 1)).bytes;
    pwtest::UnsizedReader reader(lying);
    CAudioPresetBank bank;
    std::vector<std::string> lines = pwtest::takeLines(bank.load(reader));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << lines[0];
    // The second preset is added before its name is read, so it counts although the data ends
    // there. Room for 1000 made at once would give a capacity of 1023 in the series 1, 3, 7 and so
    // on; adding one at a time ends at 3 or less.
    EXPECT_EQ(bank.presets.count(), 2);
    EXPECT_LE(bank.presets.capacity(), 3);
}

TEST(CAudioPresetBank, AssignCopiesNameAndPresetsReusingItsOwn)
{
    CAudioPresetBank source;
    source.name = "Session Bank";
    fillBank(source, 2, "582k:S");
    pwtest::fillBuffer(source.presets[1]->getEntry(CString("gain")), {1, 2, 3});

    // Both presets are new from 0, one is reused and one added from 1, and two are reused and two
    // dropped from 4.
    for (int before : {0, 1, 4}) {
        SCOPED_TRACE(before);
        CAudioPresetBank copy;
        fillBank(copy, before, "old");
        CAudioPreset* first = before > 0 ? copy.presets[0] : nullptr;
        copy.assign(source);
        EXPECT_EQ(pwtest::str(copy.name), "Session Bank");
        EXPECT_EQ(presetNames(copy), (std::vector<std::string>{"582k:S0", "582k:S1"}));
        if (first != nullptr) {
            EXPECT_EQ(copy.presets[0], first);
        }
        auto* gain = copy.presets[1]->entries.find(CString("gain"));
        ASSERT_NE(gain, nullptr);
        EXPECT_EQ(pwtest::bytesOf(gain->value), (Bytes{1, 2, 3}));
        // The contents are equal but the objects must differ: a bank deletes its surplus presets,
        // so a shared one could vanish from under the other bank.
        EXPECT_NE(copy.presets[1], source.presets[1]);
    }
}

TEST(CAudioPresetBank, LoadFromResourceFailsForAMissingResource)
{
    CAudioPresetBank bank;
    std::vector<std::string> lines =
        pwtest::takeLines(bank.loadFromResource(CString("/nonexistent/pw-no-such-bank.cbf")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().rfind("Sources/Audio/Presets/CAudioPresetBank(", 0), 0u) << lines.back();
}

// Alone, a preset whose entry count has its top bit set reads as empty; inside a bank it
// fails the bank, since the entries it may hold would be read as the next preset.
TEST(CAudioPresetBank, APresetWithATopBitEntryCountFailsTheBank)
{
    // As a signed number this count is negative; as an unsigned one it is the 2147483649 named in
    // the message below.
    const Bytes odd = ByteBuilder().str("582k:Odd").u32(0x80000001u).str("v").u32(1).raw({7}).bytes;
    {
        CAudioPreset alone;
        CMemoryReader reader(odd.data(), static_cast<int32_t>(odd.size()));
        EXPECT_EQ(pwtest::takeLines(alone.load(reader)), std::vector<std::string>{});
        EXPECT_EQ(alone.entries.size(), 0);
    }
    ByteBuilder builder;
    // The odd preset stands between two good ones, so there is a following record that the bank
    // would otherwise read from the wrong offset.
    builder.str("B").u32(3).raw(presetRecord("582k:P0", 0)).raw(odd).raw(presetRecord("582k:P2", 2));
    CAudioPresetBank bank;
    std::vector<std::string> lines = pwtest::takeLines(loadBytes(bank, builder.bytes));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Entry count 2147483649 of the preset '582k:Odd' in a bank is not a count.");
    EXPECT_EQ(lines.back().rfind("Sources/Audio/Presets/CAudioPresetBank(", 0), 0u) << lines.back();
}

TEST(CAudioPresetBank, AnOutsideBankBuildsOnlyThePresetsItIsLoadedFor)
{
    // A registry's session bank holds 12: a bank of 40 builds 12 and leaves the rest unread.
    const Bytes bytes = bankRecord("Big", 40);
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    CAudioPresetBank bank;
    ASSERT_EQ(bank.load(reader, 12), nullptr);
    ASSERT_EQ(bank.presets.count(), 12);
    // Names count from 0, so P11 is the twelfth: the limit keeps the first presets of the bank,
    // not the last.
    EXPECT_EQ(presetNames(bank).back(), "582k:P11");
}
