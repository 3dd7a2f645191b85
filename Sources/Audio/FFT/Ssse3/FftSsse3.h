#pragma once

#include <cstdint>

#include "Audio/FFT/FftPlan.h"
#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/Kernels/PrimDispatch.h"

/// The SSSE3 build of the FFT primitives: what level 2 (SSSE3 without MOVBE) runs, and level 3
/// for the spectrum products the dispatch table gives it. Compiled with -mssse3 only. Real
/// orders 0 to 5 run one straight-line kernel, order 6 the 32-point pair and the recombination,
/// orders 7 to 17 the mixed radix-4/radix-8 kernel (bit reversal folded into its first pass)
/// and the recombination, orders 18 to 28 the large-order transform. Inside the passes two
/// neighbouring positions are held in the pair layout re a, re b, im a, im b. No function here
/// checks its arguments or keeps state: the drivers check, the plan is read-only, and the
/// caller's work buffer holds everything in flight.
namespace brv::ssse3 {

// Public entries of this build.
#include "Audio/FFT/FftProductApi.h"
/// The plan: orders 0 to 28; the initialisation buffer holds the computed sine table of
/// orders 11 and up. The drivers and the half-length complex transform.
#include "Audio/FFT/FftLevelApi.h"

/// The order from which the recombination tables are two-level.
inline constexpr int32_t kRecombTwoLevelOrder = 17;
/// The paths' orders, the shared straight-line kernels and the radix kernel (m from 6; the
/// later radix-8 passes turn by an eighth with products first).
#include "Audio/FFT/FftPairLevelApi.h"
/// The chunk kernel of the large orders: n = 2^L points (L = 11 … 16) in bit-reversed order,
/// transformed in place into natural order in the pair layout; in the data when it is 16-byte
/// aligned, else through work.
void fftRadixFwdChunk(double* data, int32_t n, const double* twiddles, double* work);
void fftRadixInvChunk(double* data, int32_t n, const double* twiddles, double* work);

/// The recombinations (elements 0 and 1 are the drivers'); fftScale multiplies count doubles.
void fftRecombineFwd(double* data, int32_t n, const double* twiddles);
void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles);
void fftScale(double factor, double* data, int32_t count);

/// The large-order decomposition of complex orders 17 to 27 (outer order k, block order c).
int32_t fftLargeOuterOrder(int32_t m);
int32_t fftLargeBlockOrder(int32_t m);
/// Sub-transforms of this order or less are leaves (one chunk kernel call).
inline constexpr int32_t kLeafMaxOrder = 16;
/// The set-up (pass twiddles at each level; the depth-0 reservation) and the transforms of
/// complex orders 17 to 27.
#include "Audio/FFT/FftLargeApi.h"

/// The column passes over an aligned pair-layout block of groups × 8t (radix 8) or 4t values:
/// twiddles per position pair in quads (cos θa, cos θb, −sin θa, −sin θb), the legs e at e·t
/// multiplied by the multiple rev(e); the radix-8 eighth turns add the parts first and multiply
/// by the double nearest √½. A radix-4 pass with groups = 1 is a level's last: it stores W1 and
/// W2 of the positions below t/2 and turns them for the rest.
void fftPassRadix8Fwd(double* block, int64_t t, int64_t groups, const double* tw);
void fftPassRadix8Inv(double* block, int64_t t, int64_t groups, const double* tw);
void fftPassRadix4Fwd(double* block, int64_t t, int64_t groups, const double* tw);
void fftPassRadix4Inv(double* block, int64_t t, int64_t groups, const double* tw);

/// The large orders' data movement (counts and strides in complex values).
void fftGatherTile(const double* source, double* work, int64_t stride, int64_t rows, int64_t cols);
/// mode 1: each pair-layout unit becomes two interleaved values on the way; else plain copies.
void fftScatterTile(double* destination, const double* work, int64_t stride, int64_t rows, int64_t cols, int mode);
/// In-place 10-bit (count = 1024) bit reversal with the swap-pair table; nothing below 4.
void fftBitRevTile(double* data, int32_t count, const int32_t* pairs);
/// In-place bit reversal of n = 2^m values (m ≥ 4) with the plain table.
void fftBitRevInPlace(double* data, int64_t n, const int32_t* table);
/// destination[rev_m(x)] = source[x] (n = 2^m ≥ 16, not overlapping).
void fftBitRevCopy(const double* source, double* destination, int64_t n, const int32_t* table);

/// Copies length bytes: statusNullPointer for a null pointer, statusBadLength for a length
/// below 1 (nothing copied), else statusOk.
PrimStatus fftCopy(const double* source, double* destination, int32_t length);
/// Copies length bytes (1 or more) between buffers that do not overlap; returns destination.
/// Below 64 bytes by pieces; else the destination brought to a 16-byte boundary (some bytes
/// written twice) and 64-byte blocks to it: an aligned source forward or backward by the two
/// page offsets, one 4, 8 or 12 bytes off by shifted aligned loads, any other unaligned. From
/// 1 MiB, when the processor is a "GenuineIntel" one whose largest cache its leaf-2 descriptors
/// name and the copy reaches half of it, the copy streams past the caches, unless the source
/// reached its boundary with the destination's.
void* copyBlock(const void* source, void* destination, uint32_t length);
/// Whether copyBlock streams remaining bytes (asked of the probe afresh on every call).
bool copyBlockStreams(int64_t remaining);

} // namespace brv::ssse3
