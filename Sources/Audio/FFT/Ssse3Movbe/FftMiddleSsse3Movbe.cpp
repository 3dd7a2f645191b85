#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftMoveBodies.h"
#include "Audio/FFT/FftRecombineBodies.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"

namespace brv::ssse3movbe {

namespace {

// Most radix passes run two butterflies side by side: lane 0 of every vector does the work of
// one butterfly, lane 1 that of its neighbour, each lane the operations of a scalar butterfly.
// Between such passes the array holds the pair layout (the real parts of complex values p and
// p + 1 at 2p, their imaginary parts at 2p + 2), so that the butterflies j and j + 1 of a pass
// load and store whole vectors without shuffles; the first of them reads interleaved values
// and the last writes them. The twiddle triples of two butterflies come from two table entries
// and take a shuffle per vector, so a pass with several groups gathers them once for all.

template <bool Aligned = false>
BRV_FFT_INLINE Cx loadPairAt(const double* x, int64_t p)
{
    if constexpr (Aligned)
        return {load(x + 2 * p), load(x + 2 * p + 2)};
    else
        return {loadu(x + 2 * p), loadu(x + 2 * p + 2)};
}

template <bool Aligned = false>
BRV_FFT_INLINE void storePairAt(double* x, int64_t p, Cx v)
{
    if constexpr (Aligned) {
        store(x + 2 * p, v.re);
        store(x + 2 * p + 2, v.im);
    } else {
        storeu(x + 2 * p, v.re);
        storeu(x + 2 * p + 2, v.im);
    }
}

// The interleaved values at a and b as one pair: a in lane 0, b in lane 1.
BRV_FFT_INLINE Cx gatherValues(const double* a, const double* b)
{
    const V za = loadu(a), zb = loadu(b);
    return {lo(za, zb), hi(za, zb)};
}

// Lane 0 of keep, lane 1 of v.
BRV_FFT_INLINE Cx keepLaneZero(Cx v, Cx keep) { return {_mm_move_sd(v.re, keep.re), _mm_move_sd(v.im, keep.im)}; }

// The radix-4 butterfly on values already turned by their twiddles, in place: a, b, c, d hold
// the legs at offsets 0, q, 2q, 3q and receive the results for the same places.
template <bool Inv>
BRV_FFT_INLINE void butterflyPair(Cx& a, Cx& b, Cx& c, Cx& d)
{
    const Cx s = cadd(a, b), t = csub(a, b), u = cadd(c, d), v = rotQuarter<Inv>(csub(c, d));
    a = cadd(s, u);
    c = csub(s, u);
    b = cadd(t, v);
    d = csub(t, v);
}

// The twiddle triples of two table entries, the first in lane 0.
struct CTriplePair
{
    Cx w1;
    Cx w2;
    Cx w3;
};

BRV_FFT_INLINE CTriplePair triplePair(const double* e0, const double* e1)
{
    return {gatherValues(e0, e1), gatherValues(e0 + 2, e1 + 2), gatherValues(e0 + 4, e1 + 4)};
}

// Butterflies j and j + 1 of a radix-4 pass with legs q apart, at p = g + j. Leading: j = 0,
// whose lane takes its legs as they are (entry 0 is three times (1, 0), and no product is
// formed for it). Last: the results go back as interleaved values.
template <bool Inv, bool Leading, bool Last, bool Aligned, bool FromInterleaved = false>
BRV_FFT_INLINE void stepPair(double* x, int64_t p, int64_t q, const CTriplePair& w)
{
    auto fetch = [x](int64_t at) __attribute__((always_inline)) {
        if constexpr (FromInterleaved)
            return gatherValues(x + 2 * at, x + 2 * at + 2);
        else
            return loadPairAt<Aligned>(x, at);
    };
    Cx a = fetch(p);
    const Cx b0 = fetch(p + q), c0 = fetch(p + 2 * q), d0 = fetch(p + 3 * q);
    Cx b = cmul<Inv>(b0, w.w2), c = cmul<Inv>(c0, w.w1), d = cmul<Inv>(d0, w.w3);
    if constexpr (Leading) {
        b = keepLaneZero(b, b0);
        c = keepLaneZero(c, c0);
        d = keepLaneZero(d, d0);
    }
    butterflyPair<Inv>(a, b, c, d);
    if constexpr (Last) {
        storePairInterleaved(x, p, a);
        storePairInterleaved(x, p + q, b);
        storePairInterleaved(x, p + 2 * q, c);
        storePairInterleaved(x, p + 3 * q, d);
    } else {
        storePairAt<Aligned>(x, p, a);
        storePairAt<Aligned>(x, p + q, b);
        storePairAt<Aligned>(x, p + 2 * q, c);
        storePairAt<Aligned>(x, p + 3 * q, d);
    }
}

// How many pairs of triples a pass gathers at once, to serve all its groups (3 KiB of stack).
constexpr int64_t kGatheredPairs = 32;

// A radix-4 pass of span l over the pair layout, q = l/4 ≥ 2 butterflies per group. With one
// group the triples are gathered for each pair of butterflies as it comes; with more, up to
// kGatheredPairs pairs of triples are gathered once and serve every group in turn. Last: the
// results go out interleaved; FromInterleaved: the values come in interleaved.
template <bool Inv, bool Last, bool Aligned, bool FromInterleaved = false>
void pairPass(double* x, int64_t n, int64_t l, const double* tw)
{
    const int64_t q = l / 4;
    const int64_t stride = 6 * (n / l);
    if (l == n) {
        stepPair<Inv, true, Last, Aligned, FromInterleaved>(x, 0, q, triplePair(tw, tw + stride));
        const double* e = tw + 2 * stride;
        for (int64_t j = 2; j < q; j += 2, e += 2 * stride)
            stepPair<Inv, false, Last, Aligned, FromInterleaved>(x, j, q, triplePair(e, e + stride));
        return;
    }
    CTriplePair gathered[kGatheredPairs];
    for (int64_t j0 = 0; j0 < q; j0 += 2 * kGatheredPairs) {
        const int64_t pairs = q - j0 < 2 * kGatheredPairs ? (q - j0) / 2 : kGatheredPairs;
        for (int64_t k = 0; k < pairs; ++k) {
            const double* e = tw + (j0 + 2 * k) * stride;
            gathered[k] = triplePair(e, e + stride);
        }
        for (int64_t g = 0; g < n; g += l) {
            int64_t k = 0;
            if (j0 == 0) {
                stepPair<Inv, true, Last, Aligned, FromInterleaved>(x, g, q, gathered[0]);
                k = 1;
            }
            for (; k < pairs; ++k)
                stepPair<Inv, false, Last, Aligned, FromInterleaved>(x, g + j0 + 2 * k, q, gathered[k]);
        }
    }
}

// The results y[k] of two blocks (lane 0 at base, lane 1 at base + far) into the pair layout.
template <int Count>
BRV_FFT_INLINE void storeBlocks(double* x, int64_t base, int64_t far, const Cx* y)
{
#pragma GCC unroll 8
    for (int k = 0; k < Count; k += 2) {
        storePairAt(x, base + k, {lo(y[k].re, y[k + 1].re), lo(y[k].im, y[k + 1].im)});
        storePairAt(x, base + far + k, {hi(y[k].re, y[k + 1].re), hi(y[k].im, y[k + 1].im)});
    }
}

// The first pass and the radix-2 pass of span 8, on interleaved values: the blocks of eight at
// g and g + 8 side by side. c, d: the parts of the eighth-turn twiddle from the table.
template <bool Inv>
void firstPassAndHalves(double* x, int64_t n, double c, double d)
{
    const V vc = splat(c), vd = splat(d);
    for (int64_t g = 0; g < n; g += 16) {
        const double* s = x + 2 * g;
        Cx y[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            y[k] = gatherValues(s + 2 * k, s + 2 * k + 16);
        butterflyPair<Inv>(y[0], y[1], y[2], y[3]);
        butterflyPair<Inv>(y[4], y[5], y[6], y[7]);
        // W·z: c·(re + im), c·(im − re) forward, c·(re − im), c·(re + im) inverse; W³·z:
        // d·(re − im), d·(re + im) forward, d·(re + im), d·(im − re) inverse.
        const Cx z1 = y[5], z3 = y[7];
        Cx t[4];
        t[0] = y[4];
        t[2] = rotQuarter<Inv>(y[6]);
        if constexpr (Inv) {
            t[1] = {mul(vc, sub(z1.re, z1.im)), mul(vc, add(z1.re, z1.im))};
            t[3] = {mul(vd, add(z3.re, z3.im)), mul(vd, sub(z3.im, z3.re))};
        } else {
            t[1] = {mul(vc, add(z1.re, z1.im)), mul(vc, sub(z1.im, z1.re))};
            t[3] = {mul(vd, sub(z3.re, z3.im)), mul(vd, add(z3.re, z3.im))};
        }
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            y[4 + j] = csub(y[j], t[j]);
            y[j] = cadd(y[j], t[j]);
        }
        storeBlocks<8>(x, g, 8, y);
    }
}

// The radix-4 passes from span on over the pair layout, the last one writing interleaved values.
template <bool Inv, bool Aligned>
void pairPasses(double* x, int64_t n, int64_t span, const double* tw)
{
    for (; span < n; span *= 4)
        pairPass<Inv, false, Aligned>(x, n, span, tw);
    pairPass<Inv, true, Aligned>(x, n, n, tw);
}

template <bool Inv>
void radix(double* x, int64_t n, const double* tw)
{
    const bool aligned = (reinterpret_cast<uintptr_t>(x) & 15) == 0;
    if ((n & 0x5555555555555555) == 0) {   // odd order: span 4, then a radix-2 pass of span 8
        firstPassAndHalves<Inv>(x, n, tw[6 * (n / 8)], tw[6 * (n / 8) + 1]);
        (aligned ? pairPasses<Inv, true> : pairPasses<Inv, false>)(x, n, 32, tw);
        return;
    }
    // Even order: spans 4 and 16 in one sweep on interleaved values, one value per vector (the
    // span-4 butterflies take no triples, so this sweep costs less than two passes of pairs);
    // unless it is the last, the span-64 pass takes the values into the pair layout.
    const int64_t step2 = 6 * (n / 16);
    for (int64_t g = 0; g < n; g += 16)
        sixteen<Inv, true>(x + 2 * g, 1, 4, tw, tw, step2);
    if (n == 64) {   // interleaved in and out: one value per vector needs no transposing
        butterfly4<Inv>(x, 16, nullptr);
        for (int64_t j = 1; j < 16; ++j)
            butterfly4<Inv>(x + 2 * j, 16, tw + 6 * j);
        return;
    }
    pairPass<Inv, false, false, true>(x, n, 64, tw);
    (aligned ? pairPasses<Inv, true> : pairPasses<Inv, false>)(x, n, 256, tw);
}

inline void moveValue(const double* s, double* d)
{
    storeu(d, loadu(s));
}

// The real parts (or the imaginary parts) of the single-entry twiddles k and k + 1.
BRV_FFT_INLINE V entryParts(const double* table, int64_t k, bool imaginary)
{
    const V t0 = load(table + 2 * k);
    const V t1 = load(table + 2 * k + 2);
    return imaginary ? hi(t0, t1) : lo(t0, t1);
}

// The recombination with the single-entry table: bins k, k + 1 side by side with their mirrors
// by step(a, b, parts of the two entries), the single bin below the middle last by single(k).
template <typename Step, typename Single>
void directRecombine(const double* src, double* dst, int32_t n, const double* table, Step step, Single single)
{
    const int32_t half = n / 2;
    int32_t k = 1;
    for (; k + 1 < half; k += 2) {
        Cx x, y;
        step(loadBins(src, k), loadMirrors(src, n - k), entryParts(table, k, false), entryParts(table, k, true), &x,
             &y);
        storeBins(dst, k, x);
        storeMirrors(dst, n - k, y);
    }
    for (; k < half; ++k)
        single(k);
}

// One bin k and its mirror n − k of the direct forward recombination, entry (er, ei) =
// (½·cos θ, ½ − ½·sin θ).
inline void recombineFwdBin(double* data, int64_t n, int64_t k, double er, double ei)
{
    double* a = data + 2 * k;
    double* b = data + 2 * (n - k);
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    const double d = ar - br, u = ai + bi;
    const double f = ei * d + er * u;
    const double h = ei * u - er * d;
    a[0] = br + f;
    a[1] = h - bi;
    b[0] = ar - f;
    b[1] = h - ai;
}

// One bin k and its mirror of the inverse recombination with the twiddle (cos θ, −sin θ).
inline void recombineInvBin(const double* source, double* destination, int64_t n, int64_t k, double wr, double wi)
{
    const double ar = source[2 * k], ai = source[2 * k + 1];
    const double br = source[2 * (n - k)], bi = source[2 * (n - k) + 1];
    const double g = ar + br, d = ar - br, u = ai + bi, v = ai - bi;
    const double alpha = wi * d - wr * u;
    const double beta = d * wr + wi * u;
    destination[2 * k] = g + alpha;
    destination[2 * k + 1] = v + beta;
    destination[2 * (n - k)] = g - alpha;
    destination[2 * (n - k) + 1] = beta - v;
}

} // namespace

void fftBitRevInPlace(double* data, int64_t n, const int32_t* table)
{
    tileBitRev(data, static_cast<int32_t>(n), table);
}

void fftBitRevCopy(const double* source, double* destination, int64_t n, const int32_t* table)
{
    const int64_t h = n / 2;
    auto at = [](const double* p, int64_t i) { return p + 2 * i; };
    auto to = [](double* p, int64_t i) { return p + 2 * i; };
    const int32_t* e = table;
    for (; e[0] != 0; e += 2) {
        const int64_t a = e[0] / 2, b = e[1] / 2;
        moveValue(at(source, a), to(destination, b));
        moveValue(at(source, h + a), to(destination, b + 1));
        moveValue(at(source, b), to(destination, a));
        moveValue(at(source, h + b), to(destination, a + 1));
        moveValue(at(source, a + 1), to(destination, h + b));
        moveValue(at(source, h + a + 1), to(destination, h + b + 1));
        moveValue(at(source, b + 1), to(destination, h + a));
        moveValue(at(source, h + b + 1), to(destination, h + a + 1));
    }
    do {
        const int64_t a = e[0] / 2;
        moveValue(at(source, a), to(destination, a));
        moveValue(at(source, h + a), to(destination, a + 1));
        moveValue(at(source, a + 1), to(destination, h + a));
        moveValue(at(source, h + a + 1), to(destination, h + a + 1));
        ++e;
    } while (e[0] != 0);
}

void fftRadixFwd(double* data, int32_t n, const double* twiddles)
{
    radix<false>(data, n, twiddles);
}

void fftRadixInv(double* data, int32_t n, const double* twiddles)
{
    radix<true>(data, n, twiddles);
}

void fftScale(double factor, double* data, int32_t count)
{
    vecMulC(factor, data, count);
}

void fftRecombineFwd(double* data, int32_t n, const double* twiddles)
{
    const int32_t half = n / 2;
    if (n < (int32_t(1) << (kRecombTwoLevelOrder - 1))) {
        directRecombine(
            data, data, n, twiddles,
            [](Cx a, Cx b, V l, V m, Cx* x, Cx* y) __attribute__((always_inline)) { forwardStep(a, b, l, m, x, y); },
            [data, n, twiddles](int32_t k) { recombineFwdBin(data, n, k, twiddles[2 * k], twiddles[2 * k + 1]); });
    } else {
        const double* coarse = twiddles + 2 * 512;
        for (int32_t k = 1; k < half; ++k) {
            const double* f = twiddles + 2 * (k % 512);
            const double* g = coarse + 2 * (k / 512);
            const double wr = f[0] * g[0] - g[1] * f[1];
            const double wi = f[0] * g[1] + f[1] * g[0];
            double* a = data + 2 * k;
            double* b = data + 2 * (n - k);
            const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
            const double p = (ar + br) * 0.5, d2 = (ar - br) * 0.5, u2 = (bi + ai) * 0.5, v2 = (ai - bi) * 0.5;
            const double t = wi * d2 + wr * u2;
            const double u = wi * u2 - d2 * wr;
            a[0] = p + t;
            a[1] = v2 + u;
            b[0] = p - t;
            b[1] = u - v2;
        }
    }
    data[n + 1] = -data[n + 1];   // X_(N/4) = conj Z[n/2]
}

void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles)
{
    if (n < (int32_t(1) << (kRecombTwoLevelOrder - 1))) {
        directRecombine(
            source, destination, n, twiddles,
            [](Cx a, Cx b, V c, V s, Cx* x, Cx* y) __attribute__((always_inline)) { inverseStep(a, b, c, s, x, y); },
            [source, destination, n, twiddles](int32_t k) {
                recombineInvBin(source, destination, n, k, twiddles[2 * k], twiddles[2 * k + 1]);
            });
    } else {
        const double* coarse = twiddles + 2 * 512;
        for (int32_t k = 1; k < n / 2; ++k) {
            const double* f = twiddles + 2 * (k % 512);
            const double* g = coarse + 2 * (k / 512);
            recombineInvBin(source, destination, n, k, f[0] * g[0] - g[1] * f[1], f[0] * g[1] + f[1] * g[0]);
        }
    }
    const double mr = source[n], mi = source[n + 1];
    destination[n] = mr + mr;
    destination[n + 1] = -(mi + mi);
}

} // namespace brv::ssse3movbe
