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
/// d[k] += a[k]·b[k]: re = (dr + ar·br) − ai·bi, im = (di + ai·br) + ar·bi.
PrimStatus vecMulAddComplex(const double* a, const double* b, double* d, int32_t n);
/// The product of two packed real spectra.
PrimStatus vecMulPacked(const double* a, const double* b, double* d, int32_t n);
/// z[k]·z[k] as re = (re − im)·(re + im), im = re·im + re·im: two elements a step, each lane
/// with the operations of one element.
PrimStatus vecSqrComplexInPlace(double* z, int32_t n);
/// The plan: orders 0 to 28; the initialisation buffer holds the computed sine table of
/// orders 11 and up. The drivers and the half-length complex transform.
#include "Audio/FFT/FftLevelApi.h"

/// The order from which the recombination tables are two-level.
inline constexpr int32_t kRecombTwoLevelOrder = 17;
/// The highest real orders of the straight-line real kernels, of the half-length kernels (the
/// shared 32-point pair) and of the radix kernel; above it the large-order transform.
inline constexpr int32_t kRealKernelMaxOrder = 5;
inline constexpr int32_t kHalfLengthMaxOrder = 6;
inline constexpr int32_t kRadixMaxOrder = 17;
/// The straight-line kernels: those every build shares.
inline constexpr const CFftKernelTable* kFwdKernels = &kFftSharedFwdKernels;
inline constexpr const CFftKernelTable* kInvKernels = &kFftSharedInvKernels;

/// Complex DFT of n = 2^m points (m = 6 … 16), natural order in and out, source may be the
/// destination. work: 16·n bytes on a 16-byte boundary, untouched when the destination is
/// another 16-byte aligned array (it then holds the intermediate values). Unscaled; the later
/// radix-8 passes turn by an eighth with products first.
void fftRadixFwd(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work);
void fftRadixInv(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work);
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
/// Builds the large-order tables of complex order m from tableArea: the bit-reversal table,
/// the leaf radix twiddles and each level's pass twiddles; sets the plan's pointers and work
/// size; returns the 32-byte boundary behind the depth-0 reservation.
uint8_t* fftSetupLargeOrder(FftPlan* plan, int32_t m, const double* sine, int32_t sineOrder, uint8_t* tableArea);
/// The large-order transforms of 2^m points (m = 17 … 27) from source into destination (the
/// same or not overlapping), natural order, the leaves scaled when the plan scales the
/// direction. work: the plan's work size, 32-byte aligned.
void fftLargeFwd(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work);
void fftLargeInv(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work);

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
