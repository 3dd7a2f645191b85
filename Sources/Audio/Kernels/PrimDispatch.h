#pragma once

#include <cstdint>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/PrimStatus.h"

namespace brv {

struct FftPlan;

/// The shape of the primitives library's dispatch. Each processor-level build exports the
/// set of entry functions it implements as a CPrimEntries (an entry it leaves to another
/// build stays null); composePrimDispatch turns the builds' sets into the constant table of
/// one CPrimEntries per level, following kPrimDispatchBuild; a public entry then checks its
/// arguments and makes one indexed load of g_codePathLevel and one indirect call.
/// Lengths are signed 32-bit counts; data are 64-bit floating-point values.

/// vecMulComplex, vecMulAddComplex (a, b, destination or accumulator, length in complex
/// elements) and vecMulPacked (a, b, destination, length in values of a packed spectrum).
using PrimVecMulFn = PrimStatus (*)(const double* a, const double* b, double* d, int32_t length);
/// vecSqrComplexInPlace (vector, length in complex elements).
using PrimVecSqrFn = PrimStatus (*)(double* z, int32_t length);
/// fftRealFwd, fftRealInv (data transformed in place, plan, work buffer or null).
using PrimFftRealFn = PrimStatus (*)(double* data, const FftPlan* plan, void* work);
/// fftGetSize (order, scaling flag, hint, plan size, initialisation buffer size and work
/// buffer size in bytes).
using PrimFftGetSizeFn = PrimStatus (*)(int32_t order, int32_t scaleFlag, int32_t hint, int32_t* planSize,
                                        int32_t* initSize, int32_t* workSize);
/// fftInitPlan (plan output, order, scaling flag, hint, plan block, initialisation buffer).
using PrimFftInitPlanFn = PrimStatus (*)(FftPlan** plan, int32_t order, int32_t scaleFlag, int32_t hint,
                                         void* planBlock, void* initBuffer);

/// One function per public entry: the entries of one level, or what one build offers.
struct CPrimEntries
{
    PrimVecMulFn vecMulComplex = nullptr;
    PrimVecMulFn vecMulAddComplex = nullptr;
    PrimFftRealFn fftRealFwd = nullptr;
    PrimFftRealFn fftRealInv = nullptr;
    PrimVecMulFn vecMulPacked = nullptr;
    PrimVecSqrFn vecSqrComplexInPlace = nullptr;
    PrimFftGetSizeFn fftGetSize = nullptr;
    PrimFftInitPlanFn fftInitPlan = nullptr;
};

/// The public entries, in the order of CPrimEntries.
enum EPrimEntry : int32_t
{
    kPrimVecMulComplex,
    kPrimVecMulAddComplex,
    kPrimFftRealFwd,
    kPrimFftRealInv,
    kPrimVecMulPacked,
    kPrimVecSqrComplexInPlace,
    kPrimFftGetSize,
    kPrimFftInitPlan,
    kPrimEntryCount
};

/// The builds, each named for the level it was written for.
enum EPrimBuild : int32_t
{
    kPrimBuildGeneric,      // baseline x86-64; serves levels 0 and 1
    kPrimBuildSsse3,
    kPrimBuildSsse3Movbe,
    kPrimBuildSse41,
    kPrimBuildAvx,
    kPrimBuildCount
};

/// Which build serves each entry at each level (rows by EPrimEntry, columns by level). A
/// level may use a build named for another level, but only one whose instructions the
/// level's selection rule guarantees: a processor is never sent to code it cannot run.
inline constexpr EPrimBuild kPrimDispatchBuild[kPrimEntryCount][kCodePathLevelCount] = {
    // level:                  0                  1                  2                 3                     4                 5
    /* vecMulComplex */        {kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildSsse3Movbe, kPrimBuildGeneric, kPrimBuildAvx},
    /* vecMulAddComplex */     {kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildSsse3, kPrimBuildSsse3, kPrimBuildSse41, kPrimBuildAvx},
    /* fftRealFwd */           {kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildSsse3, kPrimBuildSsse3Movbe, kPrimBuildSse41, kPrimBuildAvx},
    /* fftRealInv */           {kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildSsse3, kPrimBuildSsse3Movbe, kPrimBuildSse41, kPrimBuildAvx},
    /* vecMulPacked */         {kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildSsse3, kPrimBuildSsse3, kPrimBuildSse41, kPrimBuildAvx},
    /* vecSqrComplexInPlace */ {kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildSsse3, kPrimBuildSsse3, kPrimBuildSse41, kPrimBuildAvx},
    /* fftGetSize */           {kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildSsse3, kPrimBuildSsse3Movbe, kPrimBuildSse41, kPrimBuildAvx},
    /* fftInitPlan */          {kPrimBuildGeneric, kPrimBuildGeneric, kPrimBuildSsse3, kPrimBuildSsse3Movbe, kPrimBuildSse41, kPrimBuildAvx},
};

/// The constant dispatch table: the entries of each level, by level.
struct CPrimDispatchTable
{
    CPrimEntries levels[kCodePathLevelCount];
};

/// Builds the dispatch table from the builds' entry sets (indexed by EPrimBuild): each
/// level's entry is the function of the build that kPrimDispatchBuild names. Meant for a
/// constant initialiser, so the table is fixed before the library runs.
constexpr CPrimDispatchTable composePrimDispatch(const CPrimEntries (&builds)[kPrimBuildCount])
{
    CPrimDispatchTable table{};
    for (int32_t level = 0; level < kCodePathLevelCount; ++level) {
        CPrimEntries& e = table.levels[level];
        e.vecMulComplex = builds[kPrimDispatchBuild[kPrimVecMulComplex][level]].vecMulComplex;
        e.vecMulAddComplex = builds[kPrimDispatchBuild[kPrimVecMulAddComplex][level]].vecMulAddComplex;
        e.fftRealFwd = builds[kPrimDispatchBuild[kPrimFftRealFwd][level]].fftRealFwd;
        e.fftRealInv = builds[kPrimDispatchBuild[kPrimFftRealInv][level]].fftRealInv;
        e.vecMulPacked = builds[kPrimDispatchBuild[kPrimVecMulPacked][level]].vecMulPacked;
        e.vecSqrComplexInPlace = builds[kPrimDispatchBuild[kPrimVecSqrComplexInPlace][level]].vecSqrComplexInPlace;
        e.fftGetSize = builds[kPrimDispatchBuild[kPrimFftGetSize][level]].fftGetSize;
        e.fftInitPlan = builds[kPrimDispatchBuild[kPrimFftInitPlan][level]].fftInitPlan;
    }
    return table;
}

/// True when every entry of every level has a function: a build left out an entry that the
/// table asks of it otherwise. Checked by a test of the product's table rather than by a
/// static_assert: with the null sanitizer on, the compiler no longer treats a function's
/// address as known not to be null.
inline bool primDispatchComplete(const CPrimDispatchTable& table)
{
    for (const CPrimEntries& e : table.levels)
        if (!e.vecMulComplex || !e.vecMulAddComplex || !e.fftRealFwd || !e.fftRealInv || !e.vecMulPacked ||
            !e.vecSqrComplexInPlace || !e.fftGetSize || !e.fftInitPlan)
            return false;
    return true;
}

/// The argument checks of vecMulComplex, vecMulAddComplex and vecMulPacked, in order: any of
/// the three pointers null gives statusNullPointer, then a length of 0 or less
/// statusBadLength; otherwise statusOk. Made before anything is written.
constexpr PrimStatus checkVectorArgs(const void* a, const void* b, const void* d, int32_t length)
{
    if (!a || !b || !d)
        return statusNullPointer;
    if (length <= 0)
        return statusBadLength;
    return statusOk;
}

/// The argument checks of vecSqrComplexInPlace: a null vector, then a length of 0 or less.
constexpr PrimStatus checkVectorArgs(const void* z, int32_t length)
{
    if (!z)
        return statusNullPointer;
    if (length <= 0)
        return statusBadLength;
    return statusOk;
}

} // namespace brv
