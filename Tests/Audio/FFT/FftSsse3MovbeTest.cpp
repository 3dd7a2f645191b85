/*
 * Checks the SSSE3 with MOVBE build of the FFT against independent references: a plain scalar
 * evaluation of the same passes, the generic build, and a direct DFT sum for 32 points. A test
 * typically builds a plan, feeds a random signal through a permutation and the radix kernels or
 * through the real transforms, and compares bits or rounding bounds. A real transform of order k
 * runs a complex one of order k − 1, so tests that think in complex order m ask for a plan of
 * order m + 1. Fake processors and allocation hooks are scoped objects, so what they change lasts
 * only as long as their block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/Kernels/CodePath.h"
#include "FftLevelSupport.h"
#include "FftScalarSupport.h"
#include "FftTestSupport.h"
#include "FftUpperLevelSupport.h"
#include "Platform/CpuFeatures.h"

using namespace brv;
using namespace brv::test;

namespace {

// A level-3 plan built by the build's own set-up.
class CMovbePlan : public CBuildPlan
{
public:
    // The order is that of the real transform. The tables inside the plan serve the complex
    // transform one order lower, so CMovbePlan(7, …) holds the 64-point complex tables.
    CMovbePlan(int32_t order, int32_t flag) : CBuildPlan(ssse3movbe::fftGetSize, ssse3movbe::fftInitPlan, order, flag) {}
};

// ---- A plain scalar evaluation of the level-3 middle-order transform ----

std::vector<Z> scalarMiddle(const double* src, int32_t m, const double* tw, bool inv)
{
    // src holds 2^m complex values as interleaved pairs and is left unchanged. tw must be the
    // radix table of a plan for the same m, whose entry k is the triple w^k, w^2k, w^3k as six
    // doubles. Since callers compare bits, each sum and product here has to keep the order of
    // operations of the kernels; an algebraically equal rewrite can round differently.
    const int64_t n = int64_t(1) << m;
    std::vector<Z> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        // Input is gathered in bit-reversed order, so the passes can then work in place. For m =
        // 6, slot 1 takes value 32, that is src[64] and src[65].
        const uint32_t r = fftReverseBits(static_cast<uint32_t>(i), m);
        x[static_cast<size_t>(i)] = {src[2 * r], src[2 * r + 1]};
    }
    // One radix-4 step on four values q apart. A null triple means that no twiddle product is
    // formed at all, which matters for the sign of zeros: with re = 1 and im = −0, a product by
    // (1, 0) computes −0 + 0 and yields +0.
    auto butterfly = [&](int64_t p, int64_t q, const double* triple) {
        const Z a = x[p];
        Z b = x[p + q], c = x[p + 2 * q], d = x[p + 3 * q];
        if (triple) {
            // After bit reversal the second quarter holds the subsequence of indices 2 mod 4 and
            // the third that of indices 1 mod 4. That is why b takes the squared twiddle at
            // triple[2] and c the plain one at triple[0].
            b = times(b, triple[2], triple[3], inv);
            c = times(c, triple[0], triple[1], inv);
            d = times(d, triple[4], triple[5], inv);
        }
        // With s = a + b and u = c + d, the outputs 0 and 2 are s ± u; outputs 1 and 3 are t ± v,
        // where v is c − d after a quarter turn whose direction depends on inv.
        const Z s = zadd(a, b), t = zsub(a, b), u = zadd(c, d), v = rho(zsub(c, d), inv);
        x[p] = zadd(s, u);
        x[p + 2 * q] = zsub(s, u);
        x[p + q] = zadd(t, v);
        x[p + 3 * q] = zsub(t, v);
    };
    for (int64_t g = 0; g < n; g += 4)
        butterfly(g, 1, nullptr);
    // Spans grow by four from 4 up to n. An even m gives 4, 16, 64 and so on; an odd m needs one
    // doubling, placed right after the first pass, so m = 7 runs 4, 8, 32, 128.
    int64_t span = 16;
    if (m % 2) {
        // The first pair of entry n/8 is the twiddle of an eighth turn, (√½, −√½). Its two parts
        // are kept apart as c and d because each serves a different column of the 8-point step.
        const double c = tw[6 * (n / 8)], d = tw[6 * (n / 8) + 1];
        for (int64_t g = 0; g < n; g += 8)
            for (int j = 0; j < 4; ++j) {
                const Z z = x[g + 4 + j];
                Z t;
                // The four columns need twiddles of 0, 1, 2 and 3 eighths of a turn. Columns 0 and
                // 2 need no multiplication. Columns 1 and 3 add the parts first and multiply once,
                // which rounds differently from a full complex product.
                if (j == 0)
                    t = z;
                else if (j == 2)
                    t = rho(z, inv);
                else if (j == 1)
                    t = inv ? Z{c * (z.re - z.im), c * (z.re + z.im)} : Z{c * (z.re + z.im), c * (z.im - z.re)};
                else
                    t = inv ? Z{d * (z.re + z.im), d * (z.im - z.re)} : Z{d * (z.re - z.im), d * (z.re + z.im)};
                const Z a = x[g + j];
                x[g + j] = zadd(a, t);
                x[g + 4 + j] = zsub(a, t);
            }
        span = 32;
    }
    // A pass of a given span steps through the table n / span entries at a time. For n = 128, span
    // 32 reads entries 4, 8, … 28 and span 128 reads 1 to 31, so the index stays below n/4.
    for (; span <= n; span *= 4)
        for (int64_t g = 0; g < n; g += span)
            for (int64_t j = 0; j < span / 4; ++j)
                butterfly(g + j, span / 4, j == 0 ? nullptr : tw + 6 * j * (n / span));
    return x;
}

// The level-3 build's own functions, on processors that run its instructions.
class FftSsse3Movbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps googletest from running the test body, so no kernel of this
        // build executes on a processor without its instructions.
        if (!fftLevelHere(kCodePathSsse3Movbe))
            GTEST_SKIP() << "no SSSE3 with MOVBE here";
    }
};

} // namespace

TEST_F(FftSsse3Movbe, PlanTablesLieWhereTheLayoutPutsThem)
{
    {
        CMovbePlan p(7, kFftScaleNone);
        // The offsets fit tables rounded up to 32 bytes. For 64 complex points, 17 integers from
        // 136 end at 204, giving 224; 17 triples of 48 bytes end at 1040, giving 1056; each
        // recombination table then takes 512 bytes.
        EXPECT_EQ(p.offsetOf(p.plan()->bitRevTable), 136);
        EXPECT_EQ(p.offsetOf(p.plan()->radixTwiddles), 224);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesFwd), 1056);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesInv), 1568);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesInv) + 512, 2080);
        EXPECT_EQ(p.plan()->workSize, 0);
        // Radix entry n/4 = 16: (0, −1), (−1, 0), (0, 1); the first recombination entries.
        const double* e = p.plan()->radixTwiddles + 6 * 16;
        // Entry 16 of 64 is a quarter turn: w = −i, w² = −1, w³ = i.
        const double expected[6] = {0, -1, -1, 0, 0, 1};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(e[i], expected[i]) << i;
        EXPECT_EQ(p.plan()->recombTwiddlesFwd[0], 0.5);
        EXPECT_EQ(p.plan()->recombTwiddlesFwd[1], 0.5);
        EXPECT_EQ(p.plan()->recombTwiddlesInv[0], 1.0);
        EXPECT_EQ(p.plan()->recombTwiddlesInv[1], 0.0);
        // EXPECT_EQ treats −0.0 and 0.0 as equal, so the sign of the zero needs its own check.
        EXPECT_FALSE(std::signbit(p.plan()->recombTwiddlesInv[1]));
    }
    {
        CMovbePlan p(13, kFftScaleNone);
        // The same layout at 4096 complex points: 1025 integers end at 4236, giving 4256, and 1025
        // triples end at 53456, giving 53472. The recombination tables take 4 bytes per real
        // point, here 32768 each.
        EXPECT_EQ(p.offsetOf(p.plan()->bitRevTable), 136);
        EXPECT_EQ(p.offsetOf(p.plan()->radixTwiddles), 4256);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesFwd), 53472);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesInv), 86240);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesInv) + 32768, 119008);
    }
    {
        // Complex order 13: no work, radix twiddles of order 12, then the 2048 radix-2 ones.
        CMovbePlan p(14, kFftScaleNone);
        EXPECT_EQ(p.plan()->workSize, 0);
        EXPECT_EQ(p.reportedWork, 0);
        EXPECT_EQ(p.plan()->chunkTwiddles[0], 1.0);
        EXPECT_FALSE(std::signbit(p.plan()->chunkTwiddles[1]));
        EXPECT_EQ(p.plan()->levelTwiddles[0], nullptr);
    }
    {
        // Complex order 14: one level of 5120 triples, the first three times (1, +0).
        CMovbePlan p(15, kFftScaleNone);
        EXPECT_EQ(p.plan()->workSize, 32768);
        const double* t = p.plan()->levelTwiddles[0];
        for (int i = 0; i < 6; i += 2) {
            EXPECT_EQ(t[i], 1.0);
            EXPECT_EQ(t[i + 1], 0.0);
        }
        // The last triple: block 15 (c0 = 960), stage 1, q = 3, l = 63: R = 960 + 63 + 3·1024.
        double re, im;
        // A quarter wave of a period of 2^15 has 2^13 steps, plus one entry for its end point.
        std::vector<double> sine((size_t(1) << 13) + 1);
        fftBuildSinTable(15, sine.data());
        // R is 4095, and the third member of a triple is the cubed twiddle, so the exponent is 3 ·
        // 4095 = 12285 out of 16384. The expected value comes from the same sine table routine,
        // which allows an exact comparison.
        ssse3movbe::fftTwiddle(sine.data(), 15, 3 * (960 + 63 + 3 * 1024), 14, &re, &im);
        EXPECT_EQ(t[6 * 5119 + 4], re);
        EXPECT_EQ(t[6 * 5119 + 5], im);
    }
    // Filled with −1, a value the expected list does not contain, so an entry left unwritten would
    // show.
    int32_t swapPairs[5] = {-1, -1, -1, -1, -1};
    fftBuildBitRevSwapList(4, swapPairs);
    const int32_t expectedPairs[5] = {4, 8, 0, 12, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(swapPairs[i], expectedPairs[i]) << i;
    const struct { int32_t m; int32_t work; } works[] = {{13, 0}, {14, 32768}, {21, 32768}, {22, 65536}, {26, 65536}};
    for (const auto& w : works) {
        int32_t plan = 0, init = 0, work = 0;
        ASSERT_EQ(ssse3movbe::fftGetSize(w.m + 1, kFftScaleNone, 1, &plan, &init, &work), statusOk);
        // The size query reports 32 bytes more than the plan's workSize, but plain 0 when no work
        // buffer is needed: 32800 for m = 14, 0 for m = 13.
        EXPECT_EQ(work, w.work ? w.work + 32 : 0) << w.m;
    }
    int32_t a = 1, b = 2, c = 3;
    EXPECT_EQ(ssse3movbe::fftGetSize(28, kFftScaleNone, 1, &a, &b, &c), statusBadOrder);
    // Order and flag are both invalid here; the result shows that the flag error takes precedence.
    EXPECT_EQ(ssse3movbe::fftGetSize(28, 3, 1, &a, &b, &c), statusBadScaleFlag);
    std::vector<uint8_t> block(4096);
    FftPlan* plan = nullptr;
    EXPECT_EQ(ssse3movbe::fftInitPlan(&plan, 28, kFftScaleNone, 1, block.data(), nullptr), statusBadOrder);
    EXPECT_EQ(ssse3movbe::fftInitPlan(&plan, 8, 3, 1, block.data(), nullptr), statusBadScaleFlag);
    // Rounds the block up to the next multiple of 32, where the head of a plan would start. The
    // block was zero-filled, so kindId still being 0 shows that the failed calls wrote no kind
    // there, and the same head then serves as an invalid plan for the entries below.
    const FftPlan* header = reinterpret_cast<const FftPlan*>((reinterpret_cast<uintptr_t>(block.data()) + 31) & ~uintptr_t(31));
    EXPECT_EQ(header->kindId, 0);
    double data[256] = {};
    EXPECT_EQ(ssse3movbe::fftRealFwdEntry(data, header, nullptr), statusWrongPlan);
    EXPECT_EQ(ssse3movbe::fftRealInvEntry(data, header, nullptr), statusWrongPlan);
    EXPECT_EQ(plan, nullptr);
}

// The middle orders give, bit for bit, a plain scalar evaluation of the permutation and the
// radix-4 passes (with the radix-2 pass of odd orders), both ways, in place and not.
TEST_F(FftSsse3Movbe, MiddleTransformIsItsScalarPassesBitForBit)
{
    // The smallest even order, the smallest odd one with its radix-2 pass, and the largest middle
    // order.
    for (int32_t m : {6, 7, 12}) {
        SCOPED_TRACE(m);
        CMovbePlan p(m + 1, kFftScaleNone);
        const int32_t n = 1 << m;
        const std::vector<double> x = randomSignal(2 * n, 130u + m);
        for (bool inv : {false, true}) {
            std::vector<double> copied(2 * n), inPlace = x;
            ssse3movbe::fftBitRevCopy(x.data(), copied.data(), n, p.plan()->bitRevTable);
            ssse3movbe::fftBitRevInPlace(inPlace.data(), n, p.plan()->bitRevTable);
            // Once both permutations are known to agree, running the radix kernel on one of the
            // two buffers is enough.
            EXPECT_TRUE(sameBits(copied.data(), inPlace.data(), 2 * n)) << "the two permutations";
            (inv ? ssse3movbe::fftRadixInv : ssse3movbe::fftRadixFwd)(copied.data(), n, p.plan()->radixTwiddles);
            const std::vector<Z> expected = scalarMiddle(x.data(), m, p.plan()->radixTwiddles, inv);
            for (int32_t k = 0; k < n; ++k) {
                // This comparison is by value, so −0 equals +0 here; the signs of zeros are
                // covered by the next test, which compares bits.
                ASSERT_EQ(copied[2 * k], expected[k].re) << k << " inverse " << inv;
                ASSERT_EQ(copied[2 * k + 1], expected[k].im) << k << " inverse " << inv;
            }
        }
    }
}

// Every middle order gives the scalar passes' bits, zeros' signs included: with imaginary parts
// of −0 (or a sparse input) many parts stay ±0 through the passes, where a product by the
// twiddle (1, 0), which the scalar passes never form, would turn −0 into +0. The kernels also
// run 8 bytes off 16.
TEST_F(FftSsse3Movbe, RadixKernelsKeepTheScalarPassesBitsAtEveryOrder)
{
    for (int32_t m = 6; m <= 12; ++m) {
        SCOPED_TRACE(m);
        CMovbePlan p(m + 1, kFftScaleNone);
        const int32_t n = 1 << m;
        const std::vector<double> dense = randomSignal(2 * n, 300u + m);
        std::vector<double> sparse(2 * n), real(2 * n);
        for (int32_t i = 0; i < 2 * n; ++i) {
            // About one value in 37 stays nonzero; the others become zeros that keep the sign of
            // the random value, so both +0 and −0 enter the passes.
            sparse[i] = (i % 37 == 5) ? dense[i] : (dense[i] < 0 ? -0.0 : 0.0);
            real[i] = (i % 2) ? -0.0 : dense[i];
        }
        const std::vector<double>* const inputs[] = {&dense, &sparse, &real};
        for (int which = 0; which < 3; ++which)
            for (bool inv : {false, true})
                for (size_t offset : {0, 8}) {
                    const std::vector<double>& x = *inputs[which];
                    COffsetBuffer buffer(2 * n, offset);
                    std::memcpy(buffer.data(), x.data(), 2 * n * sizeof(double));
                    ssse3movbe::fftBitRevInPlace(buffer.data(), n, p.plan()->bitRevTable);
                    (inv ? ssse3movbe::fftRadixInv : ssse3movbe::fftRadixFwd)(buffer.data(), n,
                                                                              p.plan()->radixTwiddles);
                    std::vector<double> expected;
                    for (const Z& z : scalarMiddle(x.data(), m, p.plan()->radixTwiddles, inv))
                        expected.insert(expected.end(), {z.re, z.im});
                    ASSERT_TRUE(sameBits(buffer.data(), expected.data(), 2 * n))
                        << "input " << which << " inverse " << inv << " offset " << offset;
                }
    }
}

// Orders 0 to 5 run the shared kernels: the generic build's bits, both ways, every flag; the
// 32-point pair is the conjugate twin and the plain DFT.
TEST_F(FftSsse3Movbe, SmallOrdersGiveTheGenericBuildsBits)
{
    for (int32_t order = 0; order <= 5; ++order)
        for (int32_t flag : {kFftScaleNone, kFftScaleForward, kFftScaleInverse, kFftScaleBoth}) {
            SCOPED_TRACE(order);
            SCOPED_TRACE(flag);
            const int64_t n = int64_t(1) << order;
            CMovbePlan p(order, flag);
            CFftPlanFixture g(order, flag);
            const std::vector<double> x = randomSignal(n, 140u + order);
            std::vector<double> a = x, b = x;
            ASSERT_EQ(ssse3movbe::fftRealFwdEntry(a.data(), p.plan(), p.work()), statusOk);
            ASSERT_EQ(fftgeneric::fftRealFwdEntry(b.data(), g.plan(), g.work()), statusOk);
            EXPECT_TRUE(sameBits(a.data(), b.data(), n)) << "forward";
            // The inverse runs on the forward results left in a and b. A mismatch in the forward
            // direction therefore tends to show up again here, so look at the forward failure
            // first.
            ASSERT_EQ(ssse3movbe::fftRealInvEntry(a.data(), p.plan(), p.work()), statusOk);
            ASSERT_EQ(fftgeneric::fftRealInvEntry(b.data(), g.plan(), g.work()), statusOk);
            EXPECT_TRUE(sameBits(a.data(), b.data(), n)) << "inverse";
        }
    const std::vector<double> z = randomSignal(64, 150u);
    std::vector<double> conjZ = z;
    // Conjugating the input of the inverse must give the conjugate of the forward output, hence
    // the flipped sign at odd positions below.
    for (int k = 1; k < 64; k += 2)
        conjZ[k] = -conjZ[k];
    // 1.0 and 0.125 scale exactly, while 1/3 forces rounding, so the pair must also agree in where
    // it applies the factor.
    for (double scale : {1.0, 0.125, 1.0 / 3.0}) {
        double fwd[64], inv[64];
        fftFwdCplx32SplitScaled(z.data(), fwd, scale);
        fftInvCplx32SplitScaled(conjZ.data(), inv, scale);
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(inv[k], (k % 2) ? -fwd[k] : fwd[k]) << k;
    }
    double plain[64], one[64];
    fftFwdCplx32Split(z.data(), plain);
    fftFwdCplx32SplitScaled(z.data(), one, 1.0);
    EXPECT_TRUE(sameBits(plain, one, 64));
    for (int j = 0; j < 32; ++j) {
        long double re = 0, im = 0;
        for (int t = 0; t < 32; ++t) {
            // The forward transform uses the negative exponent: each term is z · (cos a − i sin
            // a), expanded into its real and imaginary part.
            const long double a = 2.0L * 3.14159265358979323846264338327950288L * j * t / 32.0L;
            re += z[2 * t] * cosl(a) + z[2 * t + 1] * sinl(a);
            im += z[2 * t + 1] * cosl(a) - z[2 * t] * sinl(a);
        }
        EXPECT_LE(static_cast<double>(hypotl(plain[2 * j] - re, plain[2 * j + 1] - im)), 1e-14) << j;
    }
}

// Above order 5 the builds differ in rounding only: real and half-length complex transforms
// agree with the generic build within twice each one's bound against the plain DFT at each
// boundary of the level-3 paths, in place, out of place and 8 bytes off 16.
TEST_F(FftSsse3Movbe, LargerOrdersAgreeWithTheGenericBuild)
{
    // The members are filled by position. The two real transforms share one signature, so swapping
    // them would still compile and only fail at run time.
    const CFftBuildCalls build = {ssse3movbe::fftGetSize, ssse3movbe::fftInitPlan,   ssse3movbe::fftRealFwd,
                                  ssse3movbe::fftRealInv, ssse3movbe::fftComplexFwd, ssse3movbe::fftComplexInv};
    checkAgreesWithGenericBuild(build, {6, 7, 13, 14, 15, 18, 19, 22}, 160u);
}

// Within the build the bits do not depend on where data and work lie; nothing is allocated up to
// order 14 even without a work buffer; a failing allocation above leaves the data alone.
TEST_F(FftSsse3Movbe, ResultsDoNotDependOnWhereTheBuffersLie)
{
    CAllocationScope hooks;
    for (int32_t order : {7, 13, 14, 15, 21, 22}) {
        SCOPED_TRACE(order);
        const int64_t n = int64_t(1) << order;
        CMovbePlan p(order, kFftScaleBoth);
        const std::vector<double> x = randomSignal(n, 170u + order);
        for (bool inv : {false, true}) {
            auto run = inv ? ssse3movbe::fftRealInv : ssse3movbe::fftRealFwd;
            COffsetBuffer inPlace(n, 0);
            std::memcpy(inPlace.data(), x.data(), n * sizeof(double));
            // Reset right before the call so that the count belongs to this run alone. Without a
            // work buffer, order 14 and below need none, and higher orders make exactly one
            // allocation.
            hooks.allocations = 0;
            ASSERT_EQ(run(inPlace.data(), inPlace.data(), p.plan(), nullptr), statusOk);
            EXPECT_EQ(hooks.allocations, order <= 14 ? 0 : 1);

            COffsetBuffer src(n, 8), dst(n, 0);
            std::memcpy(src.data(), x.data(), n * sizeof(double));
            // The reported size already includes room for alignment, and the 64 extra bytes cover
            // the shift by 8. They also keep the buffer non-empty when the reported size is 0.
            std::vector<uint8_t> work(static_cast<size_t>(p.reportedWork) + 64);
            ASSERT_EQ(run(src.data(), dst.data(), p.plan(), work.data() + 8), statusOk);
            EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), n)) << "out of place, misaligned work";
            EXPECT_TRUE(sameBits(src.data(), x.data(), n)) << "source kept";

            COffsetBuffer odd(n, 8);
            std::memcpy(odd.data(), x.data(), n * sizeof(double));
            ASSERT_EQ(run(odd.data(), odd.data(), p.plan(), p.work()), statusOk);
            EXPECT_TRUE(sameBits(odd.data(), inPlace.data(), n)) << "8 bytes off 16 in place";

            if (order > 14) {
                // With no work buffer passed, the transform has to allocate, and must do so before
                // it writes to the data. The switch has to go back to false because the hooks
                // outlive this iteration and the next run expects its allocation to succeed.
                hooks.failing = true;
                std::vector<double> untouched = x;
                EXPECT_EQ(run(untouched.data(), untouched.data(), p.plan(), nullptr), statusNoMemory);
                EXPECT_EQ(untouched, x);
                hooks.failing = false;
            }
        }
    }
}

// The raw copy at every length to 300 (0 copies nothing) and every offset pair; the checked copy
// through the sweep of 64 offsets and the lengths around its thresholds.
TEST_F(FftSsse3Movbe, BlockCopyCopiesEveryByteAtEveryOffset)
{
    checkBlockCopyAtEveryOffset(ssse3movbe::copyBlock, 0);
    checkCopyBytes([](const void* source, void* destination, int32_t length) {
        // The length counts bytes although fftCopy takes pointers to double, so the casts only
        // adapt the signature.
        return ssse3movbe::fftCopy(static_cast<const double*>(source), static_cast<double*>(destination), length);
    });
}

// The level-3 copy streams only above 128 KiB and past half the cache the processor names.
TEST_F(FftSsse3Movbe, ByteCopyStreamsOnlyPastHalfTheCache)
{
    double d = 1.0, s = 2.0;
    EXPECT_EQ(ssse3movbe::fftCopy(nullptr, &d, 8), statusNullPointer);
    EXPECT_EQ(ssse3movbe::fftCopy(&s, &d, 0), statusBadLength);
    EXPECT_EQ(d, 1.0);
    {
        // The braces end this fake processor before the next one is set up.
        CFakeCacheCpuScope other({false, CFakeCacheCpuScope::descriptor(0x22)});
        EXPECT_FALSE(ssse3movbe::copyBlockStreams(33554432));
    }
    // This one stays in force to the end of the test, including the large copy. Half of 512 KiB is
    // 262144, so 262145 is the first length that streams.
    CFakeCacheCpuScope intel512KiB({true, CFakeCacheCpuScope::descriptor(0x22)});
    EXPECT_FALSE(ssse3movbe::copyBlockStreams(131072));
    EXPECT_FALSE(ssse3movbe::copyBlockStreams(262144)) << "not above half the cache";
    EXPECT_TRUE(ssse3movbe::copyBlockStreams(262145));
    std::vector<uint8_t> a(300000), b(300016, 0);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(i * 31 + 7);
    ASSERT_TRUE(ssse3movbe::copyBlockStreams(299990));
    // Offsets 1 and 7 give source and destination different alignments, and both ranges stay
    // inside their vectors: 299991 of 300000 bytes and 299997 of 300016.
    ssse3movbe::copyBlock(a.data() + 1, b.data() + 7, 299990);
    EXPECT_EQ(std::memcmp(a.data() + 1, b.data() + 7, 299990), 0);
}
