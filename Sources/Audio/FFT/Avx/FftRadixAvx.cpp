#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxPassBodies.h"
#include "Audio/FFT/FftTables.h"

#include <type_traits>

namespace brv::avx {

namespace {

constexpr int64_t kBlockValues = 1024;     // the blocked stage's 16 KB blocks
constexpr int kQuarterSlot[4] = {0, 2, 1, 3};

bool aligned32(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 31) == 0;
}

// The sources of the first passes: interleaved values, or two arrays of real and imaginary
// parts. four(p): the values p to p + 3; twoPairs(p0, p1): p0, p0 + 1, p1, p1 + 1.
struct CInterleavedSource
{
    const double* z;
    BRV_FFT_INLINE Cq four(int64_t p) const { return loadInterleaved(z + 2 * p); }
    BRV_FFT_INLINE Cq twoPairs(int64_t p0, int64_t p1) const
    {
        const double* a = z + 2 * p0;
        const double* b = z + 2 * p1;
        const V4 v0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
        const V4 v1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a + 2)), _mm_loadu_pd(b + 2), 1);
        return {_mm256_unpacklo_pd(v0, v1), _mm256_unpackhi_pd(v0, v1)};
    }
};
struct CTwoArraySource
{
    const double* re;
    const double* im;
    BRV_FFT_INLINE Cq four(int64_t p) const
    {
        return {_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(re + p)), _mm_loadu_pd(re + p + 2), 1),
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(im + p)), _mm_loadu_pd(im + p + 2), 1)};
    }
    BRV_FFT_INLINE Cq twoPairs(int64_t p0, int64_t p1) const
    {
        return {_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(re + p0)), _mm_loadu_pd(re + p1), 1),
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(im + p0)), _mm_loadu_pd(im + p1), 1)};
    }
};

// The first passes on interleaved values: the butterflies i and i + 1 side by side in the two
// halves of each vector, as they lie in the source; then each butterfly's outputs gathered into
// quad blocks. The same sums and products, value for value, as on the quad layout, without
// splitting the inputs into real and imaginary parts first.

// ∓j·z (forward −j, inverse +j) of two interleaved values: an exchange and a sign.
template <bool Inv>
BRV_FFT_INLINE V4 pairTurnQuarter(V4 z)
{
    // −j·z = (im, −re), +j·z = (−im, re): the exchange gives (im, re), the mask one sign.
    const V4 sign = Inv ? _mm256_set_pd(0.0, -0.0, 0.0, -0.0) : _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    return _mm256_xor_pd(_mm256_permute_pd(z, 0x5), sign);
}

// The 4-point DFT of t0 … t3 (by residue) on interleaved pairs, as qdft4.
template <bool Inv>
BRV_FFT_INLINE void pairDft4(V4 t0, V4 t1, V4 t2, V4 t3, V4* y)
{
    const V4 a0 = add4(t0, t2);
    const V4 a1 = sub4(t0, t2);
    const V4 b0 = add4(t1, t3);
    const V4 b1 = pairTurnQuarter<Inv>(sub4(t1, t3));
    y[0] = add4(a0, b0);
    y[2] = sub4(a0, b0);
    y[1] = add4(a1, b1);
    y[3] = sub4(a1, b1);
}

// Four interleaved output pairs y0 … y3 (butterflies i, i + 1) as butterfly i's quad block to
// at and butterfly i + 1's to atNext.
BRV_FFT_INLINE void storePairsAsQuads(double* buf, int64_t at, int64_t atNext, const V4* y)
{
    const V4 lo01 = _mm256_unpacklo_pd(y[0], y[1]);
    const V4 hi01 = _mm256_unpackhi_pd(y[0], y[1]);
    const V4 lo23 = _mm256_unpacklo_pd(y[2], y[3]);
    const V4 hi23 = _mm256_unpackhi_pd(y[2], y[3]);
    storeQuad(buf, at, {_mm256_permute2f128_pd(lo01, lo23, 0x20), _mm256_permute2f128_pd(hi01, hi23, 0x20)});
    storeQuad(buf, atNext, {_mm256_permute2f128_pd(lo01, lo23, 0x31), _mm256_permute2f128_pd(hi01, hi23, 0x31)});
}

template <bool Inv>
void firstPassRadix4Interleaved(const double* src, double* buf, int64_t n, const int32_t* bitRev)
{
    const int64_t quarter = n / 4;
    for (int64_t k = 0; k < n / 16; ++k) {
        const double* at = src + 4 * static_cast<int64_t>(bitRev[4 * k]);
#pragma GCC unroll 2
        for (int pair = 0; pair < 2; ++pair) {
            V4 y[4];
            pairDft4<Inv>(loadu4(at + 4 * pair), loadu4(at + 2 * quarter + 4 * pair),
                          loadu4(at + 4 * quarter + 4 * pair), loadu4(at + 6 * quarter + 4 * pair), y);
            storePairsAsQuads(buf, kQuarterSlot[2 * pair] * quarter + 4 * k,
                              kQuarterSlot[2 * pair + 1] * quarter + 4 * k, y);
        }
    }
}

// The radix-8 first pass, one step at a time: the eighth turns e^(∓jπ/4)·z = c·(z ∓ j·z) and
// e^(∓3jπ/4)·z = −c·(z ± j·z), the sums formed first, as qdft8Fetch.
template <bool Inv>
void firstPassRadix8Interleaved(const double* src, double* buf, int64_t n, const int32_t* bitRev, double cValue)
{
    const int64_t eighth = n / 8;
    const V4 c = splat4(cValue);
    const V4 nc = splat4(-cValue);
    for (int64_t k = 0; k < n / 16; ++k) {
        const double* at = src + 2 * static_cast<int64_t>(bitRev[4 * k]);
        V4 e[4], o[4];
        pairDft4<Inv>(loadu4(at), loadu4(at + 4 * eighth), loadu4(at + 8 * eighth), loadu4(at + 12 * eighth), e);
        pairDft4<Inv>(loadu4(at + 2 * eighth), loadu4(at + 6 * eighth), loadu4(at + 10 * eighth),
                      loadu4(at + 14 * eighth), o);
        o[1] = mul4(c, add4(o[1], pairTurnQuarter<Inv>(o[1])));
        o[2] = pairTurnQuarter<Inv>(o[2]);
        o[3] = mul4(nc, add4(o[3], pairTurnQuarter<!Inv>(o[3])));
        V4 y[8];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            y[q] = add4(e[q], o[q]);
            y[q + 4] = sub4(e[q], o[q]);
        }
        storePairsAsQuads(buf, 8 * k, n / 2 + 8 * k, y);
        storePairsAsQuads(buf, 8 * k + 4, n / 2 + 8 * k + 4, y + 4);
    }
}

// First pass, radix 4 (n = 16 and n > 1024): step k reads the 16 values at b + i + s·n/4
// (b = 4·rev_(m−4)(k), i, s = 0 … 3), the butterflies i side by side in the lanes, and writes
// butterfly i's four outputs as one quad block at R(i)·n/4 + 4k.
template <bool Inv, typename Source>
void firstPassRadix4(Source src, double* buf, int64_t n, const int32_t* bitRev)
{
    if constexpr (std::is_same_v<Source, CInterleavedSource>) {
        firstPassRadix4Interleaved<Inv>(src.z, buf, n, bitRev);
        return;
    }
    const int64_t quarter = n / 4;
    for (int64_t k = 0; k < n / 16; ++k) {
        const int64_t b = 2 * static_cast<int64_t>(bitRev[4 * k]);
        Cq a[4];
#pragma GCC unroll 8
        for (int s = 0; s < 4; ++s)
            a[s] = src.four(b + s * quarter);
        Cq x[4];
        qdft4<Inv>(a, x);
        transposeQuads(x);
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i)
            storeQuad(buf, kQuarterSlot[i] * quarter + 4 * k, x[i]);
    }
}

// First pass, radix 8 (32 ≤ n ≤ 1024): step k reads src[b + i + s·n/8] (b = 2·rev_(m−4)(k),
// i = 0, 1, s = 0 … 7) and writes butterfly i's eight outputs as two quad blocks at
// i·n/2 + 8k. Steps k and k + 1 share the lanes.
template <bool Inv, typename Source>
void firstPassRadix8(Source src, double* buf, int64_t n, const int32_t* bitRev, double c)
{
    if constexpr (std::is_same_v<Source, CInterleavedSource>) {
        firstPassRadix8Interleaved<Inv>(src.z, buf, n, bitRev, c);
        return;
    }
    const int64_t eighth = n / 8;
    for (int64_t k = 0; k < n / 16; k += 2) {
        const int64_t p0 = bitRev[4 * k];
        const int64_t p1 = bitRev[4 * (k + 1)];
        auto fetch = [src, p0, p1, eighth](int s) __attribute__((always_inline)) {
            return src.twoPairs(p0 + s * eighth, p1 + s * eighth);
        };
        Cq x[8];
        qdft8Fetch<Inv>(fetch, x, c);
        transposeQuads(x);
        transposeQuads(x + 4);
#pragma GCC unroll 8
        for (int j = 0; j < 4; ++j) {
            const int64_t at = (j % 2) * (n / 2) + 8 * (k + j / 2);
            storeQuad(buf, at, x[j]);
            storeQuad(buf, at + 4, x[4 + j]);
        }
    }
}

// The chunk kernels' first pass on one block: each four consecutive values y0 … y3 (held in
// bit-reversed order) through the 4-point butterfly, written as one quad block in their place.
// With Prefetch (interleaved data) every cache line of a step is asked for 512 bytes ahead of
// it, into all levels.
template <bool Inv, typename Source, bool Prefetch = false>
void firstPassChunk(Source data, double* buf, int64_t start, int64_t count, const double* ahead = nullptr)
{
    for (int64_t p = start; p < start + count; p += 16) {
        if constexpr (Prefetch) {
#pragma GCC unroll 4
            for (int line = 0; line < 256; line += 64)
                _mm_prefetch(reinterpret_cast<const char*>(ahead + 2 * p) + 512 + line, _MM_HINT_T0);
        }
        Cq y[4];
#pragma GCC unroll 8
        for (int g = 0; g < 4; ++g)
            y[g] = data.four(p + 4 * g);
        transposeQuads(y);   // y[j]: value j of four groups
        const Cq byResidue[4] = {y[0], y[2], y[1], y[3]};
        Cq x[4];
        qdft4<Inv>(byResidue, x);
        transposeQuads(x);
#pragma GCC unroll 8
        for (int g = 0; g < 4; ++g)
            storeQuad(buf, p + 4 * g, x[g]);
    }
}

// The passes after the first, by the pass plan, from span on. Below n = 2048 every pass runs
// over the whole vector; from it the passes that combine at most 1024 values run block by
// block (each block through all of them), then the others over the whole vector. The last pass
// puts its results by lastMode into out. firstPass(block start, count), when given, runs on each
// block before its passes (the chunk kernels).
template <bool Inv, typename FirstPass>
void passes(double* buf, int64_t n, int32_t m, int32_t done, const double* tw, double* out, int lastMode,
            FirstPass firstPass, double* out2 = nullptr)
{
    const double c = kC;
    struct CPass
    {
        int radix;
        int64_t span;
        const double* tw;
    };
    CPass plan[12];
    int count = 0;
    for (int32_t d = done; d < m;) {
        const int32_t bits = fftAvxRadixBits(m, d);
        const int64_t span = int64_t(1) << d;
        plan[count++] = {1 << bits, span, tw};
        tw += 2 * ((1 << bits) - 1) * span;
        d += bits;
    }
    int first = 0;
    if (n > kBlockValues) {
        int blocked = 0;
        while (blocked < count - 1 && plan[blocked].span * plan[blocked].radix <= kBlockValues)
            ++blocked;
        for (int64_t start = 0; start < n; start += kBlockValues) {
            double* block = buf + 2 * start;
            firstPass(start, kBlockValues);
            for (int i = 0; i < blocked; ++i)
                qpassRadix<Inv, kQuadInPlace>(plan[i].radix, block, kBlockValues / (plan[i].span * plan[i].radix),
                                              plan[i].span, plan[i].tw, nullptr, c);
        }
        first = blocked;
    } else {
        firstPass(0, n);
    }
    for (int i = first; i < count; ++i) {
        const CPass& p = plan[i];
        const int64_t groups = n / (p.span * p.radix);
        if (i < count - 1 || lastMode == kQuadInPlace)
            qpassRadix<Inv, kQuadInPlace>(p.radix, buf, groups, p.span, p.tw, nullptr, c);
        else if (lastMode == kQuadInterleaved)
            qpassRadix<Inv, kQuadInterleaved>(p.radix, buf, groups, p.span, p.tw, out, c);
        else if (lastMode == kQuadTwoArrays)
            qpassRadix<Inv, kQuadTwoArrays>(p.radix, buf, groups, p.span, p.tw, out, c, out2);
        else
            qpassRadix<Inv, kQuadUnaligned>(p.radix, buf, groups, p.span, p.tw, out, c);
    }
}

template <bool Inv, typename Source>
void firstPass(Source src, double* buf, int64_t n, int32_t m, const int32_t* bitRev)
{
    if (fftAvxRadixBits(m, 0) == 2)
        firstPassRadix4<Inv>(src, buf, n, bitRev);
    else
        firstPassRadix8<Inv>(src, buf, n, bitRev, kC);
}

template <bool Inv>
void radix(const double* src, double* dst, int64_t n, const double* tw, const int32_t* bitRev, double* work)
{
    const bool dstServes = src != dst && aligned32(dst);
    double* buf = dstServes ? dst : work;
    const int32_t m = __builtin_ctzll(static_cast<unsigned long long>(n));
    firstPass<Inv>(CInterleavedSource{src}, buf, n, m, bitRev);
    passes<Inv>(buf, n, m, fftAvxRadixBits(m, 0), tw, dst, kQuadInterleaved, [](int64_t, int64_t) {});
}

// The two-array whole-vector kernel: the first pass from the two arrays, always through the
// work buffer, the last pass storing the real and imaginary parts straight into their arrays.
template <bool Inv>
void radixSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int64_t n, const double* tw,
                const int32_t* bitRev, double* work)
{
    const int32_t m = __builtin_ctzll(static_cast<unsigned long long>(n));
    firstPass<Inv>(CTwoArraySource{reIn, imIn}, work, n, m, bitRev);
    passes<Inv>(work, n, m, fftAvxRadixBits(m, 0), tw, reOut, kQuadTwoArrays, [](int64_t, int64_t) {}, imOut);
}

template <bool Inv>
void chunk(double* data, int64_t n, const double* tw, double* work, int32_t form)
{
    const bool aligned = aligned32(data);
    double* buf = aligned ? data : work;
    const int32_t m = __builtin_ctzll(static_cast<unsigned long long>(n));
    const int lastMode = form == 1 ? kQuadInterleaved : aligned ? kQuadInPlace : kQuadUnaligned;
    passes<Inv>(buf, n, m, 2, tw, data, lastMode, [data, buf](int64_t start, int64_t count) {
        firstPassChunk<Inv, CInterleavedSource, true>(CInterleavedSource{data}, buf, start, count, data);
    });
}

template <bool Inv>
void chunkSplit(double* re, double* im, int64_t n, const double* tw, double* work)
{
    const int32_t m = __builtin_ctzll(static_cast<unsigned long long>(n));
    passes<Inv>(
        work, n, m, 2, tw, re, kQuadTwoArrays,
        [re, im, work](int64_t start, int64_t count) {
            firstPassChunk<Inv>(CTwoArraySource{re, im}, work, start, count);
        },
        im);
}

} // namespace

void fftRadixFwd(const double* source, double* destination, int64_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radix<false>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixInv(const double* source, double* destination, int64_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radix<true>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixChunkFwd(double* data, int64_t n, const double* twiddles, double* work, int32_t form)
{
    chunk<false>(data, n, twiddles, work, form);
}

void fftRadixChunkInv(double* data, int64_t n, const double* twiddles, double* work, int32_t form)
{
    chunk<true>(data, n, twiddles, work, form);
}

void fftRadixFwdSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int64_t n,
                      const double* twiddles, const int32_t* bitRev, double* work)
{
    radixSplit<false>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
}

void fftRadixInvSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int64_t n,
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

void fftRadixFwd32(const double* source, double* destination, int32_t n, const double* twiddles,
                   const int32_t* bitRev, double* work)
{
    radix<false>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixInv32(const double* source, double* destination, int32_t n, const double* twiddles,
                   const int32_t* bitRev, double* work)
{
    radix<true>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixChunkFwd32(double* data, int32_t n, const double* twiddles, double* work, int32_t form)
{
    chunk<false>(data, n, twiddles, work, form);
}

void fftRadixChunkInv32(double* data, int32_t n, const double* twiddles, double* work, int32_t form)
{
    chunk<true>(data, n, twiddles, work, form);
}

} // namespace brv::avx
