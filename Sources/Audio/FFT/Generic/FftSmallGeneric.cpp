#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"

// The small-order kernels are written once as templates over their size; every loop has a
// compile-time trip count and is unrolled completely, so each member compiles to one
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

// The packed spectrum of N real values: the halves are first combined, a[j] = x[j] + x[j + N/2]
// and b[j] = x[j] − x[j + N/2]; the sums give the even bins (a real transform of half the
// size), the differences, turned by W_N^j, the odd bins (a complex transform of N/2 points of
// which N/4 bins are kept).
template <int N>
void realFwdCore(const double* x, double* out);

template <int N>
void realFwdFromHalves(const double* a, const double* b, double* out)
{
    V c[N / 2];
#pragma GCC unroll 32
    for (int j = 0; j < N / 2; ++j)
        c[j] = _mm_set_pd(b[j] * kTw<N>.im[j], b[j] * kTw<N>.re[j]);
    double even[N / 2];
    realFwdCore<N / 2>(a, even);
    difInPlace<N / 2, false>(c);
    constexpr int bits = log2Of(N / 2);
    out[0] = even[0];
    out[1] = even[1];
#pragma GCC unroll 32
    for (int k = 0; k < N / 4; ++k) {
        if (k > 0) {
            out[4 * k] = even[2 * k];
            out[4 * k + 1] = even[2 * k + 1];
        }
        storeu(out + 4 * k + 2, c[reverse(k, bits)]);
    }
}

template <int N>
void realFwdCore(const double* x, double* out)
{
    if constexpr (N == 4) {
        fftFwdOrder2(x, out);
    } else {
        double a[N / 2];
        double b[N / 2];
#pragma GCC unroll 32
        for (int j = 0; j < N / 2; ++j) {
            a[j] = x[j] + x[j + N / 2];
            b[j] = x[j] - x[j + N / 2];
        }
        realFwdFromHalves<N>(a, b, out);
    }
}

template <int N, bool Scaled>
void realFwd(const double* src, double* dst, double scale)
{
    double a[N / 2];
    double b[N / 2];
#pragma GCC unroll 32
    for (int j = 0; j < N / 2; ++j) {
        a[j] = src[j] + src[j + N / 2];
        b[j] = src[j] - src[j + N / 2];
        if (Scaled) {
            // The first stage's sums and differences carry the scale.
            a[j] *= scale;
            b[j] *= scale;
        }
    }
    double out[N];
    realFwdFromHalves<N>(a, b, out);
#pragma GCC unroll 32
    for (int j = 0; j < N; ++j)
        dst[j] = out[j];
}

// From the packed spectrum: the even bins give x[j] + x[j + N/2] through a real inverse of
// half the size, the odd bins (each bin k paired with its mirror) x[j] − x[j + N/2] through a
// complex inverse of N/2 points turned back by W_N^(−j).
template <int N>
void realInvCore(const double* spectrum, double* x)
{
    if constexpr (N == 4) {
        fftInvOrder2(spectrum, x);
    } else {
        double even[N / 2];
        even[0] = spectrum[0];
        even[1] = spectrum[1];
        V odd[N / 2];
#pragma GCC unroll 32
        for (int k = 1; k < N / 4; ++k) {
            even[2 * k] = spectrum[4 * k];
            even[2 * k + 1] = spectrum[4 * k + 1];
        }
#pragma GCC unroll 32
        for (int k = 0; k < N / 4; ++k) {
            const V bin = loadu(spectrum + 4 * k + 2);      // X[2k + 1]
            odd[k] = bin;
            odd[N / 2 - 1 - k] = _mm_xor_pd(bin, _mm_set_pd(-0.0, 0.0));   // X[N − 2k − 1] = conj
        }
        double a[N / 2];
        realInvCore<N / 2>(even, a);
        difInPlace<N / 2, true>(odd);
        constexpr int bits = log2Of(N / 2);
#pragma GCC unroll 32
        for (int j = 0; j < N / 2; ++j) {
            const V y = odd[reverse(j, bits)];
            double yr, yi;
            _mm_storel_pd(&yr, y);
            _mm_storeh_pd(&yi, y);
            const double b = yr * kTw<N>.re[j] + yi * kTw<N>.im[j];   // Re(W^(−j)·y)
            x[j] = a[j] + b;
            x[j + N / 2] = a[j] - b;
        }
    }
}

template <int N, bool Scaled>
void realInv(const double* src, double* dst, double scale)
{
    double spectrum[N];
#pragma GCC unroll 32
    for (int j = 0; j < N; ++j)
        spectrum[j] = src[j];
    double x[N];
    realInvCore<N>(spectrum, x);
#pragma GCC unroll 32
    for (int j = 0; j < N; ++j)
        dst[j] = Scaled ? x[j] * scale : x[j];
}

template <int N>
void realFwdPlain(const double* s, double* d)
{
    realFwd<N, false>(s, d, 1.0);
}
template <int N>
void realFwdScaled(const double* s, double* d, double scale)
{
    realFwd<N, true>(s, d, scale);
}
template <int N>
void realInvPlain(const double* s, double* d)
{
    realInv<N, false>(s, d, 1.0);
}
template <int N>
void realInvScaled(const double* s, double* d, double scale)
{
    realInv<N, true>(s, d, scale);
}

} // namespace

const SmallFn fftRealFwdSmall[6] = {fftFwdOrder0, fftFwdOrder1, fftFwdOrder2,
                                    realFwdPlain<8>, realFwdPlain<16>, realFwdPlain<32>};
const SmallScaledFn fftRealFwdSmallScaled[6] = {fftFwdOrder0Scaled, fftFwdOrder1Scaled, fftFwdOrder2Scaled,
                                                realFwdScaled<8>, realFwdScaled<16>, realFwdScaled<32>};
const SmallFn fftRealInvSmall[6] = {fftFwdOrder0, fftFwdOrder1, fftInvOrder2,
                                    realInvPlain<8>, realInvPlain<16>, realInvPlain<32>};
const SmallScaledFn fftRealInvSmallScaled[6] = {fftFwdOrder0Scaled, fftFwdOrder1Scaled, fftInvOrder2Scaled,
                                                realInvScaled<8>, realInvScaled<16>, realInvScaled<32>};
const SmallFn fftComplexFwdSmall[6] = {complexOrder0, complexOrder1, complexSmallPlain<4, false>,
                                       complexSmallPlain<8, false>, complexSmallPlain<16, false>,
                                       complexSmallPlain<32, false>};
const SmallScaledFn fftComplexFwdSmallScaled[6] = {complexOrder0Scaled, complexOrder1Scaled,
                                                   complexSmallScaled<4, false>, complexSmallScaled<8, false>,
                                                   complexSmallScaled<16, false>, complexSmallScaled<32, false>};
const SmallFn fftComplexInvSmall[6] = {complexOrder0, complexOrder1, complexSmallPlain<4, true>,
                                       complexSmallPlain<8, true>, complexSmallPlain<16, true>,
                                       complexSmallPlain<32, true>};
const SmallScaledFn fftComplexInvSmallScaled[6] = {complexOrder0Scaled, complexOrder1Scaled,
                                                   complexSmallScaled<4, true>, complexSmallScaled<8, true>,
                                                   complexSmallScaled<16, true>, complexSmallScaled<32, true>};

} // namespace brv::fftgeneric
