/*
 * Routes the public vector products and FFT calls to one of five processor builds. The builds'
 * entry sets are merged at compile time into one table with a row for each code-path level; a call
 * reads the current level, takes that row and jumps through its pointer. The vector products check
 * their arguments here first, while the FFT calls hand theirs straight to the build. The complex
 * transforms have no slot in that table, so they find their build through the one chosen for the
 * real forward FFT.
 */
#include "Audio/FFT/FftPrimitives.h"

#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/Kernels/CodePath.h"

namespace brv {

namespace {

// Each build offers the entries the table asks of it.
constexpr CPrimEntries kEntriesSsse3 = {
    nullptr,
    ssse3::vecMulAddComplex,
    ssse3::fftRealFwdEntry,
    ssse3::fftRealInvEntry,
    ssse3::vecMulPacked,
    ssse3::vecSqrComplexInPlace,
    ssse3::fftGetSize,
    ssse3::fftInitPlan,
};
// A null slot must never be the one a level's row selects: the public functions call through the
// pointer without testing it.
constexpr CPrimEntries kEntriesSsse3Movbe = {
    ssse3movbe::vecMulComplex,
    nullptr,
    ssse3movbe::fftRealFwdEntry,
    ssse3movbe::fftRealInvEntry,
    nullptr,
    nullptr,
    ssse3movbe::fftGetSize,
    ssse3movbe::fftInitPlan,
};
constexpr CPrimEntries kEntriesSse41 = {
    nullptr,
    sse41::vecMulAddComplex,
    sse41::fftRealFwdEntry,
    sse41::fftRealInvEntry,
    sse41::vecMulPacked,
    sse41::vecSqrComplexInPlace,
    sse41::fftGetSize,
    sse41::fftInitPlan,
};
constexpr CPrimEntries kEntriesAvx = {
    avx::vecMulComplex,
    avx::vecMulAddComplex,
    avx::fftRealFwdEntry,
    avx::fftRealInvEntry,
    avx::vecMulPacked,
    avx::vecSqrComplexInPlace,
    avx::fftGetSize,
    avx::fftInitPlan,
};
// The position in this array is the build number, so the order has to match the numbering the
// dispatch assignment uses.
constexpr CPrimEntries kBuilds[kPrimBuildCount] = {
    fftgeneric::kPrimEntriesGeneric,    // generic
    kEntriesSsse3,                      // SSSE3
    kEntriesSsse3Movbe,                 // SSSE3 with MOVBE
    kEntriesSse41,                      // SSE4.1
    kEntriesAvx,                        // AVX
};
constexpr CPrimDispatchTable kTable = composePrimDispatch(kBuilds);

// The builds' half-length complex transforms, by the build each level's real FFT runs.
using ComplexFn = PrimStatus (*)(const double* source, double* destination, const FftPlan* plan, void* work);
struct CComplexCalls
{
    ComplexFn forward;
    ComplexFn inverse;
};
// Indexed by the same build numbers as kBuilds; the rows of both arrays have to stay in the same
// order.
constexpr CComplexCalls kComplexBuilds[kPrimBuildCount] = {
    {fftgeneric::fftComplexFwd, fftgeneric::fftComplexInv},   // generic
    {ssse3::fftComplexFwd, ssse3::fftComplexInv},             // SSSE3
    {ssse3movbe::fftComplexFwd, ssse3movbe::fftComplexInv},   // SSSE3 with MOVBE
    {sse41::fftComplexFwd, sse41::fftComplexInv},             // SSE4.1
    {avx::fftComplexFwd, avx::fftComplexInv},                 // AVX
};

inline const CComplexCalls& complexCalls()
{
    // Two lookups: the level gives the build number of the real forward FFT, and that number gives
    // the pair. Plan tables are laid out per build, so this fits only while a level takes both FFT
    // directions and the plan set-up from one build.
    return kComplexBuilds[kPrimDispatchBuild[kPrimFftRealFwd][codePathLevel()]];
}

inline const CPrimEntries& entries()
{
    // The level is read on each call, so a plan should be built and used at the same level;
    // another build may read its tables differently.
    return kTable.levels[codePathLevel()];
}

} // namespace

const CPrimDispatchTable& primDispatchTable()
{
    return kTable;
}

PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n)
{
    // Checked before the dispatch, so a refused call never reaches a build and d stays untouched.
    if (PrimStatus s = checkVectorArgs(a, b, d, n); s != statusOk)
        return s;
    return entries().vecMulComplex(a, b, d, n);
}

PrimStatus vecMulAddComplex(const double* a, const double* b, double* d, int32_t n)
{
    if (PrimStatus s = checkVectorArgs(a, b, d, n); s != statusOk)
        return s;
    return entries().vecMulAddComplex(a, b, d, n);
}

PrimStatus vecMulPacked(const double* a, const double* b, double* d, int32_t n)
{
    if (PrimStatus s = checkVectorArgs(a, b, d, n); s != statusOk)
        return s;
    return entries().vecMulPacked(a, b, d, n);
}

PrimStatus vecSqrComplexInPlace(double* z, int32_t n)
{
    if (PrimStatus s = checkVectorArgs(z, n); s != statusOk)
        return s;
    return entries().vecSqrComplexInPlace(z, n);
}

PrimStatus fftGetSize(int32_t order, int32_t flag, int32_t hint, int32_t* planSize, int32_t* initSize,
                      int32_t* workSize)
{
    return entries().fftGetSize(order, flag, hint, planSize, initSize, workSize);
}

PrimStatus fftInitPlan(FftPlan** plan, int32_t order, int32_t flag, int32_t hint, void* planBlock,
                       void* initBuffer)
{
    // The address stored in *plan lies inside planBlock: a block at 0x1008 gives a plan at 0x1020.
    // The caller therefore keeps the block alive as long as the plan and releases the block, not
    // the plan.
    return entries().fftInitPlan(plan, order, flag, hint, planBlock, initBuffer);
}

PrimStatus fftRealFwd(double* data, const FftPlan* plan, void* work)
{
    return entries().fftRealFwd(data, plan, work);
}

PrimStatus fftRealInv(double* data, const FftPlan* plan, void* work)
{
    return entries().fftRealInv(data, plan, work);
}

PrimStatus fftComplexFwd(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return complexCalls().forward(source, destination, plan, work);
}

PrimStatus fftComplexInv(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return complexCalls().inverse(source, destination, plan, work);
}

} // namespace brv
