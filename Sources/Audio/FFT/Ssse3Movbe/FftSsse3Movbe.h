#pragma once

#include <cstdint>

#include "Audio/FFT/FftPlan.h"
#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/Kernels/PrimDispatch.h"

/// The SSSE3-with-MOVBE build of the FFT primitives: what level 3 runs where the dispatch table
/// names it. Compiled with -mssse3 -mmovbe only. Real orders 0 to 5 run one straight-line
/// kernel, order 6 the split-radix 32-point pair and the recombination, orders 7 to 13 a
/// permutation by swap pairs and an in-place radix-4 transform in the caller's array (no work
/// buffer), orders 14 to 27 the large-order transform (complex order 13 as two halves and a
/// radix-2 stage, from 14 levels of rows and radix-4 column stages). Complex values are
/// interleaved; every butterfly's operations are those of one scalar butterfly.
namespace brv::ssse3movbe {

/// d[k] = a[k]·b[k]: re = ar·br − ai·bi, im = ai·br + ar·bi; the result streams past the cache
/// above 1 MiB. d may be a or b.
PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n);
/// The plan: orders 0 to 27, order 28 refused. The drivers and the half-length complex
/// transform.
#include "Audio/FFT/FftLevelApi.h"

/// The kernel tables: the shared real members and the split-radix 32-point pair.
extern const CFftKernelTable fftFwdKernels;
extern const CFftKernelTable fftInvKernels;

inline constexpr int32_t kRecombTwoLevelOrder = 18;
inline constexpr int32_t kMiddleMaxOrder = 13;
inline constexpr int32_t kMaxOrder = 27;

/// Table builders. The radix twiddles of complex order m: entries t = 0 … n/4 of the triple
/// W^t, W^2t, W^3t (W = e^(−2πi/n)); the recombination tables of a real order: single entries
/// from k = 0, (½·cos θk, ½ − ½·sin θk) forward and (cos θk, −sin θk) inverse, two-level from
/// order 18 (512 fine entries, then N/2048 coarse ones). Each returns the next 32-byte boundary.
double* fftBuildRadixTwiddles(int32_t m, const double* sine, int32_t sineOrder, double* table);
double* fftBuildRecombTwiddlesFwd(int32_t order, const double* sine, int32_t sineOrder, double* table);
double* fftBuildRecombTwiddlesInv(int32_t order, const double* sine, int32_t sineOrder, double* table);
/// (cos, −sin) of 2π·y/T from the sine table of order a (y·2^a/T at most 3/4 of the turn).
void fftTwiddle(const double* sine, int32_t sineOrder, uint64_t y, int32_t periodOrder, double* re, double* im);

/// The permutations with the swap-pair table: destination[i] = source[rev_m(i)].
void fftBitRevCopy(const double* source, double* destination, int64_t n, const int32_t* table);
void fftBitRevInPlace(double* data, int64_t n, const int32_t* table);
/// The in-place radix-4 transform of n = 2^m points (m = 6 … 12) in bit-reversed order, one
/// radix-2 pass when m is odd; natural order on return, unscaled.
void fftRadixFwd(double* data, int32_t n, const double* twiddles);
void fftRadixInv(double* data, int32_t n, const double* twiddles);
/// The recombinations (elements 0 and 1 are the drivers'); fftScale multiplies count doubles.
void fftRecombineFwd(double* data, int32_t n, const double* twiddles);
void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles);
void fftScale(double factor, double* data, int32_t count);

/// The large orders: outer order k and block order c by complex order; the set-up of complex
/// orders 13 to 26 (tables, pointers, work size) returning the boundary behind its regions; the
/// transforms from source into destination (the same or not overlapping).
int32_t fftLargeOuterOrder(int32_t m);
int32_t fftLargeBlockOrder(int32_t m);
inline constexpr int32_t kLeafMaxOrder = 12;
#include "Audio/FFT/FftLargeApi.h"
/// Combines the n/l transforms of l values into one of n in radix-2 stages; twiddles holds
/// W_n^q for q < n/4; blockLen 128.
void fftRadix2PassesFwd(double* data, int32_t n, int32_t l, const double* twiddles, int32_t blockLen);
void fftRadix2PassesInv(double* data, int32_t n, int32_t l, const double* twiddles, int32_t blockLen);

/// Copies length bytes: statusNullPointer, statusBadLength below 1, else statusOk.
PrimStatus fftCopy(const double* source, double* destination, int32_t length);
/// Copies length bytes between buffers that do not overlap; returns destination. The
/// destination brought to a 16-byte boundary by 1, 2, 4 and 8 bytes, then 128-byte blocks
/// (aligned loads where the source allows) and 64, 32, 16, 8, 4 and single bytes; where
/// copyBlockStreams says so, 16-byte non-temporal stores and a fence instead of the blocks.
void* copyBlock(const void* source, void* destination, uint32_t length);
/// Whether copyBlock streams remaining bytes: above 128 KiB and above half the largest cache
/// the leaf-2 descriptors of a "GenuineIntel" processor name.
bool copyBlockStreams(int64_t remaining);

} // namespace brv::ssse3movbe
