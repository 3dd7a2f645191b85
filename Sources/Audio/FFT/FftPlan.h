#pragma once

#include <cstddef>
#include <cstdint>

namespace brv {

/// The plan of one real-FFT order: the order, the scaling and the index and twiddle tables
/// the transforms read. fftInitPlan builds it at the first 32-byte boundary of a block the
/// caller owns (sized by fftGetSize); the tables follow the 136-byte header inside that same
/// block. Once built it is only read, so any number of threads may transform with one plan,
/// each with its own work buffer. The processor-level builds share this record; each lays out
/// and reads its own tables.
struct FftPlan
{
    int32_t kindId;             // kFftPlanKindReal, or 0 after a set-up refused its scaling flag
    int32_t order;              // n, 0 to 28: the transform has N = 2^n real values
    int32_t scaleForward;       // 1: the forward result is multiplied by scaleFactor
    int32_t scaleInverse;       // 1: the inverse result is multiplied by scaleFactor
    double scaleFactor;         // 1/N or 1/sqrt(N); 0.0 when neither direction scales
    int32_t hint;               // the caller's hint, kept and never read
    int32_t workSize;           // bytes of work buffer one transform needs (from a 32-byte start)
    int32_t reserved;           // always 0
    int32_t reservedPad;
    const int32_t* bitRevTable;         // orders 7 and up
    const double* radixTwiddles;        // orders 7 and up: the radix kernel's (innermost) order
    const double* chunkTwiddles;        // used by one other build only; null here
    const void* reservedPtr0;
    const double* recombTwiddlesFwd;    // orders 6 and up
    const double* recombTwiddlesInv;    // orders 6 and up
    const void* reservedPtr1;
    const void* reservedPtr2;
    const void* reservedPtr3;
    const double* levelTwiddles[3];     // the large orders' combining passes, depth 0 first
};

/// The header's size: the tables start right behind it.
inline constexpr int32_t kFftPlanHeaderSize = 136;
/// kindId of a usable real-FFT plan of doubles.
inline constexpr int32_t kFftPlanKindReal = 9;
/// The highest order any build plans.
inline constexpr int32_t kFftMaxOrder = 28;

/// The scaling flags of fftGetSize and fftInitPlan.
inline constexpr int32_t kFftScaleForward = 1;     // forward by 1/N
inline constexpr int32_t kFftScaleInverse = 2;     // inverse by 1/N
inline constexpr int32_t kFftScaleBoth = 4;        // each direction by 1/sqrt(N)
inline constexpr int32_t kFftScaleNone = 8;

// Other builds and stored expectations rely on these places.
static_assert(sizeof(FftPlan) == kFftPlanHeaderSize);
static_assert(offsetof(FftPlan, scaleFactor) == 16);
static_assert(offsetof(FftPlan, workSize) == 28);
static_assert(offsetof(FftPlan, bitRevTable) == 40);
static_assert(offsetof(FftPlan, radixTwiddles) == 48);
static_assert(offsetof(FftPlan, chunkTwiddles) == 56);
static_assert(offsetof(FftPlan, recombTwiddlesFwd) == 72);
static_assert(offsetof(FftPlan, recombTwiddlesInv) == 80);
static_assert(offsetof(FftPlan, levelTwiddles) == 112);

} // namespace brv
