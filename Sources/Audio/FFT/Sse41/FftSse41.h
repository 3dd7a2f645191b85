#pragma once

#include <cstdint>

#include "Audio/FFT/FftPlan.h"
#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/Kernels/PrimDispatch.h"

/// The SSE4.1 build of the FFT primitives: what level 4 runs. Compiled with -msse4.1 only. Real
/// orders 0 to 5 run one straight-line kernel and order 6 the 32-point pair with the
/// recombination (the kernels every build shares), orders 7 to 17 the mixed radix-4/radix-8
/// kernel with the bit reversal folded into its first pass, orders 18 to 28 the large-order
/// transform over leaves and column passes. Inside the passes two neighbouring positions are
/// held in the pair layout re a, re b, im a, im b. No function here checks its arguments or
/// keeps state: the drivers check, the plan is read-only, and the caller's work buffer holds
/// everything in flight.
namespace brv::sse41 {

// Public entries of this build.
#include "Audio/FFT/FftProductApi.h"
/// The plan: orders 0 to 28; the initialisation buffer holds the computed sine table of
/// orders 11 and up. The drivers and the half-length complex transform.
#include "Audio/FFT/FftLevelApi.h"

/// The order from which the recombination tables are two-level.
inline constexpr int32_t kRecombTwoLevelOrder = 19;
/// The paths' orders, the shared straight-line kernels and the radix kernel (m from 3; work
/// also untouched for n = 8, which is one straight 8-point transform; every radix-8 pass turns
/// by an eighth with the sums first and the radix kernels' √½).
#include "Audio/FFT/FftPairLevelApi.h"
/// The chunk kernel: n = 2^L points (L = 4 … 16) in bit-reversed order, transformed in place
/// into natural order, interleaved for form 1, in the pair layout otherwise; in the data when it
/// is 16-byte aligned (work untouched), else through work.
void fftRadixChunkFwd(double* data, int32_t n, const double* twiddles, double* work, int32_t form);
void fftRadixChunkInv(double* data, int32_t n, const double* twiddles, double* work, int32_t form);

/// The recombinations (elements 0 and 1 are the drivers').
void fftRecombineFwd(double* data, int32_t n, const double* twiddles);
void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles);
/// Multiplies count doubles by factor in place: statusNullPointer, statusBadLength for a count
/// below 1; a factor of 1.0 leaves them as they are (NaN and infinities too), a factor of ±0.0
/// writes +0.0 over every one.
PrimStatus fftScale(double factor, double* data, int32_t count);
/// Sets count doubles to +0.0: statusNullPointer, statusBadLength for a count below 1. The
/// byte count is formed in 64 bits, so 2^28 doubles and more are zeroed whole.
PrimStatus fftZeroDoubles(double* data, int32_t count);

/// The large-order split: row bits W and column exponent C of complex orders 17 to 27.
int32_t fftLargeRowBits(int32_t m);
int32_t fftLargeColumnOrder(int32_t m);
/// Leaves of this order or less are one chunk kernel call; above it a nested level.
inline constexpr int32_t kLeafMaxOrder = 16;
/// The set-up (the innermost leaf's twiddles and a column stream at each level; the depth-0
/// reservation) and the transforms of complex orders 17 to 27.
#include "Audio/FFT/FftLargeApi.h"

/// Copies length bytes: statusNullPointer for a null pointer, statusBadLength for a length
/// below 1 (nothing copied), else statusOk.
PrimStatus fftCopyBytes(const void* source, void* destination, int32_t length);
/// Copies length bytes (1 or more) between buffers that do not overlap; returns destination.
/// From 1 MiB, when the processor is a "GenuineIntel" one whose largest cache its leaf-2
/// descriptors name and the copy reaches half of it, the copy streams past the caches.
void* fftBlockCopy(const void* source, void* destination, int32_t length);
/// Whether fftBlockCopy streams remaining bytes (asked of the probe afresh on every call).
bool fftBlockCopyStreams(int64_t remaining);
/// Whether fftBlockCopy moves the blocks of a 16-byte aligned source forward: when the source
/// lies 1 to 160 bytes after the destination within a 4 KiB page, or more than 3,936 before it.
bool fftBlockCopyRunsForward(const void* source, const void* destination);

// Beside what the drivers call.
#include "Audio/FFT/FftFamilyApi.h"
/// The two-array forms of the radix kernels (real and imaginary parts in arrays of their own,
/// any 8-byte alignment; n = 8 … 65536 for the whole-vector kernels, whose outputs may be their
/// inputs, 16 … 65536 for the chunk kernels), with the interleaved kernels' bits; work: 16·n
/// bytes, 16-byte aligned.
void fftRadixFwdSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                      const double* twiddles, const int32_t* bitRev, double* work);
void fftRadixInvSplit(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                      const double* twiddles, const int32_t* bitRev, double* work);
void fftRadixChunkFwdSplit(double* re, double* im, int64_t n, const double* twiddles, double* work);
void fftRadixChunkInvSplit(double* re, double* im, int64_t n, const double* twiddles, double* work);
/// The n-point DFTs (n = 16 … 65536) of columns c and c + 1 of an n × 8 matrix given from column
/// c of row 0 (values 8r and 8r + 1), into 2n values in the pair layout: column c's spectrum
/// first. Interleaved source: through work (2n values, 16-byte aligned), then into dst (any
/// 8-byte alignment, the source itself too); two-array source: in dst (16-byte aligned).
void fftRadixColumnsFwd(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                        double* work);
void fftRadixColumnsInv(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                        double* work);
void fftRadixColumnsFwdSplit(const double* re, const double* im, double* dst, int64_t n, const double* twiddles,
                             const int32_t* bitRev);
void fftRadixColumnsInvSplit(const double* re, const double* im, double* dst, int64_t n, const double* twiddles,
                             const int32_t* bitRev);
/// One radix-8 pass merging eight pair-layout spectra of length L (block m at m·L of src, 16-byte
/// aligned) into the spectrum of 8L, offsets 0 to count − 1 (count even, at most L), with the
/// radix-8 twiddle block of span L: interleaved into dst (may be src) or into two arrays.
void fftRadix8CombineFwd(const double* src, double* dst, int64_t length, int64_t count, const double* twiddles);
void fftRadix8CombineInv(const double* src, double* dst, int64_t length, int64_t count, const double* twiddles);
void fftRadix8CombineFwdSplit(const double* src, double* reOut, double* imOut, int64_t length, int32_t count,
                              const double* twiddles);
void fftRadix8CombineInvSplit(const double* src, double* reOut, double* imOut, int64_t length, int32_t count,
                              const double* twiddles);
/// Rows of length values (a multiple of 4) from two arrays of real and imaginary parts (row r
/// at r·stride) into a 16-byte aligned buffer in the pair layout, and back.
void fftGatherRowsReIm(const double* re, const double* im, double* buffer, int64_t stride, int64_t rows,
                       int64_t length);
void fftScatterRowsReIm(double* re, double* im, const double* buffer, int64_t stride, int64_t rows, int64_t length);

} // namespace brv::sse41
