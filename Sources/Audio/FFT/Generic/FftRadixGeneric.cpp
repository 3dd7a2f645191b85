/*
 * Binds the shared radix passes to this build's SSE2 vectors and choice of radices. The public
 * functions turn direction, radix and output form into template arguments, so the inner loops
 * carry no such tests. Only the 8-point transform and the closing radix-4 pass of a large level
 * are written out here.
 */
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"
#include "Audio/FFT/FftRadixBodies.h"

namespace brv::fftgeneric {

namespace {

// First pass radix 4 at 16 and 64 points, else 8; later passes radix 4 while 2 or 4 bits remain.
struct CGenericPassPlan
{
    static constexpr CEighthRotation kLaterRotation = kSumsFirst;
    static constexpr bool kAdjacentFirstBlocks = false;
    // Starting with 4 at 16 points avoids a leftover single bit, which no later pass could take: 8
    // would leave 16 / 8 = 2.
    static int firstRadix(int64_t n) { return (n == 16 || n == 64) ? 4 : 8; }
    // Expects at least 2 bits. After a first radix 8, 1024 points leave 7 bits, taken as 8, 4, 4;
    // 512 points leave 6, taken as 8, 8.
    static int laterRadix(int bits) { return (bits == 2 || bits == 4) ? 4 : 8; }
};

// Each input is copied into both lanes and only the low lane is stored. All inputs are read before
// the first store, so src may equal dst.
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
void radixBitRevGeneric(const double* src, double* dst, int32_t n, const double* tw, const int32_t* bitRev,
                        double* work)
{
    // Eight points bypass the shared routine and use neither the tables nor the work buffer.
    if (n == 8)
        dft8Direct<Inv>(src, dst);
    else
        radixBitRev<Inv, CGenericPassPlan>(src, dst, n, tw, bitRev, work);
}

} // namespace

namespace {

template <bool Inv, int R>
void radixPassOf(double* buf, int64_t groups, int64_t span, const double* tw, double* out)
{
    // A null out selects the in-place form, which keeps the pair layout for the next pass.
    if (out)
        pass<Inv, R, kOutInterleaved>(buf, groups, span, tw, out);
    else
        pass<Inv, R, kOutPairInPlace>(buf, groups, span, tw, nullptr);
}

template <bool Inv>
void radixPassFinal4Of(double* buf, int64_t span, const double* tw)
{
    const int64_t half = span / 2;
    // The data come from a bit-reversed order, so the middle two quarters are swapped: w1 belongs
    // to the quarter at 2 · span and w2 to the one at span.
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
    // Each step covers two positions and reads two pairs, 8 doubles, so the pass uses 2 · span
    // doubles in all.
    for (int64_t k = 0; k < half; k += 2, tw += 8) {
        const Cx w1 = {load(tw), load(tw + 2)};
        const Cx w2 = {load(tw + 4), load(tw + 6)};
        // The third multiple is the product of the first two. Stored twiddles are in forward form,
        // so they are combined with the forward product even in an inverse pass; the butterfly
        // applies the direction.
        butterfly(k, w1, w2, cmul<false>(w1, w2));
        // Half a span further on the multiples turn by an eighth and a quarter of a turn.
        const Cx v1 = rotEighth<false>(w1);
        // With span = 512 the group has 2048 values, and moving on by 256 positions adds 256/2048
        // = 1/8 turn to the first multiple and 1/4 to the second.
        const Cx v2 = rotQuarter<false>(w2);
        butterfly(k + half, v1, v2, cmul<false>(v1, v2));
    }
}

} // namespace

void radixPass(bool inverse, int radix, double* buf, int64_t groups, int64_t span, const double* tw, double* out)
{
    // Any radix other than 4 runs as radix 8.
    if (radix == 4)
        (inverse ? radixPassOf<true, 4> : radixPassOf<false, 4>)(buf, groups, span, tw, out);
    else
        (inverse ? radixPassOf<true, 8> : radixPassOf<false, 8>)(buf, groups, span, tw, out);
}

void radixPassFinal4(bool inverse, double* buf, int64_t span, const double* tw)
{
    (inverse ? radixPassFinal4Of<true> : radixPassFinal4Of<false>)(buf, span, tw);
}

void fftRadixFwd(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radixBitRevGeneric<false>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixInv(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radixBitRevGeneric<true>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixChunkFwd(double* data, int32_t n, const double* twiddles, double* work)
{
    radixChunk<false, CGenericPassPlan>(data, n, twiddles, work);
}

void fftRadixChunkInv(double* data, int32_t n, const double* twiddles, double* work)
{
    radixChunk<true, CGenericPassPlan>(data, n, twiddles, work);
}

} // namespace brv::fftgeneric
