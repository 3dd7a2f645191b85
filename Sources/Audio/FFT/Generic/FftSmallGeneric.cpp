#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"

// The complex members of 1 to 16 points are written once as templates over their size; every
// loop has a compile-time trip count and is unrolled completely, so each member compiles to one
// straight-line computation whose twiddles are immediate constants.
namespace brv::fftgeneric {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// W_n^j = cos(2πj/n) − i·sin(2πj/n), correctly rounded (folded by the compiler).
template <int N>
struct CTwiddles
{
    double re[N];
    double im[N];
};
template <int N>
constexpr CTwiddles<N> makeTwiddles()
{
    CTwiddles<N> t{};
    for (int j = 0; j < N; ++j) {
        t.re[j] = __builtin_cos(kTwoPi * j / N);
        t.im[j] = -__builtin_sin(kTwoPi * j / N);
    }
    return t;
}
template <int N>
inline constexpr CTwiddles<N> kTw = makeTwiddles<N>();

// One complex value per vector: (re, im).
BRV_FFT_INLINE V swapHalves(V x)
{
    return _mm_shuffle_pd(x, x, 1);
}

template <bool Inv>
BRV_FFT_INLINE V mulByMinusI(V x)   // −i·x forward, +i·x inverse
{
    const V sign = Inv ? _mm_set_pd(0.0, -0.0) : _mm_set_pd(-0.0, 0.0);
    return _mm_xor_pd(swapHalves(x), sign);
}

template <bool Inv>
BRV_FFT_INLINE V mulConst(V x, double wr, double wi)
{
    const double im = Inv ? -wi : wi;
    return add(mul(x, splat(wr)), mul(swapHalves(x), _mm_set_pd(im, -im)));
}

constexpr int reverse(int i, int bits)
{
    int r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

constexpr int log2Of(int n)
{
    int r = 0;
    while ((1 << r) < n)
        ++r;
    return r;
}

// The M-point complex DFT in place in z, by decimation in frequency; z ends in bit-reversed
// order. Depth first: after each stage the two halves are finished one after the other, so that
// only half the values are live at once.
template <int M, bool Inv>
BRV_FFT_INLINE void difInPlace(V* z)
{
    if constexpr (M > 1) {
        constexpr int s = M / 2;
#pragma GCC unroll 32
        for (int j = 0; j < s; ++j) {
            const V u = z[j];
            const V v = z[j + s];
            z[j] = add(u, v);
            const V d = sub(u, v);
            if (j == 0)
                z[j + s] = d;
            else if (4 * j == M)
                z[j + s] = mulByMinusI<Inv>(d);
            else
                z[j + s] = mulConst<Inv>(d, kTw<M>.re[j], kTw<M>.im[j]);
        }
        difInPlace<s, Inv>(z);
        difInPlace<s, Inv>(z + s);
    }
}

template <int M, bool Inv, bool Scaled>
void complexSmall(const double* src, double* dst, double scale)
{
    V z[M];
#pragma GCC unroll 32
    for (int j = 0; j < M; ++j)
        z[j] = loadu(src + 2 * j);
    difInPlace<M, Inv>(z);
    constexpr int bits = log2Of(M);
#pragma GCC unroll 32
    for (int k = 0; k < M; ++k) {
        V y = z[reverse(k, bits)];
        if (Scaled)
            y = mul(y, splat(scale));
        storeu(dst + 2 * k, y);
    }
}

template <int M, bool Inv>
void complexSmallPlain(const double* src, double* dst)
{
    complexSmall<M, Inv, false>(src, dst, 1.0);
}
template <int M, bool Inv>
void complexSmallScaled(const double* src, double* dst, double scale)
{
    complexSmall<M, Inv, true>(src, dst, scale);
}

// Complex order 1: the same computation in both directions.
void complexOrder1(const double* src, double* dst)
{
    const V z0 = loadu(src);
    const V z1 = loadu(src + 2);
    storeu(dst + 2, sub(z0, z1));
    storeu(dst, add(z0, z1));
}
void complexOrder1Scaled(const double* src, double* dst, double scale)
{
    const V z0 = loadu(src);
    const V z1 = loadu(src + 2);
    storeu(dst + 2, mul(sub(z0, z1), splat(scale)));
    storeu(dst, mul(add(z0, z1), splat(scale)));
}
void complexOrder0(const double* src, double* dst)
{
    storeu(dst, loadu(src));
}
void complexOrder0Scaled(const double* src, double* dst, double scale)
{
    storeu(dst, mul(loadu(src), splat(scale)));
}

} // namespace

// The real members and the 32-point pair are the shared straight-line kernels, which every
// build's tables hold; the smaller complex members are this build's own.
const SmallFn fftRealFwdSmall[6] = {fftFwdOrder0, fftFwdOrder1, fftFwdOrder2, fftFwdOrder3, fftFwdOrder4, fftFwdOrder5};
const SmallScaledFn fftRealFwdSmallScaled[6] = {fftFwdOrder0Scaled, fftFwdOrder1Scaled, fftFwdOrder2Scaled,
                                                fftFwdOrder3Scaled, fftFwdOrder4Scaled, fftFwdOrder5Scaled};
const SmallFn fftRealInvSmall[6] = {fftFwdOrder0, fftFwdOrder1, fftInvOrder2, fftInvOrder3, fftInvOrder4, fftInvOrder5};
const SmallScaledFn fftRealInvSmallScaled[6] = {fftFwdOrder0Scaled, fftFwdOrder1Scaled, fftInvOrder2Scaled,
                                                fftInvOrder3Scaled, fftInvOrder4Scaled, fftInvOrder5Scaled};
const SmallFn fftComplexFwdSmall[6] = {complexOrder0, complexOrder1, complexSmallPlain<4, false>,
                                       complexSmallPlain<8, false>, complexSmallPlain<16, false>, fftFwdCplx32};
const SmallScaledFn fftComplexFwdSmallScaled[6] = {complexOrder0Scaled, complexOrder1Scaled,
                                                   complexSmallScaled<4, false>, complexSmallScaled<8, false>,
                                                   complexSmallScaled<16, false>, fftFwdCplx32Scaled};
const SmallFn fftComplexInvSmall[6] = {complexOrder0, complexOrder1, complexSmallPlain<4, true>,
                                       complexSmallPlain<8, true>, complexSmallPlain<16, true>, fftInvCplx32};
const SmallScaledFn fftComplexInvSmallScaled[6] = {complexOrder0Scaled, complexOrder1Scaled,
                                                   complexSmallScaled<4, true>, complexSmallScaled<8, true>,
                                                   complexSmallScaled<16, true>, fftInvCplx32Scaled};

} // namespace brv::fftgeneric
