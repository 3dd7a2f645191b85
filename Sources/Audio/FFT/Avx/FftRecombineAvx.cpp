#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"

namespace brv::avx {

namespace {

constexpr int32_t kScaleBlock = 16;   // doubles per step: four 4-wide products
constexpr int64_t kBlockBins = 512;   // bins per coarse entry of the two-level tables

// Bins k to k + 3 (interleaved from complex place k), one per lane.
BRV_FFT_INLINE Cq loadBins4(const double* data, int64_t k)
{
    return loadInterleaved(data + 2 * k);
}
// Bins p, p − 1, p − 2, p − 3 (the mirrors, read downwards), one per lane.
BRV_FFT_INLINE Cq loadMirrors4(const double* data, int64_t p)
{
    const V4 v0 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(data + 2 * p)), _mm_loadu_pd(data + 2 * p - 4), 1);
    const V4 v1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(data + 2 * p - 2)),
                                       _mm_loadu_pd(data + 2 * p - 6), 1);
    return {_mm256_unpacklo_pd(v0, v1), _mm256_unpackhi_pd(v0, v1)};
}
BRV_FFT_INLINE void storeBins4(double* data, int64_t k, Cq v)
{
    storeInterleaved(data + 2 * k, v);
}
BRV_FFT_INLINE void storeMirrors4(double* data, int64_t p, Cq v)
{
    const V4 a = _mm256_unpacklo_pd(v.re, v.im);   // bins p, p − 2
    const V4 b = _mm256_unpackhi_pd(v.re, v.im);   // bins p − 1, p − 3
    _mm_storeu_pd(data + 2 * p, _mm256_castpd256_pd128(a));
    _mm_storeu_pd(data + 2 * p - 2, _mm256_castpd256_pd128(b));
    _mm_storeu_pd(data + 2 * p - 4, _mm256_extractf128_pd(a, 1));
    _mm_storeu_pd(data + 2 * p - 6, _mm256_extractf128_pd(b, 1));
}
// The two pair-layout records at t and t + 4 ([x0 x1 y0 y1], [x2 x3 y2 y3]) as x0 … x3 and
// y0 … y3.
BRV_FFT_INLINE void loadRecords(const double* t, V4* x, V4* y)
{
    *x = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(t)), _mm_load_pd(t + 4), 1);
    *y = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(t + 2)), _mm_load_pd(t + 6), 1);
}

// The shared recombinations' arithmetic, lane for lane, on four bins at once: the same bits.
// Forward, direct table: l = ½·cos θ, h = ½·(1 − sin θ).
BRV_FFT_INLINE void forwardStep4(Cq a, Cq b, V4 l, V4 h, Cq* xk, Cq* xmk)
{
    const V4 s = add4(a.im, b.im);
    const V4 d = sub4(a.re, b.re);
    const V4 w = add4(mul4(l, s), mul4(h, d));
    const V4 v = sub4(mul4(h, s), mul4(l, d));
    *xk = {add4(b.re, w), sub4(v, b.im)};
    *xmk = {sub4(a.re, w), sub4(v, a.im)};
}
// Forward, two-level table: (c, s′) = (cos θ, −sin θ), the halving on the data.
BRV_FFT_INLINE void forwardStepTwoLevel4(Cq a, Cq b, V4 c, V4 sn, Cq* xk, Cq* xmk)
{
    const V4 half = splat4(0.5);
    a = {mul4(a.re, half), mul4(a.im, half)};
    b = {mul4(b.re, half), mul4(b.im, half)};
    const V4 sumRe = add4(a.re, b.re);
    const V4 sumIm = add4(a.im, b.im);
    const V4 difRe = sub4(a.re, b.re);
    const V4 difIm = sub4(a.im, b.im);
    const V4 p = add4(mul4(sumIm, c), mul4(difRe, sn));
    const V4 q = sub4(mul4(sumIm, sn), mul4(difRe, c));
    *xk = {add4(sumRe, p), add4(q, difIm)};
    *xmk = {sub4(sumRe, p), sub4(q, difIm)};
}
// Inverse: (c, s′) = (cos θ, −sin θ).
BRV_FFT_INLINE void inverseStep4(Cq a, Cq b, V4 c, V4 sn, Cq* zk, Cq* zmk)
{
    const V4 p = add4(a.re, b.re);
    const V4 q = sub4(a.re, b.re);
    const V4 t = add4(a.im, b.im);
    const V4 u = sub4(a.im, b.im);
    const V4 ap = sub4(mul4(sn, q), mul4(c, t));   // −sin·q − cos·t
    const V4 bp = add4(mul4(c, q), mul4(sn, t));   // cos·q − sin·t
    *zk = {add4(p, ap), add4(bp, u)};
    *zmk = {sub4(p, ap), sub4(bp, u)};
}

// The walk from both ends, four bins and their four mirrors per step: with the direct table
// one step per two records; with the two-level table, block by block, the twiddles of bins
// k … k + 3 formed from the fine records and the block's coarse entry. The middle bin, its own
// mirror, comes last in the last step of the walk: both results are stored, the mirror's last.
template <typename DirectStep, typename TwoLevelStep>
void recombine4(const double* src, double* dst, int64_t m, const double* table, DirectStep direct,
                TwoLevelStep twoLevel)
{
    if (m < (int64_t(1) << (kRecombTwoLevelOrder - 1))) {
        for (int64_t k = 1; k < m / 2; k += 4, table += 8) {
            const Cq a = loadBins4(src, k);
            const Cq b = loadMirrors4(src, m - k);
            V4 x, y;
            loadRecords(table, &x, &y);
            Cq bins, mirrors;
            direct(a, b, x, y, &bins, &mirrors);
            storeBins4(dst, k, bins);
            storeMirrors4(dst, m - k, mirrors);
        }
        return;
    }
    for (int64_t block = 0; block * kBlockBins < m / 2; ++block) {
        const V4 cr = splat4(table[4 * 256 + 2 * block]);
        const V4 ci = splat4(table[4 * 256 + 2 * block + 1]);
        for (int64_t j = 1; j < kBlockBins; j += 4) {
            const int64_t k = block * kBlockBins + j;
            V4 fr, fi;
            loadRecords(table + 2 * (j - 1), &fr, &fi);
            const V4 c = sub4(mul4(cr, fr), mul4(ci, fi));
            const V4 sn = add4(mul4(cr, fi), mul4(ci, fr));
            Cq bins, mirrors;
            twoLevel(loadBins4(src, k), loadMirrors4(src, m - k), c, sn, &bins, &mirrors);
            storeBins4(dst, k, bins);
            storeMirrors4(dst, m - k, mirrors);
        }
    }
}

} // namespace

void fftRecombineFwd(double* data, int32_t n, const double* twiddles)
{
    recombine4(
        data, data, n, twiddles,
        [](Cq a, Cq b, V4 l, V4 h, Cq* x, Cq* y) __attribute__((always_inline)) { forwardStep4(a, b, l, h, x, y); },
        [](Cq a, Cq b, V4 c, V4 s, Cq* x, Cq* y)
            __attribute__((always_inline)) { forwardStepTwoLevel4(a, b, c, s, x, y); });
}

void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles)
{
    auto step = [](Cq a, Cq b, V4 c, V4 s, Cq* x, Cq* y) __attribute__((always_inline)) {
        inverseStep4(a, b, c, s, x, y);
    };
    recombine4(source, destination, n, twiddles, step, step);
}

PrimStatus fftScale(double factor, double* data, int32_t count)
{
    if (!data)
        return statusNullPointer;
    if (count < 1)
        return statusBadLength;
    if (factor == 1.0)
        return statusOk;
    if (factor == 0.0)
        return fftZeroDoubles(data, count);
    // The doubles before the first 32-byte boundary one by one, then blocks of 16, then the
    // rest one by one; a pointer off the 8-byte grid, or too few doubles, one by one throughout.
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    const int32_t head = (address & 31) == 0 ? 0 : static_cast<int32_t>((32 - (address & 31)) / 8);
    int32_t i = 0;
    if ((address & 7) == 0 && count >= head + kScaleBlock) {
        for (; i < head; ++i)
            data[i] *= factor;
        const V4 f = splat4(factor);
        const int32_t end = count - (count - head) % kScaleBlock;
        for (; i < end; i += kScaleBlock) {
            store4(data + i, mul4(load4(data + i), f));
            store4(data + i + 4, mul4(load4(data + i + 4), f));
            store4(data + i + 8, mul4(load4(data + i + 8), f));
            store4(data + i + 12, mul4(load4(data + i + 12), f));
        }
    }
    for (; i < count; ++i)
        data[i] *= factor;
    return statusOk;
}

} // namespace brv::avx
