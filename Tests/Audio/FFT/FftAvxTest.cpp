#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/Kernels/CodePath.h"
#include "FftLevelSupport.h"
#include "FftTestSupport.h"
#include "FftUpperLevelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

class CAvxPlan : public CBuildPlan
{
public:
    CAvxPlan(int32_t order, int32_t flag) : CBuildPlan(avx::fftGetSize, avx::fftInitPlan, order, flag) {}
};

// The level-5 build's own functions, on processors that run its instructions.
class FftAvx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fftLevelHere(kCodePathAvx))
            GTEST_SKIP() << "level 5 is skipped: this processor has no AVX with the system's AVX state";
    }
};

// The radix bits of each pass of complex order k by the level-5 plan.
std::vector<int> passPlan(int32_t k)
{
    std::vector<int> radices;
    for (int32_t done = 0; done < k;) {
        const int32_t bits = fftAvxRadixBits(k, done);
        radices.push_back(1 << bits);
        done += bits;
    }
    return radices;
}

} // namespace

// Where the tables of a level-5 plan lie, what the head holds and what the size query reports.
TEST_F(FftAvx, PlanTablesLieWhereTheLayoutPutsThem)
{
    for (int32_t order : {5, 6, 7}) {
        CAvxPlan p(order, kFftScaleNone);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesFwd), 160) << order;
        EXPECT_EQ(p.plan()->bitRevTable, nullptr);
        EXPECT_EQ(p.plan()->radixTwiddles, nullptr);
        EXPECT_EQ(p.plan()->workSize, 0);
    }
    {
        CAvxPlan p(8, kFftScaleNone);
        EXPECT_EQ(p.offsetOf(p.plan()->bitRevTable), 136);
        EXPECT_EQ(p.offsetOf(p.plan()->radixTwiddles), 288) << "behind 33 entries";
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesFwd), 288 + 16 * 128);
        EXPECT_EQ(p.plan()->workSize, 2048);
    }
    {
        // Complex order 18: 256 tile partners, the 257-entry pair list, split 4/9, leaf 14.
        CAvxPlan p(19, kFftScaleNone);
        const int32_t* t = p.plan()->bitRevTable;
        EXPECT_EQ(t[1], 32 * 128);
        EXPECT_EQ(t[256], 4);
        EXPECT_EQ(t[256 + 256], 0);
        EXPECT_EQ(avx::fftLargeRowBits(18), 4);
        EXPECT_EQ(avx::fftLargeColumnOrder(18), 9);
        EXPECT_EQ(p.plan()->levelTwiddles[0] - p.plan()->radixTwiddles, 2 * 16384) << "leaf of order 14";
        EXPECT_EQ(p.plan()->workSize, 262144);
    }
    {
        // Two-level recombination from order 17: 512 fine and 64 coarse entries.
        CAvxPlan p16(16, kFftScaleNone), p17(17, kFftScaleNone);
        EXPECT_EQ(p16.plan()->recombTwiddlesInv - p16.plan()->recombTwiddlesFwd, 2 * 16384);
        EXPECT_EQ(p17.plan()->recombTwiddlesInv - p17.plan()->recombTwiddlesFwd, 2 * (512 + 64));
        EXPECT_TRUE(sameBits(p17.plan()->recombTwiddlesFwd, p17.plan()->recombTwiddlesInv, 2 * 576));
    }
    EXPECT_EQ(passPlan(11), (std::vector<int>{4, 8, 4, 4, 4}));
    EXPECT_EQ(passPlan(15), (std::vector<int>{4, 8, 8, 4, 8, 4}));
    EXPECT_EQ(passPlan(10), (std::vector<int>{8, 8, 4, 4}));
    EXPECT_EQ(passPlan(17), (std::vector<int>{4, 8, 8, 4, 8, 4, 4}));
    {
        // Order 11's table: the radix-8 pass over span 4 first, four cosines then four negated
        // sines per multiple, 32,704 bytes in all.
        std::vector<double> sine(1024 + 8), tw(4096 + 64);
        fftBuildSinTable(12, sine.data());
        const double* end = fftBuildRadixTwiddlesQuad(11, sine.data(), 12, tw.data());
        const uintptr_t written = reinterpret_cast<uintptr_t>(tw.data() + 32704 / 8);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(end), (written + 31) & ~uintptr_t(31));
        for (int h = 0; h < 4; ++h) {
            EXPECT_NEAR(tw[h], std::cos(2 * M_PI * h / 32), 1e-15) << h;
            EXPECT_NEAR(tw[4 + h], -std::sin(2 * M_PI * h / 32), 1e-15) << h;
            EXPECT_NEAR(tw[6 * 8 + h], std::cos(2 * M_PI * 7 * h / 32), 1e-15) << h;
        }
        // The second pass (radix 4, span 32) begins behind the first's 448 bytes.
        EXPECT_NEAR(tw[56 + 8 + 1], std::cos(2 * M_PI * 2 / 128), 1e-15);
    }
    const int32_t works[10] = {262144, 524288, 1048576, 2097152, 262144, 524288, 1048576, 2097152, 262144, 524288};
    for (int32_t order = 19; order <= 28; ++order) {
        int32_t plan = 0, init = 0, work = 0;
        ASSERT_EQ(avx::fftGetSize(order, kFftScaleNone, 1, &plan, &init, &work), statusOk);
        EXPECT_EQ(work, works[order - 19] + 32) << order;
    }
    checkPlanHeadsAndGuards(kCodePathAvx, {0, 4, 5, 6, 7, 8, 11, 16, 17, 18, 19});
}

// The values the small kernels must give, and order 0 passing bits unchanged.
TEST_F(FftAvx, SmallOrdersGiveTheirValues)
{
    CAvxPlan p2(2, kFftScaleNone), p0(0, kFftScaleNone);
    double x[4] = {0, 1, 0, 0};
    ASSERT_EQ(avx::fftRealFwdEntry(x, p2.plan(), nullptr), statusOk);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], -1.0);
    EXPECT_EQ(x[2], 0.0);
    EXPECT_EQ(x[3], -1.0);
    double y[4] = {0, 0, 1, 0};
    ASSERT_EQ(avx::fftRealInvEntry(y, p2.plan(), nullptr), statusOk);
    EXPECT_EQ(y[0], 2.0);
    EXPECT_EQ(y[1], 0.0);
    EXPECT_EQ(y[2], -2.0);
    EXPECT_EQ(y[3], 0.0);
    for (uint64_t bits : {uint64_t(0x7FF4000000ABCDEF), uint64_t(0x8000000000000000)}) {
        double v = std::bit_cast<double>(bits);
        ASSERT_EQ(avx::fftRealFwdEntry(&v, p0.plan(), nullptr), statusOk);
        EXPECT_EQ(std::bit_cast<uint64_t>(v), bits);
        ASSERT_EQ(avx::fftRealInvEntry(&v, p0.plan(), nullptr), statusOk);
        EXPECT_EQ(std::bit_cast<uint64_t>(v), bits);
    }
    // The complex kernels of 1 to 64 points: the plain DFT, in place and 8 bytes off the same
    // bits, the inverse the conjugate twin bit for bit, the scaled ones s times the result.
    for (int c = 0; c <= 6; ++c) {
        SCOPED_TRACE(c);
        const int m = 1 << c;
        const std::vector<double> z = randomSignal(2 * m, 31u + c);
        std::vector<double> f(2 * m);
        for (bool inv : {false, true}) {
            const avx::CAvxKernelTable& t = inv ? avx::kSmallInvTable : avx::kSmallFwdTable;
            std::vector<double> out(2 * m), same = z, scaled(2 * m);
            COffsetBuffer off(2 * m, 8), offOut(2 * m, 24);
            std::memcpy(off.data(), z.data(), 16 * m);
            t.complex[c](z.data(), out.data());
            t.complex[c](same.data(), same.data());
            t.complex[c](off.data(), offOut.data());
            t.complexScaled[c](z.data(), scaled.data(), 0.25);
            EXPECT_TRUE(sameBits(out.data(), same.data(), 2 * m)) << "in place";
            EXPECT_TRUE(sameBits(out.data(), offOut.data(), 2 * m)) << "8 bytes off";
            for (int k = 0; k < m; ++k) {
                std::complex<long double> s = 0;
                for (int n = 0; n < m; ++n)
                    s += std::complex<long double>(z[2 * n], z[2 * n + 1]) *
                         std::polar(1.0L, (inv ? 1 : -1) * 6.283185307179586476925286766559L * ((n * k) % m) / m);
                EXPECT_NEAR(out[2 * k], static_cast<double>(s.real()), 1e-13) << k;
                EXPECT_NEAR(out[2 * k + 1], static_cast<double>(s.imag()), 1e-13) << k;
                EXPECT_NEAR(scaled[2 * k], 0.25 * out[2 * k], 1e-14) << k;
            }
            if (!inv)
                f = out;
        }
        std::vector<double> cz = z, i(2 * m);
        for (int k = 0; k < m; ++k)
            cz[2 * k + 1] = -cz[2 * k + 1];
        avx::kSmallInvTable.complex[c](cz.data(), i.data());
        for (int k = 0; k < m; ++k)
            f[2 * k + 1] = -f[2 * k + 1];
        EXPECT_TRUE(sameBits(f.data(), i.data(), 2 * m)) << "inverse = conj F(conj z)";
    }
}

// The real kernels of orders 0 to 5, this build's own: the values they must give, the shared
// members' bits for every entry (both tables, both groups, in place and 8 bytes off), the scaled
// members with a factor of 1 their unscaled twins, and forward then inverse N times the input.
TEST_F(FftAvx, RealKernelsGiveTheSharedMembersBits)
{
    const avx::CAvxKernelTable& fwd = avx::kSmallFwdTable;
    const avx::CAvxKernelTable& inv = avx::kSmallInvTable;
    struct CValueCase
    {
        bool inverse;
        int order;
        std::vector<double> in, out;
    };
    const CValueCase values[] = {
        {false, 1, {3, 1}, {4, 2}},
        {true, 1, {4, 2}, {6, 2}},
        {false, 2, {1, 0, 0, 0}, {1, 1, 1, 0}},
        {false, 2, {0, 1, 0, 0}, {1, -1, 0, -1}},
        {true, 2, {1, 0, 0, 0}, {1, 1, 1, 1}},
        {true, 2, {0, 0, 1, 0}, {2, 0, -2, 0}},
        {true, 2, {0, 0, 0, 1}, {0, -2, 0, 2}},
        {false, 3, {1, 1, 1, 1, 1, 1, 1, 1}, {8, 0, 0, 0, 0, 0, 0, 0}},
        {true, 3, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {true, 3, {0, 1, 0, 0, 0, 0, 0, 0}, {1, -1, 1, -1, 1, -1, 1, -1}},
    };
    for (const CValueCase& c : values) {
        std::vector<double> out(c.in.size());
        (c.inverse ? inv : fwd).real[c.order](c.in.data(), out.data());
        EXPECT_EQ(out, c.out) << (c.inverse ? "inverse " : "forward ") << c.order;
    }
    for (int order = 0; order <= 5; ++order) {
        SCOPED_TRACE(order);
        const int n = 1 << order;
        const std::vector<double> x = randomSignal(n, 71u + order);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(inverse ? "inverse" : "forward");
            const avx::CAvxKernelTable& t = inverse ? inv : fwd;
            const CFftKernelTable& shared = inverse ? kFftSharedInvKernels : kFftSharedFwdKernels;
            std::vector<double> expected(n), out(n), same = x;
            shared.real[order](x.data(), expected.data());
            t.real[order](x.data(), out.data());
            t.real[order](same.data(), same.data());
            COffsetBuffer off(n, 8), offOut(n, 8);
            std::memcpy(off.data(), x.data(), 8 * n);
            t.real[order](off.data(), offOut.data());
            EXPECT_TRUE(sameBits(expected.data(), out.data(), n));
            EXPECT_TRUE(sameBits(expected.data(), same.data(), n)) << "in place";
            EXPECT_TRUE(sameBits(expected.data(), offOut.data(), n)) << "8 bytes off";
            for (double s : {1.0, 0.25, 1.0 / std::sqrt(double(n)), -3.0}) {
                std::vector<double> scaled(n), sharedScaled(n), sameScaled = x;
                t.realScaled[order](x.data(), scaled.data(), s);
                t.realScaled[order](sameScaled.data(), sameScaled.data(), s);
                shared.realScaled[order](x.data(), sharedScaled.data(), s);
                EXPECT_TRUE(sameBits(sharedScaled.data(), scaled.data(), n)) << s;
                EXPECT_TRUE(sameBits(scaled.data(), sameScaled.data(), n)) << "in place " << s;
                if (s == 1.0) {
                    EXPECT_TRUE(sameBits(out.data(), scaled.data(), n)) << "a factor of 1";
                }
            }
        }
        std::vector<double> spectrum(n), back(n);
        fwd.real[order](x.data(), spectrum.data());
        inv.real[order](spectrum.data(), back.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(back[i], n * x[i], 1e-13 * n) << i;
    }
}

// The spectrum products: the generic build's bits for the product, the packed product and the
// square; the multiply-accumulate with this level's association.
TEST_F(FftAvx, SpectrumProductsKeepTheirBits)
{
    checkProductsAgainstGeneric(kCodePathAvx);
}

// The real and half-length complex transforms agree with the generic build at each boundary of
// the level-5 paths, in place, out of place and on data 8 bytes off.
TEST_F(FftAvx, LargerOrdersAgreeWithTheGenericBuild)
{
    const CUpperLevelCalls c = upperLevelCalls(kCodePathAvx);
    checkAgreesWithGenericBuild(c.build, {1, 2, 3, 4, 5, 7, 8, 12, 16, 17, 18, 19, 20}, 150u);
}

// The four-bin recombination steps keep every bin's arithmetic: the formulas' bits, bin by bin,
// with the direct tables and from order 17 with the two-level ones.
TEST_F(FftAvx, RecombinationsGiveTheFormulasBits)
{
    checkRecombinationBits(kCodePathAvx, {5, 6, 9, 13, 16, 17, 18});
}

// Within the build the bits do not depend on where the data or the work buffer lie.
TEST_F(FftAvx, ResultsDoNotDependOnWhereTheBuffersLie)
{
    checkPlacementInvariance(kCodePathAvx, {5, 7, 8, 12, 17, 18, 19, 20});
}

// The radix and chunk kernels over their whole range of lengths.
TEST_F(FftAvx, RadixKernelsKeepTheirPathsApart)
{
    for (int32_t m = 4; m <= 16; ++m) {
        SCOPED_TRACE(m);
        const int32_t n = 1 << m;
        std::vector<int32_t> bitRev(static_cast<size_t>(n / 4 + 16));
        COffsetBuffer tw(static_cast<size_t>(2 * n + 8), 0);   // the table is read with aligned loads
        std::vector<double> sine(static_cast<size_t>(n / 2 + 8));
        fftBuildSinTable(m + 1, sine.data());
        fftBuildBitRevTable(m, bitRev.data());
        fftBuildRadixTwiddlesQuad(m, sine.data(), m + 1, tw.data());
        checkRadixKernel({n, tw.data(), bitRev.data(), avx::fftRadixFwd32, avx::fftRadixInv32,
                          m >= 11 ? avx::fftRadixChunkFwd32 : nullptr, m >= 11 ? avx::fftRadixChunkInv32 : nullptr,
                          32, 4});
    }
}

// fftScale and fftZeroDoubles: the checks, special values, the aligned and unaligned paths.
TEST_F(FftAvx, ScalingKeepsOrClearsSpecialValues)
{
    checkScaling(avx::fftScale, avx::fftZeroDoubles);
}

// The fills and copies: every byte exact; the large kernels bypass the cache only when
// getCacheSize answers with a cache smaller than the range, and give the same bytes.
TEST_F(FftAvx, FillsAndCopiesWriteEveryByteAndStreamOnlyPastTheCache)
{
    checkCopyBytes(avx::fftCopyBytes);
    for (int length = 1; length <= 300; ++length)
        for (int offset = 0; offset < 64; ++offset) {
            std::vector<uint8_t> b(512, 0xEE);
            uint8_t* d = b.data() + 64 + offset;
            avx::fftBlockZero(d, length);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(d[i], 0) << length << " " << offset;
            ASSERT_EQ(d[-1], 0xEE);
            ASSERT_EQ(d[length], 0xEE);
        }
    for (int64_t length : {32767, 32768, 32769, 2097151, 2097152, 2097153}) {
        std::vector<uint8_t> b(static_cast<size_t>(length) + 128, 0xEE);
        avx::fftBlockZeroLarge(b.data() + 33, length);
        EXPECT_EQ(b[32], 0xEE);
        EXPECT_EQ(b[static_cast<size_t>(length) + 33], 0xEE);
        for (int64_t i = 0; i < length; i += 977)
            ASSERT_EQ(b[static_cast<size_t>(33 + i)], 0) << length;
        EXPECT_EQ(b[static_cast<size_t>(length) + 32], 0);
    }
    resetCacheSizeQuery();
    {
        CFakeCacheCpuScope intel8MiB({true, CFakeCacheCpuScope::descriptor(0x4B)});
        EXPECT_TRUE(avx::fftBypassesCache(16 << 20, 2097152));
        EXPECT_FALSE(avx::fftBypassesCache(8 << 20, 2097152)) << "a cache not below the length";
        EXPECT_FALSE(avx::fftBypassesCache(2097152, 1048576 * 4)) << "at most the threshold";
        checkLargeCopy(avx::fftCopyBytes, 12u << 20);
        std::vector<uint8_t> big((12u << 20) + 80, 0xEE);
        ASSERT_EQ(avx::fftZeroDoubles(reinterpret_cast<double*>(big.data() + 8), (12 << 20) / 8), statusOk);
        EXPECT_EQ(big[7], 0xEE);
        EXPECT_EQ(big[(12u << 20) + 8], 0xEE);
        for (size_t i = 8; i < (12u << 20) + 8; i += 4093)
            ASSERT_EQ(big[i], 0) << i;
    }
    resetCacheSizeQuery();
    {
        CFakeCacheCpuScope other({false, CFakeCacheCpuScope::descriptor(0x4B)});
        EXPECT_FALSE(avx::fftBypassesCache(64 << 20, 2097152)) << "getCacheSize fails";
    }
    resetCacheSizeQuery();
}

// Through the public entries level 5 runs this build.
TEST_F(FftAvx, PublicEntriesRunTheLevelsBuild)
{
    checkPublicEntriesRunTheBuild(kCodePathAvx);
}
