#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/Kernels/CodePath.h"
#include "FftLevelSupport.h"
#include "FftTestSupport.h"
#include "FftUpperLevelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

class CSse41Plan : public CBuildPlan
{
public:
    CSse41Plan(int32_t order, int32_t flag) : CBuildPlan(sse41::fftGetSize, sse41::fftInitPlan, order, flag) {}
};

// The level-4 build's own functions, on processors that run its instructions.
class FftSse41 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fftLevelHere(kCodePathSse41))
            GTEST_SKIP() << "level 4 is skipped: this processor has no SSE4.1";
    }
};

} // namespace

// Where the tables of a level-4 plan lie, what the head holds and what the size query reports.
TEST_F(FftSse41, PlanTablesLieWhereTheLayoutPutsThem)
{
    {
        CSse41Plan p(6, kFftScaleNone);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesFwd), 160);
        EXPECT_EQ(p.plan()->bitRevTable, nullptr);
        EXPECT_EQ(p.plan()->radixTwiddles, nullptr);
        EXPECT_EQ(p.plan()->workSize, 0);
    }
    {
        // One radix-8 pass after the first: 28 blocks of 32 bytes behind 17 table entries.
        CSse41Plan p(7, kFftScaleNone);
        EXPECT_EQ(p.offsetOf(p.plan()->bitRevTable), 136);
        EXPECT_EQ(p.plan()->bitRevTable[16], 0);
        EXPECT_EQ(p.offsetOf(p.plan()->radixTwiddles), 224);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesFwd), 224 + 28 * 32 + 128);
        EXPECT_EQ(p.plan()->workSize, 1024);
    }
    {
        // Complex order 17: the plain table of 32,769 entries, rows of 64 leaves of order 11.
        CSse41Plan p(18, kFftScaleNone);
        const int32_t* t = p.plan()->bitRevTable;
        EXPECT_EQ(p.offsetOf(t), 136);
        EXPECT_EQ(t[32768], 0);
        EXPECT_EQ(t[1], 2 * 16384);
        EXPECT_EQ(sse41::fftLargeRowBits(17), 6);
        EXPECT_EQ(sse41::fftLargeColumnOrder(17), 10);
        EXPECT_EQ(p.offsetOf(p.plan()->radixTwiddles), (136 + 4 * 32769 + 31) & ~31);
        EXPECT_EQ(p.plan()->levelTwiddles[0] - p.plan()->radixTwiddles, 2 * 2048) << "leaf of order 11 reserves 16·2^11 bytes";
        EXPECT_EQ(p.plan()->workSize, 32768);
    }
    {
        // Order 19 is the first with two-level recombination: 512 fine and 256 coarse entries.
        CSse41Plan p18(18, kFftScaleNone), p19(19, kFftScaleNone);
        EXPECT_EQ(p18.plan()->recombTwiddlesInv - p18.plan()->recombTwiddlesFwd, 2 * 65536);
        EXPECT_EQ(p19.plan()->recombTwiddlesInv - p19.plan()->recombTwiddlesFwd, 2 * (512 + 256));
        EXPECT_TRUE(sameBits(p19.plan()->recombTwiddlesFwd, p19.plan()->recombTwiddlesInv, 2 * 768));
        EXPECT_EQ(sse41::fftLargeRowBits(18), 6);
        EXPECT_EQ(sse41::fftLargeRowBits(19), 8);
        EXPECT_EQ(sse41::fftLargeColumnOrder(19), 13);
    }
    const int32_t works[11] = {32768, 65536, 131072, 131072, 131072, 262144, 524288, 1048576, 131072, 131072, 131072};
    for (int32_t order = 18; order <= 28; ++order) {
        int32_t plan = 0, init = 0, work = 0;
        ASSERT_EQ(sse41::fftGetSize(order, kFftScaleNone, 1, &plan, &init, &work), statusOk);
        EXPECT_EQ(work, works[order - 18] + 32) << order;
    }
    checkPlanHeadsAndGuards(kCodePathSse41, {0, 5, 6, 7, 10, 11, 17, 18, 19});
}

// Orders 0 to 6 run the kernels every build shares and the same recombination as the generic
// build: the same bits, both ways, with every scaling flag.
TEST_F(FftSse41, SmallOrdersGiveTheGenericBuildsBits)
{
    checkSameBitsAsGeneric(upperLevelCalls(kCodePathSse41), 6, 130u);
}

// The spectrum products give the generic build's bits at every length, alignment and with the
// destination the first operand; the multiply-accumulate keeps levels 0 to 4's association.
TEST_F(FftSse41, SpectrumProductsGiveTheGenericBuildsBits)
{
    checkProductsAgainstGeneric(kCodePathSse41);
}

// Above order 6 the builds differ in rounding only: the real transforms and the half-length
// complex transforms agree with the generic build at each boundary of the level-4 paths, in
// place, out of place and on data 8 bytes off 16.
TEST_F(FftSse41, LargerOrdersAgreeWithTheGenericBuild)
{
    const CUpperLevelCalls c = upperLevelCalls(kCodePathSse41);
    checkAgreesWithGenericBuild(c.build, {6, 7, 8, 12, 17, 18, 19, 20}, 140u);
}

// The recombinations keep every bin's arithmetic: the formulas' bits, bin by bin, with the
// direct tables and from order 19 with the two-level ones.
TEST_F(FftSse41, RecombinationsGiveTheFormulasBits)
{
    checkRecombinationBits(kCodePathSse41, {6, 7, 12, 18, 19, 20});
}

// Within the build the bits do not depend on where the data or the work buffer lie.
TEST_F(FftSse41, ResultsDoNotDependOnWhereTheBuffersLie)
{
    checkPlacementInvariance(kCodePathSse41, {7, 12, 17, 18, 19, 20});
}

// The radix and chunk kernels: eight points straight through without a table or the work
// buffer; an impulse at 1 gives the twiddles; the inverse is the conjugate twin bit for bit;
// the chunk kernel's form 0 is the pair-layout image of its form 1, in the data when aligned.
TEST_F(FftSse41, RadixKernelsKeepTheirPathsApart)
{
    for (int32_t m : {3, 4, 5, 6, 7, 10, 11, 16}) {
        SCOPED_TRACE(m);
        const int32_t n = 1 << m;
        std::vector<int32_t> bitRev(static_cast<size_t>(n / 4 + 16));
        std::vector<double> tw(static_cast<size_t>(2 * n + 8));
        const double* sine = fftSinTable1024;
        int32_t sineOrder = kFftBuiltInSinOrder;
        std::vector<double> computed;
        if (m > 10) {
            computed.resize(static_cast<size_t>(n / 2 + 8));
            fftBuildSinTable(m + 1, computed.data());
            sine = computed.data();
            sineOrder = m + 1;
        }
        fftBuildBitRevTable(m, bitRev.data());
        if (m >= 4)   // eight points read no table
            fftBuildRadixTwiddles(m, sine, sineOrder, tw.data(), kFftPassPlanSsse3);
        checkRadixKernel({n, tw.data(), bitRev.data(), sse41::fftRadixFwd, sse41::fftRadixInv,
                          m >= 4 ? sse41::fftRadixChunkFwd : nullptr, m >= 4 ? sse41::fftRadixChunkInv : nullptr,
                          16, 2});
    }
}

// fftScale and fftZeroDoubles: the checks, 1.0 keeps NaN and infinities, ±0.0 writes +0.0
// over them, a NaN factor makes every value NaN.
TEST_F(FftSse41, ScalingKeepsOrClearsSpecialValues)
{
    checkScaling(sse41::fftScale, sse41::fftZeroDoubles);
}

// The byte copy with checks: nothing written on a failure; every length and offset exact,
// guards kept; lengths around the thresholds; made-up processors that name no cache or are no
// "GenuineIntel" never stream.
TEST_F(FftSse41, ByteCopiesCopyEveryByteAndStreamOnlyPastTheCache)
{
    checkCopyBytes(sse41::fftCopyBytes);
    {
        CFakeCacheCpuScope intel8MiB({true, CFakeCacheCpuScope::descriptor(0x4B)});
        EXPECT_TRUE(sse41::fftBlockCopyStreams(4194304));
        EXPECT_FALSE(sse41::fftBlockCopyStreams(4194303)) << "below half the cache";
        EXPECT_FALSE(sse41::fftBlockCopyStreams(1048575)) << "below 1 MiB";
        checkLargeCopy(sse41::fftCopyBytes, 6u << 20);
    }
    {
        CFakeCacheCpuScope other({false, CFakeCacheCpuScope::descriptor(0x4B)});
        EXPECT_FALSE(sse41::fftBlockCopyStreams(67108864)) << "another vendor";
    }
    {
        CFakeCacheCpuScope none({true, {1u, 0, 0, 0}});
        EXPECT_FALSE(sse41::fftBlockCopyStreams(67108864)) << "no cache named";
    }
}

// The copy of a 16-byte aligned source runs forward only when its loads stay ahead of the stores
// at the same offset within a 4 KiB page: the source 1 to 160 bytes further into the page than
// the destination, or more than 3,936 bytes before it. Overlapping ranges, which no caller
// passes, show the direction taken: each gives memmove's bytes only in its own direction.
TEST_F(FftSse41, AlignedCopiesChooseTheirDirectionByThePageOffsets)
{
    struct CCase
    {
        int sourceAt, destinationAt;
        bool forward;
    };
    const CCase cases[] = {{0, 0, false},     {64, 0, true},      {160, 0, true},     {176, 0, false},
                           {16, 0, true},     {0, 64, false},     {0, 3952, true},    {0, 3936, false},
                           {4032, 0, false},  {4064, 3968, true}, {128, 4032, false}, {48, 4080, true}};
    alignas(4096) static uint8_t page[3 * 4096];
    for (const CCase& c : cases)
        EXPECT_EQ(sse41::fftBlockCopyRunsForward(page + 4096 + c.sourceAt, page + c.destinationAt), c.forward)
            << c.sourceAt << " " << c.destinationAt;
    for (const CCase& c : {CCase{128, 64, true}, CCase{64, 128, false}}) {
        std::vector<uint8_t> expected(sizeof page);
        for (size_t i = 0; i < sizeof page; ++i)
            page[i] = static_cast<uint8_t>(i * 29 + (i >> 8));
        std::memcpy(expected.data(), page, sizeof page);
        std::memmove(expected.data() + c.destinationAt, expected.data() + c.sourceAt, 1024);
        sse41::fftBlockCopy(page + c.sourceAt, page + c.destinationAt, 1024);
        EXPECT_EQ(std::memcmp(page, expected.data(), sizeof page), 0) << c.sourceAt << " " << c.destinationAt;
    }
}

// Through the public entries level 4 runs this build.
TEST_F(FftSse41, PublicEntriesRunTheLevelsBuild)
{
    checkPublicEntriesRunTheBuild(kCodePathSse41);
}
