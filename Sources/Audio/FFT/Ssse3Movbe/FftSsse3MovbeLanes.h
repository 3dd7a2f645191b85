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

// The radix-4 butterfly on x0 … x3 at x, x + 2l, x + 4l, x + 6l doubles (residues 0, 2, 1, 3),
// with the twiddle triple (w, w², w³) or none.
template <bool Inv>
BRV_FFT_INLINE void butterfly4(double* x, int64_t l, const double* triple)
{
    const V a = loadu(x);
    V b = loadu(x + 2 * l);
    V c = loadu(x + 4 * l);
    V d = loadu(x + 6 * l);
    if (triple) {
        b = byTwiddle<Inv>(b, triple + 2);
        c = byTwiddle<Inv>(c, triple);
        d = byTwiddle<Inv>(d, triple + 4);
    }
    const V s = add(a, b), t = sub(a, b), u = add(c, d), v = rho<Inv>(sub(c, d));
    storeu(x, add(s, u));
    storeu(x + 4 * l, sub(s, u));
    storeu(x + 2 * l, add(t, v));
    storeu(x + 6 * l, sub(t, v));
}

} // namespace
} // namespace brv::ssse3movbe
