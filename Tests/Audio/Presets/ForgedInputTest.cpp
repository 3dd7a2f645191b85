#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <zlib.h>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Support/ProductFiles.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeBuffer.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

// Inputs forged as a hostile preset file, host chunk or message would be: each costs far
// more than its bytes unless its reader bounds it. Every one must be refused or read within
// the stated limits; the memory is counted through the framework allocator.

using namespace brv;
using pwtest::ByteBuilder;
using pwtest::Bytes;

namespace {

// What one read may hold at most, in every build (the sanitizer build included): a forged
// count is refused before the memory it announces is taken.
constexpr int64_t kPeakLimitBytes = 64ll << 20;
// Each forged input is small as it travels.
constexpr size_t kLargestForgedBytes = 1u << 20;

// A compressed block tagged tag whose payload is header followed by repeat copies of unit,
// deflated piecewise so that the inflated payload never exists in the test.
Bytes forgedBlock(uint32_t tag, const Bytes& header, const Bytes& unit, uint64_t repeat)
{
    const uint64_t length = header.size() + unit.size() * repeat;
    Bytes out = ByteBuilder().u32(tag).bytes;
    uint8_t lengthBytes[4];
    for (int k = 0; k < 4; ++k)
        lengthBytes[k] = static_cast<uint8_t>(length >> (8 * k));
    out.insert(out.end(), lengthBytes, lengthBytes + 4);
    const uint32_t check = static_cast<uint32_t>(adler32(adler32(0L, nullptr, 0), lengthBytes, 4));
    ByteBuilder checkBytes;
    checkBytes.u32(check);
    out.insert(out.end(), checkBytes.bytes.begin(), checkBytes.bytes.end());

    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes piece = header;
    const uint64_t perPiece = unit.empty() ? 0 : (1u << 20) / unit.size() + 1;
    uint64_t left = repeat;
    Bytes room(1 << 16);
    for (bool last = false; !last;) {
        uint64_t take = left < perPiece ? left : perPiece;
        for (uint64_t k = 0; k < take; ++k)
            piece.insert(piece.end(), unit.begin(), unit.end());
        left -= take;
        last = left == 0;
        z.next_in = piece.data();
        z.avail_in = static_cast<uInt>(piece.size());
        do {
            z.next_out = room.data();
            z.avail_out = static_cast<uInt>(room.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), room.data(), room.data() + (room.size() - z.avail_out));
        } while (z.avail_out == 0);
        piece.clear();
    }
    deflateEnd(&z);
    return out;
}

// Reads one block as the product reads bank, preset and list files and host chunks.
CErrorChain* readBlockThen(const Bytes& block, uint32_t tag, const std::function<CErrorChain*(CInputStream&)>& parse)
{
    CMemoryReader file(block.data(), static_cast<int32_t>(block.size()));
    CDataBuffer payload;
    if (CErrorChain* chain = file.readCompressedData(payload, tag))
        return chain;
    CMemoryReader reader(payload.data(), payload.size());
    return parse(reader);
}

CErrorChain* readPlain(const Bytes& bytes, const std::function<CErrorChain*(CInputStream&)>& parse)
{
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    return parse(reader);
}

// The nine header words of a change record's interface form.
ByteBuilder interfaceHeader(uint32_t group, uint32_t start, uint32_t count, uint32_t size, uint32_t type)
{
    ByteBuilder b;
    b.u32(group).u32(start).u32(count).u32(0).u32(size).u32(type).u32(0).u32(0).u32(0);
    return b;
}

CErrorChain* loadInterface(CInputStream& stream)
{
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    return CAudioParamStorage::loadForInterface(buffer, stream, change);
}

} // namespace

TEST(ForgedInput, EachIsRefusedOrReadWithinItsBounds)
{
    paramtest::SharedConverters shared;
    CAudioParamLayout real;
    real.elementSize = 1;

    struct Case
    {
        const char* what;
        Bytes input;
        std::function<CErrorChain*(const Bytes&)> read;
        const char* message;   // the first line of the refusal begins with it
    };
    auto bankRead = [](const Bytes& b) {
        return readBlockThen(b, CAudioPresetBank::kBlockTag, [](CInputStream& s) {
            CAudioPresetBank bank;
            return bank.load(s);
        });
    };
    auto presetRead = [](const Bytes& b) {
        return readBlockThen(b, CAudioPreset::kBlockTag, [](CInputStream& s) {
            CAudioPreset preset;
            return preset.load(s);
        });
    };
    auto listRead = [](const Bytes& b) {
        return readBlockThen(b, CAudioPresetBank::kListBlockTag, [](CInputStream& s) {
            CAudioPresetBank bank;
            return CAudioPresetBank::loadFirstOfList(s, bank);
        });
    };
    auto storageRead = [real](const Bytes& b) {
        return readPlain(b, [real](CInputStream& s) {
            CAudioParamStorage storage;
            storage.clear(real);
            return storage.load(s);
        });
    };
    auto interfaceRead = [](const Bytes& b) { return readPlain(b, loadInterface); };
    auto infoUnsized = [](const Bytes& b) {
        pwtest::UnsizedReader reader(b);
        CAudioParamInfo info;
        return info.load(reader);
    };

    // A bank of 33 million empty presets: each an empty name and a zero entry count.
    const Bytes emptyPreset = ByteBuilder().u32(0).u32(0).bytes;
    const uint64_t kManyPresets = 33000000;
    // A preset of a million empty entries: each an empty name and no data.
    const Bytes emptyEntry = ByteBuilder().u32(0).u32(0).bytes;
    const Bytes millionHeader = ByteBuilder().str("582k:P").u32(1000000).bytes;
    // Records read without a block are refused at their counts; they carry under 1 MB of
    // what the counts announce.
    constexpr size_t kCarried = 900000;

    std::vector<Case> cases;
    cases.push_back({"bank block of 33 million empty presets",
                     forgedBlock(CAudioPresetBank::kBlockTag, ByteBuilder().str("B").u32(kManyPresets).bytes,
                                 emptyPreset, kManyPresets),
                     bankRead, "Data length 264000009 too long when reading compressed data (limit 4194304)."});
    cases.push_back({"bank record of 33 million presets within a block's limit",
                     ByteBuilder().str("B").u32(kManyPresets).raw(Bytes(kCarried, 0)).bytes,
                     [](const Bytes& b) {
                         return readPlain(b, [](CInputStream& s) {
                             CAudioPresetBank bank;
                             return bank.load(s);
                         });
                     },
                     "Preset count 33000000 of the bank 'B' is above the limit of 1024."});
    cases.push_back({"preset block of a million empty entries",
                     forgedBlock(CAudioPreset::kBlockTag, millionHeader, emptyEntry, 1000000), presetRead,
                     "Data length 8000014 too long when reading compressed data (limit 1048576)."});
    cases.push_back({"preset record of a million empty entries",
                     ByteBuilder().raw(millionHeader).raw(Bytes(kCarried, 0)).bytes,
                     [](const Bytes& b) {
                         return readPlain(b, [](CInputStream& s) {
                             CAudioPreset preset;
                             return preset.load(s);
                         });
                     },
                     "Entry count 1000000 of the preset '582k:P' is above the limit of 4096."});
    cases.push_back({"storage of a million groups",
                     ByteBuilder().u32(1).u32(1).u32(0).u32(1000000).raw(Bytes(kCarried, 0)).bytes, storageRead,
                     "Group count 1000000 exceeds what"});
    cases.push_back({"interface record of group 0x10000000 (37 bytes)",
                     interfaceHeader(0x10000000, 0, 0, 1, 0).raw({0}).bytes, interfaceRead,
                     "Group index 268435456 is outside 0 to 255."});
    cases.push_back({"interface record starting at element 268435454",
                     interfaceHeader(0, 268435454, 1, 1, 0).real(1).bytes, interfaceRead,
                     "Elements 268435454 to 268435454 of element size 1 are outside what a parameter can hold."});
    cases.push_back({"text record of 2 elements of 2^28 components (45 bytes)",
                     interfaceHeader(0, 0, 2, 0x10000000, 1).u32(1).u32(1).raw({0}).bytes, interfaceRead,
                     "Elements 0 to 1 of element size 268435456 are outside what a parameter can hold."});
    {
        ByteBuilder b = interfaceHeader(0, 0, 1000000, 1, 1);
        b.raw(Bytes(kCarried, 0));
        cases.push_back({"interface form of a million items", b.bytes, interfaceRead,
                         "Elements 0 to 999999 of element size 1 are outside what a parameter can hold."});
    }
    cases.push_back({"bank list of a million banks",
                     forgedBlock(CAudioPresetBank::kListBlockTag, ByteBuilder().u32(1000000).bytes,
                                 ByteBuilder().u32(0).u32(0).bytes, 1000000),
                     listRead, "Bank count 1000000 of a preset list is above the limit of 256."});
    {
        // Parameter information on a stream that cannot tell its end: as many groups as the
        // limit allows, the first claiming 2^31 - 1 values, and then the data ends.
        ByteBuilder b;
        b.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).str("").str("p").str("");
        b.u32(1).u32(0).u32(0).u32(0).u32(0).str("shared::audio.paramcvt.real").real(0).real(1);
        b.u32(256).u32(0x7FFFFFFF).real(0.5);
        cases.push_back({"parameter information on an unsized stream", b.bytes, infoUnsized,
                         "Stored count 2147483647 is above the limit of 4194304."});
        ByteBuilder many;
        many.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).str("").str("p").str("");
        many.u32(1).u32(0).u32(0).u32(0).u32(0).str("shared::audio.paramcvt.real").real(0).real(1);
        many.u32(0x7FFFFFFF).u32(0);
        cases.push_back({"parameter information of 2^31 groups on an unsized stream", many.bytes, infoUnsized,
                         "Stored count 2147483647 is above the limit of 256."});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.input.size(), kLargestForgedBytes) << "the forged input is small as it travels";
        CAllocationProbe::start();
        CErrorChain* chain = c.read(c.input);
        const int64_t peak = CAllocationProbe::peakBytes();
        CAllocationProbe::stop();
        std::vector<std::string> lines = pwtest::takeLines(chain);
        ASSERT_FALSE(lines.empty()) << "refused";
        EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
        EXPECT_LT(peak, kPeakLimitBytes);
    }
}

// Every allocation of a bank load made to fail in turn: nothing crashes, and the load either
// reports the failure or yields exactly the bank it yields with memory enough.
TEST(ForgedInput, ABankLoadThatRunsOutOfMemoryAnywhereFailsCleanly)
{
    pwtest::useProductFiles();
    const CString resource("FactoryROM.cbf");
    CAudioPresetBank reference;
    ASSERT_EQ(reference.loadFromResource(resource), nullptr);
    ASSERT_EQ(reference.presets.count(), 12);
    auto bytesOf = [](const CAudioPresetBank& bank) {
        CMemoryWriteBuffer buffer;
        EXPECT_EQ(bank.save(buffer), nullptr);
        CDataBuffer data;
        EXPECT_EQ(buffer.takeData(data, true), nullptr);
        return Bytes(data.data(), data.data() + data.size());
    };
    const Bytes expected = bytesOf(reference);

    int failures = 0;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        CAudioPresetBank bank;
        CAllocationProbe::failRequest(n);
        CErrorChain* chain = bank.loadFromResource(resource);
        const bool failed = CAllocationProbe::hasFailed();
        CAllocationProbe::stop();
        if (chain == nullptr) {
            EXPECT_EQ(bytesOf(bank), expected) << "a load that reports success read the whole bank";
        }
        delete chain;
        if (!failed)
            break;
        ++failures;
        ASSERT_LT(n, 100000) << "the load makes a bounded number of requests";
    }
    EXPECT_GT(failures, 12);
}
