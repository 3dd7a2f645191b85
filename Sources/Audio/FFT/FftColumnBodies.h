#pragma once

// The column passes of the large-order transforms over gathered pair-layout blocks, for the FFT
// builds that share them: radix-8 and radix-4 passes in place, every group reading the pass's
// twiddles from the start, and a level's last radix-4 pass, which reads only the twiddles W1
// and W2 of its first half and turns them for the second. The eighth turns add the parts first
// and multiply by the double nearest √½. Internal linkage, as FftLanes.h.

#include "Audio/FFT/FftRadixBodies.h"

namespace brv::fftlanes {
namespace {

inline constexpr CEighthRotation kColumnRotation = {kRoundedSqrtHalf, false};

// The level's last radix-4 pass over one block of 4t values: the twiddles W1 and W2 of the
// positions below t/2; the positions from t/2 take those of the position t/2 earlier, W1 turned
// by (1 − i)·√½ and W2 by −i. Legs x0 … x3 at 0, t, 2t, 3t (x1 holds the residue 2):
// a, b = x0 ± x1·W2; z, z' = (x2 ± x3·W2)·W1; out0, out2 = a ± z; out1, out3 = b ∓ i·z'.
template <bool Inv>
void lastColumnRadix4(double* block, int64_t t, const double* tw)
{
    const int64_t half = t / 2;
    const V c = splat(kRoundedSqrtHalf);
    auto butterfly = [block, t](int64_t p, Cx w1, Cx w2) __attribute__((always_inline)) {
        const Cx x0 = loadPair(block, p);
        const Cx x1w = cmul<Inv>(loadPair(block, t + p), w2);
        const Cx x2 = loadPair(block, 2 * t + p);
        const Cx x3w = cmul<Inv>(loadPair(block, 3 * t + p), w2);
        const Cx a = cadd(x0, x1w);
        const Cx b = csub(x0, x1w);
        const Cx z = cmul<Inv>(cadd(x2, x3w), w1);
        const Cx zt = rotQuarter<Inv>(cmul<Inv>(csub(x2, x3w), w1));
        storePair(block, p, cadd(a, z));
        storePair(block, 2 * t + p, csub(a, z));
        storePair(block, t + p, cadd(b, zt));
        storePair(block, 3 * t + p, csub(b, zt));
    };
    for (int64_t p = 0; p < half; p += 2, tw += 8) {
        const Cx w1 = {load(tw), load(tw + 2)};
        const Cx w2 = {load(tw + 4), load(tw + 6)};
        butterfly(p, w1, w2);
        const Cx v1 = {mul(add(w1.re, w1.im), c), mul(sub(w1.im, w1.re), c)};
        const Cx v2 = {w2.im, _mm_xor_pd(w2.re, splat(-0.0))};
        butterfly(p + half, v1, v2);
    }
}

// A radix-4 column pass over groups blocks of 4t values; the last one (a single group) by
// lastColumnRadix4.
template <bool Inv>
void columnRadix4(double* block, int64_t t, int64_t groups, const double* tw)
{
    if (groups == 1)
        lastColumnRadix4<Inv>(block, t, tw);
    else
        pass<Inv, 4, kOutPairInPlace>(block, groups, t, tw, nullptr);
}

template <bool Inv>
void columnRadix8(double* block, int64_t t, int64_t groups, const double* tw)
{
    pass<Inv, 8, kOutPairInPlace, kColumnRotation>(block, groups, t, tw, nullptr);
}

// The column passes of one gathered block of 2^k rows × h columns (radix 4 while 2, 4 or 6 row
// bits remain, else radix 8); returns the twiddles of the next block.
template <bool Inv>
const double* columnPasses(double* block, int32_t k, int64_t h, const double* tw)
{
    int64_t t = h;
    int64_t groups = int64_t(1) << k;
    int32_t remaining = k;
    while (remaining > 0) {
        if (remaining == 2 || remaining == 4 || remaining == 6) {
            groups /= 4;
            columnRadix4<Inv>(block, t, groups, tw);
            tw += groups == 1 ? 2 * t : 6 * t;
            t *= 4;
            remaining -= 2;
        } else {
            groups /= 8;
            columnRadix8<Inv>(block, t, groups, tw);
            tw += 14 * t;
            t *= 8;
            remaining -= 3;
        }
    }
    return tw;
}

} // namespace
} // namespace brv::fftlanes
