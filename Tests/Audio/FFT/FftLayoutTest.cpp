/*
 * Checks the real transform and the small kernels against values that can be worked out by hand.
 * The transform tests run an unscaled plan forward and back over one array, so the data passes
 * through the packed spectrum and returns multiplied by N. The remaining tests call fftScale and
 * the kernel tables directly, looking at special values, argument checks and bit equality between
 * kernel variants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "FftTestSupport.h"

using namespace brv;
using namespace brv::test;

// For N = 2 the two bins are 3.5 + (-1.25) = 2.25 and 3.5 - (-1.25) = 4.75. The inverse takes the
// same sum and difference without dividing, giving 7.0 and -2.5, twice the input.
TEST(FftLayout, OrderOneIsSumAndDifferenceBothWays)
{
    CFftPlanFixture f(1, kFftScaleNone);
    double data[2] = {3.5, -1.25};
    ASSERT_EQ(fftRealFwd(data, f.plan(), f.work()), statusOk);
    EXPECT_EQ(data[0], 2.25);
    EXPECT_EQ(data[1], 4.75);
    ASSERT_EQ(fftRealInv(data, f.plan(), f.work()), statusOk);
    EXPECT_EQ(data[0], 7.0);
    EXPECT_EQ(data[1], -2.5);
}

TEST(FftLayout, OrderThreeImpulseGivesOnesAndComesBackAsEight)
{
    CFftPlanFixture f(3, kFftScaleNone);
    double data[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(fftRealFwd(data, f.plan(), f.work()), statusOk);
    // An impulse has the value 1 + 0i in bins 0 to 4. Bins 0 and 4 are purely real and share the
    // first two places; bins 1 to 3 follow as real and imaginary pairs, hence the zeros at 3, 5
    // and 7.
    const double spectrum[8] = {1, 1, 1, 0, 1, 0, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(data[i], spectrum[i]) << i;
    ASSERT_EQ(fftRealInv(data, f.plan(), f.work()), statusOk);
    const double back[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(data[i], back[i], 1e-15) << i;
}

// A constant c: N·c in the first place and zeros elsewhere, then N·c everywhere on the way
// back; exact up to the rounding of the twiddled zeros, measured against N·c.
TEST(FftLayout, ConstantSignalHasOnlyADcBin)
{
    const double c = 0.75;
    for (int32_t order : {0, 2, 4, 5, 6, 7, 10, 15, 16, 19}) {
        SCOPED_TRACE(order);
        const int64_t n = int64_t(1) << order;
        // The bound grows with the order: order 10 allows 1e-15 * 1024 * 0.75 * 10 = 7.68e-12. At
        // order 0 it is zero, so the single value must come back exactly.
        const double tolerance = 1e-15 * static_cast<double>(n) * c * order;
        CFftPlanFixture f(order, kFftScaleNone);
        std::vector<double> data(static_cast<size_t>(n), c);
        ASSERT_EQ(fftRealFwd(data.data(), f.plan(), f.work()), statusOk);
        EXPECT_NEAR(data[0], static_cast<double>(n) * c, tolerance);
        double worst = 0;
        for (int64_t i = 1; i < n; ++i)
            worst = std::max(worst, std::fabs(data[static_cast<size_t>(i)]));
        EXPECT_LE(worst, tolerance);
        ASSERT_EQ(fftRealInv(data.data(), f.plan(), f.work()), statusOk);
        // The stride samples at most eight places; for order 19 it is 65537.
        for (int64_t i = 0; i < n; i += n / 8 + 1)
            EXPECT_NEAR(data[static_cast<size_t>(i)], static_cast<double>(n) * c, tolerance);
    }
}

TEST(FftLayout, ScaleByOneKeepsNaNsAndByZeroWritesPositiveZeros)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double data[5] = {nan, -inf, -2.0, 0.0, 5.0};
    double copy[5];
    std::memcpy(copy, data, sizeof data);
    EXPECT_EQ(fftgeneric::fftScale(1.0, data, 5), statusOk);
    EXPECT_EQ(std::memcmp(data, copy, sizeof data), 0);

    // Plain multiplication would leave NaN in the first two values and turn 5.0 into -0.0, so this
    // scale has to store +0.0 instead. The signbit check is needed because -0.0 compares equal to
    // 0.0.
    EXPECT_EQ(fftgeneric::fftScale(-0.0, data, 5), statusOk);
    for (double v : data) {
        EXPECT_EQ(v, 0.0);
        EXPECT_FALSE(std::signbit(v));
    }

    double scaled[2] = {4.0, -1.0};
    EXPECT_EQ(fftgeneric::fftScale(nan, scaled, 2), statusOk);
    EXPECT_TRUE(std::isnan(scaled[0]) && std::isnan(scaled[1]));

    EXPECT_EQ(fftgeneric::fftScale(2.0, nullptr, 5), statusNullPointer);
    double untouched = 3.0;
    EXPECT_EQ(fftgeneric::fftScale(2.0, &untouched, 0), statusBadLength);
    EXPECT_EQ(untouched, 3.0);
}

// The scaled small kernels with a scale of 1 give the unscaled kernels' bits; in place equals
// out of place for every small kernel.
TEST(FftLayout, SmallKernelsAgreeScaledByOneAndInPlace)
{
    for (int order = 0; order <= 5; ++order) {
        SCOPED_TRACE(order);
        const int n = 1 << order;
        const std::vector<double> x = randomSignal(2 * n, 7u + order);   // complex kernels read 2n
        struct Pair { FftSmallFn plain; FftSmallScaledFn scaled; int doubles; };
        const CFftKernelTable& fwd = kFftSharedFwdKernels;
        const CFftKernelTable& inv = kFftSharedInvKernels;
        const Pair pairs[] = {
            {fwd.real[order], fwd.realScaled[order], n},
            {inv.real[order], inv.realScaled[order], n},
            {fwd.complex[order], fwd.complexScaled[order], 2 * n},
            {inv.complex[order], inv.complexScaled[order], 2 * n},
        };
        for (const Pair& p : pairs) {
            std::vector<double> out(static_cast<size_t>(p.doubles) + 1, -7.0);   // one guard value
            // Copying out brings the guard along, so the comparison over out.size() also catches a
            // scaled kernel that writes one value too far.
            std::vector<double> scaled = out;
            std::vector<double> inPlace(x.begin(), x.begin() + p.doubles);
            p.plain(x.data(), out.data());
            p.scaled(x.data(), scaled.data(), 1.0);
            p.plain(inPlace.data(), inPlace.data());
            EXPECT_EQ(std::memcmp(out.data(), scaled.data(), sizeof(double) * out.size()), 0);
            EXPECT_EQ(std::memcmp(out.data(), inPlace.data(), sizeof(double) * inPlace.size()), 0);
            EXPECT_EQ(out.back(), -7.0) << "wrote past its values";
        }
    }
}
