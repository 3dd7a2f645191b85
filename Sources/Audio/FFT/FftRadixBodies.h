#pragma once

// The mixed radix-4/radix-8 kernels of the FFT builds that share them, over the pair layout:
// a first pass that reads its operands through the bit-reversal table (or from a chunk already
// in bit-reversed order), then passes that combine blocks in place. A build names its pass
// plan with a policy: firstRadix(n), laterRadix(bits still to combine) and the eighth-turn
// rotation of its later radix-8 passes. Internal linkage, as FftLanes.h; no inline function of
// the standard library, which an unoptimised build would emit as a weak symbol that the linker
// might take from another level's object.

#include "Audio/FFT/FftLanes.h"

namespace brv::fftlanes {
namespace {

// Where a pass puts its results.
enum EPassOut
{
    kOutPairInPlace,        // back into the buffer, pair layout
    kOutInterleaved,        // to another vector, interleaved complex values, any 8-byte alignment
    kOutPairUnaligned,      // to another vector, pair layout, any 8-byte alignment
    kOutTwoArrays,          // real parts to one array, imaginary parts to another, any 8-byte alignment
};

BRV_FFT_INLINE void putPair(double* out, int64_t p, Cx v, int mode)
{
    if (mode == kOutInterleaved) {
        storePairInterleaved(out, p, v);
    } else if (mode == kOutPairUnaligned) {
        storeu(out + 2 * p, v.re);
        storeu(out + 2 * p + 2, v.im);
    } else {
        storePair(out, p, v);
    }
}

template <bool Inv, int R, int Mode, CEighthRotation Rot = kSumsFirst>
void pass(double* buf, int64_t groups, int64_t span, const double* tw, double* out, double* out2 = nullptr)
{
    const int* slot = R == 4 ? kSlot4 : kSlot8;
    for (int64_t g = 0; g < groups; ++g) {
        double* base = buf + 2 * g * R * span;
        double* obase = Mode == kOutPairInPlace ? base : out + 2 * g * R * span;
        double* reBase = out + g * R * span;
        double* imBase = out2 + g * R * span;
        const double* w = tw;
        for (int64_t k = 0; k < span; k += 2, w += 4 * (R - 1)) {
            auto fetch = [base, slot, span, k, w](int r) __attribute__((always_inline)) {
                Cx x = loadPair(base, slot[r] * span + k);
                if (r == 0)
                    return x;
                return cmul<Inv>(x, Cx{load(w + 4 * (r - 1)), load(w + 4 * (r - 1) + 2)});
            };
            Cx y[R];
            if constexpr (R == 4) {
                const Cx t[4] = {fetch(0), fetch(1), fetch(2), fetch(3)};
                dft4<Inv>(t, y);
            } else {
                dft8Fetch<Inv, decltype(fetch), Rot>(fetch, y);
            }
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) {
                if constexpr (Mode == kOutTwoArrays) {
                    storeu(reBase + q * span + k, y[q].re);
                    storeu(imBase + q * span + k, y[q].im);
                } else {
                    putPair(obase, q * span + k, y[q], Mode);
                }
            }
        }
    }
}

// Two blocks at once: lane 0 of each vector belongs to block b, lane 1 to block b + 1. x[j]
// holds both blocks' term j; the R outputs of each block go to R consecutive positions.
template <bool Inv, int R>
BRV_FFT_INLINE void firstBlocks(Cx* x, double* buf, int64_t pos0, int64_t pos1)
{
    Cx y[R];
    if constexpr (R == 4)
        dft4<Inv>(x, y);
    else
        dft8<Inv>(x, y);
#pragma GCC unroll 8
    for (int q = 0; q < R; q += 2) {
        storePair(buf, pos0 + q, {lo(y[q].re, y[q + 1].re), lo(y[q].im, y[q + 1].im)});
        storePair(buf, pos1 + q, {hi(y[q].re, y[q + 1].re), hi(y[q].im, y[q + 1].im)});
    }
}

BRV_FFT_INLINE Cx gatherTwo(const double* a, const double* b)
{
    V z0 = loadu(a);
    V z1 = loadu(b);
    return {lo(z0, z1), hi(z0, z1)};
}

// First pass of the bit-reversing kernels: the source read through the bit-reversal table,
// the R0-point DFT of each block written to buf in the pair layout. Two blocks share each step:
// with Adjacent the blocks k and k + n/(2R), whose bases β (even) and β + 1 are neighbours, so
// that each step reads whole 32-byte pieces of the source and writes points R·k and n/2 + R·k;
// else the blocks b and b + 1.
template <bool Inv, int R, bool Adjacent = false>
void firstPassBitRev(const double* src, double* buf, int64_t n, const int32_t* bitRev)
{
    const int64_t stride = n / R;
    const int64_t entryStep = R == 4 ? 1 : 2;   // a radix-8 block uses every other entry
    if constexpr (Adjacent) {
        for (int64_t k = 0; k < n / (2 * R); ++k) {
            const double* s0 = src + bitRev[entryStep * k];
            Cx x[R];
#pragma GCC unroll 8
            for (int j = 0; j < R; ++j)
                x[j] = gatherTwo(s0 + 2 * j * stride, s0 + 2 * j * stride + 2);
            firstBlocks<Inv, R>(x, buf, R * k, R * k + n / 2);
        }
        return;
    }
    for (int64_t b = 0; b < n / R; b += 2) {
        const double* s0 = src + bitRev[entryStep * b];
        const double* s1 = src + bitRev[entryStep * (b + 1)];
        Cx x[R];
#pragma GCC unroll 8
        for (int j = 0; j < R; ++j)
            x[j] = gatherTwo(s0 + 2 * j * stride, s1 + 2 * j * stride);
        firstBlocks<Inv, R>(x, buf, R * b, R * (b + 1));
    }
}

// First pass of the chunk kernels: consecutive blocks, each holding its terms bit-reversed.
// With Prefetch, every cache line of a step is asked for 512 bytes ahead of it, into all levels.
template <bool Inv, int R, bool Prefetch = false>
void firstPassChunk(const double* data, double* buf, int64_t n)
{
    const int* slot = R == 4 ? kSlot4 : kSlot8;
    for (int64_t b = 0; b < n / R; b += 2) {
        const double* s0 = data + 2 * R * b;
        if constexpr (Prefetch) {
#pragma GCC unroll 4
            for (int line = 0; line < 2 * R * 16; line += 64)
                _mm_prefetch(reinterpret_cast<const char*>(s0) + 512 + line, _MM_HINT_T0);
        }
        Cx x[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            x[r] = gatherTwo(s0 + 2 * slot[r], s0 + 2 * (R + slot[r]));
        firstBlocks<Inv, R>(x, buf, R * b, R * (b + 1));
    }
}

// The later passes from the first pass's span on, by the build's pass plan; the last one puts
// its results by lastMode.
template <bool Inv, typename Plan>
void laterPasses(double* buf, int64_t n, int64_t span, const double* tw, double* out, int lastMode,
                 double* out2 = nullptr)
{
    constexpr CEighthRotation Rot = Plan::kLaterRotation;
    while (span < n) {
        const int radix = Plan::laterRadix(__builtin_ctzll(static_cast<unsigned long long>(n / span)));
        const int64_t groups = n / (span * radix);
        const bool last = span * radix == n;
        if (radix == 4) {
            if (!last || lastMode == kOutPairInPlace)
                pass<Inv, 4, kOutPairInPlace>(buf, groups, span, tw, nullptr);
            else if (lastMode == kOutInterleaved)
                pass<Inv, 4, kOutInterleaved>(buf, groups, span, tw, out);
            else if (lastMode == kOutTwoArrays)
                pass<Inv, 4, kOutTwoArrays>(buf, groups, span, tw, out, out2);
            else
                pass<Inv, 4, kOutPairUnaligned>(buf, groups, span, tw, out);
        } else {
            if (!last || lastMode == kOutPairInPlace)
                pass<Inv, 8, kOutPairInPlace, Rot>(buf, groups, span, tw, nullptr);
            else if (lastMode == kOutInterleaved)
                pass<Inv, 8, kOutInterleaved, Rot>(buf, groups, span, tw, out);
            else if (lastMode == kOutTwoArrays)
                pass<Inv, 8, kOutTwoArrays, Rot>(buf, groups, span, tw, out, out2);
            else
                pass<Inv, 8, kOutPairUnaligned, Rot>(buf, groups, span, tw, out);
        }
        tw += 2 * (radix - 1) * span;
        span *= radix;
    }
}

// The radix kernel from natural-order source to destination, the first pass reading through
// the bit-reversal table (n ≥ 16). The destination holds the intermediate values when it is
// another 16-byte aligned array, otherwise the work buffer does.
template <bool Inv, typename Plan>
void radixBitRev(const double* src, double* dst, int64_t n, const double* tw, const int32_t* bitRev, double* work)
{
    const bool dstServes = src != dst && (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
    double* buf = dstServes ? dst : work;
    int64_t span;
    if (Plan::firstRadix(n) == 4) {
        firstPassBitRev<Inv, 4, Plan::kAdjacentFirstBlocks>(src, buf, n, bitRev);
        span = 4;
    } else {
        firstPassBitRev<Inv, 8, Plan::kAdjacentFirstBlocks>(src, buf, n, bitRev);
        span = 8;
    }
    laterPasses<Inv, Plan>(buf, n, span, tw, dst, kOutInterleaved);
}

// The radix kernel in place on a chunk held in bit-reversed order, its result in natural order
// in the pair layout; worked in the data when it is 16-byte aligned, else through work.
template <bool Inv, typename Plan>
void radixChunk(double* data, int64_t n, const double* tw, double* work)
{
    const bool aligned = (reinterpret_cast<uintptr_t>(data) & 15) == 0;
    double* buf = aligned ? data : work;
    int64_t span;
    if (Plan::firstRadix(n) == 4) {
        firstPassChunk<Inv, 4>(data, buf, n);
        span = 4;
    } else {
        firstPassChunk<Inv, 8>(data, buf, n);
        span = 8;
    }
    laterPasses<Inv, Plan>(buf, n, span, tw, data, aligned ? kOutPairInPlace : kOutPairUnaligned);
}

} // namespace
} // namespace brv::fftlanes
