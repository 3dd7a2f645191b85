#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/FFT/FftSmallRealBodies.h"

// Every FFT build calls this unit: it stays at baseline x86-64, which any level runs.
#ifdef __SSE3__
#error "The FFT builds' shared units must be compiled for baseline x86-64 (SSE2, no SSE3)"
#endif

#include <emmintrin.h>

// Written once as templates over their size: every loop has a compile-time trip count and
// unrolls completely, so each member is one straight-line computation with immediate constants.
#define BRV_SMALL_INLINE inline __attribute__((always_inline))

namespace brv {

namespace {

using namespace fftlanes;

// ---- The 32-point complex pair: one complex value per two-lane vector (re, im) ----

using V = __m128d;

BRV_SMALL_INLINE V vadd(V a, V b) { return _mm_add_pd(a, b); }
BRV_SMALL_INLINE V vsub(V a, V b) { return _mm_sub_pd(a, b); }
BRV_SMALL_INLINE V vmul(V a, V b) { return _mm_mul_pd(a, b); }
BRV_SMALL_INLINE V swapLanes(V v) { return _mm_shuffle_pd(v, v, 1); }
BRV_SMALL_INLINE V negHigh(V v) { return _mm_xor_pd(v, _mm_set_pd(-0.0, 0.0)); }
BRV_SMALL_INLINE V negLow(V v) { return _mm_xor_pd(v, _mm_set_pd(0.0, -0.0)); }
BRV_SMALL_INLINE V negBoth(V v) { return _mm_xor_pd(v, _mm_set1_pd(-0.0)); }

// −i·v forward, +i·v in the conjugate twin: an exchange of the lanes and one sign.
template <bool Inv>
BRV_SMALL_INLINE V byMinusI(V v)
{
    return Inv ? negLow(swapLanes(v)) : negHigh(swapLanes(v));
}

// v·W_32^k forward, v·conj(W_32^k) in the twin. ±1 and ±i by exchanges and signs; the odd
// multiples of π/4 multiply both parts by √½ first; any other twiddle is the lane-wise sum of
// (x, y)·(c, c) and (y, x)·(s, −s).
template <bool Inv>
BRV_SMALL_INLINE V byTwiddle(V v, int k)
{
    k &= 31;
    if (k == 0)
        return v;
    if (k == 8)
        return byMinusI<Inv>(v);
    if (k == 4 || k == 12) {
        const V m = vmul(v, _mm_set1_pd(kFftSqrtHalf));
        const V first = k == 4 ? m : negBoth(m);
        const V second = Inv ? negLow(swapLanes(m)) : negHigh(swapLanes(m));
        return vadd(first, second);
    }
    const double c = fftCos32(k);
    const double s = fftSin32(k);
    const V signs = Inv ? _mm_set_pd(s, -s) : _mm_set_pd(-s, s);
    return vadd(vmul(v, _mm_set1_pd(c)), vmul(swapLanes(v), signs));
}

// ---- The complex members of 1 to 16 points: decimation in frequency, twiddles folded ----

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


template <bool Inv>
BRV_SMALL_INLINE V mulByMinusI(V x)   // −i·x forward, +i·x inverse
{
    const V sign = Inv ? _mm_set_pd(0.0, -0.0) : _mm_set_pd(-0.0, 0.0);
    return _mm_xor_pd(swapLanes(x), sign);
}

template <bool Inv>
BRV_SMALL_INLINE V mulConst(V x, double wr, double wi)
{
    const double im = Inv ? -wi : wi;
    return vadd(vmul(x, _mm_set1_pd(wr)), vmul(swapLanes(x), _mm_set_pd(im, -im)));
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
BRV_SMALL_INLINE void difInPlace(V* z)
{
    if constexpr (M > 1) {
        constexpr int s = M / 2;
#pragma GCC unroll 32
        for (int j = 0; j < s; ++j) {
            const V u = z[j];
            const V v = z[j + s];
            z[j] = vadd(u, v);
            const V d = vsub(u, v);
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
        z[j] = _mm_loadu_pd(src + 2 * j);
    difInPlace<M, Inv>(z);
    constexpr int bits = log2Of(M);
#pragma GCC unroll 32
    for (int k = 0; k < M; ++k) {
        V y = z[reverse(k, bits)];
        if (Scaled)
            y = vmul(y, _mm_set1_pd(scale));
        _mm_storeu_pd(dst + 2 * k, y);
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
    const V z0 = _mm_loadu_pd(src);
    const V z1 = _mm_loadu_pd(src + 2);
    _mm_storeu_pd(dst + 2, vsub(z0, z1));
    _mm_storeu_pd(dst, vadd(z0, z1));
}
void complexOrder1Scaled(const double* src, double* dst, double scale)
{
    const V z0 = _mm_loadu_pd(src);
    const V z1 = _mm_loadu_pd(src + 2);
    _mm_storeu_pd(dst + 2, vmul(vsub(z0, z1), _mm_set1_pd(scale)));
    _mm_storeu_pd(dst, vmul(vadd(z0, z1), _mm_set1_pd(scale)));
}
void complexOrder0Scaled(const double* src, double* dst, double scale)
{
    _mm_storeu_pd(dst, vmul(_mm_loadu_pd(src), _mm_set1_pd(scale)));
}


// ---- The split-radix 32-point forward transform, scaled at its first stage ----
// One complex value per vector, each lane doing the operations of the scalar butterfly: odd
// multiples of π/4 add first and multiply once by √½; other twiddles are (x·c + y·s, y·c − x·s).
// The conjugate twin (Conj) gives conj(forward(conj z)) bit for bit without conjugating: every
// step takes the mirrored form, −i for +i and −s for s, whose roundings are the forward
// step's with the imaginary signs flipped.

template <bool Conj>
BRV_SMALL_INLINE V splitTwiddle(V v, int k)
{
    k &= 31;
    if (k == 0)
        return v;
    if (k == 8)                                                              // (y, −x); (−y, x)
        return Conj ? negLow(swapLanes(v)) : negHigh(swapLanes(v));
    if (k == 4) {                                                            // √½·(x + y, y − x); √½·(x − y, y + x)
        const V turned = Conj ? negLow(swapLanes(v)) : negHigh(swapLanes(v));
        return vmul(vadd(v, turned), _mm_set1_pd(kFftSqrtHalf));
    }
    if (k == 12) {   // (√½·(y − x), −√½·(x + y)); (−√½·(y + x), √½·(x − y))
        if (Conj)
            return vmul(vadd(swapLanes(v), negHigh(v)), _mm_set_pd(kFftSqrtHalf, -kFftSqrtHalf));
        return vmul(vadd(swapLanes(v), negLow(v)), _mm_set_pd(-kFftSqrtHalf, kFftSqrtHalf));
    }
    const double c = fftCos32(k);
    const double s = fftSin32(k);
    return vadd(vmul(v, _mm_set1_pd(c)), vmul(swapLanes(v), Conj ? _mm_set_pd(s, -s) : _mm_set_pd(-s, s)));
}

// a − i·b and a + i·b (a + i·b and a − i·b for the conjugate twin).
template <bool Conj>
BRV_SMALL_INLINE V subI(V a, V b) { return vadd(a, Conj ? negLow(swapLanes(b)) : negHigh(swapLanes(b))); }
template <bool Conj>
BRV_SMALL_INLINE V addI(V a, V b) { return vadd(a, Conj ? negHigh(swapLanes(b)) : negLow(swapLanes(b))); }

// The 8-point split-radix transform of u into natural order.
template <bool Conj>
BRV_SMALL_INLINE void dft8Split(const V* u, V* out)
{
    V e[4], o[4];
    for (int n = 0; n < 4; ++n) {
        e[n] = vadd(u[n], u[n + 4]);
        o[n] = vsub(u[n], u[n + 4]);
    }
    const V e02 = vadd(e[0], e[2]);
    const V e13 = vadd(e[1], e[3]);
    const V f02 = vsub(e[0], e[2]);
    const V f13 = vsub(e[1], e[3]);
    out[0] = vadd(e02, e13);
    out[4] = vsub(e02, e13);
    out[2] = subI<Conj>(f02, f13);
    out[6] = addI<Conj>(f02, f13);
    const V v0 = subI<Conj>(o[0], o[2]);
    const V w0 = addI<Conj>(o[0], o[2]);
    const V v1 = splitTwiddle<Conj>(subI<Conj>(o[1], o[3]), 4);
    const V w1 = splitTwiddle<Conj>(addI<Conj>(o[1], o[3]), 12);
    out[1] = vadd(v0, v1);
    out[5] = vsub(v0, v1);
    out[3] = vadd(w0, w1);
    out[7] = vsub(w0, w1);
}

template <bool Scaled, bool Conj>
void splitRadix32(const double* src, double* dst, double scale)
{
    V z[32];
#pragma GCC unroll 32
    for (int n = 0; n < 32; ++n)
        z[n] = _mm_loadu_pd(src + 2 * n);
    const V factor = _mm_set1_pd(scale);
    V a[16], b[16];
#pragma GCC unroll 16
    for (int n = 0; n < 16; ++n) {
        a[n] = vadd(z[n], z[n + 16]);
        b[n] = vsub(z[n], z[n + 16]);
        if (Scaled) {
            a[n] = vmul(a[n], factor);
            b[n] = vmul(b[n], factor);
        }
    }
    V p[8], t[8], y[8], y3[8];
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n) {
        p[n] = vadd(a[n], a[n + 8]);
        t[n] = splitTwiddle<Conj>(vsub(a[n], a[n + 8]), 2 * n);
        y[n] = splitTwiddle<Conj>(subI<Conj>(b[n], b[n + 8]), n);
        y3[n] = splitTwiddle<Conj>(addI<Conj>(b[n], b[n + 8]), 3 * n);
    }
    V P[8], T[8], Y[8], Y3[8];
    dft8Split<Conj>(p, P);
    dft8Split<Conj>(t, T);
    dft8Split<Conj>(y, Y);
    dft8Split<Conj>(y3, Y3);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const V out[4] = {P[k], Y[k], T[k], Y3[k]};
        for (int r = 0; r < 4; ++r)
            _mm_storeu_pd(dst + 2 * (4 * k + r), out[r]);
    }
}

// The 8-point radix-2 transform of u into natural order.
template <bool Inv>
BRV_SMALL_INLINE void dft8Radix2(const V* u, V* out)
{
    V e[4], o[4];
    for (int n = 0; n < 4; ++n) {
        e[n] = vadd(u[n], u[n + 4]);
        o[n] = vsub(u[n], u[n + 4]);
    }
    const V e02 = vadd(e[0], e[2]);
    const V e13 = vadd(e[1], e[3]);
    const V f02 = vsub(e[0], e[2]);
    const V f13 = byMinusI<Inv>(vsub(e[1], e[3]));
    out[0] = vadd(e02, e13);
    out[4] = vsub(e02, e13);
    out[2] = vadd(f02, f13);
    out[6] = vsub(f02, f13);
    const V half = _mm_set1_pd(kFftSqrtHalf);
    const V r1 = vmul(o[1], half);
    const V r3 = vmul(o[3], half);
    const V f = vsub(r1, r3);
    const V g = vadd(r1, r3);
    const V a = vadd(o[0], f);
    const V b = vsub(o[0], f);
    const V c = byMinusI<Inv>(vadd(o[2], g));
    const V d = byMinusI<Inv>(vsub(o[2], g));
    out[1] = vadd(a, c);
    out[7] = vsub(a, c);
    out[3] = vsub(b, d);
    out[5] = vadd(b, d);
}

template <bool Inv, bool Scaled>
BRV_SMALL_INLINE void complex32(const double* src, double* dst, double scale)
{
    V z[32];
#pragma GCC unroll 32
    for (int n = 0; n < 32; ++n)
        z[n] = _mm_loadu_pd(src + 2 * n);
    V a[16], b[16];
#pragma GCC unroll 16
    for (int n = 0; n < 16; ++n) {
        a[n] = vadd(z[n], z[n + 16]);
        b[n] = vsub(z[n], z[n + 16]);
    }
    V p[8], t[8], y[8], y3[8];
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n) {
        p[n] = vadd(a[n], a[n + 8]);
        t[n] = byTwiddle<Inv>(vsub(a[n], a[n + 8]), 2 * n);
        const V turned = byMinusI<Inv>(b[n + 8]);
        y[n] = byTwiddle<Inv>(vadd(b[n], turned), n);
        y3[n] = byTwiddle<Inv>(vsub(b[n], turned), 3 * n);
    }
    V P[8], T[8], Y[8], Y3[8];
    dft8Radix2<Inv>(p, P);
    dft8Radix2<Inv>(t, T);
    dft8Radix2<Inv>(y, Y);
    dft8Radix2<Inv>(y3, Y3);
    const V factor = _mm_set1_pd(scale);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const V out[4] = {P[k], Y[k], T[k], Y3[k]};
        for (int r = 0; r < 4; ++r)
            _mm_storeu_pd(dst + 2 * (4 * k + r), Scaled ? vmul(out[r], factor) : out[r]);
    }
}

} // namespace

void fftFwdOrder0(const double* src, double* dst)
{
    dst[0] = src[0];
}

void fftCplxOrder0(const double* src, double* dst)
{
    _mm_storeu_pd(dst, _mm_loadu_pd(src));
}

void fftFwdOrder1(const double* src, double* dst) { realOrder1<false>(src, dst, 1.0); }

void fftFwdOrder2(const double* src, double* dst) { forwardOrder2<false>(src, dst, 1.0); }

void fftFwdOrder3(const double* src, double* dst) { forwardReal<8, false>(src, dst, 1.0); }
void fftFwdOrder4(const double* src, double* dst) { forwardReal<16, false>(src, dst, 1.0); }
void fftFwdOrder5(const double* src, double* dst) { forwardReal<32, false>(src, dst, 1.0); }

void fftInvOrder2(const double* src, double* dst) { inverseOrder2<false>(src, dst, 1.0); }

void fftInvOrder3(const double* src, double* dst) { inverseReal<8, false>(src, dst, 1.0); }
void fftInvOrder4(const double* src, double* dst) { inverseReal<16, false>(src, dst, 1.0); }
void fftInvOrder5(const double* src, double* dst) { inverseReal<32, false>(src, dst, 1.0); }

void fftFwdOrder0Scaled(const double* src, double* dst, double scale)
{
    dst[0] = src[0] * scale;
}

void fftFwdOrder1Scaled(const double* src, double* dst, double scale) { realOrder1<true>(src, dst, scale); }

void fftFwdOrder2Scaled(const double* src, double* dst, double scale) { forwardOrder2<true>(src, dst, scale); }

void fftFwdOrder3Scaled(const double* src, double* dst, double scale) { forwardReal<8, true>(src, dst, scale); }
void fftFwdOrder4Scaled(const double* src, double* dst, double scale) { forwardReal<16, true>(src, dst, scale); }
void fftFwdOrder5Scaled(const double* src, double* dst, double scale) { forwardReal<32, true>(src, dst, scale); }

void fftInvOrder2Scaled(const double* src, double* dst, double scale) { inverseOrder2<true>(src, dst, scale); }

void fftInvOrder3Scaled(const double* src, double* dst, double scale) { inverseReal<8, true>(src, dst, scale); }
void fftInvOrder4Scaled(const double* src, double* dst, double scale) { inverseReal<16, true>(src, dst, scale); }
void fftInvOrder5Scaled(const double* src, double* dst, double scale) { inverseReal<32, true>(src, dst, scale); }

void fftFwdCplx32Split(const double* src, double* dst) { splitRadix32<false, false>(src, dst, 1.0); }
void fftInvCplx32Split(const double* src, double* dst) { splitRadix32<false, true>(src, dst, 1.0); }
void fftFwdCplx32SplitScaled(const double* src, double* dst, double scale) { splitRadix32<true, false>(src, dst, scale); }
void fftInvCplx32SplitScaled(const double* src, double* dst, double scale) { splitRadix32<true, true>(src, dst, scale); }

void fftFwdCplx32(const double* src, double* dst) { complex32<false, false>(src, dst, 1.0); }
void fftInvCplx32(const double* src, double* dst) { complex32<true, false>(src, dst, 1.0); }
void fftFwdCplx32Scaled(const double* src, double* dst, double scale) { complex32<false, true>(src, dst, scale); }
void fftInvCplx32Scaled(const double* src, double* dst, double scale) { complex32<true, true>(src, dst, scale); }

} // namespace brv

namespace brv {

const CFftKernelTable kFftSharedFwdKernels = {
    {fftFwdOrder0, fftFwdOrder1, fftFwdOrder2, fftFwdOrder3, fftFwdOrder4, fftFwdOrder5},
    {fftFwdOrder0Scaled, fftFwdOrder1Scaled, fftFwdOrder2Scaled, fftFwdOrder3Scaled, fftFwdOrder4Scaled,
     fftFwdOrder5Scaled},
    {fftCplxOrder0, complexOrder1, complexSmallPlain<4, false>, complexSmallPlain<8, false>,
     complexSmallPlain<16, false>, fftFwdCplx32},
    {complexOrder0Scaled, complexOrder1Scaled, complexSmallScaled<4, false>, complexSmallScaled<8, false>,
     complexSmallScaled<16, false>, fftFwdCplx32Scaled},
};

const CFftKernelTable kFftSharedInvKernels = {
    {fftFwdOrder0, fftFwdOrder1, fftInvOrder2, fftInvOrder3, fftInvOrder4, fftInvOrder5},
    {fftFwdOrder0Scaled, fftFwdOrder1Scaled, fftInvOrder2Scaled, fftInvOrder3Scaled, fftInvOrder4Scaled,
     fftInvOrder5Scaled},
    {fftCplxOrder0, complexOrder1, complexSmallPlain<4, true>, complexSmallPlain<8, true>,
     complexSmallPlain<16, true>, fftInvCplx32},
    {complexOrder0Scaled, complexOrder1Scaled, complexSmallScaled<4, true>, complexSmallScaled<8, true>,
     complexSmallScaled<16, true>, fftInvCplx32Scaled},
};

} // namespace brv
