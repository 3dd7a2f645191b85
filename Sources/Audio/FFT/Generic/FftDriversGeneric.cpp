/*
 * Gives the shared drivers, included at the end inside the namespace, a complex transform of half
 * the real length and the two recombination steps. The order alone selects the engine: fixed
 * kernels, the table-driven radix kernel or the in-place large transform. Tables come from the
 * read-only plan and scratch space from w.
 */
#include <cstring>

#include "Audio/FFT/FftDriverBodies.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"

namespace brv::fftgeneric {

namespace {

constexpr int32_t kOrder6 = 6;
constexpr int32_t kRadixMaxOrder = 15;

struct CLevelBuild
{
    static const CFftKernelTable& kernels(bool inverse) { return inverse ? kFftSharedInvKernels : kFftSharedFwdKernels; }

    // Order 6 scales inside the 32-point kernel, the radix range after the radix kernel, the
    // large orders chunk by chunk (in place: an out-of-place source is copied first).
    template <bool Inv>
    static void complexTransform(const FftPlan* plan, const double* src, double* dst, bool scaled, double* w)
    {
        const int32_t order = plan->order;
        // A real order of 10 gives m = 9, so 512 complex points are transformed.
        const int32_t m = order - 1;
        const int32_t halfN = int32_t(1) << m;
        const double factor = plan->scaleFactor;
        if (order <= kOrder6) {
            if (scaled)
                kernels(Inv).complexScaled[m](src, dst, factor);
            else
                kernels(Inv).complex[m](src, dst);
        } else if (order <= kRadixMaxOrder) {
            if (Inv)
                fftRadixInv(src, dst, halfN, plan->radixTwiddles, plan->bitRevTable, w);
            else
                fftRadixFwd(src, dst, halfN, plan->radixTwiddles, plan->bitRevTable, w);
            // fftScale counts doubles, so 512 complex points are 1024 values.
            if (scaled)
                (void)fftScale(factor, dst, 2 * halfN);
        } else {
            if (src != dst)
                std::memcpy(dst, src, sizeof(double) * 2 * static_cast<size_t>(halfN));
            // The scaled argument is not read on this path: largeLevel decides from the plan's own
            // scale flags.
            if (Inv)
                fftLargeInv(plan, dst, m, w);
            else
                fftLargeFwd(plan, dst, m, w);
        }
    }

    // This build's recombination ignores the direction argument, so the table passed must already
    // belong to the right direction.
    static void recombineFwd(double* data, int32_t n, const double* table) { fftRecombineFwd(data, n, 1, table); }
    static void recombineInv(const double* src, double* dst, int32_t n, const double* table)
    {
        fftRecombineInv(src, dst, n, -1, table);
    }
};

} // namespace

#include "Audio/FFT/FftDriverEntries.h"

} // namespace brv::fftgeneric
