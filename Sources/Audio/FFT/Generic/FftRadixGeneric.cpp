#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"

namespace brv::fftgeneric {

namespace {

// Where a pass puts its results.
enum EPassOut
{
    kOutPairInPlace,        // back into the buffer, pair layout
    kOutInterleaved,        // to another vector, interleaved complex values, any 8-byte alignment
    kOutPairUnaligned,      // to another vector, pair layout, any 8-byte alignment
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

template <bool Inv, int R, int Mode>
void pass(double* buf, int64_t groups, int64_t span, const double* tw, double* out)
{
    const int* slot = R == 4 ? kSlot4 : kSlot8;
    for (int64_t g = 0; g < groups; ++g) {
        double* base = buf + 2 * g * R * span;
        double* obase = Mode == kOutPairInPlace ? base : out + 2 * g * R * span;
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
                dft8Fetch<Inv>(fetch, y);
            }
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q)
                putPair(obase, q * span + k, y[q], Mode);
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
// the R0-point DFT of each block written to buf in the pair layout.
template <bool Inv, int R>
void firstPassBitRev(const double* src, double* buf, int64_t n, const int32_t* bitRev)
{
    const int64_t stride = n / R;
    const int64_t entryStep = R == 4 ? 1 : 2;   // a radix-8 block uses every other entry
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
template <bool Inv, int R>
void firstPassChunk(const double* data, double* buf, int64_t n)
{
    const int* slot = R == 4 ? kSlot4 : kSlot8;
    for (int64_t b = 0; b < n / R; b += 2) {
        const double* s0 = data + 2 * R * b;
        Cx x[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            x[r] = gatherTwo(s0 + 2 * slot[r], s0 + 2 * (R + slot[r]));
        firstBlocks<Inv, R>(x, buf, R * b, R * (b + 1));
    }
}

// The later passes from the first pass's span on; the last one puts its results by lastMode.
template <bool Inv>
void laterPasses(double* buf, int64_t n, int64_t span, const double* tw, double* out, int lastMode)
{
    while (span < n) {
        const int64_t r = n / span;
        const int radix = (r == 16 || r == 4) ? 4 : 8;
        const int64_t groups = n / (span * radix);
        const bool last = span * radix == n;
        if (radix == 4) {
            if (!last || lastMode == kOutPairInPlace)
                pass<Inv, 4, kOutPairInPlace>(buf, groups, span, tw, nullptr);
            else if (lastMode == kOutInterleaved)
                pass<Inv, 4, kOutInterleaved>(buf, groups, span, tw, out);
            else
                pass<Inv, 4, kOutPairUnaligned>(buf, groups, span, tw, out);
        } else {
            if (!last || lastMode == kOutPairInPlace)
                pass<Inv, 8, kOutPairInPlace>(buf, groups, span, tw, nullptr);
            else if (lastMode == kOutInterleaved)
                pass<Inv, 8, kOutInterleaved>(buf, groups, span, tw, out);
            else
                pass<Inv, 8, kOutPairUnaligned>(buf, groups, span, tw, out);
        }
        tw += 2 * (radix - 1) * span;
        span *= radix;
    }
}

template <bool Inv>
void dft8Direct(const double* src, double* dst)
{
    Cx x[8];
    for (int j = 0; j < 8; ++j)
        x[j] = {splat(src[2 * j]), splat(src[2 * j + 1])};
    Cx y[8];
    dft8<Inv>(x, y);
    for (int q = 0; q < 8; ++q)
        storeu(dst + 2 * q, lo(y[q].re, y[q].im));
}

template <bool Inv>
void radixBitRev(const double* src, double* dst, int32_t n, const double* tw, const int32_t* bitRev,
                 double* work)
{
    if (n == 8) {
        dft8Direct<Inv>(src, dst);
        return;
    }
    const bool dstServes = src != dst && (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
    double* buf = dstServes ? dst : work;
    int64_t span;
    if (n == 16 || n == 64) {
        firstPassBitRev<Inv, 4>(src, buf, n, bitRev);
        span = 4;
    } else {
        firstPassBitRev<Inv, 8>(src, buf, n, bitRev);
        span = 8;
    }
    laterPasses<Inv>(buf, n, span, tw, dst, kOutInterleaved);
}

template <bool Inv>
void radixChunk(double* data, int32_t n, const double* tw, double* work)
{
    const bool aligned = (reinterpret_cast<uintptr_t>(data) & 15) == 0;
    double* buf = aligned ? data : work;
    int64_t span;
    if (n == 16 || n == 64) {
        firstPassChunk<Inv, 4>(data, buf, n);
        span = 4;
    } else {
        firstPassChunk<Inv, 8>(data, buf, n);
        span = 8;
    }
    laterPasses<Inv>(buf, n, span, tw, data, aligned ? kOutPairInPlace : kOutPairUnaligned);
}

} // namespace

template <bool Inv, int R>
void radixPass(double* buf, int64_t groups, int64_t span, const double* tw, double* out)
{
    if (out)
        pass<Inv, R, kOutInterleaved>(buf, groups, span, tw, out);
    else
        pass<Inv, R, kOutPairInPlace>(buf, groups, span, tw, nullptr);
}
template void radixPass<false, 4>(double*, int64_t, int64_t, const double*, double*);
template void radixPass<false, 8>(double*, int64_t, int64_t, const double*, double*);
template void radixPass<true, 4>(double*, int64_t, int64_t, const double*, double*);
template void radixPass<true, 8>(double*, int64_t, int64_t, const double*, double*);

template <bool Inv>
void radixPassFinal4(double* buf, int64_t span, const double* tw)
{
    const int64_t half = span / 2;
    auto butterfly = [buf, span](int64_t k, Cx w1, Cx w2, Cx w3) {
        Cx t[4];
        t[0] = loadPair(buf, k);
        t[1] = cmul<Inv>(loadPair(buf, 2 * span + k), w1);
        t[2] = cmul<Inv>(loadPair(buf, span + k), w2);
        t[3] = cmul<Inv>(loadPair(buf, 3 * span + k), w3);
        Cx y[4];
        dft4<Inv>(t, y);
        for (int q = 0; q < 4; ++q)
            storePair(buf, q * span + k, y[q]);
    };
    for (int64_t k = 0; k < half; k += 2, tw += 8) {
        const Cx w1 = {load(tw), load(tw + 2)};
        const Cx w2 = {load(tw + 4), load(tw + 6)};
        butterfly(k, w1, w2, cmul<false>(w1, w2));
        // Half a span further on the multiples turn by an eighth and a quarter of a turn.
        const Cx v1 = rotEighth<false>(w1);
        const Cx v2 = rotQuarter<false>(w2);
        butterfly(k + half, v1, v2, cmul<false>(v1, v2));
    }
}
template void radixPassFinal4<false>(double*, int64_t, const double*);
template void radixPassFinal4<true>(double*, int64_t, const double*);

void fftRadixFwd(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radixBitRev<false>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixInv(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radixBitRev<true>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixChunkFwd(double* data, int32_t n, const double* twiddles, double* work)
{
    radixChunk<false>(data, n, twiddles, work);
}

void fftRadixChunkInv(double* data, int32_t n, const double* twiddles, double* work)
{
    radixChunk<true>(data, n, twiddles, work);
}

} // namespace brv::fftgeneric
