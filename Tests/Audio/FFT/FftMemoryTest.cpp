/*
 * Tests the cache-size probes, the zero fills, the aligned allocator and the in-place scaling. The
 * probe tests put a fake processor behind the CPU probe hooks: a test edits g_cpu, and the fake
 * CPUID answers from it. The fixture resets both that processor and the remembered cache size,
 * because getCacheSize keeps its answer until resetCacheSizeQuery. The allocator test swaps in
 * hooks the same way and records the size requested. Buffer tests surround their range with a byte
 * pattern or spare values to show what was written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftProbes.h"
#include "Platform/CpuFeatures.h"

using namespace brv;

namespace {

// A made-up processor: the leaves the probes read.
struct FakeCpu
{
    bool intel = true;
    uint32_t maxLeaf = 2;
    CCpuidRecord leaf2{};
    std::vector<CCpuidRecord> leaf4;   // sub-leaves; past the end type 0
};
FakeCpu g_cpu;

int32_t fakeMask(uint64_t* mask)
{
    *mask = 0;
    return 1;
}
int32_t fakeIntel()
{
    return g_cpu.intel ? 1 : 0;
}
// Clearing the record first makes unanswered leaves, and sub-leaves past the end of leaf4, read as
// zeros; cache type 0 is how leaf 4 marks the end of its list.
void fakeCpuid(CCpuidRecord* r, int32_t leaf, int32_t subLeaf)
{
    *r = {};
    if (leaf == 0)
        r->eax = g_cpu.maxLeaf;
    else if (leaf == 2)
        *r = g_cpu.leaf2;
    else if (leaf == 4 && subLeaf >= 0 && static_cast<size_t>(subLeaf) < g_cpu.leaf4.size())
        *r = g_cpu.leaf4[static_cast<size_t>(subLeaf)];
}
const CCpuProbe kFakeProbe = {fakeMask, fakeIntel, fakeCpuid};

// Installs the made-up processor and forgets the kept cache size on both sides of a test.
class FftProbes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_cpu = FakeCpu{};
        previous = setCpuProbe(&kFakeProbe);
        resetCacheSizeQuery();
    }
    void TearDown() override
    {
        setCpuProbe(previous);
        // Without this second reset a later getCacheSize could return the fake processor's size.
        resetCacheSizeQuery();
    }

private:
    const CCpuProbe* previous = nullptr;
};

// Leaf 2 with the count byte 1 and the given descriptor bytes.
CCpuidRecord descriptors(uint32_t eaxHigh, uint32_t ebx, uint32_t ecx = 0, uint32_t edx = 0)
{
    // The low byte of EAX is the count, so its descriptors start at bit 8: 0x2C becomes 0x2C01.
    return {(eaxHigh << 8) | 1u, ebx, ecx, edx};
}

// One leaf-4 cache: type, line size, partitions, ways and sets.
CCpuidRecord cache(uint32_t type, uint32_t line, uint32_t partitions, uint32_t ways, uint32_t sets)
{
    // CPUID stores these counts less one, and the cache size is the product of the four. For 64 *
    // 1 * 16 * 8192 = 8388608 bytes, EBX holds 63, 0 and 15 in its fields and ECX holds 8191.
    return {type, (line - 1) | ((partitions - 1) << 12) | ((ways - 1) << 22), sets - 1, 0};
}

} // namespace

TEST_F(FftProbes, DescriptorsNameTheLargestCacheWhateverTheirOrder)
{
    struct Case { const char* what; CCpuidRecord leaf2; int32_t bytes; };
    // The reserved row sets bit 31 of EAX, which voids that register's descriptors: its 0x49 would
    // give 4 MB, but 0x7D in EBX gives 2 MB. A count byte of 2 gives -1 although 0x49 is present.
    const Case cases[] = {
        {"0x2C and 0x7D", descriptors(0x2C, 0x7D), 2097152},
        {"0x7D before 0x2C", descriptors(0x7D, 0x2C), 2097152},
        {"0x49 and 0x7D", descriptors(0, 0x7D00, 0x49), 4194304},
        {"EAX reserved: EBX still read", {0x80000001u | (0x49u << 8), 0x7D, 0, 0}, 2097152},
        {"count byte 2", {2u | (0x49u << 8), 0, 0, 0}, -1},
        {"no descriptor", descriptors(0, 0), -1},
        {"only unknown descriptors", descriptors(0x01, 0xF0), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_cpu.leaf2 = c.leaf2;
        // There is no reset between cases, so this call has to read leaf 2 afresh, unlike
        // getCacheSize.
        EXPECT_EQ(cpuCacheFromDescriptors(kCacheDescriptors), c.bytes);
    }
}

TEST_F(FftProbes, CacheSizeFromLeafFourSkipsTheInstructionCache)
{
    g_cpu.maxLeaf = 4;
    g_cpu.leaf4 = {cache(1, 64, 1, 8, 64),        // 32 KB data
                   cache(2, 64, 1, 8, 64),        // 32 KB instruction
                   cache(3, 64, 1, 4, 1024),      // 256 KB
                   cache(3, 64, 1, 16, 8192)};    // 8 MB
    int32_t size = -1;
    EXPECT_EQ(getCacheSize(&size), statusOk);
    EXPECT_EQ(size, 8388608);
    g_cpu.leaf4.clear();   // kept: the processor is not asked again
    EXPECT_EQ(getCacheSize(&size), statusOk);
    EXPECT_EQ(size, 8388608);
    EXPECT_EQ(getCacheSize(nullptr), statusNullPointer);
}

TEST_F(FftProbes, CacheSizeAnswersForEveryKindOfProcessor)
{
    struct Case { const char* what; bool intel; uint32_t maxLeaf; CCpuidRecord leaf2; PrimStatus status; int32_t size; };
    // leaf2 names a 4 MB cache even in rows that must not use it: a highest leaf of 1 rules it
    // out, and a highest leaf of 4 that lists no caches does not fall back to it.
    const Case cases[] = {
        {"not Intel", false, 4, descriptors(0x49, 0), statusCpuUnsupported, 0},
        {"highest leaf 1", true, 1, descriptors(0x49, 0), statusCpuUnsupported, 0},
        {"descriptors", true, 2, descriptors(0x49, 0), statusOk, 4194304},
        {"no known descriptor", true, 3, descriptors(0x01, 0), statusCacheSizeUnknown, 0},
        {"leaf 4 without caches", true, 4, descriptors(0x49, 0), statusCacheSizeUnknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetCacheSizeQuery();
        g_cpu.intel = c.intel;
        g_cpu.maxLeaf = c.maxLeaf;
        g_cpu.leaf2 = c.leaf2;
        for (int call = 0; call < 2; ++call) {   // the same pair on every call
            // Starting at -1 shows that a failing call stores 0, on the repeated call too.
            int32_t size = -1;
            EXPECT_EQ(getCacheSize(&size), c.status);
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST_F(FftProbes, ZeroFillClearsExactlyItsBytes)
{
    std::vector<uint8_t> buffer(256 + 64);
    for (int offset = 0; offset < 16; ++offset)
        for (int length = 1; length <= 200; ++length) {
            std::memset(buffer.data(), 0xA5, buffer.size());
            // base is rounded up to 32 bytes, so offset sets the exact misalignment. The checks
            // end at most 31 + 15 + 200 + 32 = 278 bytes in, within the buffer's 320.
            uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(buffer.data()) + 31) & ~uintptr_t(31));
            uint8_t* d = base + offset;
            EXPECT_EQ(zeroFillBytes(d, length), d);
            for (int i = -offset; i < length + 32; ++i)
                ASSERT_EQ(d[i], (i >= 0 && i < length) ? 0 : 0xA5) << "offset " << offset << " length " << length
                                                                   << " byte " << i;
        }
}

// Streaming starts above 512 KB and at the largest descriptor cache: a processor with an 8 MB
// cache streams a 16 MB fill and not a 1 MB one; another vendor never streams.
TEST_F(FftProbes, LargeFillsBypassTheCacheOnlyAboveItsSize)
{
    g_cpu.leaf2 = descriptors(0x2C, 0x47);   // 8 MB
    EXPECT_TRUE(zeroFillStreams(16 << 20));
    // A fill exactly as large as the cache already streams, whereas the 512 KB minimum must be
    // exceeded: 524288 bytes do not stream and 524289 do.
    EXPECT_TRUE(zeroFillStreams(8 << 20));
    EXPECT_FALSE(zeroFillStreams(1 << 20));
    g_cpu.leaf2 = descriptors(0x7B, 0);      // 512 KB: the minimum still holds
    EXPECT_FALSE(zeroFillStreams(524288));
    EXPECT_TRUE(zeroFillStreams(524289));
    g_cpu.leaf2 = descriptors(0x2C, 0x47);
    g_cpu.intel = false;
    EXPECT_FALSE(zeroFillStreams(16 << 20));
    // The large fill below needs this to take the streaming path; the 8 MB descriptors are still
    // set.
    g_cpu.intel = true;

    std::vector<double> big((16 << 20) / 8 + 3, 1.5);
    ASSERT_EQ(vecZero(big.data() + 1, (16 << 20) / 8), statusOk);   // through the streaming stores
    EXPECT_EQ(big.front(), 1.5);
    EXPECT_EQ(big.back(), 1.5);
    for (size_t i = 1; i + 2 < big.size(); ++i)
        ASSERT_EQ(big[i], 0.0) << i;
}

TEST_F(FftProbes, VecZeroChecksItsArguments)
{
    double d[2] = {3.0, 4.0};
    EXPECT_EQ(vecZero(nullptr, 2), statusNullPointer);
    EXPECT_EQ(vecZero(d, 0), statusBadLength);
    EXPECT_EQ(fftZeroFill(d, -1), statusBadLength);
    EXPECT_EQ(fftZeroFill(nullptr, 8), statusNullPointer);
    EXPECT_EQ(d[0], 3.0);
    EXPECT_EQ(vecZero(d, 2), statusOk);
    EXPECT_EQ(d[1], 0.0);
}

namespace {
uint64_t g_lastRequest = 0;
void* recordingAllocate(uint64_t bytes)
{
    g_lastRequest = bytes;
    return bytes > (uint64_t(1) << 32) ? nullptr : std::malloc(static_cast<size_t>(bytes));
}
void* failingAllocate(uint64_t bytes)
{
    g_lastRequest = bytes;
    return nullptr;
}
const CAlignedAllocHooks kRecording = {recordingAllocate, std::free};
const CAlignedAllocHooks kFailing = {failingAllocate, std::free};
} // namespace

TEST(AlignedMemory, BlocksStartOn32BytesWithTheirStartBeforeThem)
{
    const CAlignedAllocHooks* previous = setAlignedAllocHooks(&kRecording);
    for (int32_t length : {1, 7, 32, 1000}) {
        void* p = alignedMalloc(length);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        // The 40 extra bytes cover the shift: leaving 8 bytes for the saved start and then
        // rounding up to 32 moves the block by 8 to 39 bytes. A start 16 bytes past a boundary
        // moves by 16.
        EXPECT_EQ(g_lastRequest, static_cast<uint64_t>(length) + 40);
        void* start = nullptr;
        std::memcpy(&start, static_cast<uint8_t*>(p) - 8, 8);
        EXPECT_GE(static_cast<uint8_t*>(p) - static_cast<uint8_t*>(start), 8);
        EXPECT_LE(static_cast<uint8_t*>(p) + length, static_cast<uint8_t*>(start) + length + 40);
        std::memset(p, 0, static_cast<size_t>(length));
        alignedFree(p);
    }
    EXPECT_EQ(alignedMalloc(0), nullptr);
    EXPECT_EQ(alignedMalloc(-5), nullptr);
    alignedFree(nullptr);
    EXPECT_EQ(fftAllocWork(0), nullptr);

    // Near 2^31 the overhead is added in 64 bits: the request is the full size, never a
    // wrapped small one.
    setAlignedAllocHooks(&kFailing);
    // 2147483632 + 40 = 2147483672 is past the largest int32_t, 2147483647. The failing hook
    // records this size without reserving 2 GB.
    EXPECT_EQ(alignedMalloc(0x7FFFFFF0), nullptr);
    EXPECT_EQ(g_lastRequest, uint64_t(0x7FFFFFF0) + 40);
    setAlignedAllocHooks(previous);
}

// The in-place scaling: one rounded product per value at every length and start (8 bytes off a
// 16-byte boundary, off the 8-byte grid, aligned), the four-value steps with and without the
// prefetching of long runs, and nothing written outside the range.
TEST(VecMulC, ScalesExactlyItsValuesAtEveryStart)
{
    for (int32_t count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 131072, 131075, 131077, 200003})
        for (size_t offsetBytes : {0u, 4u, 8u, 12u}) {
            std::vector<unsigned char> block(static_cast<size_t>(count) * 8 + 64);
            // Rounding up to 32 takes at most 31 bytes and the offset at most 12, so at least 21
            // of the 64 spare bytes remain after the values as a guard.
            unsigned char* start = block.data() + ((32 - reinterpret_cast<uintptr_t>(block.data()) % 32) % 32) + offsetBytes;
            std::vector<double> values(static_cast<size_t>(count));
            // The values rise strictly, so a skipped or shifted element shows up.
            for (int32_t i = 0; i < count; ++i)
                values[static_cast<size_t>(i)] = 1.0 + i * 0.37 - (i % 7) * 1e-3;
            std::memset(block.data(), 0xAB, block.size());
            std::memcpy(start, values.data(), values.size() * 8);
            vecMulC(-0.3, reinterpret_cast<double*>(start), count);
            for (int32_t i = 0; i < count; ++i) {
                double got;
                // Offsets 4 and 12 leave start off the 8-byte grid, so the value is copied out
                // rather than read through a double pointer.
                std::memcpy(&got, start + 8 * i, 8);
                ASSERT_EQ(got, values[static_cast<size_t>(i)] * -0.3) << count << " " << offsetBytes << " " << i;
            }
            for (unsigned char* p = block.data(); p < start; ++p)
                ASSERT_EQ(*p, 0xAB) << count << " " << offsetBytes;
            for (unsigned char* p = start + 8 * count; p < block.data() + block.size(); ++p)
                ASSERT_EQ(*p, 0xAB) << count << " " << offsetBytes;
        }
}
