#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"

namespace brv::avx {

namespace {

// cos(jπ/32) for j = 0 … 8: the nearest doubles, sin(3π/32) one unit in the last place below.
constexpr double kCos64[9] = {1.0,
                              0.9951847266721969,
                              0.9807852804032304,
                              0.9569403357322088,
                              0.9238795325112867,
                              0.881921264348355,
                              0.8314696123025452,
                              0.773010453362737,
                              0.7071067811865476};
constexpr double kSin64[9] = {0.0,
                              0.0980171403295606,
                              0.19509032201612825,
                              0.29028467725446233,
                              0.3826834323650898,
                              0.47139673682599764,
                              0.5555702330196022,
                              0.6343932841636455,
                              0.7071067811865476};
constexpr double kSqrtHalf = 0.7071067811865476;

// cos and sin of 2πj/64 for any j, by quadrant and complementary angle from the first octant.
constexpr double cos64(int j)
{
    j &= 63;
    if (j <= 8)
        return kCos64[j];
    if (j <= 16)
        return kSin64[16 - j];
    if (j <= 32)
        return -cos64(32 - j);
    return cos64(64 - j);
}
constexpr double sin64(int j)
{
    return cos64(16 - j);
}

// One complex value in a 16-byte vector (re, im).
using C = __m128d;

BRV_FFT_INLINE C swapParts(C v) { return _mm_shuffle_pd(v, v, 1); }
// −i·v forward, +i·v inverse: the parts exchanged and one sign flipped.
template <bool Inv>
BRV_FFT_INLINE C turnQuarter(C v)
{
    const C mask = Inv ? _mm_set_pd(0.0, -0.0) : _mm_set_pd(-0.0, 0.0);   // (re, im) lanes
    return _mm_xor_pd(swapParts(v), mask);
}
// v·e^(∓iθ): v·(cos, cos) ± swap(v)·(sin, −sin).
template <bool Inv>
BRV_FFT_INLINE C turn(C v, double c, double s)
{
    const C cc = _mm_set1_pd(c);
    const C ss = _mm_set_pd(-s, s);
    return Inv ? _mm_sub_pd(_mm_mul_pd(v, cc), _mm_mul_pd(swapParts(v), ss))
               : _mm_add_pd(_mm_mul_pd(v, cc), _mm_mul_pd(swapParts(v), ss));
}

template <bool Inv>
BRV_FFT_INLINE void dft4(const C* z, C* out)
{
    const C a = _mm_add_pd(z[0], z[2]);
    const C b = _mm_sub_pd(z[0], z[2]);
    const C c = _mm_add_pd(z[1], z[3]);
    const C e = turnQuarter<Inv>(_mm_sub_pd(z[1], z[3]));
    out[0] = _mm_add_pd(a, c);
    out[2] = _mm_sub_pd(a, c);
    out[1] = _mm_add_pd(b, e);
    out[3] = _mm_sub_pd(b, e);
}

// The 8-point DFT: a radix-2 step on values four apart, the differences turned by the eighths
// (odd ones as a sum or difference of the value and its quarter turn, times √½), then 4-point
// butterflies.
template <bool Inv>
BRV_FFT_INLINE void dft8(const C* u, C* out)
{
    C s[4], w[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = _mm_add_pd(u[j], u[j + 4]);
        w[j] = _mm_sub_pd(u[j], u[j + 4]);
    }
    const C c = _mm_set1_pd(kSqrtHalf);
    w[1] = _mm_mul_pd(_mm_add_pd(w[1], turnQuarter<Inv>(w[1])), c);
    w[2] = turnQuarter<Inv>(w[2]);
    w[3] = _mm_mul_pd(_mm_sub_pd(turnQuarter<Inv>(w[3]), w[3]), c);
    C even[4], odd[4];
    dft4<Inv>(s, even);
    dft4<Inv>(w, odd);
    for (int q = 0; q < 4; ++q) {
        out[2 * q] = even[q];
        out[2 * q + 1] = odd[q];
    }
}

template <bool Inv>
BRV_FFT_INLINE void dft2(const C* z, C* out)
{
    out[0] = _mm_add_pd(z[0], z[1]);
    out[1] = _mm_sub_pd(z[0], z[1]);
}

template <bool Inv, int R>
BRV_FFT_INLINE void dftR(const C* u, C* out)
{
    if constexpr (R == 2)
        dft2<Inv>(u, out);
    else if constexpr (R == 4)
        dft4<Inv>(u, out);
    else
        dft8<Inv>(u, out);
}

// M = R1·R2 points in two passes: the R2-point DFTs over j2 of z[j1 + R1·j2], the twiddles
// e^(∓2πi·j1·k2/M) (row j1 = 0 none), then the R1-point DFTs over j1, result k2 + R2·k1. The
// scaled members multiply each input as it is loaded. Every input is read before the first
// store.
template <bool Inv, bool Scaled, int R2, int R1>
void cplx(const double* src, double* dst, double scale)
{
    constexpr int M = R1 * R2;
    C y[M];
    const C sv = _mm_set1_pd(scale);
#pragma GCC unroll 8
    for (int j1 = 0; j1 < R1; ++j1) {
        C u[R2];
#pragma GCC unroll 8
        for (int j2 = 0; j2 < R2; ++j2) {
            const C v = _mm_loadu_pd(src + 2 * (j1 + R1 * j2));
            u[j2] = Scaled ? _mm_mul_pd(v, sv) : v;
        }
        dftR<Inv, R2>(u, y + R2 * j1);
    }
#pragma GCC unroll 8
    for (int j1 = 1; j1 < R1; ++j1)
#pragma GCC unroll 8
        for (int k2 = 1; k2 < R2; ++k2)
            y[R2 * j1 + k2] = turn<Inv>(y[R2 * j1 + k2], cos64(j1 * k2 * (64 / M)), sin64(j1 * k2 * (64 / M)));
#pragma GCC unroll 8
    for (int k2 = 0; k2 < R2; ++k2) {
        C u[R1], z[R1];
#pragma GCC unroll 8
        for (int j1 = 0; j1 < R1; ++j1)
            u[j1] = y[R2 * j1 + k2];
        dftR<Inv, R1>(u, z);
#pragma GCC unroll 8
        for (int k1 = 0; k1 < R1; ++k1)
            y[R2 * k1 + k2] = z[k1];
    }
#pragma GCC unroll 8
    for (int k1 = 0; k1 < R1; ++k1)
#pragma GCC unroll 8
        for (int k2 = 0; k2 < R2; ++k2)
            _mm_storeu_pd(dst + 2 * (k2 + R2 * k1), y[R2 * k1 + k2]);
}

// Two and four points: the butterfly, the scaled members multiplying each output.
template <bool Inv, bool Scaled, int M>
void cplxSmall(const double* src, double* dst, double scale)
{
    C z[M], out[M];
    for (int j = 0; j < M; ++j)
        z[j] = _mm_loadu_pd(src + 2 * j);
    dftR<Inv, M>(z, out);
    const C sv = _mm_set1_pd(scale);
    for (int k = 0; k < M; ++k)
        _mm_storeu_pd(dst + 2 * k, Scaled ? _mm_mul_pd(out[k], sv) : out[k]);
}

template <bool Inv, int M>
void unscaled(const double* src, double* dst)
{
    if constexpr (M <= 4)
        cplxSmall<Inv, false, M>(src, dst, 1.0);
    else if constexpr (M == 8)
        cplx<Inv, false, 4, 2>(src, dst, 1.0);
    else if constexpr (M == 16)
        cplx<Inv, false, 4, 4>(src, dst, 1.0);
    else if constexpr (M == 32)
        cplx<Inv, false, 4, 8>(src, dst, 1.0);
    else
        cplx<Inv, false, 8, 8>(src, dst, 1.0);
}

template <bool Inv, int M>
void scaled(const double* src, double* dst, double s)
{
    if constexpr (M <= 4)
        cplxSmall<Inv, true, M>(src, dst, s);
    else if constexpr (M == 8)
        cplx<Inv, true, 4, 2>(src, dst, s);
    else if constexpr (M == 16)
        cplx<Inv, true, 4, 4>(src, dst, s);
    else if constexpr (M == 32)
        cplx<Inv, true, 4, 8>(src, dst, s);
    else
        cplx<Inv, true, 8, 8>(src, dst, s);
}

// One point, scaled: both parts times s.
void onePointScaled(const double* src, double* dst, double s)
{
    dst[0] = src[0] * s;
    dst[1] = src[1] * s;
}

} // namespace

// The real kernels are the ones every build shares, as is the one-point copy; the complex
// kernels of 2 to 64 points are this build's.
const CAvxKernelTable kSmallFwdTable = {
    {kFftSharedFwdKernels.real[0], kFftSharedFwdKernels.real[1], kFftSharedFwdKernels.real[2],
     kFftSharedFwdKernels.real[3], kFftSharedFwdKernels.real[4], kFftSharedFwdKernels.real[5]},
    {kFftSharedFwdKernels.realScaled[0], kFftSharedFwdKernels.realScaled[1], kFftSharedFwdKernels.realScaled[2],
     kFftSharedFwdKernels.realScaled[3], kFftSharedFwdKernels.realScaled[4], kFftSharedFwdKernels.realScaled[5]},
    {kFftSharedFwdKernels.complex[0], unscaled<false, 2>, unscaled<false, 4>, unscaled<false, 8>, unscaled<false, 16>,
     unscaled<false, 32>, unscaled<false, 64>},
    {onePointScaled, scaled<false, 2>, scaled<false, 4>, scaled<false, 8>, scaled<false, 16>, scaled<false, 32>,
     scaled<false, 64>},
};
const CAvxKernelTable kSmallInvTable = {
    {kFftSharedInvKernels.real[0], kFftSharedInvKernels.real[1], kFftSharedInvKernels.real[2],
     kFftSharedInvKernels.real[3], kFftSharedInvKernels.real[4], kFftSharedInvKernels.real[5]},
    {kFftSharedInvKernels.realScaled[0], kFftSharedInvKernels.realScaled[1], kFftSharedInvKernels.realScaled[2],
     kFftSharedInvKernels.realScaled[3], kFftSharedInvKernels.realScaled[4], kFftSharedInvKernels.realScaled[5]},
    {kFftSharedInvKernels.complex[0], unscaled<false, 2>, unscaled<true, 4>, unscaled<true, 8>, unscaled<true, 16>,
     unscaled<true, 32>, unscaled<true, 64>},
    {onePointScaled, scaled<false, 2>, scaled<true, 4>, scaled<true, 8>, scaled<true, 16>, scaled<true, 32>,
     scaled<true, 64>},
};

} // namespace brv::avx
