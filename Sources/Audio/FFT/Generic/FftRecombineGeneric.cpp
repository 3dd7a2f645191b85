#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"

namespace brv::fftgeneric {

namespace {

// Bins k, k + 1 (interleaved at complex place k) as a pair.
inline Cx loadBins(const double* data, int64_t k)
{
    V a = loadu(data + 2 * k);
    V b = loadu(data + 2 * k + 2);
    return {lo(a, b), hi(a, b)};
}
// Bins k, k − 1 (the mirrors, read downwards) as a pair.
inline Cx loadMirrors(const double* data, int64_t k)
{
    V a = loadu(data + 2 * k);
    V b = loadu(data + 2 * k - 2);
    return {lo(a, b), hi(a, b)};
}
inline void storeBins(double* data, int64_t k, Cx v)
{
    storeu(data + 2 * k, lo(v.re, v.im));
    storeu(data + 2 * k + 2, hi(v.re, v.im));
}
inline void storeMirrors(double* data, int64_t k, Cx v)
{
    storeu(data + 2 * k, lo(v.re, v.im));
    storeu(data + 2 * k - 2, hi(v.re, v.im));
}

// Forward, direct table: l = ½·cos θ, m = ½·(1 − sin θ).
inline void forwardStep(Cx a, Cx b, V l, V m, Cx* xk, Cx* xmk)
{
    V s = add(a.im, b.im);
    V d = sub(a.re, b.re);
    V w = add(mul(l, s), mul(m, d));
    V v = sub(mul(m, s), mul(l, d));
    *xk = {add(b.re, w), sub(v, b.im)};
    *xmk = {sub(a.re, w), sub(v, a.im)};
}

// Forward, two-level table: (c, s′) = (cos θ, −sin θ), the halving done here.
inline void forwardStepTwoLevel(Cx a, Cx b, V c, V sn, Cx* xk, Cx* xmk)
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
inline void inverseStep(Cx a, Cx b, V c, V sn, Cx* zk, Cx* zmk)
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
inline void twoLevelTwiddle(const double* table, int64_t block, int64_t j, V* c, V* sn)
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

} // namespace

void fftRecombineFwd(double* data, int32_t m, int32_t, const double* table)
{
    const int64_t mm = m;
    if (m < (int64_t(1) << (kFftRecombTwoLevelOrder - 1))) {
        // Four bins and their mirrors per step; the middle bin, its own mirror, is handled by
        // the last step as both, the mirror result stored last.
        for (int64_t k = 1; k < mm / 2; k += 4, table += 8) {
            Cx a0 = loadBins(data, k);
            Cx a1 = loadBins(data, k + 2);
            Cx b0 = loadMirrors(data, mm - k);
            Cx b1 = loadMirrors(data, mm - k - 2);
            Cx x0, x1, y0, y1;
            forwardStep(a0, b0, load(table), load(table + 2), &x0, &y0);
            forwardStep(a1, b1, load(table + 4), load(table + 6), &x1, &y1);
            storeBins(data, k, x0);
            storeBins(data, k + 2, x1);
            storeMirrors(data, mm - k, y0);
            storeMirrors(data, mm - k - 2, y1);
        }
        return;
    }
    for (int64_t block = 0; block * kBlockBins < mm / 2; ++block)
        for (int64_t j = 1; j < kBlockBins; j += 2) {
            const int64_t k = block * kBlockBins + j;
            V c, sn;
            twoLevelTwiddle(table, block, j, &c, &sn);
            Cx a = loadBins(data, k);
            Cx b = loadMirrors(data, mm - k);
            Cx x, y;
            forwardStepTwoLevel(a, b, c, sn, &x, &y);
            storeBins(data, k, x);
            storeMirrors(data, mm - k, y);
        }
}

void fftRecombineInv(const double* src, double* dst, int32_t m, int32_t, const double* table)
{
    const int64_t mm = m;
    if (m < (int64_t(1) << (kFftRecombTwoLevelOrder - 1))) {
        for (int64_t k = 1; k < mm / 2; k += 4, table += 8) {
            Cx a0 = loadBins(src, k);
            Cx a1 = loadBins(src, k + 2);
            Cx b0 = loadMirrors(src, mm - k);
            Cx b1 = loadMirrors(src, mm - k - 2);
            Cx z0, z1, y0, y1;
            inverseStep(a0, b0, load(table), load(table + 2), &z0, &y0);
            inverseStep(a1, b1, load(table + 4), load(table + 6), &z1, &y1);
            storeBins(dst, k, z0);
            storeBins(dst, k + 2, z1);
            storeMirrors(dst, mm - k, y0);
            storeMirrors(dst, mm - k - 2, y1);
        }
        return;
    }
    for (int64_t block = 0; block * kBlockBins < mm / 2; ++block)
        for (int64_t j = 1; j < kBlockBins; j += 2) {
            const int64_t k = block * kBlockBins + j;
            V c, sn;
            twoLevelTwiddle(table, block, j, &c, &sn);
            Cx a = loadBins(src, k);
            Cx b = loadMirrors(src, mm - k);
            Cx z, y;
            inverseStep(a, b, c, sn, &z, &y);
            storeBins(dst, k, z);
            storeMirrors(dst, mm - k, y);
        }
}

PrimStatus fftScale(double scale, double* data, int32_t count)
{
    if (!data)
        return statusNullPointer;
    if (count < 1)
        return statusBadLength;
    if (scale == 1.0)
        return statusOk;
    if (scale == 0.0)
        return vecZero(data, count);
    vecMulC(scale, data, count);
    return statusOk;
}

} // namespace brv::fftgeneric
