#pragma once

#include <cstdint>
#include <vector>

#include "Audio/FFT/FftPlan.h"
#include "FftTestSupport.h"

namespace brv::test {

/// The checks that the SSE4.1 (level 4) and AVX (level 5) builds share: each takes the level
/// and reaches the build's own functions through upperLevelCalls. Reports through gtest.

/// A build's set-up, drivers and dispatch entries.
struct CUpperLevelCalls
{
    int32_t level;
    CFftBuildCalls build;
    PrimFftRealFn realFwdEntry, realInvEntry;
    int32_t halfLengthFirstOrder;   // the first order of the half-length kernels
    int32_t radixFirstOrder, radixMaxOrder;
    int32_t alignment;              // bytes at which a destination may serve as the work area
    PrimStatus (*scale)(double factor, double* data, int32_t count);
};
CUpperLevelCalls upperLevelCalls(int32_t level);

/// Plans of the orders at every start 0 to 31 bytes past a 32-byte boundary: the head's fields
/// and its zero bytes (36–39, 56–71, 88–111, 128–135), nothing written past the reported plan
/// and initialisation sizes; a refused flag leaves kind 0 (−16) which the drivers refuse (−17);
/// order 11 without an initialisation buffer gives −8 and leaves the plan output alone.
void checkPlanHeadsAndGuards(int32_t level, const std::vector<int32_t>& orders);

/// Orders 0 to maxOrder give the generic build's bits both ways with every scaling flag, in
/// place and out of place.
void checkSameBitsAsGeneric(const CUpperLevelCalls& calls, int32_t maxOrder, uint32_t seed);

/// The level's vecMulPacked and vecSqrComplexInPlace, and vecMulAddComplex (level 4) or
/// vecMulComplex (level 5), give the generic build's bits at lengths 1, 2, 3, 17, 682, 683 and
/// 21,846, every 8-byte alignment of each operand and with d = a.
void checkProductsAgainstGeneric(int32_t level);

/// In place, out of place, misaligned source, destination or work: the same bits; the source
/// kept; the work buffer untouched beside a distinct destination aligned to the build's unit
/// (radix orders); a scale factor of 1 gives the unscaled bits.
void checkPlacementInvariance(int32_t level, const std::vector<int32_t>& orders);

/// A whole-vector radix kernel and its chunk twin over tables of log2 n.
using RadixFn = void (*)(const double* src, double* dst, int32_t n, const double* tw, const int32_t* bitRev,
                         double* work);
using ChunkFn = void (*)(double* data, int32_t n, const double* tw, double* work, int32_t form);
struct CRadixCase
{
    int32_t n;
    const double* twiddles;
    const int32_t* bitRev;
    RadixFn fwd, inv;
    ChunkFn chunkFwd, chunkInv;     // null where n is below the chunk kernels' lengths
    int32_t alignment;              // the build's unit: 16 or 32 bytes
    int32_t lanes;                  // values per split block: 2 or 4
};
/// The plain DFT within 8·2^−52·√n·‖x‖₂; inverse = conj F(conj z) bit for bit; the work buffer
/// untouched where the destination serves (and at 8 points); every placement the same bits;
/// chunk form 0 the split image of form 1.
void checkRadixKernel(const CRadixCase& c);

using ScaleFn = PrimStatus (*)(double factor, double* data, int32_t count);
using ZeroFn = PrimStatus (*)(double* data, int32_t count);
/// The scaling step and the double zero fill: checks with nothing written, 1.0 keeps NaN
/// payloads and infinities, ±0.0 writes +0.0, a NaN factor gives NaN; lengths 1 to 40 at
/// offsets 0, 8, 16 and 24 bytes give the products one by one.
void checkScaling(ScaleFn scale, ZeroFn zero);

using CopyFn = PrimStatus (*)(const void* source, void* destination, int32_t length);
/// −8 and −6 with nothing written; lengths 1 to 300 at every source and destination offset 0 to
/// 63, the bytes around kept; the lengths around 256, 16 KiB, 32 KiB, 512 KiB, 1 MiB, 2 MiB.
void checkCopyBytes(CopyFn copy);
/// One copy of bytes at odd offsets, exact.
void checkLargeCopy(CopyFn copy, size_t bytes);

/// The level's recombinations over its plan tables (direct below the two-level order, two-level
/// from it) give, bin for bin, the formulas' bits evaluated one value at a time: the forward in
/// place, the inverse into another array (its source kept) and in place; the middle bin takes
/// the mirror's result; the first two doubles stay the caller's.
void checkRecombinationBits(int32_t level, const std::vector<int32_t>& orders);

/// At the level, the public entries give the build's own bits.
void checkPublicEntriesRunTheBuild(int32_t level);

} // namespace brv::test
