/*
 * Saves the state of one plug-in instance as chunks of bytes and checks that another instance can
 * be restored from them, and that chunks which do not fit are refused without side effects. Each
 * Instance builds an object tree and looks up its parameter registry and its list of host
 * parameters; chunks go through the registry, while values are moved and read through the list.
 * The tests compare chunks written before and after a restore, so that state the host cannot see
 * is covered as well. The lookups must have succeeded before a chunk is taken.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/VST/CAudioExtParam.h"
#include "Audio/VST/CAudioExtParamList.h"
#include "Audio/VST/CAudioStateChunk.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "InstanceTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

using Bytes = std::vector<uint8_t>;

// The tags are stored low byte first: 0x73727061 becomes 61 70 72 73 in the chunk, which reads
// "aprs".
constexpr uint32_t kPresetTag = 0x73727061u;   // "aprs"
constexpr uint32_t kBankTag = 0x6B6E6261u;     // "abnk"

// An instance whose registries hold their parameters, as after the wrapper's priming.
class Instance
{
public:
    // A constructor cannot use gtest's ASSERT macros, which return a value-less statement, so
    // failures are only recorded here. After the early return the pointers stay null, and the
    // tests check registry before they go on.
    Instance()
    {
        EXPECT_NO_FATAL_FAILURE(tree.build());
        if (tree.collector == nullptr)
            return;
        tree.collector->attachRegistries();
        EXPECT_EQ(tree.root->findObjectChecked(&registry, CString("plugin.param-registry")), nullptr);
        EXPECT_EQ(tree.root->findObjectChecked(&exports, CString("plugin.ext-param-list")), nullptr);
    }

    Bytes chunk(bool preset)
    {
        CDataBuffer out;
        CErrorChain* error = CAudioStateChunk::write(*registry, out, preset, true);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        return Bytes(out.data(), out.data() + out.size());
    }

    // Hands back the reader's error chain, null on success; a caller that expects a refusal has to
    // dispose of it.
    CErrorChain* restore(const Bytes& bytes, bool preset)
    {
        return CAudioStateChunk::read(*registry, bytes.data(), static_cast<int32_t>(bytes.size()), preset, true);
    }

    // The values behind the host's parameters, in host order and the parameters' own units
    // (the host's cache keeps what the host sent, which a discrete parameter rounds).
    std::vector<double> values() const
    {
        std::vector<double> out;
        for (int32_t i = 0; i < exports->count(); ++i) {
            const CAudioExtParam* p = exports->at(i);
            // The lock lasts for one pass of the loop, so each parameter is held only while its
            // own value is read.
            CAudioParamScopedLock hold(p->getParam(), nullptr);
            out.push_back(p->getParam()->values.elementValue(p->getGroup(), p->getElementIndex()));
        }
        return out;
    }

    // Moves every exported parameter as the host would, reproducibly.
    void scramble(unsigned seed)
    {
        // A seed repeats its values within one build, but the standard leaves the algorithm of
        // uniform_real_distribution open, so tests should compare instances with each other and
        // not with literal values.
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (int32_t i = 0; i < exports->count(); ++i)
            exports->at(i)->setNormalized(uniform(random));
    }

    instancetest::Instance tree;
    CAudioParamRegistry* registry = nullptr;
    CAudioExtParamList* exports = nullptr;
};

// The tag fills bytes 16 to 19, so 20 bytes are needed; a shorter chunk gives an empty string
// instead of iterators past its end.
std::string tagAt16(const Bytes& chunk)
{
    return chunk.size() >= 20 ? std::string(chunk.begin() + 16, chunk.begin() + 20) : std::string();
}

// Two instances, a and b, as two plug-ins of one host project.
class StateChunkTest : public testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, which the Instance constructors cannot
    // do themselves.
    void SetUp() override
    {
        ASSERT_NE(a.registry, nullptr);
        ASSERT_NE(b.registry, nullptr);
    }

    Instance a;
    Instance b;
};

TEST(CAudioStateChunk, ChunksBeginWithSixteenZerosAndTheirTag)
{
    Instance a;
    ASSERT_NE(a.registry, nullptr);
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "preset" : "bank");
        const Bytes chunk = a.chunk(preset);
        // The head takes 16 bytes and the tag 4; the other 8 are the length and the Adler-32, so a
        // longer chunk also carries compressed data. Stopping here also keeps begin() + 16 within
        // the chunk.
        ASSERT_GT(chunk.size(), 28u);
        EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 16), Bytes(16, 0));
        EXPECT_EQ(tagAt16(chunk), preset ? "aprs" : "abnk");
    }
}

TEST_F(StateChunkTest, ChunksOfOneInstanceRestoreAnotherByteForByte)
{
    a.scramble(7);
    // If both instances already agreed, the comparisons after the restore would prove nothing.
    ASSERT_NE(a.values(), b.values());
    const Bytes bank = a.chunk(false);
    const Bytes preset = a.chunk(true);
    ASSERT_EQ(b.restore(bank, false), nullptr);
    ASSERT_EQ(b.restore(preset, true), nullptr);
    EXPECT_EQ(b.chunk(false), bank);
    EXPECT_EQ(b.chunk(true), preset);
    const std::vector<double> va = a.values();
    const std::vector<double> vb = b.values();
    // Pins the number of host parameters and keeps the loop from passing on an empty list.
    // Exporting one more or one fewer means changing this number, also in the wrapper's chunk
    // tests.
    ASSERT_EQ(va.size(), 43u);
    for (size_t i = 0; i < va.size(); ++i)
        EXPECT_EQ(vb[i], va[i]) << "host index " << i;
}

TEST_F(StateChunkTest, ShortChunksRestoreNothingAndSucceedAndTheHeadIsSkipped)
{
    a.scramble(11);
    const Bytes preset = a.chunk(true);
    const Bytes before = b.chunk(true);
    struct Case
    {
        const char* what;
        const uint8_t* data;
        int32_t size;
    };
    // Size 16 is the upper edge of what counts as short: it succeeds without restoring, while a
    // cut at 17 is refused in the damage test below.
    const Case cases[] = {
        {"empty", preset.data(), 0},   {"one byte", preset.data(), 1}, {"head only", preset.data(), 16},
        {"no data", nullptr, 0},       {"a negative size", preset.data(), -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CAudioStateChunk::read(*b.registry, c.data, c.size, true, true), nullptr);
        EXPECT_EQ(b.chunk(true), before);
    }

    // The XOR changes only the low half of 0xA5, giving 0xA5, 0xA4 and so on up to 0xAA for i =
    // 15, so no head byte stays zero and a reader that checked for zeros would fail.
    Bytes noisyHead = preset;
    for (size_t i = 0; i < 16; ++i)
        noisyHead[i] = static_cast<uint8_t>(0xA5 ^ i);
    ASSERT_EQ(b.restore(noisyHead, true), nullptr);
    EXPECT_EQ(b.values(), a.values());
}

// Every damaged chunk is refused and leaves the instance as it was: its own chunks of both
// kinds come out unchanged, byte for byte, and so do the values the host reads.
TEST_F(StateChunkTest, DamagedChunksAreRefusedAndChangeNothing)
{
    // Different seeds keep the two states apart, so anything of a's that leaked into b would show.
    a.scramble(3);
    b.scramble(5);
    const Bytes beforeBank = b.chunk(false);
    const Bytes beforePreset = b.chunk(true);
    const std::vector<double> beforeValues = b.values();
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "preset" : "bank");
        const Bytes good = a.chunk(preset);
        // The product's chunks hold about a thousand (preset) and two thousand bytes (bank);
        // the cases below run over every one of them.
        ASSERT_GT(good.size(), 200u);
        int accepted = 0;
        // Failures are non-fatal, so one run reports every case that was wrongly accepted. The
        // chain is deleted here because restore passes it to the caller; deleting null does
        // nothing.
        auto refuse = [&](const Bytes& bad, const std::string& what) {
            CErrorChain* error = b.restore(bad, preset);
            if (error == nullptr) {
                ++accepted;
                ADD_FAILURE() << what << " was restored";
            }
            delete error;
        };
        // Cut anywhere past the head.
        for (size_t cut = 17; cut < good.size(); ++cut)
            refuse(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), "cut at " + std::to_string(cut));
        // The tag, the length, its Adler-32 and every byte of the zlib stream.
        for (size_t at = 16; at < good.size(); ++at) {
            Bytes bad = good;
            // Flipping all eight bits guarantees a different byte, for example 0x61 becomes 0x9E.
            // The loop starts at 16 because the reader skips the head, where a change would be
            // accepted.
            bad[at] ^= 0xFF;
            refuse(bad, "byte " + std::to_string(at) + " changed");
        }
        // This chunk is intact, so only its tag disagrees with the kind asked for.
        refuse(a.chunk(!preset), "the other kind of chunk");
        EXPECT_EQ(accepted, 0);
        // Nothing resets b between the cases, so a change made by an early one is still here
        // unless a later one undid it.
        EXPECT_EQ(b.chunk(false), beforeBank);
        EXPECT_EQ(b.chunk(true), beforePreset);
        EXPECT_EQ(b.values(), beforeValues);
    }
}

// A record in a sound chunk, with the head.
Bytes chunkOf(CMemoryWriteBuffer& record, uint32_t tag)
{
    // Wraps a serialised record as the writer would: four 32-bit zeros make the 16-byte head, then
    // the compressed data follows under the tag. The container is therefore valid, and a refusal
    // has to come from the record itself.
    CDataBuffer bytes;
    EXPECT_EQ(record.takeData(bytes, false), nullptr);
    CMemoryWriteBuffer buffer;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.writeUInt32(0), nullptr);
    EXPECT_EQ(buffer.writeCompressedData(bytes, tag), nullptr);
    CDataBuffer out;
    EXPECT_EQ(buffer.takeData(out, false), nullptr);
    return Bytes(out.data(), out.data() + out.size());
}

TEST_F(StateChunkTest, RecordsOfAnotherRegistryAreRefusedAndChangeNothing)
{
    b.scramble(13);
    const Bytes beforeBank = b.chunk(false);
    const Bytes beforePreset = b.chunk(true);

    // A routing preset ("BVIO") where the master's ("582k") belong.
    CAudioPreset foreign;
    foreign.name = CString("BVIO:Routing");
    CMemoryWriteBuffer presetRecord;
    ASSERT_EQ(foreign.save(presetRecord), nullptr);
    CAudioPresetBank foreignBank;
    foreignBank.name = CString("Session Bank");
    // The first preset has the fitting prefix and the second does not, so a reader that checked
    // only the first would accept the bank.
    foreignBank.addPreset()->name = CString("582k:Fine");
    foreignBank.addPreset()->name = CString("BVIO:Routing");
    CMemoryWriteBuffer bankRecord;
    ASSERT_EQ(foreignBank.save(bankRecord), nullptr);

    struct Case
    {
        const char* what;
        Bytes chunk;
        bool preset;
        const char* message;
    };
    const Case cases[] = {
        {"a preset of another type", chunkOf(presetRecord, kPresetTag), true, "Incompatible preset."},
        {"a bank holding a preset of another type", chunkOf(bankRecord, kBankTag), false, "Incompatible bank."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CErrorChain* error = b.restore(c.chunk, c.preset);
        // Must stop on null, since the next line takes the message out of the chain.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(pwtest::takeLines(error).front(), c.message);
        EXPECT_EQ(b.chunk(false), beforeBank);
        EXPECT_EQ(b.chunk(true), beforePreset);
    }
}

} // namespace
