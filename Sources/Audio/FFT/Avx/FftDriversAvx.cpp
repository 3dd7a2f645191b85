#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftDriverBodies.h"

namespace brv::avx {

namespace {

struct CAvxBuild
{
    static constexpr int32_t kRealKernelMaxOrder = avx::kRealKernelMaxOrder;

    static const CAvxKernelTable& kernels(bool inverse) { return inverse ? kSmallInvTable : kSmallFwdTable; }

    // Orders 5 to 7 scale inside the 16-, 32- or 64-point kernel, the middle orders after the
    // radix kernel, the large orders leaf by leaf.
    template <bool Inv>
    static void complexTransform(const FftPlan* plan, const double* src, double* dst, bool scaled, double* w)
    {
        const int32_t order = plan->order;
        const int32_t m = order - 1;
        const int64_t n = int64_t(1) << m;
        const double factor = plan->scaleFactor;
        if (order <= kHalfLengthMaxOrder) {
            if (scaled)
                kernels(Inv).complexScaled[m](src, dst, factor);
            else
                kernels(Inv).complex[m](src, dst);
        } else if (order <= kRadixMaxOrder) {
            if (Inv)
                fftRadixInv(src, dst, n, plan->radixTwiddles, plan->bitRevTable, w);
            else
                fftRadixFwd(src, dst, n, plan->radixTwiddles, plan->bitRevTable, w);
            if (scaled)
                (void)fftScale(factor, dst, static_cast<int32_t>(2 * n));
        } else if (Inv) {
            fftLargeInv(plan, src, dst, m, w);
        } else {
            fftLargeFwd(plan, src, dst, m, w);
        }
    }

    static void recombineFwd(double* data, int32_t n, const double* table) { fftRecombineFwd(data, n, table); }
    static void recombineInv(const double* src, double* dst, int32_t n, const double* table)
    {
        fftRecombineInv(src, dst, n, table);
    }
};

template <bool Inv>
PrimStatus driver(const double* src, double* dst, const FftPlan* plan, void* work, bool complexOnly)
{
    return runDriver<Inv, CAvxBuild>(src, dst, plan, work, complexOnly);
}

} // namespace

PrimStatus fftRealFwd(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return driver<false>(source, destination, plan, work, false);
}

PrimStatus fftRealInv(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return driver<true>(source, destination, plan, work, false);
}

PrimStatus fftRealFwdEntry(double* data, const FftPlan* plan, void* work)
{
    return driver<false>(data, data, plan, work, false);
}

PrimStatus fftRealInvEntry(double* data, const FftPlan* plan, void* work)
{
    return driver<true>(data, data, plan, work, false);
}

PrimStatus fftComplexFwd(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return driver<false>(source, destination, plan, work, true);
}

PrimStatus fftComplexInv(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return driver<true>(source, destination, plan, work, true);
}

} // namespace brv::avx
