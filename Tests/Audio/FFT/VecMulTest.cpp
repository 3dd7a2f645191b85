#include <gtest/gtest.h>

#include <vector>

#include "Audio/FFT/FftPrimitives.h"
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

// The complex products of mul, mulAdd and sqr against the scalar formulas, bit for bit, over
// odd and even lengths, one element and one above the streaming threshold, each with every
// vector 16-byte aligned and 8 bytes off.
void expectScalarProducts(PrimVecMulFn mul, PrimVecMulFn mulAdd, PrimVecSqrFn sqr)
{
    for (int32_t n : {1, 2, 3, 17, 21846, 21847}) {
        SCOPED_TRACE(n);
        const std::vector<double> a = randomSignal(2 * n + 2, 1u);
        const std::vector<double> b = randomSignal(2 * n + 2, 2u);
        const std::vector<double> acc = randomSignal(2 * n + 2, 3u);
        for (int offset : {0, 1}) {   // one double off: every vector 8 bytes off 16
            SCOPED_TRACE(offset);
            std::vector<double> d(2 * n + 2, 0.0);
            ASSERT_EQ(mul(a.data() + offset, b.data() + offset, d.data() + offset, n), statusOk);
            std::vector<double> sum = acc;
            ASSERT_EQ(mulAdd(a.data() + offset, b.data() + offset, sum.data() + offset, n), statusOk);
            std::vector<double> sq(a);
            ASSERT_EQ(sqr(sq.data() + offset, n), statusOk);
            for (int32_t k = 0; k < n; ++k) {
                const double* ak = a.data() + offset + 2 * k;
                const double* bk = b.data() + offset + 2 * k;
                double expected[2];
                mulOne(ak, bk, expected);
                ASSERT_EQ(d[offset + 2 * k], expected[0]) << k;
                ASSERT_EQ(d[offset + 2 * k + 1], expected[1]) << k;
                const double* ck = acc.data() + offset + 2 * k;
                ASSERT_EQ(sum[offset + 2 * k], (ck[0] + ak[0] * bk[0]) - ak[1] * bk[1]) << k;
                ASSERT_EQ(sum[offset + 2 * k + 1], (ck[1] + ak[1] * bk[0]) + ak[0] * bk[1]) << k;
                const double p = ak[0] * ak[1];
                ASSERT_EQ(sq[offset + 2 * k], ak[0] * ak[0] - ak[1] * ak[1]) << k;
                ASSERT_EQ(sq[offset + 2 * k + 1], p + p) << k;
            }
        }
    }
}

// A packed spectrum of ten values through packed: DC and Nyquist multiplied as reals, then
// the complex bins.
void expectPackedProducts(PrimVecMulFn packed)
{
    const std::vector<double> x = randomSignal(10, 6u);
    const std::vector<double> y = randomSignal(10, 7u);
    std::vector<double> d(10);
    ASSERT_EQ(packed(x.data(), y.data(), d.data(), 10), statusOk);
    EXPECT_EQ(d[0], x[0] * y[0]);
    EXPECT_EQ(d[1], x[1] * y[1]);
    for (int k = 2; k < 10; k += 2) {
        double e[2];
        mulOne(&x[k], &y[k], e);
        EXPECT_EQ(d[k], e[0]);
        EXPECT_EQ(d[k + 1], e[1]);
    }
}

} // namespace

TEST(VecMul, ProductsMatchTheScalarFormulasBitForBit)
{
    expectScalarProducts(&vecMulComplex, &vecMulAddComplex, &vecSqrComplexInPlace);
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
    expectPackedProducts(&vecMulPacked);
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

// Each processor level's product entries that this processor runs, whichever build its table
// names for them, compute what their names say: a slot holding another entry's function, or
// a build that rounds otherwise, fails at the level it sits in. (The transforms' entries:
// FftReferenceTest.)
TEST(VecMul, EveryLevelOfTheProductTableMatchesTheScalarFormulas)
{
    const CPrimDispatchTable& table = primDispatchTable();
    ASSERT_TRUE(primDispatchComplete(table));
    for (int32_t level = 0; level <= machineCodePathLevel(); ++level) {
        SCOPED_TRACE(::testing::Message() << "level " << level);
        const CPrimEntries& e = table.levels[level];
        expectScalarProducts(e.vecMulComplex, e.vecMulAddComplex, e.vecSqrComplexInPlace);
        expectPackedProducts(e.vecMulPacked);
    }
}
