#pragma once

// The SSSE3-with-MOVBE build's vector vocabulary. Included only by the build's own units,
// whose object library is compiled with -mssse3 -mmovbe and nothing above: level 3 runs them.
#if !defined(__SSSE3__) || !defined(__MOVBE__) || defined(__SSE4_1__) || defined(__AVX__)
#error "The SSSE3-with-MOVBE FFT build must be compiled with -mssse3 -mmovbe and no higher level's flags"
#endif

#include <tmmintrin.h>

#include "Audio/FFT/FftLanes.h"

namespace brv::ssse3movbe {
using namespace brv::fftlanes;

// The butterflies here hold one complex value per vector (re, im) and do, lane by lane, the
// operations of one scalar butterfly (the middle-order passes also run two butterflies side by
// side in the pair layout of FftLanes.h). A twiddle's parts are loaded into both lanes
// at once and the two products meet in one add-subtract, which forms lane 0 as a difference and
// lane 1 as a sum: the scalar formulas' own roundings.
namespace {

BRV_FFT_INLINE V swapLanes(V z) { return _mm_shuffle_pd(z, z, 1); }

// ∓i·z: forward (im, −re), inverse (−im, re).
template <bool Inv>
BRV_FFT_INLINE V rho(V z)
{
    return _mm_xor_pd(swapLanes(z), Inv ? _mm_set_pd(0.0, -0.0) : _mm_set_pd(-0.0, 0.0));
}

// z·(wr + i·wi) with the parts given in both lanes: (re·wr − im·wi, im·wr + re·wi).
BRV_FFT_INLINE V byParts(V z, V wr, V wi)
{
    return _mm_addsub_pd(mul(z, wr), mul(swapLanes(z), wi));
}

// z·w forward: (re·wr − im·wi, im·wr + re·wi); inverse z·conj(w): (re·wr + im·wi, im·wr − re·wi),
// the second product taken with −wi so that lane 0 subtracts a negated product. w: (wr, wi).
template <bool Inv>
BRV_FFT_INLINE V byTwiddle(V z, const double* w)
{
    const V wi = _mm_loaddup_pd(w + 1);
    return byParts(z, _mm_loaddup_pd(w), Inv ? _mm_xor_pd(wi, splat(-0.0)) : wi);
}

// The radix-4 butterfly on x0 … x3 held in registers (residues 0, 2, 1, 3), with the twiddle
// triple (w, w², w³) or none; the results replace the inputs in their places.
template <bool Inv>
BRV_FFT_INLINE void butterfly4(V& x0, V& x1, V& x2, V& x3, const double* triple)
{
    const V a = x0;
    V b = x1;
    V c = x2;
    V d = x3;
    if (triple) {
        b = byTwiddle<Inv>(b, triple + 2);
        c = byTwiddle<Inv>(c, triple);
        d = byTwiddle<Inv>(d, triple + 4);
    }
    const V s = add(a, b), t = sub(a, b), u = add(c, d), v = rho<Inv>(sub(c, d));
    x0 = add(s, u);
    x2 = sub(s, u);
    x1 = add(t, v);
    x3 = sub(t, v);
}

// The same on the values at x, x + 2l, x + 4l, x + 6l doubles.
template <bool Inv>
BRV_FFT_INLINE void butterfly4(double* x, int64_t l, const double* triple)
{
    V x0 = loadu(x), x1 = loadu(x + 2 * l), x2 = loadu(x + 4 * l), x3 = loadu(x + 6 * l);
    butterfly4<Inv>(x0, x1, x2, x3, triple);
    storeu(x, x0);
    storeu(x + 4 * l, x2);
    storeu(x + 2 * l, x1);
    storeu(x + 6 * l, x3);
}

// Two radix-4 stages in one sweep, legs q apart and then l = 4q apart: the sixteen values at
// x + a·q + b·l (a, b = 0 … 3, in complex values) are closed under both, so they are loaded
// once, go through the four butterflies of the first stage (by b, all with the triple t1) and
// the four of the second (by a, the triple t2 + a·aStride doubles), and are stored once. Every
// butterfly does what it does in its own stage, on the same values. NoFirstTwiddles: the first
// stage's butterflies and the second's for a = 0 take no triple.
template <bool Inv, bool NoFirstTwiddles>
BRV_FFT_INLINE void sixteen(double* x, int64_t q, int64_t l, const double* t1, const double* t2, int64_t aStride)
{
    V v[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        v[i] = loadu(x + 2 * ((i & 3) * q + (i >> 2) * l));
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b)
        butterfly4<Inv>(v[4 * b], v[4 * b + 1], v[4 * b + 2], v[4 * b + 3], NoFirstTwiddles ? nullptr : t1);
#pragma GCC unroll 4
    for (int a = 0; a < 4; ++a)
        butterfly4<Inv>(v[a], v[4 + a], v[8 + a], v[12 + a], NoFirstTwiddles && a == 0 ? nullptr : t2 + a * aStride);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        storeu(x + 2 * ((i & 3) * q + (i >> 2) * l), v[i]);
}

// Sweeps of two stages while the legs of the first lie at most 1 KiB apart, so that the sixteen
// values spread over four sets of the first-level cache; further apart they crowd into fewer.
constexpr int64_t kTwoPassMaxQuarter = 128;

} // namespace
} // namespace brv::ssse3movbe
