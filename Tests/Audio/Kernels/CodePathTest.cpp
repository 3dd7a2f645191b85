/*
 * Checks how a processor's feature bits and vendor become a kernel code path level and a status.
 * Most tests describe a processor in g_cpu, which the fixture's fake probe reports, then call
 * selectCodePath and read the outcome back with codePathLevel. The level is process-wide state, so
 * selection has to run before it is read, and the fixture selects again after each test. One test
 * removes the fake to compare with the real processor, and the last also writes the level and
 * AVX-512 globals directly.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Audio/Kernels/CodePath.h"
#include "Platform/CpuFeatures.h"

using namespace brv;

namespace {

// The defaults describe a readable Intel processor without a single feature bit, so a test sets
// only what differs.
struct FakeCpu
{
    bool readable = true;
    uint64_t mask = 0;
    bool intel = true;
};
// Global because the probe's functions take no context argument through which a test could pass
// its processor.
FakeCpu g_cpu;

int32_t fakeReadMask(uint64_t* mask)
{
    // An unreadable processor returns 0 and leaves the caller's mask unwritten.
    if (!g_cpu.readable)
        return 0;
    *mask = g_cpu.mask;
    return 1;
}

int32_t fakeIsIntel()
{
    return g_cpu.intel ? 1 : 0;
}

const CCpuProbe kFakeProbe = {fakeReadMask, fakeIsIntel};

// Runs each test against a processor it describes, and leaves the process as start-up would:
// the processor's own probe installed and its level chosen.
class CodePath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // g_cpu outlives each test, so it is reset here; otherwise one test's mask or vendor would
        // leak into the next.
        g_cpu = FakeCpu{};
        previous = setCpuProbe(&kFakeProbe);
    }
    void TearDown() override
    {
        // The probe goes back first, since selecting while the fake is installed would leave a
        // level chosen from the test's mask. The status is dropped because a warning about the
        // real machine is no failure of the test.
        setCpuProbe(previous);
        (void)selectCodePath();
    }

private:
    const CCpuProbe* previous = nullptr;
};

// What every x86-64 processor has.
constexpr uint64_t kBase = kCpuMmx | kCpuSse | kCpuSse2;

} // namespace

// Rows walk the rules from the top: each feature that decides a level appears with and
// without the ones that would decide a higher level, and the features that must count for
// nothing (MOVBE without SSSE3, AVX without the operating system's state, bits the rules
// do not read) appear beside the ones that do.
TEST_F(CodePath, LevelForInjectedFeatureMasks)
{
    struct Case
    {
        const char* what;
        uint64_t mask;
        int32_t level;
        PrimStatus status;
    };
    // A higher feature decides without the lower ones: kCpuSse41 alone gives the SSE4.1 level. A
    // feature that doesn't count falls through to the next rule: AVX without kCpuOsAvxState,
    // beside SSSE3 and MOVBE, gives kCodePathSsse3Movbe.
    const Case cases[] = {
        {"nothing at all", 0, kCodePathGeneric, statusCpuUnsupported},
        {"SSE2 only", kBase, kCodePathGeneric, statusCpuUnsupported},
        {"SSE2 with AES, PCLMULQDQ and SSE4.2 but no SSE3 or SSE4.1",
         kBase | kCpuAes | kCpuPclmulqdq | kCpuSse42, kCodePathGeneric, statusCpuUnsupported},
        {"SSE3", kBase | kCpuSse3, kCodePathSse3, statusOk},
        {"SSE3 with MOVBE but no SSSE3", kBase | kCpuSse3 | kCpuMovbe, kCodePathSse3, statusOk},
        {"SSSE3", kBase | kCpuSse3 | kCpuSsse3, kCodePathSsse3, statusOk},
        {"SSSE3 without the SSE3 bit", kBase | kCpuSsse3, kCodePathSsse3, statusOk},
        {"SSSE3 with MOVBE", kBase | kCpuSse3 | kCpuSsse3 | kCpuMovbe, kCodePathSsse3Movbe, statusOk},
        {"SSE4.1", kBase | kCpuSse3 | kCpuSsse3 | kCpuSse41, kCodePathSse41, statusOk},
        {"SSE4.1 with MOVBE", kBase | kCpuSse3 | kCpuSsse3 | kCpuMovbe | kCpuSse41, kCodePathSse41, statusOk},
        {"SSE4.1 alone", kCpuSse41, kCodePathSse41, statusOk},
        {"AVX without OS state, with SSE4.1", kBase | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuSse42 | kCpuAvx,
         kCodePathSse41, statusOk},
        {"AVX without OS state, with SSSE3 and MOVBE", kBase | kCpuSse3 | kCpuSsse3 | kCpuMovbe | kCpuAvx,
         kCodePathSsse3Movbe, statusOk},
        {"AVX without OS state, with SSSE3", kBase | kCpuSse3 | kCpuSsse3 | kCpuAvx, kCodePathSsse3, statusOk},
        {"AVX without OS state, with SSE3", kBase | kCpuSse3 | kCpuAvx, kCodePathSse3, statusOk},
        {"AVX without OS state, nothing else", kBase | kCpuAvx, kCodePathGeneric, statusCpuUnsupported},
        {"OS state bit without AVX", kBase | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuOsAvxState, kCodePathSse41,
         statusOk},
        {"AVX with OS state", kBase | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuSse42 | kCpuAvx | kCpuOsAvxState,
         kCodePathAvx, statusOk},
        {"AVX with OS state and no older bits", kCpuAvx | kCpuOsAvxState, kCodePathAvx, statusOk},
        {"every bit", ~uint64_t(0), kCodePathAvx, statusOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the mask changes per row; readable and intel keep their defaults from SetUp, so the
        // vendor warning can't hide the status under test.
        g_cpu.mask = c.mask;
        EXPECT_EQ(selectCodePath(), c.status);
        EXPECT_EQ(codePathLevel(), c.level);
    }
}

TEST_F(CodePath, OtherVendorKeepsTheLevelAndTurnsEveryResultIntoTheWarning)
{
    struct Case
    {
        const char* what;
        bool readable;
        uint64_t mask;
        int32_t level;
        PrimStatus intelStatus;
    };
    const Case cases[] = {
        {"AVX processor", true, kBase | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuAvx | kCpuOsAvxState, kCodePathAvx,
         statusOk},
        {"SSSE3 with MOVBE", true, kBase | kCpuSse3 | kCpuSsse3 | kCpuMovbe, kCodePathSsse3Movbe, statusOk},
        {"no SSE3: the warning, not unsupported", true, kBase, kCodePathGeneric, statusCpuUnsupported},
        {"features unreadable", false, 0, kCodePathGeneric, statusCpuUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_cpu.readable = c.readable;
        g_cpu.mask = c.mask;

        // The Intel run is the baseline for the same mask. Its results are kept in locals because
        // the second selection overwrites the level.
        g_cpu.intel = true;
        const PrimStatus intelStatus = selectCodePath();
        const int32_t intelLevel = codePathLevel();

        g_cpu.intel = false;
        // The vendor warning replaces failures as well as success: with kBase alone, Intel gets
        // statusCpuUnsupported and another vendor statusVendorNotIntel, both at the generic level.
        EXPECT_EQ(selectCodePath(), statusVendorNotIntel);
        EXPECT_EQ(codePathLevel(), c.level);
        EXPECT_EQ(intelLevel, c.level);
        EXPECT_EQ(intelStatus, c.intelStatus);
    }
}

TEST_F(CodePath, UnreadableFeaturesChooseTheGenericLevelEvenAfterAHigherOne)
{
    g_cpu.mask = kBase | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuAvx | kCpuOsAvxState;
    // Asserted, because the fallback below proves nothing unless a higher level was really in
    // place.
    ASSERT_EQ(selectCodePath(), statusOk);
    ASSERT_EQ(codePathLevel(), kCodePathAvx);

    // The mask still holds the AVX bits, but the fake no longer hands them out.
    g_cpu.readable = false;
    EXPECT_EQ(selectCodePath(), statusCpuUnsupported);
    EXPECT_EQ(codePathLevel(), kCodePathGeneric);
}

TEST_F(CodePath, FeatureQueryChecksReadabilityBeforeThePointer)
{
    // A marker value that shows whether the query wrote to its output.
    constexpr uint64_t kUntouched = 0xDEADBEEFu;
    struct Case
    {
        const char* what;
        bool readable;
        bool nullOutput;
        PrimStatus status;
        uint64_t stored;
    };
    // The last row settles the order: with both faults present, the unreadable processor is
    // reported, not the null pointer.
    const Case cases[] = {
        {"readable", true, false, statusOk, kBase | kCpuSse3},
        {"readable, null output", true, true, statusNullPointer, kUntouched},
        {"unreadable", false, false, statusCpuUnsupported, kUntouched},
        {"unreadable, null output", false, true, statusCpuUnsupported, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_cpu.readable = c.readable;
        g_cpu.mask = kBase | kCpuSse3;
        uint64_t out = kUntouched;
        EXPECT_EQ(getCpuFeatures(c.nullOutput ? nullptr : &out), c.status);
        EXPECT_EQ(out, c.stored);
    }
}

// The compiler's run-time processor detection (libgcc) reads the same instruction on its own;
// its "avx" already requires the operating system's AVX state.
TEST_F(CodePath, LevelForThisMachineMatchesWhatTheProcessorReports)
{
    setCpuProbe(nullptr);

    int32_t expected = kCodePathGeneric;
    // Tested from the highest level down, so the first match wins; MOVBE matters only when SSE4.1
    // is absent and SSSE3 present.
    if (__builtin_cpu_supports("avx"))
        expected = kCodePathAvx;
    else if (__builtin_cpu_supports("sse4.1"))
        expected = kCodePathSse41;
    else if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("movbe"))
        expected = kCodePathSsse3Movbe;
    else if (__builtin_cpu_supports("ssse3"))
        expected = kCodePathSsse3;
    else if (__builtin_cpu_supports("sse3"))
        expected = kCodePathSse3;

    PrimStatus expectedStatus = expected == kCodePathGeneric ? statusCpuUnsupported : statusOk;
    // Comes last because the vendor overrides either status, while the expected level stays as it
    // is.
    if (!__builtin_cpu_is("intel"))
        expectedStatus = statusVendorNotIntel;

    EXPECT_EQ(selectCodePath(), expectedStatus);
    EXPECT_EQ(codePathLevel(), expected);

    uint64_t mask = 0;
    ASSERT_EQ(getCpuFeatures(&mask), statusOk);
    EXPECT_NE(mask & kCpuSse2, 0u) << "every x86-64 processor has SSE2";
}

// The AVX-512 builds run only at the AVX level, and only where the processor has AVX-512:
// selectAvx512 stores the processor's answer and leaves the level alone.
TEST_F(CodePath, Avx512BuildsRunOnlyAtTheAvxLevelOfAProcessorThatHasThem)
{
    // TearDown doesn't call selectAvx512, so the test puts this global back itself.
    const int32_t savedAvx512 = g_codePathAvx512;
    g_cpu.mask = kBase | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuAvx | kCpuOsAvxState;
    ASSERT_EQ(selectCodePath(), statusOk);
    // Compared with cpuHasAvx512 rather than a constant, so the test holds on machines with and
    // without AVX-512.
    EXPECT_EQ(selectAvx512(), cpuHasAvx512());
    EXPECT_EQ(g_codePathAvx512, cpuHasAvx512());
    EXPECT_EQ(codePathLevel(), kCodePathAvx);
    EXPECT_EQ(codePathAvx512(), cpuHasAvx512() == 1);

    struct Case { const char* what; int32_t level; int32_t avx512; bool runs; };
    const Case cases[] = {
        {"AVX level, AVX-512 processor", kCodePathAvx, 1, true},
        {"AVX level, no AVX-512", kCodePathAvx, 0, false},
        {"SSE4.1 level, AVX-512 processor", kCodePathSse41, 1, false},
        {"generic level, AVX-512 processor", kCodePathGeneric, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Setting both globals directly covers combinations that this machine may not have.
        g_codePathLevel = c.level;
        g_codePathAvx512 = c.avx512;
        EXPECT_EQ(codePathAvx512(), c.runs);
    }
    // The level needs no such restore, as TearDown chooses it again.
    g_codePathAvx512 = savedAvx512;
}
