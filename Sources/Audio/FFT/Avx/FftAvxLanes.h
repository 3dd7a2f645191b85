#pragma once

// The AVX build's vector vocabulary: 32-byte vectors of four doubles, and the quad layout in
// which a 64-byte block holds four neighbouring complex values as their four real parts, then
// their four imaginary parts. Included only by the build's own units, whose object library is
// compiled with -mavx and no fused multiply-add: a processor of level 5 runs them. Internal
// linkage throughout, as FftLanes.h, so that no copy is shared with another level's objects.
#if !defined(__AVX__) || defined(__AVX2__) || defined(__FMA__) || defined(__MOVBE__)
#error "The AVX FFT build must be compiled with -mavx -mno-fma and no higher level's flags"
#endif

#include <immintrin.h>

#include "Audio/FFT/FftLanes.h"

namespace brv::avx {
using namespace brv::fftlanes;

namespace {

using V4 = __m256d;

BRV_FFT_INLINE V4 load4(const double* p) { return _mm256_load_pd(p); }
BRV_FFT_INLINE V4 loadu4(const double* p) { return _mm256_loadu_pd(p); }
BRV_FFT_INLINE void store4(double* p, V4 v) { _mm256_store_pd(p, v); }
BRV_FFT_INLINE void storeu4(double* p, V4 v) { _mm256_storeu_pd(p, v); }
BRV_FFT_INLINE V4 add4(V4 a, V4 b) { return _mm256_add_pd(a, b); }
BRV_FFT_INLINE V4 sub4(V4 a, V4 b) { return _mm256_sub_pd(a, b); }
BRV_FFT_INLINE V4 mul4(V4 a, V4 b) { return _mm256_mul_pd(a, b); }
BRV_FFT_INLINE V4 splat4(double x) { return _mm256_set1_pd(x); }

/// Four complex values, lane by lane: their real parts in one vector, imaginary in another.
struct Cq
{
    V4 re;
    V4 im;
};

BRV_FFT_INLINE Cq qadd(Cq a, Cq b) { return {add4(a.re, b.re), add4(a.im, b.im)}; }
BRV_FFT_INLINE Cq qsub(Cq a, Cq b) { return {sub4(a.re, b.re), sub4(a.im, b.im)}; }

/// x·w (forward) or x·conj(w) (inverse): four products and two sums, no shuffle.
template <bool Inv>
BRV_FFT_INLINE Cq qmul(Cq x, Cq w)
{
    if constexpr (Inv)
        return {add4(mul4(w.re, x.re), mul4(w.im, x.im)), sub4(mul4(w.re, x.im), mul4(w.im, x.re))};
    else
        return {sub4(mul4(w.re, x.re), mul4(w.im, x.im)), add4(mul4(w.re, x.im), mul4(w.im, x.re))};
}

/// −i·z forward, +i·z inverse.
template <bool Inv>
BRV_FFT_INLINE Cq qrotQuarter(Cq z)
{
    if constexpr (Inv)
        return {_mm256_xor_pd(z.im, splat4(-0.0)), z.re};
    else
        return {z.im, _mm256_xor_pd(z.re, splat4(-0.0))};
}

/// e^(∓iπ/4)·z = c·(z ∓ i·z) and e^(∓3iπ/4)·z = −c·(z ± i·z), the sums formed first.
template <bool Inv>
BRV_FFT_INLINE Cq qrotEighth(Cq z, double cValue)
{
    const V4 c = splat4(cValue);
    if constexpr (Inv)
        return {mul4(c, sub4(z.re, z.im)), mul4(c, add4(z.im, z.re))};
    else
        return {mul4(c, add4(z.re, z.im)), mul4(c, sub4(z.im, z.re))};
}
template <bool Inv>
BRV_FFT_INLINE Cq qrotThreeEighths(Cq z, double cValue)
{
    const V4 nc = splat4(-cValue);
    if constexpr (Inv)
        return {mul4(nc, add4(z.re, z.im)), mul4(nc, sub4(z.im, z.re))};
    else
        return {mul4(nc, sub4(z.re, z.im)), mul4(nc, add4(z.im, z.re))};
}

/// The 4-point DFT of t[0..3] (by residue) into y[0..3], natural order.
template <bool Inv>
BRV_FFT_INLINE void qdft4(const Cq* t, Cq* y)
{
    const Cq a0 = qadd(t[0], t[2]);
    const Cq a1 = qsub(t[0], t[2]);
    const Cq b0 = qadd(t[1], t[3]);
    const Cq b1 = qrotQuarter<Inv>(qsub(t[1], t[3]));
    y[0] = qadd(a0, b0);
    y[2] = qsub(a0, b0);
    y[1] = qadd(a1, b1);
    y[3] = qsub(a1, b1);
}

/// The 8-point DFT of fetch(r) (by residue) into y[0..7]: the 4-point DFTs of the even and odd
/// residues, the odd ones turned by W8^p (with the given √½), then combined.
template <bool Inv, typename Fetch>
BRV_FFT_INLINE void qdft8Fetch(Fetch fetch, Cq* y, double c)
{
    Cq e[4];
    {
        const Cq te[4] = {fetch(0), fetch(2), fetch(4), fetch(6)};
        qdft4<Inv>(te, e);
    }
    Cq o[4];
    {
        const Cq to[4] = {fetch(1), fetch(3), fetch(5), fetch(7)};
        qdft4<Inv>(to, o);
    }
    o[1] = qrotEighth<Inv>(o[1], c);
    o[2] = qrotQuarter<Inv>(o[2]);
    o[3] = qrotThreeEighths<Inv>(o[3], c);
#pragma GCC unroll 8
    for (int q = 0; q < 4; ++q) {
        y[q] = qadd(e[q], o[q]);
        y[q + 4] = qsub(e[q], o[q]);
    }
}

/// The quad block at complex position p (a multiple of 4).
BRV_FFT_INLINE Cq loadQuad(const double* buf, int64_t p)
{
    return {load4(buf + 2 * p), load4(buf + 2 * p + 4)};
}
BRV_FFT_INLINE Cq loadQuadU(const double* buf, int64_t p)
{
    return {loadu4(buf + 2 * p), loadu4(buf + 2 * p + 4)};
}
BRV_FFT_INLINE void storeQuad(double* buf, int64_t p, Cq v)
{
    store4(buf + 2 * p, v.re);
    store4(buf + 2 * p + 4, v.im);
}
BRV_FFT_INLINE void storeQuadU(double* buf, int64_t p, Cq v)
{
    storeu4(buf + 2 * p, v.re);
    storeu4(buf + 2 * p + 4, v.im);
}

/// Four consecutive interleaved complex values (any 8-byte alignment) as one Cq, read in
/// 16-byte pieces.
BRV_FFT_INLINE Cq loadInterleaved(const double* p)
{
    const V4 v0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 4), 1);
    const V4 v1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 2)), _mm_loadu_pd(p + 6), 1);
    return {_mm256_unpacklo_pd(v0, v1), _mm256_unpackhi_pd(v0, v1)};
}
/// The reverse: four interleaved complex values, written in 16-byte pieces.
BRV_FFT_INLINE void storeInterleaved(double* p, Cq v)
{
    const V4 a = _mm256_unpacklo_pd(v.re, v.im);   // z0, z2
    const V4 b = _mm256_unpackhi_pd(v.re, v.im);   // z1, z3
    _mm_storeu_pd(p, _mm256_castpd256_pd128(a));
    _mm_storeu_pd(p + 2, _mm256_castpd256_pd128(b));
    _mm_storeu_pd(p + 4, _mm256_extractf128_pd(a, 1));
    _mm_storeu_pd(p + 6, _mm256_extractf128_pd(b, 1));
}

/// The same values as storeInterleaved, in two 32-byte pieces.
BRV_FFT_INLINE void storeInterleavedWide(double* p, Cq v)
{
    const V4 a = _mm256_unpacklo_pd(v.re, v.im);   // z0, z2
    const V4 b = _mm256_unpackhi_pd(v.re, v.im);   // z1, z3
    storeu4(p, _mm256_permute2f128_pd(a, b, 0x20));
    storeu4(p + 4, _mm256_permute2f128_pd(a, b, 0x31));
}

/// The 4 × 4 transpose of r[0..3] (r[i] lane j ↦ out[j] lane i).
BRV_FFT_INLINE void transpose4(V4* r)
{
    const V4 t0 = _mm256_unpacklo_pd(r[0], r[1]);
    const V4 t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const V4 t2 = _mm256_unpacklo_pd(r[2], r[3]);
    const V4 t3 = _mm256_unpackhi_pd(r[2], r[3]);
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}
/// The transpose of four Cq: value j of x[i] becomes value i of x[j].
BRV_FFT_INLINE void transposeQuads(Cq* x)
{
    V4 re[4] = {x[0].re, x[1].re, x[2].re, x[3].re};
    V4 im[4] = {x[0].im, x[1].im, x[2].im, x[3].im};
    transpose4(re);
    transpose4(im);
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i)
        x[i] = {re[i], im[i]};
}

} // namespace
} // namespace brv::avx
