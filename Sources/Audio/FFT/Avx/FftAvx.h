#pragma once

#include <cstdint>

#include "Audio/FFT/FftPlan.h"
#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/Kernels/PrimDispatch.h"

/// The AVX build of the FFT primitives: what level 5 runs. Compiled with -mavx and no fused
/// multiply-add. Real orders 0 to 4 run one straight-line kernel, orders 5 to 7 a complex
/// kernel of 16, 32 or 64 points and the recombination, orders 8 to 18 the mixed
/// radix-4/radix-8 kernel with the bit reversal folded into its first pass, orders 19 to 28
/// the large-order transform over leaves and column passes. Inside the passes four neighbouring
/// positions are held in the quad layout (four real parts, then four imaginary parts). No
/// function here checks its arguments or keeps state.
namespace brv::avx {

// Public entries of this build.
/// d[k] = a[k]·b[k] (re = ar·br − ai·bi, im = ai·br + ar·bi); one element at a time when d
/// overlaps a or b.
PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n);
#include "Audio/FFT/FftProductApi.h"
/// The plan: orders 0 to 28. The drivers and the half-length complex transform.
#include "Audio/FFT/FftLevelApi.h"

/// The order from which the recombination tables are two-level.
inline constexpr int32_t kRecombTwoLevelOrder = 17;
/// The highest real order of the straight-line real kernels and of the half-length kernels.
inline constexpr int32_t kRealKernelMaxOrder = 4;
inline constexpr int32_t kHalfLengthMaxOrder = 7;
/// The highest real order of the radix kernel; above it the large-order transform.
inline constexpr int32_t kRadixMaxOrder = 18;

/// The straight-line kernels by entry: real orders 0 to 5 (unscaled, scaled), complex
/// transforms of 1 to 64 points (unscaled, scaled); 26 entries per direction.
struct CAvxKernelTable
{
    FftSmallFn real[6];
    FftSmallScaledFn realScaled[6];
    FftSmallFn complex[7];
    FftSmallScaledFn complexScaled[7];
};
extern const CAvxKernelTable kSmallFwdTable;
extern const CAvxKernelTable kSmallInvTable;
inline constexpr const CAvxKernelTable* kFwdKernels = &kSmallFwdTable;
inline constexpr const CAvxKernelTable* kInvKernels = &kSmallInvTable;

/// Complex DFT of n = 2^m points (m = 4 … 17), natural order in and out, source may be the
/// destination (any 8-byte alignment). work: 16·n bytes on a 32-byte boundary, untouched when
/// the destination is another 32-byte aligned array. Unscaled.
void fftRadixFwd(const double* source, double* destination, int64_t n, const double* twiddles,
                 const int32_t* bitRev, double* work);
void fftRadixInv(const double* source, double* destination, int64_t n, const double* twiddles,
                 const int32_t* bitRev, double* work);
/// The chunk kernel: n = 2^L points (L = 11 … 17) in bit-reversed order, in place into natural
/// order: interleaved for form 1, the quad layout otherwise; in the data when it is 32-byte
/// aligned (work untouched), else through work.
void fftRadixChunkFwd(double* data, int64_t n, const double* twiddles, double* work, int32_t form);
void fftRadixChunkInv(double* data, int64_t n, const double* twiddles, double* work, int32_t form);
/// The two-array forms (real parts and imaginary parts in arrays of their own, any 8-byte
/// alignment): the whole-vector kernels (n = 16 … 131072; the outputs may be the inputs), always
/// through work, and the chunk kernels (n = 2048 … 131072) in place through work. The same
/// arithmetic as the interleaved kernels: the same bits.
void fftRadixFwdSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int64_t n,
                      const double* twiddles, const int32_t* bitRev, double* work);
void fftRadixInvSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int64_t n,
                      const double* twiddles, const int32_t* bitRev, double* work);
void fftRadixChunkFwdSplit(double* re, double* im, int64_t n, const double* twiddles, double* work);
void fftRadixChunkInvSplit(double* re, double* im, int64_t n, const double* twiddles, double* work);
/// The wrappers of the kernels with the other builds' argument types, for the tests.
void fftRadixFwd32(const double* source, double* destination, int32_t n, const double* twiddles,
                   const int32_t* bitRev, double* work);
void fftRadixInv32(const double* source, double* destination, int32_t n, const double* twiddles,
                   const int32_t* bitRev, double* work);
void fftRadixChunkFwd32(double* data, int32_t n, const double* twiddles, double* work, int32_t form);
void fftRadixChunkInv32(double* data, int32_t n, const double* twiddles, double* work, int32_t form);

/// The recombinations (elements 0 and 1 are the drivers').
void fftRecombineFwd(double* data, int32_t n, const double* twiddles);
void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles);
/// Multiplies count doubles by factor in place: statusNullPointer, statusBadLength for a count
/// below 1; 1.0 leaves them, ±0.0 writes +0.0; elsewhere one rounded product each, 16 per step
/// from the first 32-byte boundary.
PrimStatus fftScale(double factor, double* data, int32_t count);
/// Sets count doubles to +0.0 (statusNullPointer, statusBadLength); 8·count formed in 64 bits.
PrimStatus fftZeroDoubles(double* data, int32_t count);

/// Zeroes length bytes (1 or more): 32-byte stores, backwards in 64-byte blocks from 32 KiB.
void* fftBlockZero(void* destination, int64_t length);
/// Above 2 MiB, when getCacheSize names a cache smaller than the fill: non-temporal stores and
/// a fence; otherwise fftBlockZero.
void* fftBlockZeroLarge(void* destination, int64_t length);
/// Copies length bytes (1 or more) between buffers that do not overlap.
void* fftBlockCopy(const void* source, void* destination, int64_t length);
/// Above 1 MiB, when getCacheSize names a cache smaller than the copy: non-temporal stores and
/// a fence; otherwise fftBlockCopy.
void* fftBlockCopyLarge(const void* source, void* destination, int64_t length);
/// Whether a fill (threshold 2 MiB) or copy (1 MiB) of length bytes bypasses the cache.
bool fftBypassesCache(int64_t length, int64_t threshold);
/// The checked byte copy: statusNullPointer, statusBadLength, else statusOk.
PrimStatus fftCopyBytes(const void* source, void* destination, int32_t length);

/// The large-order split: row bits W and column exponent C of complex orders 18 to 27.
int32_t fftLargeRowBits(int32_t m);
int32_t fftLargeColumnOrder(int32_t m);
/// Leaves of this order or less are one chunk kernel call; above it a nested level.
inline constexpr int32_t kLeafMaxOrder = 17;
/// The set-up and the transforms of complex orders 18 to 27.
#include "Audio/FFT/FftLargeApi.h"

// Beside what the drivers call: the forward radix-2 passes, as the inverse ones of
// FftFamilyApi.h with the twiddles unconjugated, and the family.
void fftRadix2PassesFwd(double* data, int32_t n, int32_t firstHalfSpan, const double* table, int32_t direction,
                        int32_t subBlock);
#include "Audio/FFT/FftFamilyApi.h"
/// Value fills of count elements of 32, 16 and 8 bits: any destination; element by element
/// where it is off the element grid.
void fftBlockFill32(uint32_t value, uint32_t* destination, int32_t count);
void fftBlockFill16(uint16_t value, uint16_t* destination, int32_t count);
void fftBlockFill8(uint8_t value, uint8_t* destination, int32_t count);

} // namespace brv::avx
