#pragma once

#include <cstdint>

namespace brv {

/// The straight-line real transforms of orders 0 to 5 (1 to 32 points) and the 32-point
/// complex pair that the generic and SSSE3 builds take for real order 6, shared by the
/// processor-level builds' kernel tables. They are compiled for baseline x86-64 (SSE2), so any
/// level may call them; their operations and the order of those operations are fixed, so every
/// build that takes them gives the same bits. Each reads all its inputs before its first store
/// (the order-1 members store dst[1] first and read src[0] again, never src[1]), so the
/// destination may be the source; any 8-byte alignment; no result, no checks.
///
/// Forward real members: the packed spectrum (X[0], X[N/2], then re, im of bins 1 … N/2 − 1)
/// by decimation in frequency, recursive on the even half: the halves are first combined
/// (s_n = x_n + x_(n+N/2), d_n = x_n − x_(n+N/2)); the sums give the even bins, the odd bins
/// come from the N/4-point DFT of q_n = (d_n − i·d_(n+N/4))·W_N^n (a split-radix 8-point
/// transform at order 5). Inverse real members: the samples split by parity; the fold and
/// difference of each bin with bin N/2 − k give the even and odd halves, the odd half's twists
/// merged into its own next split (its bin N/8 through products by √2). The scaled members
/// multiply the first stage's N sums and differences by the scale right after forming them.

using FftSmallFn = void (*)(const double* src, double* dst);
using FftSmallScaledFn = void (*)(const double* src, double* dst, double scale);

/// A build's kernel table: 24 entries in four groups of six, indexed by order. The drivers
/// read the real members of orders 0 to 5 and the 32-point complex members (index 5) only.
struct CFftKernelTable
{
    FftSmallFn real[6];                 // real orders 0 to 5
    FftSmallScaledFn realScaled[6];
    FftSmallFn complex[6];              // complex transforms of 1 to 32 points
    FftSmallScaledFn complexScaled[6];
};
inline constexpr int32_t kFftComplex32 = 5;

/// The shared members in the layout of a build's tables: real orders 0 to 5, then complex
/// transforms of 1 to 16 points (decimation in frequency, twiddles folded into constants; the
/// scaled ones multiply each result as they store it) and the 32-point pair. Orders 0 and 1
/// serve both directions. The generic and SSSE3 builds' tables are these.
extern const CFftKernelTable kFftSharedFwdKernels;
extern const CFftKernelTable kFftSharedInvKernels;

/// dst[0] = src[0], a bit-exact copy. Both directions.
void fftFwdOrder0(const double* src, double* dst);
/// The one-point complex transform: both doubles copied bit for bit. Both directions.
void fftCplxOrder0(const double* src, double* dst);
/// dst[1] = src[0] − src[1], then dst[0] = src[0] + src[1]. Both directions.
void fftFwdOrder1(const double* src, double* dst);
/// The packed 4-point spectrum: dst[2] = x0 − x2, dst[3] = x3 − x1, a = x0 + x2,
/// b = x3 + x1, dst[0] = a + b, dst[1] = a − b.
void fftFwdOrder2(const double* src, double* dst);
void fftFwdOrder3(const double* src, double* dst);
void fftFwdOrder4(const double* src, double* dst);
void fftFwdOrder5(const double* src, double* dst);
/// From the packed 4-point spectrum: a = X0 + X2, b = X0 − X2, r = 2·Re X1, q = 2·Im X1 (each
/// doubling an addition of the value to itself); a + r, b − q, a − r, b + q.
void fftInvOrder2(const double* src, double* dst);
void fftInvOrder3(const double* src, double* dst);
void fftInvOrder4(const double* src, double* dst);
void fftInvOrder5(const double* src, double* dst);

/// The same members multiplying the first stage by scale: order 0 dst[0] = src[0]·scale;
/// order 1 the sum and difference each times scale; from order 2 the N first-stage values.
void fftFwdOrder0Scaled(const double* src, double* dst, double scale);
void fftFwdOrder1Scaled(const double* src, double* dst, double scale);
void fftFwdOrder2Scaled(const double* src, double* dst, double scale);
void fftFwdOrder3Scaled(const double* src, double* dst, double scale);
void fftFwdOrder4Scaled(const double* src, double* dst, double scale);
void fftFwdOrder5Scaled(const double* src, double* dst, double scale);
void fftInvOrder2Scaled(const double* src, double* dst, double scale);
void fftInvOrder3Scaled(const double* src, double* dst, double scale);
void fftInvOrder4Scaled(const double* src, double* dst, double scale);
void fftInvOrder5Scaled(const double* src, double* dst, double scale);

/// The 32-point complex DFT, natural order in and out, by one radix-4 step of decimation in
/// frequency (the even half split by radix 2, the odd quarters by split radix) and four 8-point
/// radix-2 transforms. Each complex value is held in one two-lane vector; odd multiples of π/4
/// multiply both parts by √½ first and then add. fftInvCplx32 is its conjugate twin:
/// fftInvCplx32(z) is, bit for bit, conj(fftFwdCplx32(conj z)). The scaled members multiply
/// each of the 64 results by scale as they store it.
void fftFwdCplx32(const double* src, double* dst);
void fftInvCplx32(const double* src, double* dst);
void fftFwdCplx32Scaled(const double* src, double* dst, double scale);
void fftInvCplx32Scaled(const double* src, double* dst, double scale);

/// The 32-point complex pair of the SSSE3-with-MOVBE build: the same radix-4 step of decimation
/// in frequency, then four 8-point split-radix transforms; each operation that of one scalar
/// butterfly (one complex value per vector); odd multiples of π/4 add first and multiply by √½
/// once; the scaled members multiply the first stage's 64 sums and differences. The inverse is
/// the conjugate twin of the forward, bit for bit.
void fftFwdCplx32Split(const double* src, double* dst);
void fftInvCplx32Split(const double* src, double* dst);
void fftFwdCplx32SplitScaled(const double* src, double* dst, double scale);
void fftInvCplx32SplitScaled(const double* src, double* dst, double scale);

/// The constants of the straight-line kernels (cos π/4 rounded to nearest, not 1/√2 computed;
/// sin π/16 one unit in the last place below the nearest double).
inline constexpr double kFftSqrt2 = 1.4142135623730951;
inline constexpr double kFftSqrtHalf = 0.7071067811865476;
inline constexpr double kFftCos1Pi8 = 0.9238795325112867;
inline constexpr double kFftSin1Pi8 = 0.3826834323650898;
inline constexpr double kFftCos1Pi16 = 0.9807852804032304;
inline constexpr double kFftSin1Pi16 = 0.19509032201612825;
inline constexpr double kFftCos3Pi16 = 0.8314696123025452;
inline constexpr double kFftSin3Pi16 = 0.5555702330196022;

/// cos(jπ/16) and sin(jπ/16) for any j, from the constants above with the signs of the
/// quadrant and sine and cosine exchanged for complementary angles. Each unit keeps its own
/// copy (static): a shared one, compiled for a wider instruction set in one unit, could be
/// the copy the linker keeps for every unit.
static constexpr double fftCos32(int32_t j)
{
    const double firstQuadrant[9] = {1.0,          kFftCos1Pi16, kFftCos1Pi8,  kFftCos3Pi16, kFftSqrtHalf,
                                     kFftSin3Pi16, kFftSin1Pi8,  kFftSin1Pi16, 0.0};
    j &= 31;
    if (j <= 8)
        return firstQuadrant[j];
    if (j <= 16)
        return -firstQuadrant[16 - j];
    if (j <= 24)
        return -firstQuadrant[j - 16];
    return firstQuadrant[32 - j];
}
static constexpr double fftSin32(int32_t j)
{
    return fftCos32(8 - j);
}

} // namespace brv
