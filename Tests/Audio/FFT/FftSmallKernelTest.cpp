/*
 * Checks the fixed-size kernels, the real ones of orders 0 to 5 and the 32-point complex pair, in
 * two ways. Accuracy is measured against a plain DFT within a tolerance, while relations between
 * kernels (in place against out of place, scaled against unscaled, inverse against forward) are
 * compared exactly. The exact checks matter because a changed order of operations can stay within
 * the tolerance and still alter the last bits. The real kernels run from one table indexed by
 * order, so a single loop covers them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Audio/FFT/FftSmallKernels.h"
#include "FftTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// The four forms of one order; the scaled ones take the factor as a third argument.
struct CRealMember
{
    FftSmallFn fwd;
    FftSmallScaledFn fwdScaled;
    FftSmallFn inv;
    FftSmallScaledFn invScaled;
};

// Index is the order. Orders 0 and 1 list the forward kernel as the inverse too: unscaled, one
// point maps to itself and two points map to (a + b, a − b) in both directions.
const CRealMember kMembers[6] = {
    {fftFwdOrder0, fftFwdOrder0Scaled, fftFwdOrder0, fftFwdOrder0Scaled},
    {fftFwdOrder1, fftFwdOrder1Scaled, fftFwdOrder1, fftFwdOrder1Scaled},
    {fftFwdOrder2, fftFwdOrder2Scaled, fftInvOrder2, fftInvOrder2Scaled},
    {fftFwdOrder3, fftFwdOrder3Scaled, fftInvOrder3, fftInvOrder3Scaled},
    {fftFwdOrder4, fftFwdOrder4Scaled, fftInvOrder4, fftInvOrder4Scaled},
    {fftFwdOrder5, fftFwdOrder5Scaled, fftInvOrder5, fftInvOrder5Scaled},
};

// For n = 16 this is 4 · 2^-52 · 4 = 2^-48 times the norm.
double tolerance(int64_t n, double norm)
{
    return 4.0 * std::ldexp(1.0, -52) * std::sqrt(static_cast<double>(n)) * norm;
}

} // namespace

// Each real member against the plain DFT, both ways; in place and 8 bytes off 16 give the same
// bits; a scale of 1 reproduces the unscaled member and a power of two scales exactly.
TEST(FftSmallKernels, RealMembersComputeThePackedSpectrumAndItsInverse)
{
    for (int order = 0; order <= 5; ++order) {
        SCOPED_TRACE(order);
        const int64_t n = int64_t(1) << order;
        const CRealMember& k = kMembers[order];
        const std::vector<double> x = randomSignal(n, 40u + order);
        const CReferenceDft ref(n);

        // One slot more than the kernel may write; the -3.0 in it must survive.
        std::vector<double> spectrum(static_cast<size_t>(n) + 1, -3.0);
        k.fwd(x.data(), spectrum.data());
        EXPECT_EQ(spectrum[static_cast<size_t>(n)], -3.0) << "wrote past its values";
        for (int64_t bin = 0; bin <= n / 2; ++bin) {
            long double re, im;
            ref.bin(x.data(), bin, &re, &im);
            // Packed layout: bin 0 in slot 0, bin N/2 in slot 1, both real, and any other bin k in
            // slots 2k and 2k + 1. With 8 points bin 3 sits in slots 6 and 7. Bin 0 is tested
            // first, so order 0, which has no bin N/2, never reads slot 1.
            const double gotRe = bin == 0 ? spectrum[0] : 2 * bin == n ? spectrum[1] : spectrum[2 * bin];
            const double gotIm = bin == 0 || 2 * bin == n ? 0.0 : spectrum[2 * bin + 1];
            EXPECT_LE(static_cast<double>(hypotl(gotRe - re, gotIm - im)), tolerance(n, norm2(x.data(), n))) << bin;
        }

        // Any n real values form a valid packed spectrum, so the inverse gets its own random input
        // and an error in the forward kernel cannot hide one here.
        const std::vector<double> packed = randomSignal(n, 50u + order);
        std::vector<double> samples(static_cast<size_t>(n));
        k.inv(packed.data(), samples.data());
        for (int64_t t = 0; t < n; ++t)
            EXPECT_LE(std::fabs(samples[t] - static_cast<double>(ref.inverse(packed.data(), t))),
                      tolerance(n, spectrumNorm2(packed.data(), n)))
                << t;

        for (bool inverse : {false, true}) {
            const std::vector<double>& in = inverse ? packed : x;
            const std::vector<double>& plain = inverse ? samples : spectrum;
            FftSmallFn f = inverse ? k.inv : k.fwd;
            FftSmallScaledFn fs = inverse ? k.invScaled : k.fwdScaled;
            std::vector<double> buffer(static_cast<size_t>(n) + 1);
            // Yields an address 8 past a multiple of 16: an aligned buffer is entered one double
            // in, any other is already 8 off. The spare element of the buffer makes room for the
            // shift.
            double* odd = buffer.data() + ((reinterpret_cast<uintptr_t>(buffer.data()) & 15) == 0 ? 1 : 0);
            std::memcpy(odd, in.data(), sizeof(double) * n);
            f(odd, odd);
            EXPECT_TRUE(sameBits(odd, plain.data(), n)) << "in place, 8 bytes off 16, inverse " << inverse;
            std::vector<double> one(static_cast<size_t>(n)), quarter(static_cast<size_t>(n));
            fs(in.data(), one.data(), 1.0);
            EXPECT_TRUE(sameBits(one.data(), plain.data(), n)) << "scale 1, inverse " << inverse;
            // Multiplying by 0.25 only changes the exponent, so the scaled result must equal the
            // scaled plain result exactly, wherever the kernel applies the factor.
            fs(in.data(), quarter.data(), 0.25);
            for (int64_t i = 0; i < n; ++i)
                EXPECT_EQ(quarter[i], 0.25 * plain[i]) << i << ", inverse " << inverse;
        }
    }
}

// The worked forms of order 3 fix the association of every operation.
TEST(FftSmallKernels, OrderThreeFollowsItsWorkedForms)
{
    const std::vector<double> x = randomSignal(8, 61u);
    const double h = kFftSqrtHalf;
    const double p = h * ((x[1] - x[5]) - (x[3] - x[7]));
    const double r = h * ((x[1] - x[5]) + (x[3] - x[7]));
    const double s04 = x[0] + x[4], s26 = x[2] + x[6], s15 = x[1] + x[5], s37 = x[3] + x[7];
    // Packed order: bins 0 and 4 first, then the real and imaginary parts of bins 1, 2 and 3. The
    // brackets are part of the check, because (a + b) + c and a + (b + c) can round differently.
    const double expected[8] = {(s04 + s26) + (s15 + s37), (s04 + s26) - (s15 + s37),
                                (x[0] - x[4]) + p,         -((x[2] - x[6]) + r),
                                s04 - s26,                 s37 - s15,
                                (x[0] - x[4]) - p,         (x[2] - x[6]) - r};
    double got[8];
    fftFwdOrder3(x.data(), got);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(got[i], expected[i]) << i;

    const std::vector<double> X = randomSignal(8, 62u);
    // S and D come from bins 0 and 4, H and K are the doubled parts of bin 2, and P, M, F and G
    // pair bins 1 and 3. With X[0] = 1 and the rest zero, S and D are 1 and all eight samples are
    // 1, the unscaled inverse.
    const double S = X[0] + X[1], D = X[0] - X[1], H = X[4] + X[4], K = X[5] + X[5];
    const double P = X[2] + X[6], M = X[3] - X[7], F = X[2] - X[6], G = X[3] + X[7];
    const double twoP = P + P, twoM = M + M;
    // Bins 1 and 3 count twice, once for their conjugates, and 2 · √½ is √2, so one multiplication
    // does both.
    const double fg = kFftSqrt2 * (F - G), gf = kFftSqrt2 * (F + G);
    const double samples[8] = {(S + H) + twoP, (D - K) + fg, (S - H) - twoM, (D + K) - gf,
                               (S + H) - twoP, (D - K) - fg, (S - H) + twoM, (D + K) + gf};
    fftInvOrder3(X.data(), got);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(got[i], samples[i]) << i;
}

// The 32-point pair: the plain DFT both ways, the inverse the conjugate twin of the forward
// bit for bit, the scaled members the unscaled results times the scale exactly.
TEST(FftSmallKernels, ThirtyTwoPointPairIsTheDftAndItsConjugateTwin)
{
    const std::vector<double> z = randomSignal(64, 70u);
    // Conjugating input and output turns a forward transform into an inverse one, so the inverse
    // of conj(z) must be the conjugate of the forward result.
    std::vector<double> conjZ = z;
    for (int k = 1; k < 64; k += 2)
        conjZ[k] = -conjZ[k];
    // One third is not a power of two, so equality with fwd[k] * scale holds when the factor is
    // one multiplication on the finished value; applied earlier, it could round differently.
    const double scales[] = {1.0, 0.125, 1.0 / 3.0};
    double fwd[64], inv[64];
    fftFwdCplx32(z.data(), fwd);
    fftInvCplx32(conjZ.data(), inv);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(inv[k], (k % 2) ? -fwd[k] : fwd[k]) << k;
    for (double scale : scales) {
        double fs[64], is[64];
        fftFwdCplx32Scaled(z.data(), fs, scale);
        fftInvCplx32Scaled(conjZ.data(), is, scale);
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(fs[k], fwd[k] * scale) << k;
            EXPECT_EQ(is[k], (k % 2) ? -fs[k] : fs[k]) << k;
        }
    }

    const double norm = norm2(z.data(), 64);
    for (int j = 0; j < 32; ++j) {
        long double re = 0, im = 0, ire = 0, iim = 0;
        for (int t = 0; t < 32; ++t) {
            const long double a = 2.0L * 3.14159265358979323846264338327950288L * j * t / 32.0L;
            // The first pair of sums multiplies by cos a − i·sin a, the forward direction, and the
            // second pair by cos a + i·sin a.
            re += z[2 * t] * cosl(a) + z[2 * t + 1] * sinl(a);
            im += z[2 * t + 1] * cosl(a) - z[2 * t] * sinl(a);
            ire += z[2 * t] * cosl(a) - z[2 * t + 1] * sinl(a);
            iim += z[2 * t + 1] * cosl(a) + z[2 * t] * sinl(a);
        }
        EXPECT_LE(static_cast<double>(hypotl(fwd[2 * j] - re, fwd[2 * j + 1] - im)), tolerance(32, norm)) << j;
        double back[64];
        // Takes z itself, not its conjugate, so the inverse is also measured against its own sum
        // and not just against its twin.
        fftInvCplx32(z.data(), back);
        EXPECT_LE(static_cast<double>(hypotl(back[2 * j] - ire, back[2 * j + 1] - iim)), tolerance(32, norm)) << j;
    }

    std::vector<double> buffer(66);
    double* odd = buffer.data() + ((reinterpret_cast<uintptr_t>(buffer.data()) & 15) == 0 ? 1 : 0);
    std::memcpy(odd, z.data(), sizeof(double) * 64);
    fftFwdCplx32(odd, odd);
    EXPECT_TRUE(sameBits(odd, fwd, 64)) << "in place, 8 bytes off 16";
}
