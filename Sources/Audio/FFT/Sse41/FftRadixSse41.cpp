#include "Audio/FFT/FftRadixBodies.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

namespace {

// Eight points straight from source to destination, the inputs taken in the order 0, 4, 2, 6,
// 1, 5, 3, 7 by the radix-8 butterfly; both lanes of each vector carry the same value, and
// every input is read before the first store.
template <bool Inv>
void radix8Points(const double* src, double* dst)
{
    Cx x[8];
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t)
        x[t] = {splat(src[2 * t]), splat(src[2 * t + 1])};
    Cx y[8];
    dft8<Inv>(x, y);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        storeu(dst + 2 * k, _mm_unpacklo_pd(y[k].re, y[k].im));
}

template <bool Inv>
void radix(const double* src, double* dst, int32_t n, const double* tw, const int32_t* bitRev, double* work)
{
    if (n == 8)
        radix8Points<Inv>(src, dst);
    else
        radixBitRev<Inv, CSse41PassPlan>(src, dst, n, tw, bitRev, work);
}

// The chunk kernel: the first pass on consecutive blocks, then the later passes, the last one
// writing interleaved values (form 1) or pair-layout blocks; each step writes back exactly the
// bytes it read, so the aligned path runs in the data itself, asking for it 512 bytes ahead.
template <bool Inv>
void chunk(double* data, int64_t n, const double* tw, double* work, int32_t form)
{
    const bool aligned = (reinterpret_cast<uintptr_t>(data) & 15) == 0;
    double* buf = aligned ? data : work;
    int64_t span;
    if (CSse41PassPlan::firstRadix(n) == 4) {
        if (aligned)
            firstPassChunk<Inv, 4, true>(data, buf, n);
        else
            firstPassChunk<Inv, 4>(data, buf, n);
        span = 4;
    } else {
        if (aligned)
            firstPassChunk<Inv, 8, true>(data, buf, n);
        else
            firstPassChunk<Inv, 8>(data, buf, n);
        span = 8;
    }
    const int lastMode = form == 1 ? kOutInterleaved : aligned ? kOutPairInPlace : kOutPairUnaligned;
    laterPasses<Inv, CSse41PassPlan>(buf, n, span, tw, data, lastMode);
}

} // namespace

void fftRadixFwd(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radix<false>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixInv(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radix<true>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixChunkFwd(double* data, int32_t n, const double* twiddles, double* work, int32_t form)
{
    chunk<false>(data, n, twiddles, work, form);
}

void fftRadixChunkInv(double* data, int32_t n, const double* twiddles, double* work, int32_t form)
{
    chunk<true>(data, n, twiddles, work, form);
}

} // namespace brv::sse41
