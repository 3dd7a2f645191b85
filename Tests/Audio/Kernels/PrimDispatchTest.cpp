#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "Audio/Kernels/PrimDispatch.h"

using namespace brv;

namespace {

// What each level's selection rule guarantees, and therefore which builds it may run:
// levels 0 and 1 only the baseline; level 2 SSSE3; level 3 SSSE3 and MOVBE; level 4 only
// SSE4.1 (neither SSSE3 nor MOVBE is checked); level 5 only AVX with the OS state.
bool levelMayRun(int32_t level, EPrimBuild build)
{
    if (build == kPrimBuildGeneric)
        return true;
    switch (level) {
    case kCodePathSsse3:
        return build == kPrimBuildSsse3;
    case kCodePathSsse3Movbe:
        return build == kPrimBuildSsse3 || build == kPrimBuildSsse3Movbe;
    case kCodePathSse41:
        return build == kPrimBuildSse41;
    case kCodePathAvx:
        return build == kPrimBuildAvx;
    default:
        return false;
    }
}

const char* const kEntryNames[kPrimEntryCount] = {
    "vecMulComplex", "vecMulAddComplex", "fftRealFwd", "fftRealInv",
    "vecMulPacked",  "vecSqrComplexInPlace", "fftGetSize", "fftInitPlan",
};

} // namespace

// A slot that sent a level to a build it cannot run would crash processors of that level
// with an illegal instruction; before the choice (level 0) and at level 1 only the generic
// build is safe.
TEST(PrimDispatch, NoLevelIsSentToABuildItsProcessorsMayNotRun)
{
    for (int32_t entry = 0; entry < kPrimEntryCount; ++entry) {
        for (int32_t level = 0; level < kCodePathLevelCount; ++level) {
            SCOPED_TRACE(::testing::Message() << kEntryNames[entry] << " at level " << level);
            EXPECT_TRUE(levelMayRun(level, kPrimDispatchBuild[entry][level]));
        }
    }
}

namespace {

// Fake builds whose every function answers with its build's number, so that a call through
// the composed table tells which build it reached.
template <int Build>
PrimStatus fakeMul(const double*, const double*, double*, int32_t)
{
    return Build;
}
template <int Build>
PrimStatus fakeSqr(double*, int32_t)
{
    return Build;
}
template <int Build>
PrimStatus fakeReal(double*, const FftPlan*, void*)
{
    return Build;
}
template <int Build>
PrimStatus fakeGetSize(int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*)
{
    return Build;
}
template <int Build>
PrimStatus fakeInitPlan(FftPlan**, int32_t, int32_t, int32_t, void*, void*)
{
    return Build;
}

template <int Build>
constexpr CPrimEntries fakeBuild()
{
    return {fakeMul<Build>, fakeMul<Build>, fakeReal<Build>, fakeReal<Build>,
            fakeMul<Build>, fakeSqr<Build>, fakeGetSize<Build>, fakeInitPlan<Build>};
}

constexpr CPrimEntries kFakeBuilds[kPrimBuildCount] = {
    fakeBuild<kPrimBuildGeneric>(), fakeBuild<kPrimBuildSsse3>(), fakeBuild<kPrimBuildSsse3Movbe>(),
    fakeBuild<kPrimBuildSse41>(), fakeBuild<kPrimBuildAvx>(),
};

// Composed at compile time, as the product's table will be.
constexpr CPrimDispatchTable kComposed = composePrimDispatch(kFakeBuilds);

PrimStatus callEntry(const CPrimEntries& e, int32_t entry)
{
    switch (entry) {
    case kPrimVecMulComplex: return e.vecMulComplex(nullptr, nullptr, nullptr, 0);
    case kPrimVecMulAddComplex: return e.vecMulAddComplex(nullptr, nullptr, nullptr, 0);
    case kPrimFftRealFwd: return e.fftRealFwd(nullptr, nullptr, nullptr);
    case kPrimFftRealInv: return e.fftRealInv(nullptr, nullptr, nullptr);
    case kPrimVecMulPacked: return e.vecMulPacked(nullptr, nullptr, nullptr, 0);
    case kPrimVecSqrComplexInPlace: return e.vecSqrComplexInPlace(nullptr, 0);
    case kPrimFftGetSize: return e.fftGetSize(0, 0, 0, nullptr, nullptr, nullptr);
    case kPrimFftInitPlan: return e.fftInitPlan(nullptr, 0, 0, 0, nullptr, nullptr);
    default: return -1;
    }
}

} // namespace

TEST(PrimDispatch, ComposedTableCallsTheBuildEachSlotNames)
{
    ASSERT_TRUE(primDispatchComplete(kComposed));
    for (int32_t level = 0; level < kCodePathLevelCount; ++level) {
        for (int32_t entry = 0; entry < kPrimEntryCount; ++entry) {
            SCOPED_TRACE(::testing::Message() << kEntryNames[entry] << " at level " << level);
            EXPECT_EQ(callEntry(kComposed.levels[level], entry), kPrimDispatchBuild[entry][level]);
        }
    }
}

TEST(PrimDispatch, TableWithAnEntryABuildLeftOutIsIncomplete)
{
    // The SSSE3-with-MOVBE build serves two entries only at level 3; leaving out one that the
    // table asks of it must be caught, and leaving out one it is never asked for must not.
    CPrimEntries builds[kPrimBuildCount] = {
        fakeBuild<kPrimBuildGeneric>(), fakeBuild<kPrimBuildSsse3>(), fakeBuild<kPrimBuildSsse3Movbe>(),
        fakeBuild<kPrimBuildSse41>(), fakeBuild<kPrimBuildAvx>(),
    };
    builds[kPrimBuildSsse3Movbe].vecMulAddComplex = nullptr;
    builds[kPrimBuildSsse3Movbe].vecMulPacked = nullptr;
    builds[kPrimBuildSsse3Movbe].vecSqrComplexInPlace = nullptr;
    EXPECT_TRUE(primDispatchComplete(composePrimDispatch(builds)));

    builds[kPrimBuildSsse3Movbe].fftGetSize = nullptr;
    EXPECT_FALSE(primDispatchComplete(composePrimDispatch(builds)));
}

TEST(PrimDispatch, VectorChecksReportANullPointerBeforeABadLength)
{
    double a[2] = {};
    double b[2] = {};
    double d[2] = {};
    struct Case
    {
        const char* what;
        const double* a;
        const double* b;
        const double* d;
        int32_t length;
        PrimStatus status;
    };
    const Case cases[] = {
        {"all valid, one element", a, b, d, 1, statusOk},
        {"all valid, largest length", a, b, d, INT32_MAX, statusOk},
        {"null first source", nullptr, b, d, 1, statusNullPointer},
        {"null second source", a, nullptr, d, 1, statusNullPointer},
        {"null destination", a, b, nullptr, 1, statusNullPointer},
        {"null destination and length 0", a, b, nullptr, 0, statusNullPointer},
        {"length 0", a, b, d, 0, statusBadLength},
        {"length -1", a, b, d, -1, statusBadLength},
        {"most negative length", a, b, d, INT32_MIN, statusBadLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checkVectorArgs(c.a, c.b, c.d, c.length), c.status);
    }

    const Case inPlace[] = {
        {"valid", a, nullptr, nullptr, 1, statusOk},
        {"null vector", nullptr, nullptr, nullptr, 1, statusNullPointer},
        {"null vector and length 0", nullptr, nullptr, nullptr, 0, statusNullPointer},
        {"length 0", a, nullptr, nullptr, 0, statusBadLength},
        {"length -1", a, nullptr, nullptr, -1, statusBadLength},
    };
    for (const Case& c : inPlace) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checkVectorArgs(c.a, c.length), c.status);
    }
}
