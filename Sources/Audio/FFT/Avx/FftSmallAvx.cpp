#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftSmallRealBodies.h"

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
    else
        dft4<Inv>(u, out);
}

// Two complex values in a 32-byte vector (re, im, re, im).
using Q = __m256d;

BRV_FFT_INLINE Q swapPartsQ(Q v) { return _mm256_permute_pd(v, 0x5); }
template <bool Inv>
BRV_FFT_INLINE Q turnQuarterQ(Q v)
{
    const Q mask = Inv ? _mm256_set_pd(0.0, -0.0, 0.0, -0.0) : _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    return _mm256_xor_pd(swapPartsQ(v), mask);
}
// The lanes times e^(∓iθ0) and e^(∓iθ1): v·(cos θ0, cos θ0, cos θ1, cos θ1) ± swap(v)·(sin θ0,
// −sin θ0, sin θ1, −sin θ1).
template <bool Inv>
BRV_FFT_INLINE Q turnQ(Q v, double c0, double s0, double c1, double s1)
{
    const Q cc = _mm256_set_pd(c1, c1, c0, c0);
    const Q ss = _mm256_set_pd(-s1, s1, -s0, s0);
    return Inv ? _mm256_sub_pd(_mm256_mul_pd(v, cc), _mm256_mul_pd(swapPartsQ(v), ss))
               : _mm256_add_pd(_mm256_mul_pd(v, cc), _mm256_mul_pd(swapPartsQ(v), ss));
}

template <bool Inv, int R>
BRV_FFT_INLINE void dftQ(const Q* u, Q* out)
{
    if constexpr (R == 2) {
        out[0] = _mm256_add_pd(u[0], u[1]);
        out[1] = _mm256_sub_pd(u[0], u[1]);
    } else if constexpr (R == 4) {
        const Q a = _mm256_add_pd(u[0], u[2]);
        const Q b = _mm256_sub_pd(u[0], u[2]);
        const Q c = _mm256_add_pd(u[1], u[3]);
        const Q e = turnQuarterQ<Inv>(_mm256_sub_pd(u[1], u[3]));
        out[0] = _mm256_add_pd(a, c);
        out[2] = _mm256_sub_pd(a, c);
        out[1] = _mm256_add_pd(b, e);
        out[3] = _mm256_sub_pd(b, e);
    } else {
        Q sum[4], w[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            sum[j] = _mm256_add_pd(u[j], u[j + 4]);
            w[j] = _mm256_sub_pd(u[j], u[j + 4]);
        }
        const Q c = _mm256_set1_pd(kSqrtHalf);
        w[1] = _mm256_mul_pd(_mm256_add_pd(w[1], turnQuarterQ<Inv>(w[1])), c);
        w[2] = turnQuarterQ<Inv>(w[2]);
        w[3] = _mm256_mul_pd(_mm256_sub_pd(turnQuarterQ<Inv>(w[3]), w[3]), c);
        Q even[4], odd[4];
        dftQ<Inv, 4>(sum, even);
        dftQ<Inv, 4>(w, odd);
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            out[2 * q] = even[q];
            out[2 * q + 1] = odd[q];
        }
    }
}

// M = R1·R2 points in two passes, two transforms side by side in the halves of each vector:
// the R2-point DFTs over j2 of z[j1 + R1·j2] for j1 and j1 + 1 at once; the 2 × 2 blocks of
// complex values exchanged so that a vector holds one j1 with k2 and k2 + 1; the twiddles
// e^(∓2πi·j1·k2/M) (row j1 = 0 none); then the R1-point DFTs over j1 for k2 and k2 + 1, result
// k2 + R2·k1 stored whole. The scaled members multiply each input as it is loaded. Every input
// is read before the first store.
template <bool Inv, bool Scaled, int R2, int R1>
void cplx(const double* src, double* dst, double scale)
{
    constexpr int M = R1 * R2;
    constexpr int H = R2 / 2;   // vectors per row j1 after the exchange
    Q w[R1][H];
    const Q sv = _mm256_set1_pd(scale);
#pragma GCC unroll 8
    for (int j1 = 0; j1 < R1; j1 += 2) {
        Q u[R2], y[R2];
#pragma GCC unroll 8
        for (int j2 = 0; j2 < R2; ++j2) {
            const Q v = _mm256_loadu_pd(src + 2 * (j1 + R1 * j2));
            u[j2] = Scaled ? _mm256_mul_pd(v, sv) : v;
        }
        dftQ<Inv, R2>(u, y);
#pragma GCC unroll 8
        for (int h = 0; h < H; ++h) {
            w[j1][h] = _mm256_permute2f128_pd(y[2 * h], y[2 * h + 1], 0x20);
            w[j1 + 1][h] = _mm256_permute2f128_pd(y[2 * h], y[2 * h + 1], 0x31);
        }
    }
#pragma GCC unroll 8
    for (int j1 = 1; j1 < R1; ++j1)
#pragma GCC unroll 8
        for (int h = 0; h < H; ++h) {
            const int t0 = j1 * 2 * h * (64 / M), t1 = j1 * (2 * h + 1) * (64 / M);
            w[j1][h] = turnQ<Inv>(w[j1][h], cos64(t0), sin64(t0), cos64(t1), sin64(t1));
        }
#pragma GCC unroll 8
    for (int h = 0; h < H; ++h) {
        Q u[R1], z[R1];
#pragma GCC unroll 8
        for (int j1 = 0; j1 < R1; ++j1)
            u[j1] = w[j1][h];
        dftQ<Inv, R1>(u, z);
#pragma GCC unroll 8
        for (int k1 = 0; k1 < R1; ++k1)
            _mm256_storeu_pd(dst + 2 * (2 * h + R2 * k1), z[k1]);
    }
}

// Two and four points: the butterfly, the scaled members multiplying each output.
template <bool Inv, bool Scaled, int M>
void cplxSmall(const double* src, double* dst, double scale)
{
    C z[M], out[M];
#pragma GCC unroll 4
    for (int j = 0; j < M; ++j)
        z[j] = _mm_loadu_pd(src + 2 * j);
    dftR<Inv, M>(z, out);
    const C sv = _mm_set1_pd(scale);
#pragma GCC unroll 4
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

// The real kernels of 2 to 32 points, scalar, compiled here: the decomposition, the products,
// the order of the operations and the point where the scaled members apply the scale are those
// of the shared members, so the bits are theirs too.
template <int Order>
void realFwd(const double* src, double* dst)
{
    if constexpr (Order == 1)
        fftlanes::realOrder1<false>(src, dst, 1.0);
    else if constexpr (Order == 2)
        fftlanes::forwardOrder2<false>(src, dst, 1.0);
    else
        fftlanes::forwardReal<1 << Order, false>(src, dst, 1.0);
}
template <int Order>
void realFwdScaled(const double* src, double* dst, double s)
{
    if constexpr (Order == 0)
        dst[0] = src[0] * s;
    else if constexpr (Order == 1)
        fftlanes::realOrder1<true>(src, dst, s);
    else if constexpr (Order == 2)
        fftlanes::forwardOrder2<true>(src, dst, s);
    else
        fftlanes::forwardReal<1 << Order, true>(src, dst, s);
}
template <int Order>
void realInv(const double* src, double* dst)
{
    if constexpr (Order == 2)
        fftlanes::inverseOrder2<false>(src, dst, 1.0);
    else
        fftlanes::inverseReal<1 << Order, false>(src, dst, 1.0);
}
template <int Order>
void realInvScaled(const double* src, double* dst, double s)
{
    if constexpr (Order == 2)
        fftlanes::inverseOrder2<true>(src, dst, s);
    else
        fftlanes::inverseReal<1 << Order, true>(src, dst, s);
}

} // namespace

// Every kernel is this build's but the two copies, of one value (entry 0) and of one complex
// value, which every build shares; transforms of one and two points serve both directions.
constinit const CAvxKernelTable kSmallFwdTable = {
    {fftFwdOrder0, realFwd<1>, realFwd<2>, realFwd<3>, realFwd<4>, realFwd<5>},
    {realFwdScaled<0>, realFwdScaled<1>, realFwdScaled<2>, realFwdScaled<3>, realFwdScaled<4>, realFwdScaled<5>},
    {fftCplxOrder0, unscaled<false, 2>, unscaled<false, 4>, unscaled<false, 8>, unscaled<false, 16>,
     unscaled<false, 32>, unscaled<false, 64>},
    {onePointScaled, scaled<false, 2>, scaled<false, 4>, scaled<false, 8>, scaled<false, 16>, scaled<false, 32>,
     scaled<false, 64>},
};
constinit const CAvxKernelTable kSmallInvTable = {
    {fftFwdOrder0, realFwd<1>, realInv<2>, realInv<3>, realInv<4>, realInv<5>},
    {realFwdScaled<0>, realFwdScaled<1>, realInvScaled<2>, realInvScaled<3>, realInvScaled<4>, realInvScaled<5>},
    {fftCplxOrder0, unscaled<false, 2>, unscaled<true, 4>, unscaled<true, 8>, unscaled<true, 16>,
     unscaled<true, 32>, unscaled<true, 64>},
    {onePointScaled, scaled<false, 2>, scaled<true, 4>, scaled<true, 8>, scaled<true, 16>, scaled<true, 32>,
     scaled<true, 64>},
};

} // namespace brv::avx
