#pragma once

// The real-spectrum recombinations of the FFT builds that share them: four bins and their
// mirrors per step with the direct tables (½·cos θ, ½ − ½·sin θ forward; cos θ, −sin θ
// inverse, in the pair layout), two per step from the order where a build's tables turn
// two-level (512 fine entries and a coarse entry per 512 bins, the halving on the data).
// Internal linkage, as FftLanes.h.

#include "Audio/FFT/FftLanes.h"

namespace brv::fftlanes {
namespace {

// Bins k, k + 1 (interleaved at complex place k) as a pair.
BRV_FFT_INLINE Cx loadBins(const double* data, int64_t k)
{
    V a = loadu(data + 2 * k);
    V b = loadu(data + 2 * k + 2);
    return {lo(a, b), hi(a, b)};
}
// Bins k, k − 1 (the mirrors, read downwards) as a pair.
BRV_FFT_INLINE Cx loadMirrors(const double* data, int64_t k)
{
    V a = loadu(data + 2 * k);
    V b = loadu(data + 2 * k - 2);
    return {lo(a, b), hi(a, b)};
}
BRV_FFT_INLINE void storeBins(double* data, int64_t k, Cx v)
{
    storeu(data + 2 * k, lo(v.re, v.im));
    storeu(data + 2 * k + 2, hi(v.re, v.im));
}
BRV_FFT_INLINE void storeMirrors(double* data, int64_t k, Cx v)
{
    storeu(data + 2 * k, lo(v.re, v.im));
    storeu(data + 2 * k - 2, hi(v.re, v.im));
}

// Forward, direct table: l = ½·cos θ, m = ½·(1 − sin θ).
BRV_FFT_INLINE void forwardStep(Cx a, Cx b, V l, V m, Cx* xk, Cx* xmk)
{
    V s = add(a.im, b.im);
    V d = sub(a.re, b.re);
    V w = add(mul(l, s), mul(m, d));
    V v = sub(mul(m, s), mul(l, d));
    *xk = {add(b.re, w), sub(v, b.im)};
    *xmk = {sub(a.re, w), sub(v, a.im)};
}

// Forward, two-level table: (c, s′) = (cos θ, −sin θ), the halving done here.
BRV_FFT_INLINE void forwardStepTwoLevel(Cx a, Cx b, V c, V sn, Cx* xk, Cx* xmk)
{
    const V half = splat(0.5);
    a = {mul(a.re, half), mul(a.im, half)};
    b = {mul(b.re, half), mul(b.im, half)};
    V sumRe = add(a.re, b.re);
    V sumIm = add(a.im, b.im);
    V difRe = sub(a.re, b.re);
    V difIm = sub(a.im, b.im);
    V p = add(mul(sumIm, c), mul(difRe, sn));
    V q = sub(mul(sumIm, sn), mul(difRe, c));
    *xk = {add(sumRe, p), add(q, difIm)};
    *xmk = {sub(sumRe, p), sub(q, difIm)};
}

// Inverse: (c, s′) = (cos θ, −sin θ).
BRV_FFT_INLINE void inverseStep(Cx a, Cx b, V c, V sn, Cx* zk, Cx* zmk)
{
    V p = add(a.re, b.re);
    V q = sub(a.re, b.re);
    V t = add(a.im, b.im);
    V u = sub(a.im, b.im);
    V ap = sub(mul(sn, q), mul(c, t));     // −sin·q − cos·t
    V bp = add(mul(c, q), mul(sn, t));     // cos·q − sin·t
    *zk = {add(p, ap), add(bp, u)};
    *zmk = {sub(p, ap), sub(bp, u)};
}

// The twiddles of bins k, k + 1 (k = 512·block + j, j odd) from the two-level table.
BRV_FFT_INLINE void twoLevelTwiddle(const double* table, int64_t block, int64_t j, V* c, V* sn)
{
    const double* fine = table + 4 * ((j - 1) / 2);
    const double* coarse = table + 4 * 256 + 2 * block;
    V fr = load(fine);
    V fi = load(fine + 2);
    V cr = splat(coarse[0]);
    V ci = splat(coarse[1]);
    *c = sub(mul(cr, fr), mul(ci, fi));
    *sn = add(mul(cr, fi), mul(ci, fr));
}

constexpr int64_t kBlockBins = 512;


// The two recombinations share their walk over the bins: four bins and their mirrors per step
// with the direct table, the middle bin (its own mirror) handled by the last step as both with
// the mirror result stored last; two bins per step with the two-level table, block by block.
// Step(a, b, record or twiddle, k) forms the results of bins k… and M − k….
template <typename DirectStep, typename TwoLevelStep>
void recombine(const double* src, double* dst, int64_t m, const double* table, int32_t twoLevelOrder,
               DirectStep direct, TwoLevelStep twoLevel)
{
    if (m < (int64_t(1) << (twoLevelOrder - 1))) {
        for (int64_t k = 1; k < m / 2; k += 4, table += 8) {
            Cx a0 = loadBins(src, k);
            Cx a1 = loadBins(src, k + 2);
            Cx b0 = loadMirrors(src, m - k);
            Cx b1 = loadMirrors(src, m - k - 2);
            Cx x0, x1, y0, y1;
            direct(a0, b0, load(table), load(table + 2), &x0, &y0);
            direct(a1, b1, load(table + 4), load(table + 6), &x1, &y1);
            storeBins(dst, k, x0);
            storeBins(dst, k + 2, x1);
            storeMirrors(dst, m - k, y0);
            storeMirrors(dst, m - k - 2, y1);
        }
        return;
    }
    for (int64_t block = 0; block * kBlockBins < m / 2; ++block)
        for (int64_t j = 1; j < kBlockBins; j += 2) {
            const int64_t k = block * kBlockBins + j;
            V c, sn;
            twoLevelTwiddle(table, block, j, &c, &sn);
            Cx x, y;
            twoLevel(loadBins(src, k), loadMirrors(src, m - k), c, sn, &x, &y);
            storeBins(dst, k, x);
            storeMirrors(dst, m - k, y);
        }
}

// The forward recombination of m complex values in place (elements 0 and 1 untouched), the
// tables two-level from real order twoLevelOrder.
inline void recombineForward(double* data, int64_t m, const double* table, int32_t twoLevelOrder)
{
    recombine(
        data, data, m, table, twoLevelOrder,
        [](Cx a, Cx b, V l, V h, Cx* x, Cx* y) __attribute__((always_inline)) { forwardStep(a, b, l, h, x, y); },
        [](Cx a, Cx b, V c, V s, Cx* x, Cx* y) __attribute__((always_inline)) { forwardStepTwoLevel(a, b, c, s, x, y); });
}

// The inverse recombination from a packed spectrum into dst (may be src).
inline void recombineInverse(const double* src, double* dst, int64_t m, const double* table, int32_t twoLevelOrder)
{
    auto step = [](Cx a, Cx b, V c, V s, Cx* x, Cx* y) __attribute__((always_inline)) { inverseStep(a, b, c, s, x, y); };
    recombine(src, dst, m, table, twoLevelOrder, step, step);
}

} // namespace
} // namespace brv::fftlanes
