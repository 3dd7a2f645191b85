/*
 * Runs a forward and an inverse real transform at one order under three scaling flags and compares
 * the outcome with the input. The unscaled spectrum of the first plan is kept, because the third
 * block needs it to check the half-way result as well as the return to x. The transforms work in
 * place on copies, so x stays the reference throughout.
 */
#include "FftRoundTripSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/FFT/FftPrimitives.h"
#include "FftTestSupport.h"

namespace brv::test {

namespace {

// Each value of a round trip carries the rounding of two transforms of N points, at most a
// few units of eps·log2(N) relative to ‖x‖₂·√N; a lost twiddle or permutation errs by O(N·|x|).
double roundTripTolerance(int64_t n, double norm, double scale)
{
    // The + 1 keeps the bound above zero at order 0, where log2(1) is 0.
    return 8.0 * std::ldexp(1.0, -52) * (std::log2(static_cast<double>(n)) + 1.0) * std::sqrt(static_cast<double>(n)) *
           norm * scale;
}

// Largest |a − factor · b| over the length of a; b must be at least as long.
double maxDiff(const std::vector<double>& a, const std::vector<double>& b, double factor)
{
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - factor * b[i]));
    return worst;
}

} // namespace

void checkRoundTrips(int32_t order)
{
    SCOPED_TRACE(order);
    const int64_t n = int64_t(1) << order;
    const double bigN = static_cast<double>(n);
    const std::vector<double> x = randomSignal(n, 4321u + static_cast<uint32_t>(order));
    const double norm = norm2(x.data(), n);

    std::vector<double> unscaledSpectrum = x;
    {
        // Each plan lives in its own braces, so its fixture is gone before the next one is built.
        CFftPlanFixture f(order, kFftScaleNone);
        ASSERT_EQ(fftRealFwd(unscaledSpectrum.data(), f.plan(), f.work()), statusOk);
        std::vector<double> y = unscaledSpectrum;
        ASSERT_EQ(fftRealInv(y.data(), f.plan(), f.work()), statusOk);
        // The result is N times x, and its rounding error grows with it, hence bigN as the scale
        // of the bound.
        EXPECT_LE(maxDiff(y, x, bigN), roundTripTolerance(n, norm, bigN)) << "flag 8 gives N·x";
    }
    {
        CFftPlanFixture f(order, kFftScaleInverse);
        std::vector<double> y = x;
        ASSERT_EQ(fftRealFwd(y.data(), f.plan(), f.work()), statusOk);
        ASSERT_EQ(fftRealInv(y.data(), f.plan(), f.work()), statusOk);
        EXPECT_LE(maxDiff(y, x, 1.0), roundTripTolerance(n, norm, 1.0)) << "flag 2 gives x";
    }
    {
        CFftPlanFixture f(order, kFftScaleBoth);
        std::vector<double> y = x;
        ASSERT_EQ(fftRealFwd(y.data(), f.plan(), f.work()), statusOk);
        const double rootN = std::sqrt(bigN);
        double worst = 0;
        for (size_t i = 0; i < y.size(); ++i)
            worst = std::max(worst, std::fabs(y[i] - unscaledSpectrum[i] / rootN));
        EXPECT_LE(worst, roundTripTolerance(n, norm, 1.0)) << "flag 4's forward is the spectrum / sqrt(N)";
        ASSERT_EQ(fftRealInv(y.data(), f.plan(), f.work()), statusOk);
        EXPECT_LE(maxDiff(y, x, 1.0), roundTripTolerance(n, norm, 1.0)) << "flag 4 gives x";
    }
}

} // namespace brv::test
