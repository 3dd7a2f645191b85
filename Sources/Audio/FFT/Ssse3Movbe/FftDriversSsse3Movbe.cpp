/*
 * Picks the route of a complex transform from the order in the plan and holds the kernel tables
 * for the smallest sizes. An order stands for 2^(order − 1) complex values, which go to one
 * straight-line kernel, to a bit reversal followed by radix passes, or to the large driver. The
 * entry bodies are included last, inside the namespace, so that they see the struct and both
 * tables.
 */
#include "Audio/FFT/FftDriverBodies.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"

namespace brv::ssse3movbe {

namespace {

// The last order with a kernel: its m = 5 is the final index of the six-entry complex rows below.
constexpr int32_t kOrder6 = 6;

struct CLevelBuild
{
    static const CFftKernelTable& kernels(bool inverse) { return inverse ? fftInvKernels : fftFwdKernels; }

    // Order 6 scales inside the 32-point kernel, the middle orders after the radix kernel (the
    // permutation first: by exchanges in place, else by copies into the destination), the
    // large orders leaf by leaf.
    template <bool Inv>
    static void complexTransform(const FftPlan* plan, const double* src, double* dst, bool scaled, double* w)
    {
        const int32_t order = plan->order;
        // Order 10 gives m = 9 and n = 512 complex values, or 1024 doubles. The order must be at
        // least 1, or the shift count is negative.
        const int32_t m = order - 1;
        const int32_t n = int32_t(1) << m;
        if (order <= kOrder6) {
            if (scaled)
                kernels(Inv).complexScaled[m](src, dst, plan->scaleFactor);
            else
                kernels(Inv).complex[m](src, dst);
        } else if (order <= kMiddleMaxOrder) {
            // The copying form writes places it has yet to read, so equal pointers need the
            // exchanges.
            if (src == dst)
                fftBitRevInPlace(dst, n, plan->bitRevTable);
            else
                fftBitRevCopy(src, dst, n, plan->bitRevTable);
            if (Inv)
                fftRadixInv(dst, n, plan->radixTwiddles);
            else
                fftRadixFwd(dst, n, plan->radixTwiddles);
            // The factor applies to doubles, hence 2 · n.
            if (scaled)
                fftScale(plan->scaleFactor, dst, 2 * n);
        } else if (Inv) {
            // scaled is not passed on: each leaf reads the plan's own scaling flag for its
            // direction. Only this route uses w.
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

} // namespace

// The shared straight-line kernels, with this build's split-radix 32-point pair.
const CFftKernelTable fftFwdKernels = {
    {fftFwdOrder0, fftFwdOrder1, fftFwdOrder2, fftFwdOrder3, fftFwdOrder4, fftFwdOrder5},
    {fftFwdOrder0Scaled, fftFwdOrder1Scaled, fftFwdOrder2Scaled, fftFwdOrder3Scaled, fftFwdOrder4Scaled,
     fftFwdOrder5Scaled},
    {kFftSharedFwdKernels.complex[0], kFftSharedFwdKernels.complex[1], kFftSharedFwdKernels.complex[2],
     kFftSharedFwdKernels.complex[3], kFftSharedFwdKernels.complex[4], fftFwdCplx32Split},
    {kFftSharedFwdKernels.complexScaled[0], kFftSharedFwdKernels.complexScaled[1], kFftSharedFwdKernels.complexScaled[2],
     kFftSharedFwdKernels.complexScaled[3], kFftSharedFwdKernels.complexScaled[4], fftFwdCplx32SplitScaled},
};

// Real orders 0 and 1 reuse the forward kernels, since transforms of one and two points are the
// same in both directions.
const CFftKernelTable fftInvKernels = {
    {fftFwdOrder0, fftFwdOrder1, fftInvOrder2, fftInvOrder3, fftInvOrder4, fftInvOrder5},
    {fftFwdOrder0Scaled, fftFwdOrder1Scaled, fftInvOrder2Scaled, fftInvOrder3Scaled, fftInvOrder4Scaled,
     fftInvOrder5Scaled},
    {kFftSharedInvKernels.complex[0], kFftSharedInvKernels.complex[1], kFftSharedInvKernels.complex[2],
     kFftSharedInvKernels.complex[3], kFftSharedInvKernels.complex[4], fftInvCplx32Split},
    {kFftSharedInvKernels.complexScaled[0], kFftSharedInvKernels.complexScaled[1], kFftSharedInvKernels.complexScaled[2],
     kFftSharedInvKernels.complexScaled[3], kFftSharedInvKernels.complexScaled[4], fftInvCplx32SplitScaled},
};

#include "Audio/FFT/FftDriverEntries.h"

} // namespace brv::ssse3movbe
