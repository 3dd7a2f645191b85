#pragma once

#include <cstdint>

#include "Audio/FFT/FftPlan.h"
#include "Audio/Kernels/PrimDispatch.h"

/// The generic build of the FFT primitives: the engine levels 0 and 1 run (and every level
/// whose own build does not exist yet). Baseline x86-64: SSE2 and nothing above, so a
/// processor without SSE3 runs it too. Complex data are interleaved (re, im) doubles; inside
/// the passes two neighbouring positions are held in the pair layout re a, re b, im a, im b.
/// No function here checks its arguments or keeps state: the drivers check, the plan is
/// read-only, and the caller's work buffer holds everything in flight.
namespace brv::fftgeneric {

// Public entries of this build.
/// d[k] = a[k]·b[k]: re = ar·br − ai·bi, im = ai·br + ar·bi; d may be a or b.
PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n);
#include "Audio/FFT/FftProductApi.h"
/// The plan (orders 0 to 28), the drivers and the half-length complex transform.
#include "Audio/FFT/FftLevelApi.h"

/// The dispatch entries this build offers (all eight).
inline constexpr CPrimEntries kPrimEntriesGeneric = {
    vecMulComplex, vecMulAddComplex, fftRealFwdEntry, fftRealInvEntry,
    vecMulPacked,  vecSqrComplexInPlace, fftGetSize,  fftInitPlan,
};

/// Complex DFT of n = 2^k points (k ≥ 3), source read in bit-reversed order through the
/// bit-reversal table, destination in natural order; source may equal destination. work:
/// 16·n bytes on a 16-byte boundary, untouched when the destination differs from the source
/// and is 16-byte aligned (it then serves itself). Unscaled.
void fftRadixFwd(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work);
void fftRadixInv(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work);
/// Complex DFT in place of a chunk of n points (n ≥ 128) held in bit-reversed order; the result
/// is left in natural order in the pair layout. Works in the data when it is 16-byte aligned,
/// else through work (16·n bytes, 16-byte aligned).
void fftRadixChunkFwd(double* data, int32_t n, const double* twiddles, double* work);
void fftRadixChunkInv(double* data, int32_t n, const double* twiddles, double* work);

/// A later radix pass over an aligned pair-layout buffer of `groups` groups of R·span values,
/// every group with the twiddles at tw (R − 1 per position, in the pair layout). With out
/// set, the results go to out as interleaved complex values instead of back into buf.
void radixPass(bool inverse, int radix, double* buf, int64_t groups, int64_t span, const double* tw, double* out);
/// The radix-4 pass that forms a single group of 4·span values, reading twiddles for the
/// first span/2 positions only (multiples 1 and 2) and deriving the rest.
void radixPassFinal4(bool inverse, double* buf, int64_t span, const double* tw);

/// Scales count doubles by scale: 1 leaves them, 0 writes +0.0, anything else (NaN
/// included) multiplies. statusNullPointer, statusBadLength, statusOk.
PrimStatus fftScale(double scale, double* data, int32_t count);
/// The forward recombination of m complex values in place (elements 0 and 1 untouched).
void fftRecombineFwd(double* data, int32_t m, int32_t direction, const double* table);
/// The inverse recombination from a packed spectrum into dst (may equal src); dst elements
/// 0 and 1 untouched.
void fftRecombineInv(const double* src, double* dst, int32_t m, int32_t direction, const double* table);

/// The large-order complex transforms in place (complex order 15 to 27), natural order, the
/// chunks scaled when the plan's flag for the direction is set. work: 32-byte aligned.
void fftLargeFwd(const FftPlan* plan, double* data, int32_t m, double* work);
void fftLargeInv(const FftPlan* plan, double* data, int32_t m, double* work);
/// Place p := value of place rev_m(p), for complex order 4 to 18, with the plan's table.
void fftBitRevInPlace(double* data, int32_t m, const int32_t* bitRev);
/// Copies rows × cols complex values (cols a multiple of 4), row r from source + r·stride.
void fftGatherTile(const double* source, double* destination, int64_t stride, int64_t rows, int64_t cols);
/// The reverse copy; with convert, pair layout to interleaved on the way.
void fftScatterTile(double* destination, const double* source, int64_t stride, int64_t rows, int64_t cols,
                    bool convert);
/// Permutes count (4096) gathered values into 12-bit bit-reversed order with a swap list.
void fftTileBitRev(double* tile, int32_t count, const int32_t* swapList);

/// The split and column-block orders of a large level of complex order m (15 to 27).
int32_t fftLargeSplitOrder(int32_t m);
int32_t fftLargeColumnOrder(int32_t m);
/// Sub-blocks of this order or less go to the chunk kernel; larger ones are split again.
inline constexpr int32_t kFftChunkMaxOrder = 14;

} // namespace brv::fftgeneric
