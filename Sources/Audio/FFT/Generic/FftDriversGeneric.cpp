#include <cstring>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/Generic/FftGeneric.h"

namespace brv::fftgeneric {

namespace {

constexpr int32_t kSmallMaxOrder = 5;
constexpr int32_t kOrder6 = 6;
constexpr int32_t kRadixMaxOrder = 15;
constexpr int32_t kComplexOrder32 = 5;      // the 32-point kernel of real order 6

inline double* align32(void* p)
{
    return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
}

template <bool Inv>
PrimStatus realDriver(const double* src, double* dst, const FftPlan* plan, void* work)
{
    if (!plan)
        return statusNullPointer;
    if (plan->kindId != kFftPlanKindReal)
        return statusWrongPlan;
    if (!src || !dst)
        return statusNullPointer;

    const int32_t n = plan->order;
    const bool scaled = (Inv ? plan->scaleInverse : plan->scaleForward) != 0;
    const double factor = plan->scaleFactor;
    if (n <= kSmallMaxOrder) {
        if (scaled)
            (Inv ? fftRealInvSmallScaled : fftRealFwdSmallScaled)[n](src, dst, factor);
        else
            (Inv ? fftRealInvSmall : fftRealFwdSmall)[n](src, dst);
        return statusOk;
    }

    double* w = nullptr;
    void* own = nullptr;
    if (plan->workSize > 0) {
        if (work) {
            w = align32(work);
        } else {
            own = fftAllocWork(plan->workSize);
            if (!own)
                return statusNoMemory;
            w = static_cast<double*>(own);
        }
    }

    const int32_t m = n - 1;
    const int32_t halfN = int32_t(1) << m;   // M complex values
    const int32_t bigN = 2 * halfN;
    if (!Inv) {
        if (n == kOrder6) {
            if (scaled)
                fftComplexFwdSmallScaled[kComplexOrder32](src, dst, factor);
            else
                fftComplexFwdSmall[kComplexOrder32](src, dst);
        } else if (n <= kRadixMaxOrder) {
            fftRadixFwd(src, dst, halfN, plan->radixTwiddles, plan->bitRevTable, w);
            if (scaled)
                (void)fftScale(factor, dst, bigN);
        } else {
            if (src != dst)
                std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(bigN));
            fftLargeFwd(plan, dst, m, w);
        }
        const double d0 = dst[0];
        const double d1 = dst[1];
        dst[0] = d0 + d1;
        dst[1] = d0 - d1;
        fftRecombineFwd(dst, halfN, 1, plan->recombTwiddlesFwd);
    } else {
        const double r0 = src[0];
        const double r1 = src[1];
        fftRecombineInv(src, dst, halfN, -1, plan->recombTwiddlesInv);
        dst[0] = r0 + r1;
        dst[1] = r0 - r1;
        if (n == kOrder6) {
            if (scaled)
                fftComplexInvSmallScaled[kComplexOrder32](dst, dst, factor);
            else
                fftComplexInvSmall[kComplexOrder32](dst, dst);
        } else if (n <= kRadixMaxOrder) {
            fftRadixInv(dst, dst, halfN, plan->radixTwiddles, plan->bitRevTable, w);
            if (scaled)
                (void)fftScale(factor, dst, bigN);
        } else {
            fftLargeInv(plan, dst, m, w);
        }
    }
    fftFreeWork(own);
    return statusOk;
}

} // namespace

PrimStatus fftRealFwd(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return realDriver<false>(source, destination, plan, work);
}

PrimStatus fftRealInv(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return realDriver<true>(source, destination, plan, work);
}

PrimStatus fftRealFwdEntry(double* data, const FftPlan* plan, void* work)
{
    return realDriver<false>(data, data, plan, work);
}

PrimStatus fftRealInvEntry(double* data, const FftPlan* plan, void* work)
{
    return realDriver<true>(data, data, plan, work);
}

} // namespace brv::fftgeneric
