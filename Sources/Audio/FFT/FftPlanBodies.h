#pragma once

// What every FFT build's plan set-up and size query do alike: the argument checks in their
// order, the header (order, hint, scaling), and the choice of the quarter-wave sine table.
// Internal linkage, as FftLanes.h.

#include <cmath>
#include <cstdint>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPlan.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/Kernels/PrimStatus.h"

namespace brv::fftlanes {
namespace {

constexpr int32_t kPlanSmallMaxOrder = 5;
constexpr int32_t kPlanBuiltInSinMaxOrder = 10;
constexpr int32_t kQueryMaxOrder = 30;             // orders above it are refused before anything
constexpr int64_t kHeaderOnlyPlanSize = 168;
constexpr int64_t kPlanSlack = 192;                // the header, alignment and table rounding

constexpr int64_t maxOf(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

// The size query's rounding to 32 bytes goes down: its stated sizes hold with it.
constexpr int64_t floor32(int64_t x)
{
    return x & ~int64_t(31);
}

template <typename T>
T* align32(T* p)
{
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
}

inline bool validScaleFlag(int32_t flag)
{
    return flag == kFftScaleNone || flag == kFftScaleBoth || flag == kFftScaleForward || flag == kFftScaleInverse;
}

// The size query's checks: an order outside 0 to 30 before anything, null outputs, the flag,
// then the build's highest order.
inline PrimStatus checkSizeQuery(int32_t order, int32_t flag, const int32_t* planSize, const int32_t* initSize,
                                 const int32_t* workSize, int32_t maxOrder)
{
    if (order < 0 || order > kQueryMaxOrder)
        return statusBadOrder;
    if (!planSize || !initSize || !workSize)
        return statusNullPointer;
    if (!validScaleFlag(flag))
        return statusBadScaleFlag;
    if (order > maxOrder)
        return statusBadOrder;
    return statusOk;
}

// The sizes of a plan with table bytes and work bytes (either may be 0): the plan with two
// recombination tables, the initialisation buffer for a computed sine table, the work buffer,
// each with the slack of rounding its start up to 32 bytes.
inline PrimStatus reportSizes(int32_t order, int64_t table, int64_t recombTable, int64_t work, int32_t* planSize,
                              int32_t* initSize, int32_t* workSize)
{
    if (order <= kPlanSmallMaxOrder) {
        *planSize = static_cast<int32_t>(kHeaderOnlyPlanSize);
        *initSize = 0;
        *workSize = 0;
        return statusOk;
    }
    const int64_t bigN = int64_t(1) << order;
    *planSize = static_cast<int32_t>(table + 2 * recombTable + kPlanSlack);
    *initSize = order > kPlanBuiltInSinMaxOrder ? static_cast<int32_t>(floor32(2 * bigN + 39) + 32) : 0;
    *workSize = work > 0 ? static_cast<int32_t>(work + 32) : 0;
    return statusOk;
}

// The header of a plan at the first 32-byte boundary of planBlock: the checks (null output, the
// order, a null block), the cleared header with order, hint and scaling; a refused flag leaves
// kind 0. statusOk with *plan set when the tables may follow.
inline PrimStatus initPlanHeader(FftPlan** planOut, int32_t order, int32_t flag, int32_t hint, void* planBlock,
                                 int32_t maxOrder, FftPlan** plan)
{
    if (!planOut)
        return statusNullPointer;
    if (order < 0 || order > maxOrder)
        return statusBadOrder;
    if (!planBlock)
        return statusNullPointer;

    FftPlan* p = align32(static_cast<FftPlan*>(planBlock));
    (void)fftZeroFill(p, kFftPlanHeaderSize);
    p->order = order;
    p->hint = hint;
    p->reserved = 0;
    const double bigN = static_cast<double>(int32_t(1) << order);
    switch (flag) {
    case kFftScaleNone:
        break;
    case kFftScaleForward:
        p->scaleForward = 1;
        p->scaleFactor = 1.0 / bigN;
        break;
    case kFftScaleInverse:
        p->scaleInverse = 1;
        p->scaleFactor = 1.0 / bigN;
        break;
    case kFftScaleBoth:
        p->scaleForward = 1;
        p->scaleInverse = 1;
        p->scaleFactor = 1.0 / std::sqrt(bigN);
        break;
    default:
        p->kindId = 0;
        return statusBadScaleFlag;
    }
    p->kindId = kFftPlanKindReal;
    p->workSize = 0;
    *plan = p;
    return statusOk;
}

// The sine table of a plan of order 6 or more: the built-in one up to order 10, else one
// computed at the initialisation buffer's first 32-byte boundary (statusNullPointer without one).
inline PrimStatus planSineTable(int32_t order, void* initBuffer, const double** sine, int32_t* sineOrder)
{
    if (order <= kPlanBuiltInSinMaxOrder) {
        *sine = fftSinTable1024;
        *sineOrder = kFftBuiltInSinOrder;
        return statusOk;
    }
    if (!initBuffer)
        return statusNullPointer;
    double* computed = align32(static_cast<double*>(initBuffer));
    fftBuildSinTable(order, computed);
    *sine = computed;
    *sineOrder = order;
    return statusOk;
}

} // namespace
} // namespace brv::fftlanes
