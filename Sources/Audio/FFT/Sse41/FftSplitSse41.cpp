#include <cstdint>

#include "Audio/FFT/FftRadixBodies.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

namespace {

BRV_FFT_INLINE bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// The first pass of the whole-vector two-array kernel: step k reads entry 2k of the bit-reversal
// table, which names the even position β of group k's first input (radix 4: the entry itself;
// radix 8: half of it); group k + n/(2R) starts at β + 1, so one 16-byte load per array and term
// holds both groups, real and imaginary parts apart from the first load on. Group k's outputs go
// to R·k, the other's to n/2 + R·k, as the interleaved kernel's first pass puts them.
template <bool Inv, int R, bool Aligned>
void firstPassTwoArrays(const double* re, const double* im, double* buf, int64_t n, const int32_t* bitRev)
{
    const int64_t stride = n / R;
    for (int64_t k = 0; k < n / (2 * R); ++k) {
        const int64_t beta = R == 4 ? bitRev[2 * k] : bitRev[2 * k] / 2;
        Cx x[R];
#pragma GCC unroll 8
        for (int j = 0; j < R; ++j) {
            const int64_t at = beta + j * stride;
            x[j] = Aligned ? Cx{load(re + at), load(im + at)} : Cx{loadu(re + at), loadu(im + at)};
        }
        firstBlocks<Inv, R>(x, buf, R * k, R * k + n / 2);
    }
}

// n ≥ 16: the first pass from the two arrays into work, the later passes there, the last one
// storing real and imaginary halves straight into the output arrays.
template <bool Inv>
void radixSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n, const double* tw,
                const int32_t* bitRev, double* work)
{
    if (n == 8) {
        // Every input read before the first result is written.
        alignas(16) double z[16];
        for (int t = 0; t < 8; ++t) {
            z[2 * t] = reIn[t];
            z[2 * t + 1] = imIn[t];
        }
        alignas(16) double y[16];
        (Inv ? fftRadixInv : fftRadixFwd)(z, y, 8, tw, bitRev, nullptr);
        for (int k = 0; k < 8; ++k) {
            reOut[k] = y[2 * k];
            imOut[k] = y[2 * k + 1];
        }
        return;
    }
    const bool aligned = aligned16(reIn) && aligned16(imIn);
    int64_t span;
    if (CSse41PassPlan::firstRadix(n) == 4) {
        if (aligned)
            firstPassTwoArrays<Inv, 4, true>(reIn, imIn, work, n, bitRev);
        else
            firstPassTwoArrays<Inv, 4, false>(reIn, imIn, work, n, bitRev);
        span = 4;
    } else {
        if (aligned)
            firstPassTwoArrays<Inv, 8, true>(reIn, imIn, work, n, bitRev);
        else
            firstPassTwoArrays<Inv, 8, false>(reIn, imIn, work, n, bitRev);
        span = 8;
    }
    laterPasses<Inv, CSse41PassPlan>(work, n, span, tw, reOut, kOutTwoArrays, imOut);
}

// The chunk kernel's first pass on two arrays: blocks b and b + 1 of R consecutive values side by
// side in the lanes, each value joined from its two 8-byte halves; 256 bytes ahead of every
// cache line of a step asked for in both arrays.
template <bool Inv, int R>
void firstPassChunkTwoArrays(const double* re, const double* im, double* buf, int64_t n)
{
    const int* slot = R == 4 ? kSlot4 : kSlot8;
    for (int64_t b = 0; b < n / R; b += 2) {
        const int64_t p = R * b;
#pragma GCC unroll 2
        for (int line = 0; line < 2 * R; line += 8) {
            _mm_prefetch(reinterpret_cast<const char*>(re + p + line) + 256, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(im + p + line) + 256, _MM_HINT_T0);
        }
        Cx x[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            x[r] = {_mm_set_pd(re[p + R + slot[r]], re[p + slot[r]]), _mm_set_pd(im[p + R + slot[r]], im[p + slot[r]])};
        firstBlocks<Inv, R>(x, buf, R * b, R * (b + 1));
    }
}

template <bool Inv>
void chunkSplit(double* re, double* im, int64_t n, const double* tw, double* work)
{
    int64_t span;
    if (CSse41PassPlan::firstRadix(n) == 4) {
        firstPassChunkTwoArrays<Inv, 4>(re, im, work, n);
        span = 4;
    } else {
        firstPassChunkTwoArrays<Inv, 8>(re, im, work, n);
        span = 8;
    }
    laterPasses<Inv, CSse41PassPlan>(work, n, span, tw, re, kOutTwoArrays, im);
}

// Columns c and c + 1 of an n × 8 matrix (values 8r and 8r + 1 from the given start), side by
// side in the lanes: step i takes row rev(i) from the bit-reversal table (every entry at radix
// 4, every other at radix 8); rowPair(r) gives the pair of row r, column c in lane 0. Column c's
// outputs go to R·i, column c + 1's to n + R·i, in the pair layout of buf (16-byte aligned).
template <bool Inv, int R, typename RowPair>
void firstPassColumns(RowPair rowPair, double* buf, int64_t n, const int32_t* bitRev)
{
    const int64_t stride = n / R;
    const int64_t entryStep = R == 4 ? 1 : 2;
    for (int64_t i = 0; i < n / R; ++i) {
        const int64_t row = bitRev[entryStep * i] / 2;
        Cx x[R];
#pragma GCC unroll 8
        for (int j = 0; j < R; ++j)
            x[j] = rowPair(row + j * stride);
        firstBlocks<Inv, R>(x, buf, R * i, n + R * i);
    }
}

// Both columns' first pass into buf, then each column's later passes there; the last pass keeps
// its results in buf when buf is the destination, else writes them to dst.
template <bool Inv, typename RowPair>
void columns(RowPair rowPair, double* buf, double* dst, int64_t n, const double* tw, const int32_t* bitRev)
{
    int64_t span;
    if (CSse41PassPlan::firstRadix(n) == 4) {
        firstPassColumns<Inv, 4>(rowPair, buf, n, bitRev);
        span = 4;
    } else {
        firstPassColumns<Inv, 8>(rowPair, buf, n, bitRev);
        span = 8;
    }
    for (int64_t col = 0; col < 2; ++col) {
        if (buf == dst)
            laterPasses<Inv, CSse41PassPlan>(buf + 2 * col * n, n, span, tw, nullptr, kOutPairInPlace);
        else
            laterPasses<Inv, CSse41PassPlan>(buf + 2 * col * n, n, span, tw, dst + 2 * col * n, kOutPairUnaligned);
    }
}

// One radix-8 combine step at offsets h, h + 1 of eight pair-layout blocks of L values: input m
// (block m) multiplied by its twiddle (multiple m of the entry), then the 8-point DFT; output p
// goes to offset h + p·L.
template <bool Inv, typename Put>
void combine(const double* src, int64_t length, int64_t count, const double* tw, Put put)
{
    for (int64_t h = 0; h < count; h += 2, tw += 28) {
        auto fetch = [src, length, h, tw](int m) __attribute__((always_inline)) {
            const Cx x = loadPair(src, m * length + h);
            if (m == 0)
                return x;
            return cmul<Inv>(x, Cx{load(tw + 4 * (m - 1)), load(tw + 4 * (m - 1) + 2)});
        };
        Cx y[8];
        dft8Fetch<Inv>(fetch, y);
        for (int p = 0; p < 8; ++p)
            put(h + p * length, y[p]);
    }
}

} // namespace

void fftRadixFwdSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                      const double* twiddles, const int32_t* bitRev, double* work)
{
    radixSplit<false>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
}

void fftRadixInvSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                      const double* twiddles, const int32_t* bitRev, double* work)
{
    radixSplit<true>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
}

void fftRadixChunkFwdSplit(double* re, double* im, int64_t n, const double* twiddles, double* work)
{
    chunkSplit<false>(re, im, n, twiddles, work);
}

void fftRadixChunkInvSplit(double* re, double* im, int64_t n, const double* twiddles, double* work)
{
    chunkSplit<true>(re, im, n, twiddles, work);
}

// The work area is chosen once: the destination when it is 16-byte aligned and not the source
// itself, else the work buffer, from which the last pass writes the destination.
template <bool Inv>
static void interleavedColumns(const double* src, double* dst, int64_t n, const double* tw, const int32_t* bitRev,
                               double* work)
{
    double* buf = aligned16(dst) && dst != src ? dst : work;
    if (aligned16(src))
        columns<Inv>(
            [src](int64_t r) __attribute__((always_inline)) {
                const V z0 = load(src + 16 * r);
                const V z1 = load(src + 16 * r + 2);
                return Cx{lo(z0, z1), hi(z0, z1)};
            },
            buf, dst, n, tw, bitRev);
    else
        columns<Inv>([src](int64_t r) __attribute__((always_inline)) { return gatherTwo(src + 16 * r, src + 16 * r + 2); },
                     buf, dst, n, tw, bitRev);
}

// One 16-byte load per array holds row r's columns c and c + 1; the destination is the work area.
template <bool Inv>
static void twoArrayColumns(const double* re, const double* im, double* dst, int64_t n, const double* tw,
                            const int32_t* bitRev)
{
    if (aligned16(re) && aligned16(im))
        columns<Inv>([re, im](int64_t r) __attribute__((always_inline)) { return Cx{load(re + 8 * r), load(im + 8 * r)}; },
                     dst, dst, n, tw, bitRev);
    else
        columns<Inv>([re, im](int64_t r) __attribute__((always_inline)) { return Cx{loadu(re + 8 * r), loadu(im + 8 * r)}; },
                     dst, dst, n, tw, bitRev);
}

void fftRadixColumnsFwd(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                        double* work)
{
    interleavedColumns<false>(src, dst, n, twiddles, bitRev, work);
}

void fftRadixColumnsInv(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                        double* work)
{
    interleavedColumns<true>(src, dst, n, twiddles, bitRev, work);
}

void fftRadixColumnsFwdSplit(const double* re, const double* im, double* dst, int64_t n, const double* twiddles,
                             const int32_t* bitRev)
{
    twoArrayColumns<false>(re, im, dst, n, twiddles, bitRev);
}

void fftRadixColumnsInvSplit(const double* re, const double* im, double* dst, int64_t n, const double* twiddles,
                             const int32_t* bitRev)
{
    twoArrayColumns<true>(re, im, dst, n, twiddles, bitRev);
}

void fftRadix8CombineFwd(const double* src, double* dst, int64_t length, int64_t count, const double* twiddles)
{
    combine<false>(src, length, count, twiddles, [dst](int64_t p, Cx v) { storePairInterleaved(dst, p, v); });
}

void fftRadix8CombineInv(const double* src, double* dst, int64_t length, int64_t count, const double* twiddles)
{
    combine<true>(src, length, count, twiddles, [dst](int64_t p, Cx v) { storePairInterleaved(dst, p, v); });
}

void fftRadix8CombineFwdSplit(const double* src, double* reOut, double* imOut, int64_t length, int32_t count,
                              const double* twiddles)
{
    combine<false>(src, length, count, twiddles, [reOut, imOut](int64_t p, Cx v) {
        storeu(reOut + p, v.re);
        storeu(imOut + p, v.im);
    });
}

void fftRadix8CombineInvSplit(const double* src, double* reOut, double* imOut, int64_t length, int32_t count,
                              const double* twiddles)
{
    combine<true>(src, length, count, twiddles, [reOut, imOut](int64_t p, Cx v) {
        storeu(reOut + p, v.re);
        storeu(imOut + p, v.im);
    });
}

} // namespace brv::sse41
