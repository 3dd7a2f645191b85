#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftDriverBodies.h"

namespace brv::avx {

namespace {

struct CAvxBuild
{
    static constexpr int32_t kRealKernelMaxOrder = avx::kRealKernelMaxOrder;
    static constexpr int32_t kHalfLengthMaxOrder = avx::kHalfLengthMaxOrder;
    static constexpr int32_t kRadixMaxOrder = avx::kRadixMaxOrder;

    static const CAvxKernelTable& kernels(bool inverse) { return inverse ? kSmallInvTable : kSmallFwdTable; }

    template <bool Inv>
    static void radix(const double* src, double* dst, int64_t n, const double* tw, const int32_t* bitRev, double* w)
    {
        (Inv ? fftRadixInv : fftRadixFwd)(src, dst, n, tw, bitRev, w);
    }
    static PrimStatus scale(double factor, double* data, int32_t count) { return fftScale(factor, data, count); }
    template <bool Inv>
    static void large(const FftPlan* plan, const double* src, double* dst, int32_t m, double* w)
    {
        (Inv ? fftLargeInv : fftLargeFwd)(plan, src, dst, m, w);
    }

    template <bool Inv>
    static void complexTransform(const FftPlan* plan, const double* src, double* dst, bool scaled, double* w)
    {
        halfLengthTransform<Inv, CAvxBuild>(plan, src, dst, scaled, w);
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
