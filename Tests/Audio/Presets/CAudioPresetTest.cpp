/*
 * Tests one preset, a name with a set of named byte entries, through its stored form: the name, an
 * entry count, then a name, a length and the data for each entry. Helpers fill entries, save to
 * bytes, load from bytes and list what a preset holds, so a test can compare whole records or go
 * round from save to load. The failure tests give truncated data or false lengths and check both
 * the message and what the preset still holds. Readers that cannot tell their end are tested
 * apart, since a length cannot be checked against the remaining bytes there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;
using pwtest::Bytes;

namespace {

// An empty byte list still leaves an entry behind, with size 0; the order tests depend on that.
void setEntry(CAudioPreset& preset, const char* name, const Bytes& bytes)
{
    pwtest::fillBuffer(preset.getEntry(CString(name)), bytes);
}

// Uses EXPECT because ASSERT returns without a value and so does not compile in a function that
// returns Bytes. After a failed save the caller still gets whatever was written.
Bytes saved(const CAudioPreset& preset)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(preset.save(buffer), nullptr);
    return pwtest::takeWritten(buffer);
}

CErrorChain* loadBytes(CAudioPreset& preset, const Bytes& bytes)
{
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    return preset.load(reader);
}

// Nothing is sorted here: the names come in the order in which the preset's own entries iterate,
// which is what the order tests check.
std::vector<std::string> entryNames(const CAudioPreset& preset)
{
    std::vector<std::string> names;
    for (auto* node : preset.entries)
        names.push_back(pwtest::str(node->key));
    return names;
}

// A missing entry gives the single byte 0xEE, so it cannot be mistaken for an entry that is
// present but empty. It looks up with find because getEntry would insert the missing name and
// change the preset under test.
Bytes entryBytes(CAudioPreset& preset, const char* name)
{
    auto* node = preset.entries.find(CString(name));
    return node != nullptr ? pwtest::bytesOf(node->value) : Bytes{0xEE};
}

} // namespace

TEST(CAudioPreset, SavesEntriesInNameOrderWhateverTheInsertionOrder)
{
    CAudioPreset preset;
    preset.name = "582k:Default";
    // "-" (0x2D) sorts before "i" (0x69), so "io-params.group-names" precedes "io-params.grouping".
    setEntry(preset, "oversampling", {1});
    setEntry(preset, "instance-name", {2, 2});
    setEntry(preset, "io-params.grouping", {3});
    setEntry(preset, "io-params.group-names", {});

    // The empty entry is written too, as its name and a length of 0, and it is one of the 4
    // counted.
    Bytes expected = ByteBuilder()
                         .str("582k:Default")
                         .u32(4)
                         .str("instance-name").u32(2).raw({2, 2})
                         .str("io-params.group-names").u32(0)
                         .str("io-params.grouping").u32(1).raw({3})
                         .str("oversampling").u32(1).raw({1})
                         .bytes;
    EXPECT_EQ(saved(preset), expected);
}

// The codes are A 0x41, B 0x42, _ 0x5F, a 0x61 and b 0x62. The underscore falls between the two
// cases, so an order that folded case would put it elsewhere and fail.
TEST(CAudioPreset, EntryOrderComparesUnitCodesWithoutCaseFolding)
{
    CAudioPreset preset;
    for (const char* name : {"b", "B", "a", "_", "A"})
        setEntry(preset, name, {});
    EXPECT_EQ(entryNames(preset), (std::vector<std::string>{"A", "B", "_", "a", "b"}));
}

// Three entries are stored but two remain. The second "grouping" replaces the data of the first as
// a whole, its 2 bytes giving way to 3, with nothing appended.
TEST(CAudioPreset, LoadKeepsTheLaterDataOfANameStoredTwice)
{
    Bytes record = ByteBuilder()
                       .str("BVIO:x")
                       .u32(3)
                       .str("grouping").u32(2).raw({1, 2})
                       .str("ms-pairs").u32(1).raw({9})
                       .str("grouping").u32(3).raw({7, 7, 7})
                       .bytes;
    CAudioPreset preset;
    ASSERT_EQ(loadBytes(preset, record), nullptr);
    EXPECT_EQ(pwtest::str(preset.name), "BVIO:x");
    EXPECT_EQ(entryNames(preset), (std::vector<std::string>{"grouping", "ms-pairs"}));
    EXPECT_EQ(entryBytes(preset, "grouping"), (Bytes{7, 7, 7}));
}

TEST(CAudioPreset, ZeroOrTopBitCountLoadsTheNameAndNoEntries)
{
    for (uint32_t count : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        // Data after the count would be a valid entry: it must stay unread.
        Bytes record = ByteBuilder().str("582k:Empty").u32(count).str("a").u32(1).raw({5}).bytes;
        CAudioPreset preset;
        // Even a record without entries must clear what the preset held before.
        setEntry(preset, "old", {1});
        CMemoryReader reader(record.data(), static_cast<int32_t>(record.size()));
        ASSERT_EQ(preset.load(reader), nullptr);
        EXPECT_EQ(pwtest::str(preset.name), "582k:Empty");
        EXPECT_TRUE(preset.entries.isEmpty());
        int64_t position = 0;
        ASSERT_EQ(reader.getPosition(&position), nullptr);
        // The name's length field takes 4 bytes, "582k:Empty" 10 and the count 4. Stopping at 18
        // shows that the entry behind the count was not touched.
        EXPECT_EQ(position, 4 + 10 + 4);
    }
}

TEST(CAudioPreset, EntriesOfAnyLengthSurviveAssignSaveAndLoadByteForByte)
{
    // The fixed seed makes the data the same in each run, so a failure can be repeated.
    std::mt19937 random(12);
    // 32 and 33 lie on either side of the size up to which a buffer holds its data inline, so both
    // kinds of storage go through assign, save and load.
    for (int length : {0, 1, 32, 33, 4096}) {
        SCOPED_TRACE(length);
        Bytes data(static_cast<size_t>(length));
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        CAudioPreset original;
        original.name = "582k:Bytes";
        setEntry(original, "entry", data);
        EXPECT_EQ(original.getEntry(CString("entry")).isInline(), length <= 32);

        CAudioPreset copy;
        // This entry has to disappear in the assign; if it were merged in, the loaded names would
        // show it.
        setEntry(copy, "stale", {1});
        copy.assign(original);
        CAudioPreset loaded;
        ASSERT_EQ(loadBytes(loaded, saved(copy)), nullptr);

        EXPECT_EQ(pwtest::str(loaded.name), "582k:Bytes");
        EXPECT_EQ(entryNames(loaded), std::vector<std::string>{"entry"});
        EXPECT_EQ(entryBytes(loaded, "entry"), data);
        // The copy is independent of the original.
        original.getEntry(CString("entry")).release();
        EXPECT_EQ(entryBytes(copy, "entry"), data);
    }
}

TEST(CAudioPreset, LoadRemovesTheEntriesItHeldBefore)
{
    CAudioPreset preset;
    setEntry(preset, "old", {1});
    ASSERT_EQ(loadBytes(preset, ByteBuilder().str("p").u32(1).str("new").u32(1).raw({2}).bytes), nullptr);
    EXPECT_EQ(entryNames(preset), std::vector<std::string>{"new"});
}

// Callers fill an entry through the reference that getEntry returns, so a second call for the same
// name must give the same buffer with its contents, not a fresh one.
TEST(CAudioPreset, GetEntryInsertsAnEmptyEntryOnlyWhenMissing)
{
    CAudioPreset preset;
    CDataBuffer& fresh = preset.getEntry(CString("gain"));
    EXPECT_EQ(fresh.size(), 0);
    pwtest::fillBuffer(fresh, {4, 5});
    EXPECT_EQ(&preset.getEntry(CString("gain")), &fresh);
    EXPECT_EQ(pwtest::bytesOf(preset.getEntry(CString("gain"))), (Bytes{4, 5}));
    EXPECT_EQ(preset.entries.size(), 1);
}

TEST(CAudioPreset, ClearEntriesKeepsTheName)
{
    CAudioPreset preset;
    preset.name = "582k:Keep";
    setEntry(preset, "a", {1});
    preset.clearEntries();
    EXPECT_TRUE(preset.entries.isEmpty());
    EXPECT_EQ(pwtest::str(preset.name), "582k:Keep");
}

// 0x7FFFFFF0 is the 2147483632 of the message. Its top bit is clear, so only the comparison with
// the 3 bytes that remain can refuse it. The record announces three entries, but the load ends at
// the second.
TEST(CAudioPreset, EntryLengthBeyondTheRemainingBytesFailsAndKeepsEarlierEntries)
{
    Bytes record = ByteBuilder()
                       .str("582k:Bad")
                       .u32(3)
                       .str("a").u32(2).raw({1, 2})
                       .str("b").u32(0x7FFFFFF0).raw({3, 4, 5})
                       .bytes;
    CAudioPreset preset;
    std::vector<std::string> lines = pwtest::takeLines(loadBytes(preset, record));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Length 2147483632 of the preset entry 'b' exceeds the 3 bytes that remain.");
    EXPECT_EQ(lines[1].rfind("Sources/Audio/Presets/CAudioPreset(", 0), 0u) << lines[1];
    // The entry read before the failure stays, so a caller that gets an error has a partly loaded
    // preset and not an empty one.
    EXPECT_EQ(entryBytes(preset, "a"), (Bytes{1, 2}));
}

// This reader cannot tell how much is left, so the top bit alone must refuse the length. The
// message then speaks of 0 remaining bytes although one byte follows.
TEST(CAudioPreset, TopBitEntryLengthFailsEvenWhereTheEndIsUnknown)
{
    Bytes record = ByteBuilder().str("p").u32(1).str("a").u32(0x80000001u).raw({1}).bytes;
    pwtest::UnsizedReader reader(record);
    CAudioPreset preset;
    std::vector<std::string> lines = pwtest::takeLines(preset.load(reader));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Length 2147483649 of the preset entry 'a' exceeds the 0 bytes that remain.");
}

TEST(CAudioPreset, AStreamThatCannotTellItsEndIsReadInBoundedSteps)
{
    // A large true entry reads completely; a false length fails at the real end of the data,
    // never asking the stream for more than one step at a time.
    Bytes big(200000);
    for (size_t k = 0; k < big.size(); ++k)
        big[k] = static_cast<uint8_t>(k * 7);
    Bytes good = ByteBuilder().str("p").u32(1).str("a").u32(static_cast<uint32_t>(big.size())).raw(big).bytes;
    {
        pwtest::UnsizedReader reader(good);
        CAudioPreset preset;
        ASSERT_EQ(preset.load(reader), nullptr);
        EXPECT_EQ(entryBytes(preset, "a"), big);
        // 200000 bytes at no more than 65536 a read take at least four reads, so the entry has to
        // be put together from several steps.
        EXPECT_LE(reader.largestRead, 65536);
    }
    // 0x7FFFFFFF has its top bit clear and so passes the length check. Only the read itself can
    // find the end, after 3 bytes, and it must not have asked for the whole length at once.
    Bytes lying = ByteBuilder().str("p").u32(1).str("a").u32(0x7FFFFFFF).raw({1, 2, 3}).bytes;
    pwtest::UnsizedReader reader(lying);
    CAudioPreset preset;
    std::vector<std::string> lines = pwtest::takeLines(preset.load(reader));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << lines[0];
    EXPECT_LE(reader.largestRead, 65536);
}

TEST(CAudioPreset, TruncatedRecordsFailWithALocationLine)
{
    Bytes full = ByteBuilder().str("582k:Cut").u32(1).str("entry").u32(4).raw({1, 2, 3, 4}).bytes;
    struct Case { const char* field; size_t cut; const char* message; };
    // The full record is 33 bytes: the name fills 0 to 11, the entry count 12 to 15, the entry's
    // name length 16 to 19, its name 20 to 24, its length 25 to 28 and its data 29 to 32. Each cut
    // falls inside or right before a field, and the message gives the position where that field's
    // read began. The last cut leaves 3 of 4 data bytes, which the length check catches before any
    // read.
    const Case cases[] = {
        {"name", 2, "Premature end of memory resource while reading (pos 0, count 4, size 2)."},
        {"entry count", 14, "Premature end of memory resource while reading (pos 12, count 4, size 14)."},
        {"entry name", 18, "Premature end of memory resource while reading (pos 16, count 4, size 18)."},
        {"entry length", 25, "Premature end of memory resource while reading (pos 25, count 4, size 25)."},
        {"entry data", 32, "Length 4 of the preset entry 'entry' exceeds the 3 bytes that remain."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Bytes partial(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.cut));
        CAudioPreset preset;
        std::vector<std::string> lines = pwtest::takeLines(loadBytes(preset, partial));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines.back().rfind("Sources/Audio/Presets/CAudioPreset(", 0), 0u) << lines.back();
    }
}

TEST(CAudioPreset, NamesTravelAsUtf8)
{
    CAudioPreset preset;
    preset.name = pwtest::make16(u"582k:Gr\u00FC\u00DFe \u20AC");
    preset.getEntry(pwtest::make16(u"\u00E9cho"));
    // The literals are split after \x9F and \xA9 because a hex escape takes in as many hex digits
    // as follow, and the next letters, "e" and "c", are hex digits too. The entry was only
    // created, never filled, so its length is 0.
    Bytes expected = ByteBuilder().str("582k:Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC").u32(1).str("\xC3\xA9" "cho").u32(0).bytes;
    Bytes bytes = saved(preset);
    EXPECT_EQ(bytes, expected);
    CAudioPreset loaded;
    ASSERT_EQ(loadBytes(loaded, bytes), nullptr);
    // Compares 16-bit units, so the three-byte euro sign must come back as the single unit 0x20AC.
    EXPECT_EQ(pwtest::unitsOf(loaded.name), u"582k:Gr\u00FC\u00DFe \u20AC");
}

// Goes the whole way through a file: the saved record is packed into a block under the preset's
// tag, written to disk and loaded by path.
TEST(CAudioPreset, LoadFromResourceReadsAnAprsBlockFromAFile)
{
    CAudioPreset original;
    original.name = "582k:On Disk";
    setEntry(original, "oversampling", {1, 0, 0, 0});
    CDataBuffer payload;
    pwtest::fillBuffer(payload, saved(original));
    CMemoryWriteBuffer block;
    ASSERT_EQ(block.writeCompressedData(payload, CAudioPreset::kBlockTag), nullptr);
    Bytes blockBytes = pwtest::takeWritten(block);

    // A folder of this run's own: two runs at once must not share the file.
    char folder[] = "/tmp/pw-preset-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the folder must be a writable array
    // and not a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::filesystem::path path = std::filesystem::path(folder) / "preset.cpf";
    {
        // The inner scope closes the stream, and with that flushes it, before the preset opens the
        // file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(blockBytes.data()), static_cast<std::streamsize>(blockBytes.size()));
    }
    CAudioPreset loaded;
    // From here on the checks are EXPECT, so the folder is still removed when one of them fails.
    EXPECT_EQ(loaded.loadFromResource(CString(path.string().c_str())), nullptr);
    EXPECT_EQ(pwtest::str(loaded.name), "582k:On Disk");
    EXPECT_EQ(entryBytes(loaded, "oversampling"), (Bytes{1, 0, 0, 0}));
    std::filesystem::remove_all(folder);
}

TEST(CAudioPreset, LoadFromResourceFailsForAMissingResource)
{
    CAudioPreset preset;
    std::vector<std::string> lines =
        pwtest::takeLines(preset.loadFromResource(CString("/nonexistent/pw-no-such-preset.cpf")));
    // At least two lines are needed: the cause from opening the resource and, last, the preset's
    // own location.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().rfind("Sources/Audio/Presets/CAudioPreset(", 0), 0u) << lines.back();
}
