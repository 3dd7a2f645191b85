#pragma once

// The twiddled radix-4 and radix-8 passes of the AVX build over the quad layout: groups of
// R·span positions, four offsets per step, the input at slot b multiplied by the twiddle of its
// residue t(b) (sub-entry t(b) − 1 of the offsets' entry), every group reading the pass's
// twiddles from the start. Internal linkage, as FftAvxLanes.h.

#include "Audio/FFT/Avx/FftAvxLanes.h"

namespace brv::avx {
namespace {

// Where a pass puts its results.
enum EQuadOut
{
    kQuadInPlace,        // back into the 32-byte aligned buffer, quad layout
    kQuadInterleaved,    // to another vector, interleaved complex values, 32-byte pieces at any 8-byte start
    kQuadUnaligned,      // to another vector, quad layout, any 8-byte alignment
    kQuadTwoArrays,      // the real parts to out, the imaginary parts to out2, any alignment
};

BRV_FFT_INLINE void putQuad(double* out, double* out2, int64_t p, Cq v, int mode)
{
    if (mode == kQuadInterleaved) {
        storeInterleavedWide(out + 2 * p, v);
    } else if (mode == kQuadUnaligned) {
        storeQuadU(out, p, v);
    } else if (mode == kQuadTwoArrays) {
        storeu4(out + p, v.re);
        storeu4(out2 + p, v.im);
    } else {
        storeQuad(out, p, v);
    }
}

// One pass: groups of R·span values of buf (quad layout), results to out (and out2) by Mode
// (out = buf for kQuadInPlace). Each step reads all R inputs before it writes the outputs over the same
// bytes, so the interleaving last pass may also write into buf itself. c is the √½ of the
// radix-8 eighth turns.
template <bool Inv, int R, int Mode>
void qpass(double* buf, int64_t groups, int64_t span, const double* tw, double* out, double c, double* out2 = nullptr)
{
    const int* slot = R == 4 ? kSlot4 : kSlot8;
    for (int64_t g = 0; g < groups; ++g) {
        double* base = buf + 2 * g * R * span;
        const int64_t scale = Mode == kQuadTwoArrays ? 1 : 2;   // doubles per value in out
        double* obase = Mode == kQuadInPlace ? base : out + scale * g * R * span;
        double* obase2 = Mode == kQuadTwoArrays ? out2 + g * R * span : nullptr;
        const double* w = tw;
        for (int64_t h = 0; h < span; h += 4, w += 8 * (R - 1)) {
            auto fetch = [base, slot, span, h, w](int r) __attribute__((always_inline)) {
                const Cq x = loadQuad(base, slot[r] * span + h);
                if (r == 0)
                    return x;
                return qmul<Inv>(x, Cq{load4(w + 8 * (r - 1)), load4(w + 8 * (r - 1) + 4)});
            };
            Cq y[R];
            if constexpr (R == 4) {
                const Cq t[4] = {fetch(0), fetch(1), fetch(2), fetch(3)};
                qdft4<Inv>(t, y);
            } else {
                qdft8Fetch<Inv>(fetch, y, c);
            }
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q)
                putQuad(obase, obase2, q * span + h, y[q], Mode);
        }
    }
}

template <bool Inv, int Mode>
BRV_FFT_INLINE void qpassRadix(int radix, double* buf, int64_t groups, int64_t span, const double* tw, double* out,
                               double c, double* out2 = nullptr)
{
    if (radix == 4)
        qpass<Inv, 4, Mode>(buf, groups, span, tw, out, c, out2);
    else
        qpass<Inv, 8, Mode>(buf, groups, span, tw, out, c, out2);
}

} // namespace
} // namespace brv::avx
