#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/CpuFeatures.h"

using namespace brv;

namespace {

// A processor described by its identification words, for computeCpuFeatureMask.
struct FakeProcessor
{
    uint32_t leaf1Eax = 0;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t extEdx = 0;          // leaf 0x20000001
    int32_t osAvxState = 0;       // what XGETBV would say
    int extQueries = 0;
    int osAvxQueries = 0;
};

FakeProcessor g_fake;

void fakeQuery(CCpuidRecord* record, int32_t leaf, int32_t subLeaf)
{
    EXPECT_EQ(subLeaf, 0);
    *record = CCpuidRecord{};
    if (leaf == 1) {
        record->eax = g_fake.leaf1Eax;
        record->ecx = g_fake.leaf1Ecx;
        record->edx = g_fake.leaf1Edx;
    } else if (leaf == 0x20000001) {
        ++g_fake.extQueries;
        record->edx = g_fake.extEdx;
    } else {
        ADD_FAILURE() << "unexpected leaf " << leaf;
    }
}

int32_t fakeOsAvxState()
{
    ++g_fake.osAvxQueries;
    return g_fake.osAvxState;
}

const CCpuidSource kFakeSource = {fakeQuery, fakeOsAvxState};

constexpr uint32_t bit(int n)
{
    return 1u << n;
}

// Family 11 in the family field (bits 8-11) of leaf 1 EAX, with model and stepping bits
// around it to show that only the field counts.
constexpr uint32_t kFamily11Eax = 0x00000B00u | 0x000000F5u;

} // namespace

// Each row sets identification bits in isolation, so a bit read from the wrong register or
// position shows up as its own row. The source positions are those of the processor
// manuals' CPUID tables, written here independently of the implementation's constants.
TEST(CpuFeatures, MaskBitsFollowTheirIdentificationBits)
{
    struct Case
    {
        const char* what;
        uint32_t eax, ecx, edx, extEdx;
        int32_t osAvx;
        uint64_t mask;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0},
        {"EDX 23 is MMX", 0, 0, bit(23), 0, 0, kCpuMmx},
        {"EDX 25 is SSE", 0, 0, bit(25), 0, 0, kCpuSse},
        {"EDX 26 is SSE2", 0, 0, bit(26), 0, 0, kCpuSse2},
        {"ECX 0 is SSE3", 0, bit(0), 0, 0, 0, kCpuSse3},
        {"ECX 1 is PCLMULQDQ", 0, bit(1), 0, 0, 0, kCpuPclmulqdq},
        {"ECX 9 is SSSE3", 0, bit(9), 0, 0, 0, kCpuSsse3},
        {"ECX 19 is SSE4.1", 0, bit(19), 0, 0, 0, kCpuSse41},
        {"ECX 20 is SSE4.2", 0, bit(20), 0, 0, 0, kCpuSse42},
        {"ECX 22 is MOVBE", 0, bit(22), 0, 0, 0, kCpuMovbe},
        {"ECX 25 is AES", 0, bit(25), 0, 0, 0, kCpuAes},
        {"AVX without OSXSAVE: no OS state even if asked", 0, bit(28), 0, 0, 1, kCpuAvx},
        {"OSXSAVE without AVX gives nothing", 0, bit(27), 0, 0, 1, 0},
        {"AVX and OSXSAVE, state saved", 0, bit(27) | bit(28), 0, 0, 1, kCpuAvx | kCpuOsAvxState},
        {"AVX and OSXSAVE, state not saved", 0, bit(27) | bit(28), 0, 0, 0, kCpuAvx},
        {"family 11 with the extension", kFamily11Eax, 0, 0, bit(1), 0, kCpuFamily11Ext},
        {"family 11 without it", kFamily11Eax, 0, 0, ~bit(1), 0, 0},
        {"family 10 ignores the extension leaf", 0x00000A00u, 0, 0, bit(1), 0, 0},
        {"family 15 with extended family bits", 0x0FF00F00u, 0, 0, bit(1), 0, 0},
        {"every unmapped bit set gives nothing", 0,
         ~(bit(0) | bit(1) | bit(9) | bit(19) | bit(20) | bit(22) | bit(25) | bit(28)),
         ~(bit(23) | bit(25) | bit(26)), 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_fake = FakeProcessor{};
        g_fake.leaf1Eax = c.eax;
        g_fake.leaf1Ecx = c.ecx;
        g_fake.leaf1Edx = c.edx;
        g_fake.extEdx = c.extEdx;
        g_fake.osAvxState = c.osAvx;
        EXPECT_EQ(computeCpuFeatureMask(kFakeSource), c.mask);
    }
}

// XGETBV faults when the operating system has not enabled it (no OSXSAVE), and leaf
// 0x20000001 exists only on family 11: neither may be consulted otherwise.
TEST(CpuFeatures, AsksForOsStateAndExtensionLeafOnlyWhenTheyExist)
{
    struct Case
    {
        const char* what;
        uint32_t eax, ecx;
        int osAvxQueries, extQueries;
    };
    const Case cases[] = {
        {"plain SSE4.2 processor", 0x00000600u, bit(0) | bit(9) | bit(19) | bit(20), 0, 0},
        {"AVX without OSXSAVE", 0x00000600u, bit(28), 0, 0},
        {"OSXSAVE without AVX", 0x00000600u, bit(27), 0, 0},
        {"AVX with OSXSAVE", 0x00000600u, bit(27) | bit(28), 1, 0},
        {"family 11", kFamily11Eax, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_fake = FakeProcessor{};
        g_fake.leaf1Eax = c.eax;
        g_fake.leaf1Ecx = c.ecx;
        g_fake.osAvxState = 1;
        (void)computeCpuFeatureMask(kFakeSource);
        EXPECT_EQ(g_fake.osAvxQueries, c.osAvxQueries);
        EXPECT_EQ(g_fake.extQueries, c.extQueries);
    }
}

// The compiler's run-time processor detection (libgcc) is an independent reading of the
// same instruction; its "avx" already includes the operating system's AVX state.
TEST(CpuFeatures, ThisProcessorsMaskAgreesWithTheCompilersDetection)
{
    setCpuProbe(nullptr);
    uint64_t mask = 0;
    ASSERT_EQ(readCpuFeatureMask(&mask), 1);

    struct Case
    {
        const char* what;
        uint64_t bit;
        bool expected;
    };
    const Case cases[] = {
        {"mmx", kCpuMmx, __builtin_cpu_supports("mmx") != 0},
        {"sse", kCpuSse, __builtin_cpu_supports("sse") != 0},
        {"sse2", kCpuSse2, __builtin_cpu_supports("sse2") != 0},
        {"sse3", kCpuSse3, __builtin_cpu_supports("sse3") != 0},
        {"ssse3", kCpuSsse3, __builtin_cpu_supports("ssse3") != 0},
        {"movbe", kCpuMovbe, __builtin_cpu_supports("movbe") != 0},
        {"sse4.1", kCpuSse41, __builtin_cpu_supports("sse4.1") != 0},
        {"sse4.2", kCpuSse42, __builtin_cpu_supports("sse4.2") != 0},
        {"avx with os state", kCpuOsAvxState, __builtin_cpu_supports("avx") != 0},
        {"aes", kCpuAes, __builtin_cpu_supports("aes") != 0},
        {"pclmul", kCpuPclmulqdq, __builtin_cpu_supports("pclmul") != 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((mask & c.bit) != 0, c.expected);
    }
    // Every x86-64 processor has SSE2.
    EXPECT_NE(mask & kCpuSse2, 0u);
    EXPECT_EQ(cpuHasOsAvxState() == 1, __builtin_cpu_supports("avx") != 0);

    uint64_t again = 0;
    ASSERT_EQ(readCpuFeatureMask(&again), 1);
    EXPECT_EQ(again, mask);
}

TEST(CpuFeatures, VendorCheckAgreesWithTheCompilersDetection)
{
    setCpuProbe(nullptr);
    EXPECT_EQ(cpuIsGenuineIntel() == 1, __builtin_cpu_is("intel") != 0);

    CCpuidRecord leaf0;
    cpuidQuery(&leaf0, 0, 0);
    EXPECT_GE(leaf0.eax, 1u) << "leaf 0 reports the highest standard leaf, at least 1";
}

namespace {

int32_t probeMask(uint64_t* mask)
{
    *mask = kCpuSse2 | kCpuMovbe;
    return 1;
}

int32_t probeIntel()
{
    return 1;
}

int32_t probeOther()
{
    return 0;
}

} // namespace

TEST(CpuFeatures, AnInstalledProbeAnswersUntilTheProcessorIsPutBack)
{
    uint64_t processorMask = 0;
    ASSERT_EQ(readCpuFeatureMask(&processorMask), 1);
    const int32_t processorIntel = cpuIsGenuineIntel();

    // A vendor answer unlike this processor's, so that the probe's answer is visible.
    const CCpuProbe probe = {probeMask, processorIntel == 1 ? probeOther : probeIntel};
    const CCpuProbe* previous = setCpuProbe(&probe);

    uint64_t mask = 0;
    EXPECT_EQ(readCpuFeatureMask(&mask), 1);
    EXPECT_EQ(mask, kCpuSse2 | kCpuMovbe);
    EXPECT_NE(cpuIsGenuineIntel(), processorIntel);

    EXPECT_EQ(setCpuProbe(previous), &probe);
    ASSERT_EQ(readCpuFeatureMask(&mask), 1);
    EXPECT_EQ(mask, processorMask);
    EXPECT_EQ(cpuIsGenuineIntel(), processorIntel);
}

namespace {

// A processor for computeCpuAvx512: the highest leaf, leaf 1 ECX, leaf 7 EBX and XCR0.
struct FakeAvx512Processor
{
    uint32_t highestLeaf = 7;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t xcr0 = 0;
    int leaf7Queries = 0;
    int xcr0Reads = 0;
};

FakeAvx512Processor g_fake512;

void fakeAvx512Query(CCpuidRecord* record, int32_t leaf, int32_t subLeaf)
{
    EXPECT_EQ(subLeaf, 0);
    *record = CCpuidRecord{};
    if (leaf == 0) {
        record->eax = g_fake512.highestLeaf;
    } else if (leaf == 1) {
        record->ecx = g_fake512.leaf1Ecx;
    } else if (leaf == 7) {
        ++g_fake512.leaf7Queries;
        record->ebx = g_fake512.leaf7Ebx;
    } else {
        ADD_FAILURE() << "unexpected leaf " << leaf;
    }
}

uint32_t fakeXcr0()
{
    ++g_fake512.xcr0Reads;
    return g_fake512.xcr0;
}

const CAvx512Source kFakeAvx512Source = {fakeAvx512Query, fakeXcr0};

} // namespace

// F, DQ and VL (leaf 7 EBX 16, 17, 31) and the five state bits of XCR0 (1 SSE, 2 AVX, 5 opmask,
// 6 upper halves of ZMM0-15, 7 ZMM16-31) are each needed: a row takes one away. Leaf 7 is read
// only where leaf 0 reports it, XCR0 only after OSXSAVE (leaf 1 ECX 27), where XGETBV exists.
TEST(CpuFeatures, Avx512NeedsEachOfItsBitsAndTheOperatingSystemsState)
{
    constexpr uint32_t kEbx = bit(16) | bit(17) | bit(31);
    constexpr uint32_t kXcr0 = bit(1) | bit(2) | bit(5) | bit(6) | bit(7);
    struct Case
    {
        const char* what;
        uint32_t highest, ecx, ebx, xcr0;
        int32_t expected;
        int leaf7Queries, xcr0Reads;
    };
    const Case cases[] = {
        {"everything", 7, bit(27), kEbx, kXcr0, 1, 1, 1},
        {"everything, higher leaves and other bits too", 0x20, ~0u, ~0u, ~0u, 1, 1, 1},
        {"no F", 7, bit(27), kEbx & ~bit(16), kXcr0, 0, 1, 0},
        {"no DQ", 7, bit(27), kEbx & ~bit(17), kXcr0, 0, 1, 0},
        {"no VL", 7, bit(27), kEbx & ~bit(31), kXcr0, 0, 1, 0},
        {"no SSE state", 7, bit(27), kEbx, kXcr0 & ~bit(1), 0, 1, 1},
        {"no AVX state", 7, bit(27), kEbx, kXcr0 & ~bit(2), 0, 1, 1},
        {"no opmask state", 7, bit(27), kEbx, kXcr0 & ~bit(5), 0, 1, 1},
        {"no upper ZMM halves", 7, bit(27), kEbx, kXcr0 & ~bit(6), 0, 1, 1},
        {"no ZMM16-31", 7, bit(27), kEbx, kXcr0 & ~bit(7), 0, 1, 1},
        {"no OSXSAVE: XCR0 not read", 7, ~bit(27), kEbx, kXcr0, 0, 0, 0},
        {"highest leaf 6: leaf 7 not read", 6, bit(27), kEbx, kXcr0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_fake512 = FakeAvx512Processor{};
        g_fake512.highestLeaf = c.highest;
        g_fake512.leaf1Ecx = c.ecx;
        g_fake512.leaf7Ebx = c.ebx;
        g_fake512.xcr0 = c.xcr0;
        EXPECT_EQ(computeCpuAvx512(kFakeAvx512Source), c.expected);
        EXPECT_EQ(g_fake512.leaf7Queries, c.leaf7Queries);
        EXPECT_EQ(g_fake512.xcr0Reads, c.xcr0Reads);
    }
}

// libgcc's reading of the same bits, which also asks XCR0 for the operating system's
// AVX-512 state.
TEST(CpuFeatures, ThisProcessorsAvx512AnswerAgreesWithTheCompilersDetection)
{
    const bool compiler = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vl");
    EXPECT_EQ(cpuHasAvx512() == 1, compiler);
    EXPECT_EQ(cpuHasAvx512(), cpuHasAvx512());
}
