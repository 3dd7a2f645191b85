#pragma once

// The real-FFT drivers of the FFT builds, around a build's own half-length complex transform
// and recombinations. Build names them: kernels(inverse) (its kernel table),
// complexTransform<Inv>(plan, source, destination, scaled, work) (2^(order−1) points, natural
// order, scaled as the plan asks), recombineFwd(data, n, table) and recombineInv(source,
// destination, n, table). Internal linkage: each build compiles its own copy. A build's driver
// unit defines its entries with FftDriverEntries.h.

#include <cstdint>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPlan.h"
#include "Audio/FFT/FftSmallKernels.h"
#include "Audio/Kernels/PrimStatus.h"

namespace brv::fftlanes {
namespace {

constexpr int32_t kDriverSmallMaxOrder = 5;

// The highest order a build's straight-line real kernels serve: its kRealKernelMaxOrder where
// it names one (its smaller orders above it take the half-length path), else 5.
template <typename Build>
constexpr int32_t realKernelMaxOrder()
{
    if constexpr (requires { Build::kRealKernelMaxOrder; })
        return Build::kRealKernelMaxOrder;
    else
        return kDriverSmallMaxOrder;
}

// A build whose half-length transform takes three paths by real order: a straight-line complex
// kernel of its tables up to HalfLengthMax (scaled inside it), the radix kernel up to RadixMax
// (then Scale), else the large orders (scaled leaf by leaf). Its straight-line real kernels
// serve the real orders up to RealKernelMax. A level names its tables, orders and functions;
// the rest is the same for every such level.
template <const auto* FwdKernels, const auto* InvKernels, int32_t RealKernelMax, int32_t HalfLengthMax,
          int32_t RadixMax, auto RadixFwd, auto RadixInv, auto Scale, auto LargeFwd, auto LargeInv, auto RecombineFwd,
          auto RecombineInv>
struct CHalfLengthBuild
{
    static constexpr int32_t kRealKernelMaxOrder = RealKernelMax;

    static const auto& kernels(bool inverse) { return inverse ? *InvKernels : *FwdKernels; }

    template <bool Inv>
    static void complexTransform(const FftPlan* plan, const double* src, double* dst, bool scaled, double* w)
    {
        const int32_t order = plan->order;
        const int32_t m = order - 1;
        const int32_t n = int32_t(1) << m;
        if (order <= HalfLengthMax) {
            if (scaled)
                kernels(Inv).complexScaled[m](src, dst, plan->scaleFactor);
            else
                kernels(Inv).complex[m](src, dst);
        } else if (order <= RadixMax) {
            (Inv ? RadixInv : RadixFwd)(src, dst, n, plan->radixTwiddles, plan->bitRevTable, w);
            if (scaled)
                (void)Scale(plan->scaleFactor, dst, 2 * n);
        } else {
            (Inv ? LargeInv : LargeFwd)(plan, src, dst, m, w);
        }
    }

    static void recombineFwd(double* data, int32_t n, const double* table) { RecombineFwd(data, n, table); }
    static void recombineInv(const double* src, double* dst, int32_t n, const double* table)
    {
        RecombineInv(src, dst, n, table);
    }
};

// Checks (a null plan, a plan not built, null data), the work buffer (the caller's rounded up to
// 32 bytes, or one allocated for the call: statusNoMemory with the data untouched when none
// can be had), then the real transform or, with complexOnly, the half-length complex transform
// alone. Orders 0 to 5 (or the build's own limit) run one straight-line kernel.
template <bool Inv, typename Build>
PrimStatus runDriver(const double* src, double* dst, const FftPlan* plan, void* work, bool complexOnly)
{
    if (!plan)
        return statusNullPointer;
    if (plan->kindId != kFftPlanKindReal)
        return statusWrongPlan;
    if (!src || !dst)
        return statusNullPointer;

    const int32_t order = plan->order;
    const bool scaled = (Inv ? plan->scaleInverse : plan->scaleForward) != 0;
    if (order <= realKernelMaxOrder<Build>() && !complexOnly) {
        const auto& kernels = Build::kernels(Inv);
        if (scaled)
            kernels.realScaled[order](src, dst, plan->scaleFactor);
        else
            kernels.real[order](src, dst);
        return statusOk;
    }
    if (order == 0)
        return statusOk;   // no complex half

    double* w = nullptr;
    void* own = nullptr;
    if (plan->workSize > 0) {
        if (work) {
            w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(work) + 31) & ~uintptr_t(31));
        } else {
            own = fftAllocWork(plan->workSize);
            if (!own)
                return statusNoMemory;
            w = static_cast<double*>(own);
        }
    }

    const int32_t n = int32_t(1) << (order - 1);
    if (complexOnly) {
        Build::template complexTransform<Inv>(plan, src, dst, scaled, w);
    } else if (!Inv) {
        Build::template complexTransform<false>(plan, src, dst, scaled, w);
        const double d0 = dst[0];
        const double d1 = dst[1];
        dst[0] = d0 + d1;
        dst[1] = d0 - d1;
        Build::recombineFwd(dst, n, plan->recombTwiddlesFwd);
    } else {
        const double r0 = src[0];
        const double r1 = src[1];
        Build::recombineInv(src, dst, n, plan->recombTwiddlesInv);
        dst[0] = r0 + r1;
        dst[1] = r0 - r1;
        Build::template complexTransform<true>(plan, dst, dst, scaled, w);
    }
    fftFreeWork(own);
    return statusOk;
}

} // namespace
} // namespace brv::fftlanes
