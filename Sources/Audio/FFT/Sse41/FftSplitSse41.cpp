#include <cstring>

#include "Audio/FFT/FftRadixBodies.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

namespace {

// rev_f(p) of n = 2^f positions (n ≥ 16) from the plain table: p = 4i + j goes to
// rev2(j)·n/4 + rev_(f−2)(i), the table's entry i halved.
BRV_FFT_INLINE int64_t reversed(int64_t p, int64_t n, const int32_t* bitRev)
{
    return kSlot4[p & 3] * (n / 4) + bitRev[p >> 2] / 2;
}

// The pair-layout result of n values at buf into two arrays.
void splitPairs(const double* buf, double* re, double* im, int64_t n)
{
    for (int64_t k = 0; k < n; k += 2) {
        storeu(re + k, load(buf + 2 * k));
        storeu(im + k, load(buf + 2 * k + 2));
    }
}

// The chunk kernel's bits on n values: the input gathered in bit-reversed order into the
// aligned buffer, transformed there (pair layout).
template <bool Inv>
void transformGathered(double* buf, int64_t n, const double* tw)
{
    if (Inv)
        fftRadixChunkInv(buf, static_cast<int32_t>(n), tw, nullptr, 0);
    else
        fftRadixChunkFwd(buf, static_cast<int32_t>(n), tw, nullptr, 0);
}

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
    for (int64_t p = 0; p < n; ++p) {
        const int64_t from = reversed(p, n, bitRev);
        work[2 * p] = reIn[from];
        work[2 * p + 1] = imIn[from];
    }
    transformGathered<Inv>(work, n, tw);
    splitPairs(work, reOut, imOut, n);
}

template <bool Inv>
void chunkSplit(double* re, double* im, int64_t n, const double* tw, double* work)
{
    for (int64_t p = 0; p < n; ++p) {
        work[2 * p] = re[p];
        work[2 * p + 1] = im[p];
    }
    transformGathered<Inv>(work, n, tw);
    splitPairs(work, re, im, n);
}

// Columns c and c + 1 of an n × 8 matrix (values 8r and 8r + 1 from the given start), each
// gathered in bit-reversed order into its half of buf (16-byte aligned, 2n values) and
// transformed there; both gathered before anything is written.
template <bool Inv, typename Value>
void columns(Value value, double* buf, int64_t n, const double* tw, const int32_t* bitRev)
{
    for (int64_t col = 0; col < 2; ++col)
        for (int64_t p = 0; p < n; ++p)
            value(8 * reversed(p, n, bitRev) + col, buf + 2 * (col * n + p));
    transformGathered<Inv>(buf, n, tw);
    transformGathered<Inv>(buf + 2 * n, n, tw);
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

template <bool Inv>
static void interleavedColumns(const double* src, double* dst, int64_t n, const double* tw, const int32_t* bitRev,
                               double* work)
{
    columns<Inv>([src](int64_t at, double* to) { std::memcpy(to, src + 2 * at, 16); }, work, n, tw, bitRev);
    std::memcpy(dst, work, static_cast<size_t>(32 * n));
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
    columns<false>([re, im](int64_t at, double* to) { to[0] = re[at], to[1] = im[at]; }, dst, n, twiddles, bitRev);
}

void fftRadixColumnsInvSplit(const double* re, const double* im, double* dst, int64_t n, const double* twiddles,
                             const int32_t* bitRev)
{
    columns<true>([re, im](int64_t at, double* to) { to[0] = re[at], to[1] = im[at]; }, dst, n, twiddles, bitRev);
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
