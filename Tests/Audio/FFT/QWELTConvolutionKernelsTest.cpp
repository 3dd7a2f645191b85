/*
 * Checks the convolution kernels at the level of single calls: stacking a scaled input block
 * beside the previous one, multiplying packed spectra over a range of bins, and running the real
 * transform forward and back. The product tests compare bits with a scalar reference that takes
 * the same first bin and count, so a spectrum may be multiplied in pieces and must still give the
 * result of one call. The transform test keeps plan, work area and data in one context's buffers
 * and passes them by handle, the inverse reading what the forward run left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/FFT/FftPlan.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// Pair 0 real DC and Nyquist products, pairs 1.. complex products as the primitives define
// them: re = ar·br − ai·bi, im = ai·br + ar·bi (accumulating: (d + ar·br) − ai·bi, ...).
std::vector<double> refProduct(const std::vector<double>& a, const std::vector<double>& b, std::vector<double> d,
                               int32_t first, int32_t count, int32_t q, bool add)
{
    for (int32_t bin = first; bin < first + count; ++bin) {
        if (bin == 0) {
            d[0] = add ? d[0] + a[0] * b[0] : a[0] * b[0];
        } else if (bin == (1 << q)) {
            // At q = 4 bin 16 would have its pair at d[32] and d[33], past the 32 values, so its
            // real product sits beside DC in d[1].
            d[1] = add ? d[1] + a[1] * b[1] : a[1] * b[1];
        } else {
            const double ar = a[2 * bin], ai = a[2 * bin + 1], br = b[2 * bin], bi = b[2 * bin + 1];
            // The brackets fix the rounding order: adding the finished difference to d could round
            // differently and break the bit comparisons.
            d[2 * bin] = add ? (d[2 * bin] + ar * br) - ai * bi : ar * br - ai * bi;
            d[2 * bin + 1] = add ? (d[2 * bin + 1] + ai * br) + ar * bi : ai * br + ar * bi;
        }
    }
    return d;
}

} // namespace

TEST(QWELTConvolutionKernels, AcquireStacksTheScaledBlockBesideThePrevious)
{
    std::vector<double> fftIn(16, -1.0), previous(8, 1.0), in = {1, 2, 3, 4, 5, 6, 7, 8};
    callKernel(kQWELT_convacquire, qweltConvFrames(3, 8), 0.5, {fftIn.data(), previous.data(), in.data()});
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(fftIn[i], 0.5 * (i + 1));
        // The upper half takes the old previous block as it stood, unscaled, because each block
        // was already scaled when it was stored; the kernel must read it before storing the new
        // one.
        EXPECT_EQ(fftIn[8 + i], 1.0);
        EXPECT_EQ(previous[i], 0.5 * (i + 1));
    }
    // A second full call would move 0.5, 1, 1.5 and so on into the upper half, so unchanged bits
    // show that a count of zero does nothing.
    const std::vector<double> before = fftIn;
    callKernel(kQWELT_convacquire, qweltConvFrames(3, 0), 0.5, {fftIn.data(), previous.data(), in.data()});
    EXPECT_TRUE(sameBits(fftIn, before));
}

TEST(QWELTConvolutionKernels, ProductsMatchTheReferenceWholeOrSplit)
{
    constexpr int32_t q = 4;   // L = 32, bins 0 .. 16
    const std::vector<double> a = noise(32, 1.0, 301), b = noise(32, 1.0, 302), start = noise(32, 1.0, 303);
    const std::vector<double> whole = refProduct(a, b, start, 0, 17, q, false);
    std::vector<double> d = start;
    callKernel(kQWELT_convmult, qweltConvFrames(q, 17), 0.0, {d.data(), const_cast<double*>(a.data()), const_cast<double*>(b.data())});
    EXPECT_TRUE(sameBits(d, whole));

    struct Split { const char* what; std::vector<std::pair<double, int32_t>> calls; };
    const Split splits[] = {
        {"(0, 2) then (2, 15)", {{0.0, 2}, {2.0, 15}}},
        {"DC alone, a middle, the Nyquist end", {{0.0, 1}, {1.0, 7}, {8.4, 9}}},
        {"scalars rounded half up", {{-0.2, 3}, {2.5, 14}}},   // 2.5 selects bin 3
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.what);
        d = start;
        std::vector<double> expected = start;
        for (const auto& [first, count] : s.calls) {
            callKernel(kQWELT_convmult, qweltConvFrames(q, count), first, {d.data(), const_cast<double*>(a.data()), const_cast<double*>(b.data())});
            // The first bin arrives as a double and is rounded by floor(first + 0.5): 8.4 gives 8,
            // so 9 bins run from 8 to the Nyquist bin 16, and −0.2 gives 0.
            expected = refProduct(a, b, expected, static_cast<int32_t>(std::floor(first + 0.5)), count, q, false);
        }
        EXPECT_TRUE(sameBits(d, expected));
    }
    // Bins (0, 2) then (2, 3) at q = 2 give what (0, 5) gives.
    std::vector<double> one = start, two = start;
    // At q = 2 the Nyquist bin is 4, so the piece (2, 3) must end by writing slot 1, not pair 4.
    callKernel(kQWELT_convmult, qweltConvFrames(2, 5), 0.0, {one.data(), const_cast<double*>(a.data()), const_cast<double*>(b.data())});
    callKernel(kQWELT_convmult, qweltConvFrames(2, 2), 0.0, {two.data(), const_cast<double*>(a.data()), const_cast<double*>(b.data())});
    callKernel(kQWELT_convmult, qweltConvFrames(2, 3), 2.0, {two.data(), const_cast<double*>(a.data()), const_cast<double*>(b.data())});
    EXPECT_TRUE(sameBits(one, two));

    // Accumulating twice from zero doubles each product's contribution.
    std::vector<double> acc(32, 0.0);
    for (int k = 0; k < 2; ++k)
        callKernel(kQWELT_convmultadd, qweltConvFrames(q, 17), 0.0, {acc.data(), const_cast<double*>(a.data()), const_cast<double*>(b.data())});
    // The reference also runs twice, since the second pass rounds onto a partial sum and need not
    // equal twice the single product bit for bit.
    std::vector<double> expected = refProduct(a, b, std::vector<double>(32, 0.0), 0, 17, q, true);
    expected = refProduct(a, b, expected, 0, 17, q, true);
    EXPECT_TRUE(sameBits(acc, expected));
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(acc[i], 2 * whole[i], 1e-15 * std::fabs(whole[i]) * 4) << i;
}

TEST(QWELTConvolutionKernels, TransformsRunInPlaceThroughTheContext)
{
    // The plan and work buffers come from the pool, as the real-FFT workspace keeps them; the
    // plan's handle carries its offset inside the slot.
    constexpr int32_t kOrder = 6, kLength = 64;
    int32_t planSize = 0, initSize = 0, workSize = 0;
    ASSERT_EQ(fftGetSize(kOrder, kFftScaleInverse, 1, &planSize, &initSize, &workSize), statusOk);
    QWELTContext context;
    const QWELTBufferHandle planBlock = context.acquireBuffer(planSize);
    const QWELTBufferHandle work = context.acquireBuffer(workSize);
    const QWELTBufferHandle data = context.acquireBuffer(kLength * 8);
    std::vector<unsigned char> init(static_cast<size_t>(initSize) + 32);
    FftPlan* plan = nullptr;
    ASSERT_EQ(fftInitPlan(&plan, kOrder, kFftScaleInverse, 1, context.resolve(planBlock), init.data()), statusOk);
    // Subtracting as char pointers gives the offset in bytes from the start of the block to the
    // plan.
    const auto offset = reinterpret_cast<char*>(plan) - reinterpret_cast<char*>(context.resolve(planBlock));
    const QWELTBufferHandle planHandle = makeHandle(handleSlot(planBlock), offset);

    const std::vector<double> signal = noise(kLength, 1.0, 304);
    double* io = context.resolve(data);
    for (int i = 0; i < kLength; ++i) io[i] = signal[i];
    ASSERT_TRUE(context.run(kQWELT_rdftf, 0, 0.0, data, planHandle, work));
    // Bin 1 against a direct DFT.
    double re = 0, im = 0;
    for (int n = 0; n < kLength; ++n) {
        re += signal[n] * std::cos(6.283185307179586 * n / kLength);
        im -= signal[n] * std::sin(6.283185307179586 * n / kLength);
    }
    // Pair 0 holds DC and Nyquist, so bin 1 is at io[2] and io[3].
    EXPECT_NEAR(io[2], re, 1e-12);
    EXPECT_NEAR(io[3], im, 1e-12);
    double dc = 0;
    for (double v : signal) dc += v;
    EXPECT_NEAR(io[0], dc, 1e-12);
    // The inverse scaling flag set in the plan lets this return the signal itself, with no
    // division by 64 here.
    ASSERT_TRUE(context.run(kQWELT_rdfti, 0, 0.0, data, planHandle, work));
    for (int i = 0; i < kLength; ++i)
        EXPECT_NEAR(io[i], signal[i], 1e-14) << i;
    // planHandle names the same slot as planBlock, so the slot is released once, through the
    // handle that acquired it.
    context.releaseBuffer(planBlock);
    context.releaseBuffer(work);
    context.releaseBuffer(data);
}
