#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "FftLevelSupport.h"
#include "Platform/CpuFeatures.h"
#include "FftTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// The scalar oracles, with the products and sums in the order every generic result follows.
void mulOne(const double* a, const double* b, double* d)
{
    const double re = a[0] * b[0] - a[1] * b[1];
    const double im = a[1] * b[0] + a[0] * b[1];
    d[0] = re;
    d[1] = im;
}

} // namespace

// Every level the processor runs, every alignment of a, b and d (each 16-byte aligned or 8 bytes
// off): odd and even lengths, one element, an odd number of level 2's four-element steps (14),
// the longest length below its prefetching steps (1023), and lengths above the streaming
// threshold. The SSSE3 build (levels 2 and 3) squares as (re − im)·(re + im), re·im + re·im;
// the AVX build (level 5) accumulates as (ar·br − ai·bi) + dr, (ai·br + ar·bi) + di.
TEST(VecMul, ProductsMatchTheScalarFormulasBitForBitAtEveryLevel)
{
    for (int32_t level : fftLevelsHere()) {
        SCOPED_TRACE(level);
        CFftLevelScope atLevel(level);
        const bool ssse3Square = level == kCodePathSsse3 || level == kCodePathSsse3Movbe;
        const bool productFirst = level == kCodePathAvx;   // level 5 adds the accumulator last
        for (int32_t n : {1, 2, 3, 14, 17, 1023, 1024, 21846, 21847}) {
            SCOPED_TRACE(n);
            const std::vector<double> a = randomSignal(2 * n + 2, 1u);
            const std::vector<double> b = randomSignal(2 * n + 2, 2u);
            const std::vector<double> acc = randomSignal(2 * n + 2, 3u);
            for (int offsets = 0; offsets < 8; ++offsets) {   // one double off: 8 bytes off 16
                const int oa = offsets & 1, ob = (offsets >> 1) & 1, od = (offsets >> 2) & 1;
                SCOPED_TRACE(offsets);
                std::vector<double> d(2 * n + 2, 0.0);
                ASSERT_EQ(vecMulComplex(a.data() + oa, b.data() + ob, d.data() + od, n), statusOk);
                std::vector<double> sum = acc;
                ASSERT_EQ(vecMulAddComplex(a.data() + oa, b.data() + ob, sum.data() + od, n), statusOk);
                std::vector<double> packed(2 * n + 2, 0.0);
                ASSERT_EQ(vecMulPacked(a.data() + oa, b.data() + ob, packed.data() + od, 2 * n), statusOk);
                std::vector<double> sq(a);
                ASSERT_EQ(vecSqrComplexInPlace(sq.data() + oa, n), statusOk);
                for (int32_t k = 0; k < n; ++k) {
                    const double* ak = a.data() + oa + 2 * k;
                    const double* bk = b.data() + ob + 2 * k;
                    double expected[2];
                    mulOne(ak, bk, expected);
                    ASSERT_EQ(d[od + 2 * k], expected[0]) << k;
                    ASSERT_EQ(d[od + 2 * k + 1], expected[1]) << k;
                    if (k > 0) {
                        ASSERT_EQ(packed[od + 2 * k], expected[0]) << k;
                        ASSERT_EQ(packed[od + 2 * k + 1], expected[1]) << k;
                    }
                    const double* ck = acc.data() + od + 2 * k;
                    ASSERT_EQ(sum[od + 2 * k], productFirst ? expected[0] + ck[0] : (ck[0] + ak[0] * bk[0]) - ak[1] * bk[1])
                        << k;
                    ASSERT_EQ(sum[od + 2 * k + 1],
                              productFirst ? expected[1] + ck[1] : (ck[1] + ak[1] * bk[0]) + ak[0] * bk[1])
                        << k;
                    const double re = ak[0], im = ak[1];
                    const double p = re * im;
                    ASSERT_EQ(sq[oa + 2 * k], ssse3Square ? (re - im) * (re + im) : re * re - im * im) << k;
                    ASSERT_EQ(sq[oa + 2 * k + 1], ssse3Square ? re * im + re * im : p + p) << k;
                }
                ASSERT_EQ(packed[od], a[oa] * b[ob]);
                ASSERT_EQ(packed[od + 1], a[oa + 1] * b[ob + 1]);
            }
        }
    }
}

TEST(VecMul, ProductIntoOneOfItsSourcesIsElementWise)
{
    const int32_t n = 9;
    const std::vector<double> a = randomSignal(2 * n, 4u);
    const std::vector<double> b = randomSignal(2 * n, 5u);
    std::vector<double> expected(2 * n);
    ASSERT_EQ(vecMulComplex(a.data(), b.data(), expected.data(), n), statusOk);
    std::vector<double> intoA = a;
    ASSERT_EQ(vecMulComplex(intoA.data(), b.data(), intoA.data(), n), statusOk);
    EXPECT_EQ(intoA, expected);
}

TEST(VecMul, PackedProductTreatsDcAndNyquistAsReal)
{
    const double a[3] = {2.0, 3.0, 5.0};
    const double b[3] = {7.0, 11.0, 13.0};
    struct Case { int32_t n; double d[3]; };
    const Case cases[] = {
        {1, {14.0, -1.0, -1.0}},                                  // d[0] only
        {2, {14.0, 33.0, -1.0}},                                  // DC and Nyquist
        {3, {14.0, 3.0 * 11.0 - 5.0 * 13.0, 5.0 * 11.0 + 3.0 * 13.0}},   // DC and one complex bin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        double d[3] = {-1.0, -1.0, -1.0};
        ASSERT_EQ(vecMulPacked(a, b, d, c.n), statusOk);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(d[i], c.d[i]) << i;
    }
    // A longer even spectrum: DC, Nyquist, then complex bins.
    const std::vector<double> x = randomSignal(10, 6u);
    const std::vector<double> y = randomSignal(10, 7u);
    std::vector<double> d(10);
    ASSERT_EQ(vecMulPacked(x.data(), y.data(), d.data(), 10), statusOk);
    EXPECT_EQ(d[0], x[0] * y[0]);
    EXPECT_EQ(d[1], x[1] * y[1]);
    for (int k = 2; k < 10; k += 2) {
        double e[2];
        mulOne(&x[k], &y[k], e);
        EXPECT_EQ(d[k], e[0]);
        EXPECT_EQ(d[k + 1], e[1]);
    }
}

TEST(VecMul, ChecksReportANullPointerBeforeABadLengthAndWriteNothing)
{
    double a[4] = {1, 2, 3, 4};
    double d[4] = {9, 9, 9, 9};
    EXPECT_EQ(vecMulComplex(a, a, nullptr, 0), statusNullPointer);
    EXPECT_EQ(vecMulPacked(nullptr, a, d, 0), statusNullPointer);
    EXPECT_EQ(vecMulAddComplex(a, nullptr, d, 2), statusNullPointer);
    EXPECT_EQ(vecMulComplex(a, a, d, -1), statusBadLength);
    EXPECT_EQ(vecMulPacked(a, a, d, -1), statusBadLength);
    EXPECT_EQ(vecMulAddComplex(a, a, d, 0), statusBadLength);
    EXPECT_EQ(vecSqrComplexInPlace(d, 0), statusBadLength);
    EXPECT_EQ(vecSqrComplexInPlace(nullptr, 0), statusNullPointer);
    for (double v : d)
        EXPECT_EQ(v, 9.0);
}

// Each level's eight entries are the builds its processor level is given: the SSSE3 build's
// products at levels 2 and 3 and its real FFT at level 2, the SSSE3-with-MOVBE product (at
// level 3 only: level 2 multiplies with the generic build) and real FFT at level 3, and the
// generic build wherever a build does not exist yet.
TEST(VecMul, EachLevelOfTheProductTableRunsItsBuilds)
{
    const CPrimDispatchTable& table = primDispatchTable();
    EXPECT_TRUE(primDispatchComplete(table));
    const CPrimEntries& generic = table.levels[kCodePathGeneric];
    EXPECT_EQ(generic.vecMulComplex, &fftgeneric::vecMulComplex);
    EXPECT_EQ(generic.fftRealFwd, &fftgeneric::fftRealFwdEntry);
    EXPECT_EQ(std::memcmp(&table.levels[kCodePathSse3], &generic, sizeof(CPrimEntries)), 0);
    for (int32_t level : {kCodePathSsse3, kCodePathSsse3Movbe}) {
        SCOPED_TRACE(level);
        const CPrimEntries& e = table.levels[level];
        EXPECT_EQ(e.vecMulComplex, level == kCodePathSsse3 ? &fftgeneric::vecMulComplex : &ssse3movbe::vecMulComplex);
        EXPECT_EQ(e.vecMulAddComplex, &ssse3::vecMulAddComplex);
        EXPECT_EQ(e.vecMulPacked, &ssse3::vecMulPacked);
        EXPECT_EQ(e.vecSqrComplexInPlace, &ssse3::vecSqrComplexInPlace);
    }
    const CPrimEntries& two = table.levels[kCodePathSsse3];
    EXPECT_EQ(two.fftRealFwd, &ssse3::fftRealFwdEntry);
    EXPECT_EQ(two.fftRealInv, &ssse3::fftRealInvEntry);
    EXPECT_EQ(two.fftGetSize, &ssse3::fftGetSize);
    EXPECT_EQ(two.fftInitPlan, &ssse3::fftInitPlan);
    const CPrimEntries& three = table.levels[kCodePathSsse3Movbe];
    EXPECT_EQ(three.fftRealFwd, &ssse3movbe::fftRealFwdEntry);
    EXPECT_EQ(three.fftRealInv, &ssse3movbe::fftRealInvEntry);
    EXPECT_EQ(three.fftGetSize, &ssse3movbe::fftGetSize);
    EXPECT_EQ(three.fftInitPlan, &ssse3movbe::fftInitPlan);
    const CPrimEntries& four = table.levels[kCodePathSse41];
    EXPECT_EQ(four.vecMulComplex, &fftgeneric::vecMulComplex);
    EXPECT_EQ(four.vecMulAddComplex, &sse41::vecMulAddComplex);
    EXPECT_EQ(four.vecMulPacked, &sse41::vecMulPacked);
    EXPECT_EQ(four.vecSqrComplexInPlace, &sse41::vecSqrComplexInPlace);
    EXPECT_EQ(four.fftRealFwd, &sse41::fftRealFwdEntry);
    EXPECT_EQ(four.fftRealInv, &sse41::fftRealInvEntry);
    EXPECT_EQ(four.fftGetSize, &sse41::fftGetSize);
    EXPECT_EQ(four.fftInitPlan, &sse41::fftInitPlan);
    const CPrimEntries& five = table.levels[kCodePathAvx];
    EXPECT_EQ(five.vecMulComplex, &avx::vecMulComplex);
    EXPECT_EQ(five.vecMulAddComplex, &avx::vecMulAddComplex);
    EXPECT_EQ(five.vecMulPacked, &avx::vecMulPacked);
    EXPECT_EQ(five.vecSqrComplexInPlace, &avx::vecSqrComplexInPlace);
    EXPECT_EQ(five.fftRealFwd, &avx::fftRealFwdEntry);
    EXPECT_EQ(five.fftRealInv, &avx::fftRealInvEntry);
    EXPECT_EQ(five.fftGetSize, &avx::fftGetSize);
    EXPECT_EQ(five.fftInitPlan, &avx::fftInitPlan);
}

namespace {

uint64_t g_madeUpMask = 0;
int32_t madeUpMask(uint64_t* mask)
{
    *mask = g_madeUpMask;
    return 1;
}
int32_t madeUpIntel()
{
    return 1;
}
const CCpuProbe kMadeUpProbe = {madeUpMask, madeUpIntel};

} // namespace

// A made-up processor with SSSE3 and MOVBE is given level 3, with SSSE3 alone level 2; the
// public entries then run those levels' builds (the SSSE3 square, its own FFT plans).
TEST(VecMul, MadeUpProcessorsRunTheirLevelsBuilds)
{
    const uint64_t base = kCpuMmx | kCpuSse | kCpuSse2 | kCpuSse3;
    const CCpuProbe* previous = setCpuProbe(&kMadeUpProbe);
    struct Case { uint64_t mask; int32_t level; };
    for (const Case& c : {Case{base | kCpuSsse3 | kCpuMovbe, kCodePathSsse3Movbe}, Case{base | kCpuSsse3, kCodePathSsse3},
                          Case{base | kCpuMovbe, kCodePathSse3}}) {
        g_madeUpMask = c.mask;
        EXPECT_EQ(selectCodePath(), statusOk);
        EXPECT_EQ(codePathLevel(), c.level);
        if (!fftLevelHere(c.level))
            continue;
        double z[2] = {1e8 + 3.0, 1e8};
        ASSERT_EQ(vecSqrComplexInPlace(z, 1), statusOk);
        const double re = 1e8 + 3.0, im = 1e8;
        EXPECT_EQ(z[0], c.level >= kCodePathSsse3 ? (re - im) * (re + im) : re * re - im * im);
        int32_t plan = 0, init = 0, work = 0;
        EXPECT_EQ(fftGetSize(28, kFftScaleNone, 1, &plan, &init, &work),
                  c.level == kCodePathSsse3Movbe ? statusBadOrder : statusOk);
    }
    setCpuProbe(previous);
    (void)selectCodePath();
    g_codePathLevel = kCodePathGeneric;   // the tests' processes run at level 0 unless they force one
}
