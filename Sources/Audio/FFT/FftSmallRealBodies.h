#pragma once

// The straight-line real transforms of orders 1 to 5, written once over their size: every loop
// has a compile-time trip count and unrolls completely, so each member is one scalar
// straight-line computation with immediate constants. Internal linkage, as FftLanes.h: the
// shared units compile them at baseline x86-64, and a build that carries real kernels of its
// own compiles them again with its own instruction set; scalar arithmetic in the same order
// gives the same bits either way.

#include "Audio/FFT/FftSmallKernels.h"

#define BRV_FFT_SMALL_INLINE inline __attribute__((always_inline))

namespace brv::fftlanes {
namespace {

// ---- Orders 1 and 2 ----

// dst[1] = x0 − x1, then dst[0] = x0 + x1 (each times scale when Scaled).
template <bool Scaled>
BRV_FFT_SMALL_INLINE void realOrder1(const double* src, double* dst, double scale)
{
    const double x0 = src[0];
    const double x1 = src[1];
    dst[1] = Scaled ? (x0 - x1) * scale : x0 - x1;
    dst[0] = Scaled ? (x0 + x1) * scale : x0 + x1;
}

// The packed 4-point spectrum, the first stage's four values times scale when Scaled.
template <bool Scaled>
BRV_FFT_SMALL_INLINE void forwardOrder2(const double* src, double* dst, double scale)
{
    const double x0 = src[0];
    const double x1 = src[1];
    const double x2 = src[2];
    const double x3 = src[3];
    dst[2] = Scaled ? (x0 - x2) * scale : x0 - x2;
    dst[3] = Scaled ? (x3 - x1) * scale : x3 - x1;
    const double a = Scaled ? (x0 + x2) * scale : x0 + x2;
    const double b = Scaled ? (x3 + x1) * scale : x3 + x1;
    dst[0] = a + b;
    dst[1] = a - b;
}

// From the packed 4-point spectrum: X0 ± X2, 2·Re X1, 2·Im X1 (times scale when Scaled), then
// the four outputs.
template <bool Scaled>
BRV_FFT_SMALL_INLINE void inverseOrder2(const double* src, double* dst, double scale)
{
    const double a = Scaled ? (src[0] + src[1]) * scale : src[0] + src[1];
    const double b = Scaled ? (src[0] - src[1]) * scale : src[0] - src[1];
    const double r = Scaled ? (src[2] + src[2]) * scale : src[2] + src[2];
    const double q = Scaled ? (src[3] + src[3]) * scale : src[3] + src[3];
    dst[0] = a + r;
    dst[2] = a - r;
    dst[1] = b - q;
    dst[3] = b + q;
}

// ---- Real members: scalar, one double per operation ----

struct Cs
{
    double re;
    double im;
};

// (x + iy)·W_N^j = (x + iy)·(c − i·s) with c, s the cosine and sine of 2πj/N (N a divisor of 32).
template <int N>
BRV_FFT_SMALL_INLINE Cs byForwardTwiddle(double x, double y, int j)
{
    const int k = (j * (32 / N)) & 31;
    if (k == 0)
        return {x, y};
    if (k == 8)
        return {y, -x};
    if (k == 4) {   // (1 − i)·√½: the sum and difference first, then one product each
        return {kFftSqrtHalf * (x + y), kFftSqrtHalf * (y - x)};
    }
    if (k == 12)   // (−1 − i)·√½
        return {kFftSqrtHalf * (y - x), -kFftSqrtHalf * (x + y)};
    const double c = fftCos32(k);
    const double s = fftSin32(k);
    return {x * c + y * s, y * c - x * s};
}

// (x + iy)·e^(+2πi·j/N) (N a divisor of 32).
template <int N>
BRV_FFT_SMALL_INLINE Cs byInverseTwiddle(Cs v, int j)
{
    const int k = j * (32 / N);
    const double c = fftCos32(k);
    const double s = fftSin32(k);
    return {v.re * c - v.im * s, v.re * s + v.im * c};
}

BRV_FFT_SMALL_INLINE Cs cadd(Cs a, Cs b) { return {a.re + b.re, a.im + b.im}; }
BRV_FFT_SMALL_INLINE Cs csub(Cs a, Cs b) { return {a.re - b.re, a.im - b.im}; }
// a − i·b and a + i·b.
BRV_FFT_SMALL_INLINE Cs csubI(Cs a, Cs b) { return {a.re + b.im, a.im - b.re}; }
BRV_FFT_SMALL_INLINE Cs caddI(Cs a, Cs b) { return {a.re - b.im, a.im + b.re}; }

// The forward complex DFT of the N/4 values q (N = 8, 16 or 32), natural order.
template <int Q>
BRV_FFT_SMALL_INLINE void forwardQuarter(const Cs* q, Cs* out)
{
    if constexpr (Q == 2) {
        out[0] = cadd(q[0], q[1]);
        out[1] = csub(q[0], q[1]);
    } else if constexpr (Q == 4) {
        const Cs s0 = cadd(q[0], q[2]);
        const Cs d0 = csub(q[0], q[2]);
        const Cs s1 = cadd(q[1], q[3]);
        const Cs d1 = csub(q[1], q[3]);
        out[0] = cadd(s0, s1);
        out[2] = csub(s0, s1);
        out[1] = csubI(d0, d1);
        out[3] = caddI(d0, d1);
    } else {
        // The 8-point split-radix transform.
        Cs e[4], o[4];
        for (int n = 0; n < 4; ++n) {
            e[n] = cadd(q[n], q[n + 4]);
            o[n] = csub(q[n], q[n + 4]);
        }
        const Cs e02 = cadd(e[0], e[2]);
        const Cs e13 = cadd(e[1], e[3]);
        const Cs f02 = csub(e[0], e[2]);
        const Cs f13 = csub(e[1], e[3]);
        out[0] = cadd(e02, e13);
        out[4] = csub(e02, e13);
        out[2] = csubI(f02, f13);
        out[6] = caddI(f02, f13);
        const Cs v0 = csubI(o[0], o[2]);
        const Cs w0 = caddI(o[0], o[2]);
        const Cs g = csubI(o[1], o[3]);
        const Cs h = caddI(o[1], o[3]);
        const Cs v1 = {kFftSqrtHalf * (g.re + g.im), kFftSqrtHalf * (g.im - g.re)};      // ·W_8
        const Cs w1 = {kFftSqrtHalf * (h.im - h.re), -kFftSqrtHalf * (h.re + h.im)};     // ·W_8^3
        out[1] = cadd(v0, v1);
        out[5] = csub(v0, v1);
        out[3] = cadd(w0, w1);
        out[7] = csub(w0, w1);
    }
}

template <int N>
void forwardCore(const double* x, double* out);

// The packed spectrum of N real values from the first stage's sums s and differences d.
template <int N>
BRV_FFT_SMALL_INLINE void forwardFromStage(const double* s, const double* d, double* out)
{
    double even[N / 2];
    forwardCore<N / 2>(s, even);
    constexpr int Q = N / 4;
    Cs q[Q];
    q[0] = {d[0], -d[Q]};
#pragma GCC unroll 8
    for (int n = 1; n < Q; ++n)
        q[n] = byForwardTwiddle<N>(d[n], -d[n + Q], n);
    Cs bins[Q];
    forwardQuarter<Q>(q, bins);
    out[0] = even[0];
    out[1] = even[1];
#pragma GCC unroll 8
    for (int j = 1; j < Q; ++j) {
        out[4 * j] = even[2 * j];
        out[4 * j + 1] = even[2 * j + 1];
    }
#pragma GCC unroll 8
    for (int j = 0; j < Q; ++j) {
        const int m = 4 * j + 1;
        if (m < N / 2) {
            out[2 * m] = bins[j].re;
            out[2 * m + 1] = bins[j].im;
        } else {
            out[2 * (N - m)] = bins[j].re;
            out[2 * (N - m) + 1] = -bins[j].im;
        }
    }
}

template <int N>
void forwardCore(const double* x, double* out)
{
    if constexpr (N == 4) {
        forwardOrder2<false>(x, out, 1.0);
    } else {
        double s[N / 2], d[N / 2];
#pragma GCC unroll 16
        for (int n = 0; n < N / 2; ++n) {
            s[n] = x[n] + x[n + N / 2];
            d[n] = x[n] - x[n + N / 2];
        }
        forwardFromStage<N>(s, d, out);
    }
}

template <int N, bool Scaled>
BRV_FFT_SMALL_INLINE void forwardReal(const double* src, double* dst, double scale)
{
    double s[N / 2], d[N / 2];
#pragma GCC unroll 16
    for (int n = 0; n < N / 2; ++n) {
        s[n] = src[n] + src[n + N / 2];
        d[n] = src[n] - src[n + N / 2];
        if (Scaled) {
            s[n] = s[n] * scale;
            d[n] = d[n] * scale;
        }
    }
    double out[N];
    forwardFromStage<N>(s, d, out);
#pragma GCC unroll 32
    for (int j = 0; j < N; ++j)
        dst[j] = out[j];
}

template <int N>
void inverseCore(const double* packed, double* x);

// The first stage of an inverse of N points (N ≥ 8): the folds A (as a packed spectrum of
// N/2 values: A_0, A_(N/4), then A_1 … A_(N/4 − 1)), B_0, T = 2·Im X_(N/4) and the untwisted
// differences D_j = X_j − conj X_(N/2 − j).
template <int N>
struct CInverseStage
{
    double a[N / 2];
    double b0;
    double t;
    Cs d[N / 4];   // d[1] … d[N/4 − 1]
};

template <int N>
BRV_FFT_SMALL_INLINE void inverseStage(const double* p, CInverseStage<N>* st)
{
    constexpr int Q = N / 4;
    constexpr int M = N / 2;
    st->a[0] = p[0] + p[1];
    st->a[1] = p[2 * Q] + p[2 * Q];
    st->b0 = p[0] - p[1];
    st->t = p[2 * Q + 1] + p[2 * Q + 1];
#pragma GCC unroll 8
    for (int j = 1; j < Q; ++j) {
        st->a[2 * j] = p[2 * j] + p[2 * (M - j)];
        st->a[2 * j + 1] = p[2 * j + 1] - p[2 * (M - j) + 1];
        st->d[j] = {p[2 * j] - p[2 * (M - j)], p[2 * j + 1] + p[2 * (M - j) + 1]};
    }
}

template <int N>
BRV_FFT_SMALL_INLINE void scaleStage(CInverseStage<N>* st, double scale)
{
    for (double& v : st->a)
        v = v * scale;
    st->b0 = st->b0 * scale;
    st->t = st->t * scale;
#pragma GCC unroll 8
    for (int j = 1; j < N / 4; ++j)
        st->d[j] = {st->d[j].re * scale, st->d[j].im * scale};
}

// The odd samples of an inverse of 2·H points: the inverse of H points of the spectrum
// B_0, B_(H/2) = −T, B_j = D_j·e^(+2πi·j/2H), its twists merged into its own first stage: the
// fold of B_j and B_(H/2 − j) is e^(2πi·j/2H)·(D_j − i·conj D_(H/2−j)), their difference twisted
// once more for the next split e^(2πi·3j/2H)·(D_j + i·conj D_(H/2−j)), and bin H/4 (twisted by
// (1 + i)·√½) gives its doubled parts as products by √2.
template <int H>
BRV_FFT_SMALL_INLINE void inverseOdd(double b0, double t, const Cs* d, double* x)
{
    constexpr int Q = H / 4;
    const double a0 = b0 - t;
    const double c0 = b0 + t;
    const double aq = kFftSqrt2 * (d[Q].re - d[Q].im);
    const double tq = kFftSqrt2 * (d[Q].re + d[Q].im);
    if constexpr (H == 4) {
        x[0] = a0 + aq;
        x[2] = a0 - aq;
        x[1] = c0 - tq;
        x[3] = c0 + tq;
    } else {
        constexpr int M = H / 2;
        double even[H / 2], odd[H / 2];
        double fold[H / 2], twisted[H / 2];
        fold[0] = a0;
        fold[1] = aq;
        twisted[0] = c0;
        twisted[1] = -tq;
#pragma GCC unroll 8
        for (int j = 1; j < Q; ++j) {
            const Cs u = d[M - j];
            const Cs e = {d[j].re - u.im, d[j].im - u.re};
            const Cs f = {d[j].re + u.im, d[j].im + u.re};
            const Cs a = byInverseTwiddle<2 * H>(e, j);
            const Cs b = byInverseTwiddle<2 * H>(f, 3 * j);
            fold[2 * j] = a.re;
            fold[2 * j + 1] = a.im;
            twisted[2 * j] = b.re;
            twisted[2 * j + 1] = b.im;
        }
        inverseCore<H / 2>(fold, even);
        inverseCore<H / 2>(twisted, odd);
#pragma GCC unroll 16
        for (int n = 0; n < H / 2; ++n) {
            x[2 * n] = even[n];
            x[2 * n + 1] = odd[n];
        }
    }
}

template <int N>
BRV_FFT_SMALL_INLINE void inverseFromStage(const CInverseStage<N>& st, double* x)
{
    double even[N / 2], odd[N / 2];
    inverseCore<N / 2>(st.a, even);
    inverseOdd<N / 2>(st.b0, st.t, st.d, odd);
#pragma GCC unroll 16
    for (int n = 0; n < N / 2; ++n) {
        x[2 * n] = even[n];
        x[2 * n + 1] = odd[n];
    }
}

template <int N>
void inverseCore(const double* packed, double* x)
{
    if constexpr (N == 4) {
        inverseOrder2<false>(packed, x, 1.0);
    } else {
        CInverseStage<N> st;
        inverseStage<N>(packed, &st);
        inverseFromStage<N>(st, x);
    }
}

template <int N, bool Scaled>
BRV_FFT_SMALL_INLINE void inverseReal(const double* src, double* dst, double scale)
{
    CInverseStage<N> st;
    inverseStage<N>(src, &st);
    if (Scaled)
        scaleStage<N>(&st, scale);
    double x[N];
    inverseFromStage<N>(st, x);
#pragma GCC unroll 32
    for (int n = 0; n < N; ++n)
        dst[n] = x[n];
}

} // namespace
} // namespace brv::fftlanes
