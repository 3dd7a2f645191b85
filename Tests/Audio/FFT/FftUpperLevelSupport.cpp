/*
 * Holds the checks run on the AVX and SSE4.1 FFT builds: plan set-up, drivers, vector products,
 * radix kernels, scaling, copying and recombination. Most checks first ask upperLevelCalls for the
 * function set of the level under test, then build plans with that set's own size query and set-up
 * and pass them to its own drivers. Expected values come from the generic build, from a plain DFT,
 * or from formulas written out one bin at a time, and many comparisons are bit for bit rather than
 * within a tolerance. Buffers are placed at chosen distances from a 32-byte boundary and padded
 * with guard bytes, so a result that depends on placement or a write past the reported size shows
 * up. Failures go through gtest, and plans, work buffers and signals are made afresh inside the
 * checks.
 */
#include "FftUpperLevelSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/Kernels/CodePath.h"
#include "FftLevelSupport.h"

namespace brv::test {

namespace {

// Non-zero, so a byte that set-up should have cleared but skipped is as visible as one written out
// of bounds.
constexpr uint8_t kGuard = 0xA5;

// Tests four half-open byte ranges of the plan head, 4 + 16 + 24 + 8 = 52 bytes. The block is
// filled with kGuard before set-up, so these bytes are zero only if set-up wrote them.
bool headBytesZero(const FftPlan* plan)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(plan);
    const int ranges[4][2] = {{36, 40}, {56, 72}, {88, 112}, {128, 136}};
    for (const auto& r : ranges)
        for (int i = r[0]; i < r[1]; ++i)
            if (b[i] != 0)
                return false;
    return true;
}

// The bytes of a block from 'from' to its end still hold the guard.
bool guardKept(const std::vector<uint8_t>& block, size_t from)
{
    // A start at or past the block's end checks nothing and passes, so callers must allocate more
    // than the size they test.
    for (size_t i = from; i < block.size(); ++i)
        if (block[i] != kGuard)
            return false;
    return true;
}

// Rounds the vector's start up to a multiple of 32 and then adds the offset: a start at address
// 100 with offset 13 gives 128 + 13 = 141. Up to 31 bytes are lost to the rounding, so the vector
// must be larger than the needed size by at least 31 plus the offset.
uint8_t* at32(std::vector<uint8_t>& v, size_t offset)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(v.data()) + 31) & ~uintptr_t(31)) + offset;
}

// Takes n interleaved complex values, so 2n doubles are read. Negation only flips the sign bit and
// rounds nothing, which lets the caller compare conjugated results exactly.
std::vector<double> conjugated(const double* x, int64_t n)
{
    std::vector<double> c(x, x + 2 * n);
    for (int64_t k = 0; k < n; ++k)
        c[2 * k + 1] = -c[2 * k + 1];
    return c;
}

} // namespace

// Any level other than kCodePathAvx gets the SSE4.1 set, while c.level still records the value
// passed in. The order limits and the alignment differ between the two builds, so a check should
// read them from here rather than assume one set for both.
CUpperLevelCalls upperLevelCalls(int32_t level)
{
    CUpperLevelCalls c{};
    c.level = level;
    if (level == kCodePathAvx) {
        c.build = {avx::fftGetSize, avx::fftInitPlan,   avx::fftRealFwd,
                   avx::fftRealInv, avx::fftComplexFwd, avx::fftComplexInv};
        c.realFwdEntry = avx::fftRealFwdEntry;
        c.realInvEntry = avx::fftRealInvEntry;
        c.halfLengthFirstOrder = 5;
        c.radixFirstOrder = 8;
        c.radixMaxOrder = avx::kRadixMaxOrder;
        c.alignment = 32;
        c.scale = avx::fftScale;
        return c;
    }
    c.build = {sse41::fftGetSize, sse41::fftInitPlan,   sse41::fftRealFwd,
               sse41::fftRealInv, sse41::fftComplexFwd, sse41::fftComplexInv};
    c.realFwdEntry = sse41::fftRealFwdEntry;
    c.realInvEntry = sse41::fftRealInvEntry;
    c.halfLengthFirstOrder = 6;
    c.radixFirstOrder = 7;
    c.radixMaxOrder = sse41::kRadixMaxOrder;
    c.alignment = 16;
    c.scale = sse41::fftScale;
    return c;
}

// Goes through set-up at each of the 32 possible block offsets, checks the head fields and the
// guard bytes, and runs a short transform at two of the offsets. The refusals that follow use a
// plan pointer preset to a marker value to show that a failed set-up leaves the caller's output
// alone.
void checkPlanHeadsAndGuards(int32_t level, const std::vector<int32_t>& orders)
{
    const CUpperLevelCalls c = upperLevelCalls(level);
    for (int32_t order : orders)
        for (int32_t flag : {kFftScaleNone, kFftScaleForward, kFftScaleBoth}) {
            int32_t planSize = 0, initSize = 0, workSize = 0;
            // A failed ASSERT returns from this function at once and drops the remaining orders
            // and flags, since the sizes would be meaningless; a failed EXPECT is recorded and the
            // loop goes on.
            ASSERT_EQ(c.build.getSize(order, flag, 7, &planSize, &initSize, &workSize), statusOk);
            for (size_t offset = 0; offset < 32; ++offset) {
                SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag << " offset " << offset);
                // Rounding takes at most 31 bytes and the offset at most 31, so of the 96 extra
                // bytes at least 34 remain behind the reported size as guard.
                std::vector<uint8_t> planBlock(static_cast<size_t>(planSize) + 96, kGuard);
                std::vector<uint8_t> initBlock(static_cast<size_t>(initSize) + 96, kGuard);
                uint8_t* p = at32(planBlock, offset);
                uint8_t* i = at32(initBlock, offset);
                FftPlan* plan = nullptr;
                // A build that reports no initialisation size is handed null, which must then be
                // accepted.
                ASSERT_EQ(c.build.initPlan(&plan, order, flag, 7, p, initSize > 0 ? i : nullptr), statusOk);
                // The plan has to sit on a 32-byte boundary wherever the block starts, so at
                // offset 13 it begins 19 bytes into the block. The reported plan size must cover
                // that shift, or the guard test below fails.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(plan) & 31, 0u);
                EXPECT_TRUE(guardKept(planBlock, static_cast<size_t>(p - planBlock.data()) + planSize));
                EXPECT_TRUE(guardKept(initBlock, static_cast<size_t>(i - initBlock.data()) + initSize));
                EXPECT_EQ(plan->kindId, kFftPlanKindReal);
                EXPECT_EQ(plan->order, order);
                EXPECT_EQ(plan->hint, 7);
                EXPECT_EQ(plan->reserved, 0);
                EXPECT_TRUE(headBytesZero(plan));
                // For order 8, N is 256: kFftScaleBoth must give 1/√256 = 1/16 and
                // kFftScaleForward 1/256. The loop leaves kFftScaleInverse out, which is why every
                // flag other than kFftScaleNone is expected to set scaleForward.
                const double bigN = static_cast<double>(int64_t(1) << order);
                EXPECT_EQ(plan->scaleForward, flag != kFftScaleNone ? 1 : 0);
                EXPECT_EQ(plan->scaleInverse, flag == kFftScaleBoth ? 1 : 0);
                EXPECT_EQ(plan->scaleFactor, flag == kFftScaleNone   ? 0.0
                                             : flag == kFftScaleBoth ? 1.0 / std::sqrt(bigN)
                                                                     : 1.0 / bigN);
                // The size query adds 32 bytes to a non-zero work size, room for the driver to
                // find a boundary in an unaligned buffer; a size of 0 stays 0.
                EXPECT_EQ(plan->workSize + (plan->workSize > 0 ? 32 : 0), workSize);
                // One aligned and one odd offset are enough for the transform itself, which keeps
                // the sweep over 32 offsets cheap.
                if (offset != 0 && offset != 13)
                    continue;
                // The plan transforms: an impulse gives a flat spectrum.
                std::vector<double> x(static_cast<size_t>(bigN), 0.0);
                x[0] = 1.0;
                std::vector<uint8_t> work(static_cast<size_t>(workSize) + 96, kGuard);
                uint8_t* w = at32(work, offset);
                ASSERT_EQ(c.realFwdEntry(x.data(), plan, workSize > 0 ? w : nullptr), statusOk);
                EXPECT_TRUE(guardKept(work, static_cast<size_t>(w - work.data()) + workSize)) << "work";
                // The packed spectrum keeps two real bins in its first two places and (real,
                // imaginary) pairs after them. With N = 8 and no scaling the expected values are
                // therefore 1, 1, 1, 0, 1, 0, 1, 0; with scaling the ones become scaleFactor.
                const double one = flag == kFftScaleNone ? 1.0 : plan->scaleFactor;
                for (size_t k = 0; k < x.size(); ++k)
                    ASSERT_NEAR(x[k], k < 2 || k % 2 == 0 ? one : 0.0, 1e-12) << k;
            }
        }

    // A refused flag: kind 0 and −16, which the drivers turn into −17.
    std::vector<uint8_t> block(4096, kGuard);
    // A marker address that is only compared and never dereferenced; it would change if the
    // refused set-up wrote its output.
    FftPlan* plan = reinterpret_cast<FftPlan*>(0x1);
    EXPECT_EQ(c.build.initPlan(&plan, 8, 3, 0, block.data(), nullptr), statusBadScaleFlag);
    EXPECT_EQ(plan, reinterpret_cast<FftPlan*>(0x1)) << "plan output unwritten";
    // Since the plan output stays unwritten, the head has to be found by rounding the block's
    // start up in the same way as set-up does. The block held guard bytes, so a kind of 0 proves
    // the refusal was written into the head.
    const FftPlan* refused = reinterpret_cast<const FftPlan*>(at32(block, 0));
    EXPECT_EQ(refused->kindId, 0);
    double data[256] = {};
    EXPECT_EQ(c.realFwdEntry(data, refused, nullptr), statusWrongPlan);
    EXPECT_EQ(c.realInvEntry(data, refused, nullptr), statusWrongPlan);
    EXPECT_EQ(c.build.complexFwd(data, data, refused, nullptr), statusWrongPlan);

    // Order 11 needs the initialisation buffer for its computed sine table.
    int32_t planSize = 0, initSize = 0, workSize = 0;
    ASSERT_EQ(c.build.getSize(11, kFftScaleNone, 0, &planSize, &initSize, &workSize), statusOk);
    EXPECT_GT(initSize, 0);
    std::vector<uint8_t> big(static_cast<size_t>(planSize) + 32);
    plan = reinterpret_cast<FftPlan*>(0x1);
    EXPECT_EQ(c.build.initPlan(&plan, 11, kFftScaleNone, 0, big.data(), nullptr), statusNullPointer);
    EXPECT_EQ(plan, reinterpret_cast<FftPlan*>(0x1)) << "plan output unwritten";
    EXPECT_EQ(c.build.getSize(29, kFftScaleNone, 0, &planSize, &initSize, &workSize), statusBadOrder);
    EXPECT_EQ(c.build.getSize(10, 3, 0, &planSize, &initSize, &workSize), statusBadScaleFlag);
}

// Requires identical bits, not closeness, for real transforms of orders 0 to maxOrder under all
// four scale flags. Each build gets a plan from its own set-up, and a plan is passed only to
// drivers of the build that made it.
void checkSameBitsAsGeneric(const CUpperLevelCalls& calls, int32_t maxOrder, uint32_t seed)
{
    const CFftBuildCalls generic = genericBuildCalls();
    for (int32_t order = 0; order <= maxOrder; ++order)
        for (int32_t flag : {kFftScaleNone, kFftScaleForward, kFftScaleInverse, kFftScaleBoth}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            const int64_t n = int64_t(1) << order;
            CBuildPlan p(calls.build.getSize, calls.build.initPlan, order, flag);
            CBuildPlan g(generic.getSize, generic.initPlan, order, flag);
            // The same signal serves both directions, because any N real values can be read as a
            // packed spectrum. Adding the order to the seed gives each size its own data.
            const std::vector<double> x = randomSignal(n, seed + static_cast<uint32_t>(order));
            for (bool inv : {false, true}) {
                // a is transformed in place, b out of place, and e holds the generic result both
                // must match.
                std::vector<double> a = x, b(static_cast<size_t>(n)), e(static_cast<size_t>(n));
                ASSERT_EQ((inv ? calls.build.realInv : calls.build.realFwd)(a.data(), a.data(), p.plan(), p.work()),
                          statusOk);
                ASSERT_EQ((inv ? calls.build.realInv : calls.build.realFwd)(x.data(), b.data(), p.plan(), p.work()),
                          statusOk);
                ASSERT_EQ((inv ? generic.realInv : generic.realFwd)(x.data(), e.data(), g.plan(), g.work()), statusOk);
                EXPECT_TRUE(sameBits(a.data(), e.data(), static_cast<size_t>(n))) << "in place, inverse " << inv;
                EXPECT_TRUE(sameBits(b.data(), e.data(), static_cast<size_t>(n))) << "out of place, inverse " << inv;
            }
        }
}

// Compares the product entries in the level's dispatch table with the generic functions, over
// eight placements of the operands and then with the destination equal to the first factor.
// Results must agree bit for bit except for the AVX multiply-accumulate, which adds in another
// order and is checked against its own formula instead.
void checkProductsAgainstGeneric(int32_t level)
{
    const CPrimEntries& e = primDispatchTable().levels[level];
    const bool avx = level == kCodePathAvx;
    for (int32_t n : {1, 2, 3, 17, 682, 683, 21846}) {
        SCOPED_TRACE(n);
        const std::vector<double> a0 = randomSignal(2 * n, 300u + n), b0 = randomSignal(2 * n, 400u + n);
        const std::vector<double> d0 = randomSignal(2 * n, 500u + n);
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE(mask);
            // Each mask bit moves one buffer: bit 0 puts a 8 bytes past a boundary, bit 1 does so
            // for b, and bit 2 chooses 8 over 16 for d. Mask 5 thus gives offsets 8, 0 and 8. The
            // destination is never on a 32-byte boundary here.
            COffsetBuffer a(2 * n + 8, (mask & 1) ? 8 : 0), b(2 * n + 8, (mask & 2) ? 8 : 0);
            COffsetBuffer d(2 * n + 8, (mask & 4) ? 8 : 16), g(2 * n + 8, 0);
            std::memcpy(a.data(), a0.data(), 16 * n);
            std::memcpy(b.data(), b0.data(), 16 * n);
            // Both destinations start from the same values, needed because the accumulate entries
            // read them and because values an entry leaves alone must still compare equal.
            auto reset = [&] {
                std::memcpy(d.data(), d0.data(), 16 * n);
                std::memcpy(g.data(), d0.data(), 16 * n);
            };
            reset();
            // An odd n shortens the length by one double, so n = 3 multiplies 5 values while n = 2
            // multiplies 4. The comparison still spans 2n doubles and so also covers the value
            // after the end.
            ASSERT_EQ(e.vecMulPacked(a.data(), b.data(), d.data(), 2 * n - (n % 2)), statusOk);
            ASSERT_EQ(fftgeneric::vecMulPacked(a0.data(), b0.data(), g.data(), 2 * n - (n % 2)), statusOk);
            EXPECT_TRUE(sameBits(d.data(), g.data(), 2 * n)) << "packed";
            reset();
            ASSERT_EQ(e.vecSqrComplexInPlace(d.data(), n), statusOk);
            ASSERT_EQ(fftgeneric::vecSqrComplexInPlace(g.data(), n), statusOk);
            EXPECT_TRUE(sameBits(d.data(), g.data(), 2 * n)) << "square";
            reset();
            if (avx) {
                ASSERT_EQ(e.vecMulComplex(a.data(), b.data(), d.data(), n), statusOk);
                ASSERT_EQ(fftgeneric::vecMulComplex(a0.data(), b0.data(), g.data(), n), statusOk);
                EXPECT_TRUE(sameBits(d.data(), g.data(), 2 * n)) << "product";
                reset();
                // (ar·br − ai·bi) + dr, (ai·br + ar·bi) + di; the generic within the rounding
                // of the other association.
                ASSERT_EQ(e.vecMulAddComplex(a.data(), b.data(), d.data(), n), statusOk);
                ASSERT_EQ(fftgeneric::vecMulAddComplex(a0.data(), b0.data(), g.data(), n), statusOk);
                for (int32_t k = 0; k < n; ++k) {
                    const double ar = a0[2 * k], ai = a0[2 * k + 1], br = b0[2 * k], bi = b0[2 * k + 1];
                    const double dr = d0[2 * k], di = d0[2 * k + 1];
                    ASSERT_EQ(d.data()[2 * k], (ar * br - ai * bi) + dr) << k;
                    ASSERT_EQ(d.data()[2 * k + 1], (ai * br + ar * bi) + di) << k;
                    // 2^−51 is twice the spacing of doubles at 1. It is scaled by the magnitudes
                    // of the three terms rather than by the result, because the terms can cancel
                    // and leave a small result with a comparatively large rounding error.
                    const double tol = std::ldexp(1.0, -51);
                    EXPECT_LE(std::fabs(d.data()[2 * k] - g.data()[2 * k]),
                              tol * (std::fabs(dr) + std::fabs(ar * br) + std::fabs(ai * bi)));
                    EXPECT_LE(std::fabs(d.data()[2 * k + 1] - g.data()[2 * k + 1]),
                              tol * (std::fabs(di) + std::fabs(ai * br) + std::fabs(ar * bi)));
                }
            } else {
                ASSERT_EQ(e.vecMulAddComplex(a.data(), b.data(), d.data(), n), statusOk);
                ASSERT_EQ(fftgeneric::vecMulAddComplex(a0.data(), b0.data(), g.data(), n), statusOk);
                EXPECT_TRUE(sameBits(d.data(), g.data(), 2 * n)) << "multiply-accumulate";
            }
        }
        // d = a.
        std::vector<double> d = a0, g = a0;
        ASSERT_EQ(e.vecMulPacked(d.data(), b0.data(), d.data(), 2 * n), statusOk);
        ASSERT_EQ(fftgeneric::vecMulPacked(g.data(), b0.data(), g.data(), 2 * n), statusOk);
        EXPECT_TRUE(sameBits(d.data(), g.data(), 2 * n)) << "packed, d = a";
        d = a0;
        g = a0;
        if (avx) {
            ASSERT_EQ(e.vecMulComplex(d.data(), b0.data(), d.data(), n), statusOk);
            ASSERT_EQ(fftgeneric::vecMulComplex(g.data(), b0.data(), g.data(), n), statusOk);
        } else {
            // With d = a the first factor is also the accumulator, so each value becomes a·b + a.
            ASSERT_EQ(e.vecMulAddComplex(d.data(), b0.data(), d.data(), n), statusOk);
            ASSERT_EQ(fftgeneric::vecMulAddComplex(g.data(), b0.data(), g.data(), n), statusOk);
        }
        EXPECT_TRUE(sameBits(d.data(), g.data(), 2 * n)) << "d = a";
    }
}

// Takes the in-place result on 32-byte aligned data as the reference and requires the same bits
// from other placements of source, destination and work buffer, for the real and complex
// transforms in both directions. It ends by comparing the scaled result with that of an unscaled
// plan.
void checkPlacementInvariance(int32_t level, const std::vector<int32_t>& orders)
{
    const CUpperLevelCalls c = upperLevelCalls(level);
    for (int32_t order : orders) {
        SCOPED_TRACE(order);
        const int64_t n = int64_t(1) << order;
        // Scaling both ways gives the two directions one common factor, so the final comparison
        // can use scaleFactor without asking which direction ran.
        CBuildPlan p(c.build.getSize, c.build.initPlan, order, kFftScaleBoth);
        CBuildPlan unscaled(c.build.getSize, c.build.initPlan, order, kFftScaleNone);
        const std::vector<double> x = randomSignal(n, 610u + order);
        for (bool complexOnly : {false, true})
            for (bool inv : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "complex " << complexOnly << " inverse " << inv);
                FftDriverFn run = complexOnly ? (inv ? c.build.complexInv : c.build.complexFwd)
                                              : (inv ? c.build.realInv : c.build.realFwd);
                COffsetBuffer inPlace(n, 0);
                std::memcpy(inPlace.data(), x.data(), n * sizeof(double));
                ASSERT_EQ(run(inPlace.data(), inPlace.data(), p.plan(), p.work()), statusOk);

                // A destination offset of 0 is left out here; the aligned destination has its own
                // case below.
                for (size_t srcOff : {size_t(0), size_t(8), size_t(16)})
                    for (size_t dstOff : {size_t(8), size_t(16), size_t(24)}) {
                        COffsetBuffer src(n, srcOff), dst(n, dstOff);
                        std::memcpy(src.data(), x.data(), n * sizeof(double));
                        // The work pointer lies 8 bytes past a boundary, so the driver has to
                        // align it itself. The 64 spare bytes cover the rounding (31 at most) plus
                        // that offset.
                        std::vector<uint8_t> work(static_cast<size_t>(p.reportedWork) + 64, 0x3C);
                        uint8_t* w = at32(work, 8);
                        ASSERT_EQ(run(src.data(), dst.data(), p.plan(), p.reportedWork > 0 ? w : nullptr), statusOk);
                        EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), n)) << srcOff << " " << dstOff;
                        EXPECT_TRUE(sameBits(src.data(), x.data(), n)) << "source kept";
                    }
                if (order >= c.radixFirstOrder && order <= c.radixMaxOrder + 1 && !inv) {
                    // A distinct destination aligned to the build's unit serves as the work area.
                    COffsetBuffer src(n, 8), dst(n, 0);
                    std::memcpy(src.data(), x.data(), n * sizeof(double));
                    std::vector<uint8_t> untouched(static_cast<size_t>(p.reportedWork), 0x5A);
                    ASSERT_EQ(run(src.data(), dst.data(), p.plan(), untouched.data()), statusOk);
                    EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), n));
                    // At radixMaxOrder + 1 only the result is checked and the work buffer may be
                    // written; up to radixMaxOrder it has to keep its fill. If the plan reported
                    // no work size the vector is empty and the loop checks nothing.
                    if (order <= c.radixMaxOrder) {
                        for (uint8_t b : untouched)
                            ASSERT_EQ(b, 0x5A) << "work buffer touched";
                    }
                }
                COffsetBuffer odd(n, 8);
                std::memcpy(odd.data(), x.data(), n * sizeof(double));
                // Null is passed even when the plan reports a work size, so the driver must
                // provide for itself and still give the same bits.
                ASSERT_EQ(run(odd.data(), odd.data(), p.plan(), nullptr), statusOk);
                EXPECT_TRUE(sameBits(odd.data(), inPlace.data(), n)) << "8 bytes off in place, own work";

                // Scaled by 1/√N, the unscaled result times the factor within rounding.
                std::vector<double> plain = x;
                ASSERT_EQ(run(plain.data(), plain.data(), unscaled.plan(), unscaled.work()), statusOk);
                const double f = p.plan()->scaleFactor;
                // Relative bound, growing with √n: for n = 256 it is 8 · 16 · 2^−52 = 2^−45. It is
                // multiplied by the norm of the unscaled result and by the factor, which brings it
                // to the size of the scaled values.
                const double bound = 8.0 * std::ldexp(1.0, -52) * std::sqrt(static_cast<double>(n));
                double worst = 0, norm = norm2(plain.data(), n);
                for (int64_t i = 0; i < n; ++i)
                    worst = std::max(worst, std::fabs(inPlace.data()[i] - f * plain[static_cast<size_t>(i)]));
                EXPECT_LE(worst, bound * f * norm + 1e-300);
            }
    }
}

// Tests one radix kernel of n complex points in three stages: against a plain DFT and in all
// placements, then the inverse against the conjugated forward transform, and last, where the case
// has them, the chunk functions against the whole kernel. The aligned out-of-place result is the
// reference for the placements, so it is computed first.
void checkRadixKernel(const CRadixCase& c)
{
    const int32_t n = c.n;
    const size_t doubles = static_cast<size_t>(2 * n);
    const std::vector<double> x = randomSignal(2 * n, 700u + n);
    // 16 bytes for each of the n complex values, plus room to round up to a boundary. The fill
    // value lets workUntouched tell whether the kernel wrote there; it must be refilled before
    // each such test, since the misaligned runs in between may use the buffer.
    std::vector<uint8_t> workBlock(static_cast<size_t>(16 * n) + 64, 0x5A);
    double* work = reinterpret_cast<double*>(at32(workBlock, 0));
    auto workUntouched = [&] {
        return std::all_of(workBlock.begin(), workBlock.end(), [](uint8_t b) { return b == 0x5A; });
    };

    for (bool inv : {false, true}) {
        SCOPED_TRACE(inv);
        RadixFn run = inv ? c.inv : c.fwd;
        COffsetBuffer src(doubles, 0), dst(doubles, 0);
        std::memcpy(src.data(), x.data(), doubles * sizeof(double));
        std::fill(workBlock.begin(), workBlock.end(), 0x5A);
        run(src.data(), dst.data(), n, c.twiddles, c.bitRev, work);
        EXPECT_TRUE(workUntouched()) << "aligned distinct destination";
        // The plain DFT (up to 1024 points; the longer ones meet it through the drivers' checks).
        const double sign = inv ? 1.0 : -1.0;
        double worst = 0;
        // The loop is empty above 1024 points, because the cost grows with n².
        for (int32_t k = 0; k < (n <= 1024 ? n : 0); ++k) {
            std::complex<long double> s = 0;
            for (int32_t t = 0; t < n; ++t) {
                // Reducing t·k modulo n keeps the angle within one turn, so no precision is lost
                // on large arguments. For n = 1024 and t = k = 1000 the product 1000000 leaves
                // 576, an angle of 0.5625 turns.
                const long double a = sign * 6.283185307179586476925286766559L * ((int64_t(t) * k) % n) / n;
                s += std::complex<long double>(x[2 * t], x[2 * t + 1]) * std::polar(1.0L, a);
            }
            worst = std::max(worst, static_cast<double>(std::abs(s - std::complex<long double>(dst.data()[2 * k],
                                                                                              dst.data()[2 * k + 1]))));
        }
        EXPECT_LE(worst, 8.0 * std::ldexp(1.0, -52) * std::sqrt(double(n)) * norm2(x.data(), 2 * n));
        // Every placement, the same bits.
        for (size_t srcOff : {size_t(0), size_t(8), size_t(16)})
            for (size_t dstOff : {size_t(0), size_t(8), size_t(16), size_t(24)}) {
                COffsetBuffer s(doubles, srcOff), d(doubles, dstOff);
                std::memcpy(s.data(), x.data(), doubles * sizeof(double));
                // The out-of-place run has to come first: the in-place run below reads the same s,
                // so it also fails if this one altered its source.
                run(s.data(), d.data(), n, c.twiddles, c.bitRev, work);
                EXPECT_TRUE(sameBits(d.data(), dst.data(), doubles)) << srcOff << " " << dstOff;
                run(s.data(), s.data(), n, c.twiddles, c.bitRev, work);
                EXPECT_TRUE(sameBits(s.data(), dst.data(), doubles)) << "in place " << srcOff;
            }
    }
    // The inverse is the conjugate twin.
    {
        // Checks inv(conj z) = conj(fwd(z)). Conjugating is exact, so the two kernels must do
        // matching arithmetic for the bits to agree.
        std::vector<double> f(doubles), i(doubles);
        const std::vector<double> cx = conjugated(x.data(), n);
        c.fwd(x.data(), f.data(), n, c.twiddles, c.bitRev, work);
        c.inv(cx.data(), i.data(), n, c.twiddles, c.bitRev, work);
        const std::vector<double> cf = conjugated(f.data(), n);
        EXPECT_TRUE(sameBits(i.data(), cf.data(), doubles)) << "inverse = conj F(conj z)";
    }
    // Cases without chunk functions end here, before chunkInv or lanes is read.
    if (!c.chunkFwd)
        return;
    // n is a power of two, so its count of trailing zero bits is its base-2 logarithm: 16 gives 4.
    // The builtin is undefined for 0.
    const int bits = __builtin_ctz(static_cast<unsigned>(n));
    std::vector<double> reversed(doubles);
    // The chunk functions take no bit-reversal table, unlike the whole kernels, so their input
    // must already be in reversed order. For n = 8, position 1 receives complex value 4.
    for (int32_t p = 0; p < n; ++p) {
        const uint32_t r = fftReverseBits(static_cast<uint32_t>(p), bits);
        reversed[2 * p] = x[2 * r];
        reversed[2 * p + 1] = x[2 * r + 1];
    }
    for (bool inv : {false, true}) {
        SCOPED_TRACE(inv);
        ChunkFn chunk = inv ? c.chunkInv : c.chunkFwd;
        std::vector<double> whole(doubles);
        (inv ? c.inv : c.fwd)(x.data(), whole.data(), n, c.twiddles, c.bitRev, work);
        COffsetBuffer one(doubles, 0), zero(doubles, 0), off(doubles, 8);
        std::memcpy(one.data(), reversed.data(), doubles * sizeof(double));
        std::memcpy(zero.data(), reversed.data(), doubles * sizeof(double));
        std::memcpy(off.data(), reversed.data(), doubles * sizeof(double));
        // Refilled so that the two aligned chunk calls can be shown to leave the work buffer
        // alone. The misaligned call comes after that test because it is allowed to use the
        // buffer.
        std::fill(workBlock.begin(), workBlock.end(), 0x5A);
        chunk(one.data(), n, c.twiddles, work, 1);
        chunk(zero.data(), n, c.twiddles, work, 0);
        EXPECT_TRUE(workUntouched()) << "aligned chunk works in its data";
        chunk(off.data(), n, c.twiddles, work, 0);
        EXPECT_TRUE(sameBits(off.data(), zero.data(), doubles)) << "misaligned chunk";
        EXPECT_TRUE(sameBits(one.data(), whole.data(), doubles)) << "form 1 = the whole-vector kernel";
        // Form 0 is form 1 split into blocks of lanes values: the real parts, then the imaginary.
        std::vector<double> split(doubles);
        // With lanes = 4, value k = 6 falls in block 1, lane 2: its real part moves from index 12
        // to 8 + 2 = 10, and its imaginary part from index 13 to 8 + 4 + 2 = 14.
        for (int32_t k = 0; k < n; ++k) {
            const int32_t block = k / c.lanes, lane = k % c.lanes;
            split[2 * c.lanes * block + lane] = one.data()[2 * k];
            split[2 * c.lanes * block + c.lanes + lane] = one.data()[2 * k + 1];
        }
        EXPECT_TRUE(sameBits(zero.data(), split.data(), doubles)) << "form 0 = split image of form 1";
    }
}

// Pins down the special cases of scaling and zeroing, then compares plain scaling value by value
// over lengths and offsets. A factor of 1.0 must keep every bit, and a factor of either zero must
// write +0.0 even over NaN and infinity, where a multiplication would give NaN.
void checkScaling(ScaleFn scale, ZeroFn zero)
{
    // A NaN with a non-zero payload, so a change to its bits can be seen although it stays a NaN.
    const double qnan = std::bit_cast<double>(uint64_t(0x7FF8000000012345));
    const double inf = std::numeric_limits<double>::infinity();
    const double special[6] = {qnan, inf, -inf, -0.0, 1.5, -2.25};
    double d[8];
    std::memcpy(d, special, sizeof(special));
    // Two values past the six that are scaled, to catch a write beyond the length.
    d[6] = d[7] = 9.0;
    EXPECT_EQ(scale(2.0, nullptr, 4), statusNullPointer);
    EXPECT_EQ(scale(2.0, d, 0), statusBadLength);
    EXPECT_EQ(scale(2.0, d, -3), statusBadLength);
    EXPECT_EQ(zero(nullptr, 4), statusNullPointer);
    EXPECT_EQ(zero(d, 0), statusBadLength);
    EXPECT_EQ(zero(d, -1), statusBadLength);
    EXPECT_TRUE(sameBits(d, special, 6)) << "nothing written on a failure";
    ASSERT_EQ(scale(1.0, d, 6), statusOk);
    EXPECT_TRUE(sameBits(d, special, 6)) << "1.0 keeps every bit";
    for (double z : {0.0, -0.0}) {
        std::memcpy(d, special, sizeof(special));
        ASSERT_EQ(scale(z, d, 6), statusOk);
        // Compares bits because −0.0 == 0.0 holds as numbers and would hide a negative zero.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(std::bit_cast<uint64_t>(d[i]), 0u) << i;
        EXPECT_EQ(d[6], 9.0) << "nothing past the length";
    }
    std::memcpy(d, special, sizeof(special));
    // A NaN factor must be multiplied through and not be mistaken for the 0 or 1 case.
    ASSERT_EQ(scale(std::numeric_limits<double>::quiet_NaN(), d, 6), statusOk);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(std::isnan(d[i])) << i;
    std::memcpy(d, special, sizeof(special));
    ASSERT_EQ(zero(d, 5), statusOk);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(d[i]), 0u) << i;
    EXPECT_EQ(d[5], -2.25);

    const std::vector<double> x = randomSignal(48, 800u);
    for (size_t offset : {size_t(0), size_t(8), size_t(16), size_t(24)})
        for (int32_t len = 1; len <= 40; ++len) {
            // 48 values against a longest length of 40 leaves at least 8 that must stay unchanged.
            // One multiplication is rounded once whatever the vector width, so the expected
            // product is exact.
            COffsetBuffer b(48, offset);
            std::memcpy(b.data(), x.data(), 48 * sizeof(double));
            ASSERT_EQ(scale(0.3, b.data(), len), statusOk);
            for (int32_t i = 0; i < 48; ++i)
                ASSERT_EQ(b.data()[i], i < len ? x[i] * 0.3 : x[i]) << offset << " " << len << " " << i;
        }
}

// Checks refused arguments, then each length from 1 to 300 at 64 source and 64 destination
// offsets, then lengths around larger sizes. Each copy is compared in full, and the byte before
// and the byte after the destination must keep their fill.
void checkCopyBytes(CopyFn copy)
{
    double s = 2.0, d = 1.0;
    EXPECT_EQ(copy(nullptr, &d, 8), statusNullPointer);
    EXPECT_EQ(copy(&s, nullptr, 8), statusNullPointer);
    EXPECT_EQ(copy(&s, &d, 0), statusBadLength);
    EXPECT_EQ(copy(&s, &d, -6), statusBadLength);
    EXPECT_EQ(d, 1.0) << "nothing written on a failure";

    // 512 bytes are enough: the furthest source byte needs 31 + 63 + 300 = 394, and the
    // destination 31 + 64 + 31 + 300 = 426 plus one guard byte. At the low end the guard lies at
    // least 64 − 32 − 1 = 31 bytes into the vector.
    std::vector<uint8_t> from(512), to(512);
    for (size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t* src0 = at32(from, 0);
    uint8_t* dst0 = at32(to, 64);
    for (int length = 1; length <= 300; ++length)
        for (int so = 0; so < 64; ++so)
            for (int dof = 0; dof < 64; ++dof) {
                uint8_t* dst = dst0 + dof - 32;
                // Refilled on every pass, guards included, so data left by the previous copy
                // cannot pass for a correct result.
                std::memset(dst - 1, 0xEE, static_cast<size_t>(length) + 2);
                ASSERT_EQ(copy(src0 + so, dst, length), statusOk);
                ASSERT_EQ(std::memcmp(dst, src0 + so, static_cast<size_t>(length)), 0) << length << " " << so << " " << dof;
                ASSERT_EQ(dst[-1], 0xEE) << length << " " << so << " " << dof;
                ASSERT_EQ(dst[length], 0xEE) << length << " " << so << " " << dof;
            }
    // Each size is also run one byte shorter and one byte longer, which covers both sides of it.
    for (int32_t around : {256, 16384, 32768, 524288, 1048576, 2097152})
        for (int32_t length : {around - 1, around, around + 1}) {
            std::vector<uint8_t> a(static_cast<size_t>(length) + 128), b(static_cast<size_t>(length) + 160, 0xEE);
            // i · 13 alone repeats every 256 bytes, so a block copied from the wrong place could
            // still match. The shifted term breaks that up: byte 0 holds 0 and byte 512 holds 1.
            for (size_t i = 0; i < a.size(); ++i)
                a[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
            for (int so : {0, 3, 8, 16})
                for (int dof : {0, 5, 32}) {
                    std::fill(b.begin(), b.end(), 0xEE);
                    uint8_t* s0 = at32(a, static_cast<size_t>(so));
                    // The extra 32 bytes keep d0[-1] inside the vector, also when dof is 0.
                    uint8_t* d0 = at32(b, static_cast<size_t>(32 + dof));
                    ASSERT_EQ(copy(s0, d0, length), statusOk);
                    ASSERT_EQ(std::memcmp(s0, d0, static_cast<size_t>(length)), 0) << length << " " << so << " " << dof;
                    ASSERT_EQ(d0[-1], 0xEE);
                    ASSERT_EQ(d0[length], 0xEE);
                }
        }
}

// One copy between two odd offsets, for sizes too large to sweep. The length is passed as int32_t,
// so bytes must fit in that type; the 16 spare bytes hold the offsets and the zero byte tested
// after the end.
void checkLargeCopy(CopyFn copy, size_t bytes)
{
    std::vector<uint8_t> a(bytes + 16), b(bytes + 16, 0);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
    ASSERT_EQ(copy(a.data() + 3, b.data() + 5, static_cast<int32_t>(bytes)), statusOk);
    EXPECT_EQ(std::memcmp(a.data() + 3, b.data() + 5, bytes), 0);
    EXPECT_EQ(b[bytes + 5], 0);
}

namespace {

// Bin k's pair from a pair-layout table of four bins per 8 doubles (bins 1 to 4 first): its
// first value and, two doubles on, its second.
void pairRecord(const double* table, int64_t k, double* x, double* y)
{
    // Bins 1 to 4 have their first values at 0, 1, 4 and 5 and their second at 2, 3, 6 and 7. For
    // k = 7 the terms are 8 + 4 + 0, so the pair is at 12 and 14.
    const int64_t at = 8 * ((k - 1) / 4) + 4 * (((k - 1) / 2) % 2) + (k - 1) % 2;
    *x = table[at];
    *y = table[at + 2];
}

// cos θ and −sin θ of bin k from a two-level table: fine records of 512 bins, then the coarse
// entry of the bin's block, multiplied out.
void twoLevelRecord(const double* table, int64_t k, double* c, double* sn)
{
    // Blocks count from bin 1: bin 512 is the last of block 0 and bin 513 is record 1 of block 1.
    const int64_t block = (k - 1) / 512;
    double fr, fi;
    pairRecord(table, k - 512 * block, &fr, &fi);
    // The fine part takes 512 bins of two doubles, 1024 = 4 · 256 in all, and the coarse pairs
    // follow it; block 1 has its pair at 1026 and 1027.
    const double cr = table[4 * 256 + 2 * block];
    const double ci = table[4 * 256 + 2 * block + 1];
    *c = cr * fr - ci * fi;
    *sn = cr * fi + ci * fr;
}

// The forward recombination of Z (m complex values), one bin and its mirror at a time.
std::vector<double> forwardByFormula(const std::vector<double>& z, int64_t m, const double* table, bool twoLevel)
{
    std::vector<double> x = z;
    // For m = 8 the pairs are (1, 7), (2, 6), (3, 5) and (4, 4). In the last one the bin is its
    // own mirror, so both results go to the same place and the mirror's, written second, remains.
    // The order of the writes is therefore part of the expected bits. Inputs come from z, so no
    // overwritten value is read.
    for (int64_t k = 1; k <= m / 2; ++k) {
        const double ar = z[2 * k], ai = z[2 * k + 1];
        const double br = z[2 * (m - k)], bi = z[2 * (m - k) + 1];
        if (!twoLevel) {
            double l, h;   // ½·cos θ, ½·(1 − sin θ)
            pairRecord(table, k, &l, &h);
            // The table values already hold the factor ½, so nothing is halved here. The ½·d
            // inside h·d turns br into (ar + br)/2, and likewise ar − w for the mirror. Regrouping
            // these steps would change the rounding and break the bit comparison.
            const double s = ai + bi;
            const double d = ar - br;
            const double w = l * s + h * d;
            const double v = h * s - l * d;
            x[2 * k] = br + w;
            x[2 * k + 1] = v - bi;
            x[2 * (m - k)] = ar - w;
            x[2 * (m - k) + 1] = v - ai;
        } else {
            double c, sn;
            twoLevelRecord(table, k, &c, &sn);
            // The two-level table holds the full cosine and sine, so the inputs are halved
            // instead.
            const double har = ar * 0.5, hai = ai * 0.5, hbr = br * 0.5, hbi = bi * 0.5;
            const double sumRe = har + hbr, sumIm = hai + hbi;
            const double difRe = har - hbr, difIm = hai - hbi;
            const double p = sumIm * c + difRe * sn;
            const double q = sumIm * sn - difRe * c;
            x[2 * k] = sumRe + p;
            x[2 * k + 1] = q + difIm;
            x[2 * (m - k)] = sumRe - p;
            x[2 * (m - k) + 1] = q - difIm;
        }
    }
    return x;
}

// The inverse pre-processing of the packed spectrum X into dst (its first two doubles kept).
std::vector<double> inverseByFormula(const std::vector<double>& x, const std::vector<double>& dst, int64_t m,
                                     const double* table, bool twoLevel)
{
    // Starting from dst and looping from bin 1 leaves the first two doubles as the caller had
    // them, which is what the kernel is expected to do.
    std::vector<double> z = dst;
    for (int64_t k = 1; k <= m / 2; ++k) {
        const double ar = x[2 * k], ai = x[2 * k + 1];
        const double br = x[2 * (m - k)], bi = x[2 * (m - k) + 1];
        double c, sn;
        if (twoLevel)
            twoLevelRecord(table, k, &c, &sn);
        else
            pairRecord(table, k, &c, &sn);
        // Unlike the forward formula, nothing is halved here. At k = m/2 the mirror's values again
        // overwrite the bin's own.
        const double p = ar + br, q = ar - br, t = ai + bi, u = ai - bi;
        const double ap = sn * q - c * t;
        const double bp = c * q + sn * t;
        z[2 * k] = p + ap;
        z[2 * k + 1] = bp + u;
        z[2 * (m - k)] = p - ap;
        z[2 * (m - k) + 1] = bp - u;
    }
    return z;
}

} // namespace

// Runs the level's recombination kernels alone on tables from a real plan and compares them bit
// for bit with the one-bin formulas above. The order decides which table layout, and so which
// formula, applies.
void checkRecombinationBits(int32_t level, const std::vector<int32_t>& orders)
{
    const CUpperLevelCalls c = upperLevelCalls(level);
    const bool avxLevel = level == kCodePathAvx;
    auto fwd = avxLevel ? avx::fftRecombineFwd : sse41::fftRecombineFwd;
    auto inv = avxLevel ? avx::fftRecombineInv : sse41::fftRecombineInv;
    const int32_t twoLevelOrder = avxLevel ? avx::kRecombTwoLevelOrder : sse41::kRecombTwoLevelOrder;
    for (int32_t order : orders) {
        SCOPED_TRACE(order);
        const int64_t n = int64_t(1) << order;
        const int64_t m = n / 2;
        const bool twoLevel = order >= twoLevelOrder;
        CBuildPlan p(c.build.getSize, c.build.initPlan, order, kFftScaleNone);
        ASSERT_NE(p.plan()->recombTwiddlesFwd, nullptr);
        const std::vector<double> z = randomSignal(n, 1700u + order);
        std::vector<double> data = z;
        fwd(data.data(), static_cast<int32_t>(m), p.plan()->recombTwiddlesFwd);
        EXPECT_TRUE(sameBits(data.data(), forwardByFormula(z, m, p.plan()->recombTwiddlesFwd, twoLevel).data(),
                             static_cast<size_t>(n)));

        // Random contents in the destination make it visible if the kernel writes the first two
        // doubles.
        const std::vector<double> before = randomSignal(n, 2700u + order);
        std::vector<double> out = before;
        inv(z.data(), out.data(), static_cast<int32_t>(m), p.plan()->recombTwiddlesInv);
        const std::vector<double> expected = inverseByFormula(z, before, m, p.plan()->recombTwiddlesInv, twoLevel);
        EXPECT_TRUE(sameBits(out.data(), expected.data(), static_cast<size_t>(n)));
        std::vector<double> inPlace = z;
        inv(inPlace.data(), inPlace.data(), static_cast<int32_t>(m), p.plan()->recombTwiddlesInv);
        // In place the first two doubles are those of z, whereas expected took them from before.
        // They are left out of this comparison and checked against z on their own.
        EXPECT_TRUE(sameBits(inPlace.data() + 2, expected.data() + 2, static_cast<size_t>(n - 2)));
        EXPECT_TRUE(sameBits(inPlace.data(), z.data(), 2));
    }
}

// Shows that the public entries, with the process set to a level, run that level's build: the
// build's own results are computed first, then the public ones must have the same bits. The
// pointer comparisons at the end also catch a table naming another build that happens to give
// equal results.
void checkPublicEntriesRunTheBuild(int32_t level)
{
    const CUpperLevelCalls c = upperLevelCalls(level);
    for (int32_t order : {3, 7, 12}) {
        SCOPED_TRACE(order);
        const int64_t n = int64_t(1) << order;
        const std::vector<double> x = randomSignal(n, 900u + order);
        CBuildPlan own(c.build.getSize, c.build.initPlan, order, kFftScaleNone);
        std::vector<double> expectedReal = x, expectedComplex(static_cast<size_t>(n));
        ASSERT_EQ(c.realFwdEntry(expectedReal.data(), own.plan(), own.work()), statusOk);
        ASSERT_EQ(c.build.complexFwd(x.data(), expectedComplex.data(), own.plan(), own.work()), statusOk);
        // Must come before the fixture, so that its plan is made at the same level as the
        // transforms that use it. Destruction runs in reverse, so the level outlives the fixture
        // and ends with this pass of the loop.
        CFftLevelScope atLevel(level);
        CFftPlanFixture f(order, kFftScaleNone);
        std::vector<double> real = x, complex(static_cast<size_t>(n));
        ASSERT_EQ(fftRealFwd(real.data(), f.plan(), f.work()), statusOk);
        ASSERT_EQ(fftComplexFwd(x.data(), complex.data(), f.plan(), f.work()), statusOk);
        EXPECT_TRUE(sameBits(real.data(), expectedReal.data(), static_cast<size_t>(n)));
        EXPECT_TRUE(sameBits(complex.data(), expectedComplex.data(), static_cast<size_t>(n)));
        EXPECT_EQ(primDispatchTable().levels[level].fftRealFwd, c.realFwdEntry);
        EXPECT_EQ(primDispatchTable().levels[level].fftInitPlan, c.build.initPlan);
    }
}

} // namespace brv::test
