#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Audio/FFT/FftPrimitives.h"
#include "FftLevelSupport.h"
#include "FftTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// A transform of N points in double precision errs by about eps·log2(N)·‖x‖₂ per bin, far below
// this bound; a wrong twiddle, sign or permutation errs by O(‖x‖₂).
double binTolerance(int64_t n, double norm)
{
    return 4.0 * std::ldexp(1.0, -52) * std::sqrt(static_cast<double>(n)) * norm;
}

// Every bin up to 4096 points; above that the edges and a spread of bins (each O(N) to check).
std::vector<int64_t> binsToCheck(int64_t count, uint32_t seed)
{
    std::vector<int64_t> bins;
    if (count <= 4096) {
        for (int64_t k = 0; k < count; ++k)
            bins.push_back(k);
        return bins;
    }
    bins = {0, 1, 2, 3, count / 4, count / 2 - 1, count / 2, count / 2 + 1, count - 1};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> dist(0, count - 1);
    for (int i = 0; i < 48; ++i)
        bins.push_back(dist(rng));
    return bins;
}

// The public entries, or the entries of one level's table when entries is given: its plan
// entries build the plan that its transforms run.
void checkAgainstReference(int32_t order, const CPrimEntries* entries = nullptr)
{
    SCOPED_TRACE(order);
    const PrimFftRealFn forward = entries != nullptr ? entries->fftRealFwd : &fftRealFwd;
    const PrimFftRealFn inverse = entries != nullptr ? entries->fftRealInv : &fftRealInv;
    const int64_t n = int64_t(1) << order;
    CFftPlanFixture f(order, kFftScaleNone, entries);
    std::vector<double> x = randomSignal(n, 1234u + static_cast<uint32_t>(order));
    std::vector<double> spectrum = x;
    ASSERT_EQ(forward(spectrum.data(), f.plan(), f.work()), statusOk);

    const CReferenceDft ref(n);
    const double fwdTol = binTolerance(n, norm2(x.data(), n));
    double worst = 0;
    for (int64_t k : binsToCheck(n <= 2 ? 1 : n / 2 + 1, 77u)) {
        long double re, im;
        ref.bin(x.data(), k, &re, &im);
        double gotRe, gotIm;
        if (k == 0) {
            gotRe = spectrum[0];
            gotIm = 0;
        } else if (2 * k == n) {
            gotRe = spectrum[1];
            gotIm = 0;
        } else {
            gotRe = spectrum[static_cast<size_t>(2 * k)];
            gotIm = spectrum[static_cast<size_t>(2 * k + 1)];
        }
        worst = std::max(worst, static_cast<double>(hypotl(gotRe - re, gotIm - im)));
    }
    EXPECT_LE(worst, fwdTol) << "forward";

    // The inverse of an independent spectrum, against the inverse sum.
    std::vector<double> packed = randomSignal(n, 999u + static_cast<uint32_t>(order));
    std::vector<double> y = packed;
    ASSERT_EQ(inverse(y.data(), f.plan(), f.work()), statusOk);
    const double invTol = binTolerance(n, spectrumNorm2(packed.data(), n));
    worst = 0;
    for (int64_t t : binsToCheck(n, 91u))
        worst = std::max(worst, static_cast<double>(fabsl(y[static_cast<size_t>(t)] - ref.inverse(packed.data(), t))));
    EXPECT_LE(worst, invTol) << "inverse";
}

} // namespace

TEST(FftReference, OrdersZeroToFifteenMatchAPlainDftAtEveryLevel)
{
    for (int32_t level : fftLevelsHere()) {
        SCOPED_TRACE(level);
        CFftLevelScope atLevel(level);
        for (int32_t order = 0; order <= 15; ++order)
            checkAgainstReference(order);
    }
}

// Each boundary of each level's paths. Generic: 16 and 17 the large decomposition with the
// plain bit reversal and direct recombination tables, 18 the two-level recombination, 19 and
// 20 the tiled bit reversal. SSSE3: 17 the last radix order, 18 the large order's plain bit
// reversal, 19 its tiles.
TEST(FftReference, EachLargePathBoundaryMatchesAPlainDftAtEveryLevel)
{
    for (int32_t level : fftLevelsHere()) {
        SCOPED_TRACE(level);
        CFftLevelScope atLevel(level);
        for (int32_t order : {16, 17, 18, 19, 20})
            checkAgainstReference(order);
    }
}

// Each processor level's transforms and plan entries that this processor runs, whichever
// build its table names for them, against the plain DFT: a small order (the small kernels),
// one of the radix path and one above the large-path boundary.
TEST(FftReference, EveryLevelOfTheProductTableMatchesAPlainDft)
{
    const CPrimDispatchTable& table = primDispatchTable();
    ASSERT_TRUE(primDispatchComplete(table));
    for (int32_t level = 0; level <= machineCodePathLevel(); ++level) {
        SCOPED_TRACE(::testing::Message() << "level " << level);
        for (int32_t order : {3, 10, 16})
            checkAgainstReference(order, &table.levels[level]);
    }
}
