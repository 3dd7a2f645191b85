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

// The butterflies of this build hold one complex value per vector (re, im) and do, lane by
// lane, the operations of one scalar butterfly. A twiddle's parts are loaded into both lanes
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

} // namespace
} // namespace brv::ssse3movbe
