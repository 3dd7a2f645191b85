#pragma once

// The vector vocabulary of the FFT builds' butterflies, on 16-byte vectors of two doubles. Each
// build's units include it through their own header, which first checks the unit's instruction
// flags; everything here has internal linkage, so each build's object keeps its own copies,
// compiled for its own level, and the linker merges none of them across levels.

#include <emmintrin.h>

#include <bit>
#include <cstdint>

// The butterflies must melt into their loops: a call would pass the vectors through memory.
#define BRV_FFT_INLINE inline __attribute__((always_inline))

namespace brv::fftlanes {
namespace {

using V = __m128d;

BRV_FFT_INLINE V load(const double* p) { return _mm_load_pd(p); }
BRV_FFT_INLINE V loadu(const double* p) { return _mm_loadu_pd(p); }
BRV_FFT_INLINE void store(double* p, V v) { _mm_store_pd(p, v); }
BRV_FFT_INLINE void storeu(double* p, V v) { _mm_storeu_pd(p, v); }
BRV_FFT_INLINE V add(V a, V b) { return _mm_add_pd(a, b); }
BRV_FFT_INLINE V sub(V a, V b) { return _mm_sub_pd(a, b); }
BRV_FFT_INLINE V mul(V a, V b) { return _mm_mul_pd(a, b); }
BRV_FFT_INLINE V splat(double x) { return _mm_set1_pd(x); }
BRV_FFT_INLINE V lo(V a, V b) { return _mm_unpacklo_pd(a, b); }
BRV_FFT_INLINE V hi(V a, V b) { return _mm_unpackhi_pd(a, b); }

/// The radix kernels' √½: one unit in the last place below the double nearest √½.
inline constexpr double kC = std::bit_cast<double>(uint64_t(0x3FE6A09E667F3BCC));
/// The double nearest √½, which the straight-line kernels and the SSSE3 column passes use.
inline constexpr double kRoundedSqrtHalf = 0.7071067811865476;

/// Two complex values of the pair layout: the real parts of two neighbouring positions in
/// one vector, their imaginary parts in another.
struct Cx
{
    V re;
    V im;
};

BRV_FFT_INLINE Cx cadd(Cx a, Cx b) { return {add(a.re, b.re), add(a.im, b.im)}; }
BRV_FFT_INLINE Cx csub(Cx a, Cx b) { return {sub(a.re, b.re), sub(a.im, b.im)}; }

/// x·w (forward) or x·conj(w) (inverse).
template <bool Inv>
BRV_FFT_INLINE Cx cmul(Cx x, Cx w)
{
    if constexpr (Inv)
        return {add(mul(x.re, w.re), mul(x.im, w.im)), sub(mul(x.im, w.re), mul(x.re, w.im))};
    else
        return {sub(mul(x.re, w.re), mul(x.im, w.im)), add(mul(x.re, w.im), mul(x.im, w.re))};
}

/// −i·z forward, +i·z inverse: an exchange and a sign, no product.
template <bool Inv>
BRV_FFT_INLINE Cx rotQuarter(Cx z)
{
    if constexpr (Inv)
        return {_mm_xor_pd(z.im, splat(-0.0)), z.re};
    else
        return {z.im, _mm_xor_pd(z.re, splat(-0.0))};
}

/// How a radix-8 butterfly turns by an eighth of a turn: the value of √½ it takes, and whether
/// it adds the parts first and multiplies once, or multiplies each part and adds the products.
struct CEighthRotation
{
    double c;
    bool productsFirst;
};
inline constexpr CEighthRotation kSumsFirst = {kC, false};

/// e^(∓iπ/4)·z = c·(z ∓ i·z).
template <bool Inv, CEighthRotation Rot = kSumsFirst>
BRV_FFT_INLINE Cx rotEighth(Cx z)
{
    const V c = splat(Rot.c);
    if constexpr (Rot.productsFirst) {
        const V r = mul(c, z.re);
        const V i = mul(c, z.im);
        if constexpr (Inv)
            return {sub(r, i), add(i, r)};
        else
            return {add(r, i), sub(i, r)};
    } else if constexpr (Inv) {
        return {mul(c, sub(z.re, z.im)), mul(c, add(z.im, z.re))};
    } else {
        return {mul(c, add(z.re, z.im)), mul(c, sub(z.im, z.re))};
    }
}

/// e^(∓3iπ/4)·z = −c·(z ± i·z).
template <bool Inv, CEighthRotation Rot = kSumsFirst>
BRV_FFT_INLINE Cx rotThreeEighths(Cx z)
{
    const V nc = splat(-Rot.c);
    if constexpr (Rot.productsFirst) {
        const V r = mul(nc, z.re);
        const V i = mul(nc, z.im);
        if constexpr (Inv)
            return {add(r, i), sub(i, r)};
        else
            return {sub(r, i), add(i, r)};
    } else if constexpr (Inv) {
        return {mul(nc, add(z.re, z.im)), mul(nc, sub(z.im, z.re))};
    } else {
        return {mul(nc, sub(z.re, z.im)), mul(nc, add(z.im, z.re))};
    }
}

/// The 4-point DFT of t[0..3] (indexed by residue), in place into y[0..3] in natural order.
template <bool Inv>
BRV_FFT_INLINE void dft4(const Cx* t, Cx* y)
{
    Cx a0 = cadd(t[0], t[2]);
    Cx a1 = csub(t[0], t[2]);
    Cx b0 = cadd(t[1], t[3]);
    Cx b1 = rotQuarter<Inv>(csub(t[1], t[3]));
    y[0] = cadd(a0, b0);
    y[2] = csub(a0, b0);
    y[1] = cadd(a1, b1);
    y[3] = csub(a1, b1);
}

/// The 8-point DFT of the inputs fetch(r) (by residue r) into y[0..7] in natural order, as two
/// 4-point DFTs of the even and odd residues combined; evens first, so that fewer values are
/// live at once.
template <bool Inv, typename Fetch, CEighthRotation Rot = kSumsFirst>
BRV_FFT_INLINE void dft8Fetch(Fetch fetch, Cx* y)
{
    Cx e[4];
    {
        const Cx te[4] = {fetch(0), fetch(2), fetch(4), fetch(6)};
        dft4<Inv>(te, e);
    }
    Cx o[4];
    {
        const Cx to[4] = {fetch(1), fetch(3), fetch(5), fetch(7)};
        dft4<Inv>(to, o);
    }
    o[1] = rotEighth<Inv, Rot>(o[1]);
    o[2] = rotQuarter<Inv>(o[2]);
    o[3] = rotThreeEighths<Inv, Rot>(o[3]);
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        y[q] = cadd(e[q], o[q]);
        y[q + 4] = csub(e[q], o[q]);
    }
}

/// The 8-point DFT of t[0..7] (indexed by residue) into y[0..7].
template <bool Inv, CEighthRotation Rot = kSumsFirst>
BRV_FFT_INLINE void dft8(const Cx* t, Cx* y)
{
    auto fetch = [t](int r) __attribute__((always_inline)) { return t[r]; };
    dft8Fetch<Inv, decltype(fetch), Rot>(fetch, y);
}

/// Residue r of a radix-R pass sits at slot rev(r).
inline constexpr int kSlot4[4] = {0, 2, 1, 3};
inline constexpr int kSlot8[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/// The pair of the pair layout at complex position p (even) of an aligned buffer.
BRV_FFT_INLINE Cx loadPair(const double* buf, int64_t p)
{
    return {load(buf + 2 * p), load(buf + 2 * p + 2)};
}
BRV_FFT_INLINE void storePair(double* buf, int64_t p, Cx v)
{
    store(buf + 2 * p, v.re);
    store(buf + 2 * p + 2, v.im);
}
/// The pair at p as interleaved complex values (any 8-byte alignment).
BRV_FFT_INLINE void storePairInterleaved(double* out, int64_t p, Cx v)
{
    storeu(out + 2 * p, lo(v.re, v.im));
    storeu(out + 2 * p + 2, hi(v.re, v.im));
}

} // namespace
} // namespace brv::fftlanes
