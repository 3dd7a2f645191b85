/*
 * Takes a plan through its life as a caller sees it: ask for the block sizes, build the plan in
 * the caller's own memory, run real transforms with it. The size query and the set-up have to
 * agree, because a caller allocates from the first and the second writes into those blocks; the
 * last test joins the two with guard bytes. The tests between pin the order of the argument
 * checks, since the status of a call with two faults depends on it. Refused calls must leave the
 * outputs, the plan pointer and the samples as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Audio/FFT/FftPrimitives.h"
#include "FftLevelSupport.h"

using namespace brv;

TEST(FftPlan, SizeQueryGivesTheSizesOfEachPath)
{
    // Sizes are in bytes. In the rows for orders 7, 10 and 11 the work size is N doubles plus 32
    // bytes: 128 · 8 + 32 = 1056 and 2048 · 8 + 32 = 16416.
    struct Case { int32_t order; int32_t plan; int32_t init; int32_t work; };
    const Case cases[] = {
        {5, 168, 0, 0},                         // header only
        {6, 704, 0, 0},                         // two recombination tables of 16 entries
        {7, 2368, 0, 1056},                     // the radix range
        {10, 17152, 0, 8224},                   // the last order on the built-in sine table
        {11, 34048, 4160, 16416},
        {16, 852224, 131136, 32800},            // split 4, inner order 11
        {28, 1082413312, 536870976, 262176},    // two levels, two-level recombination
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // Zero is a correct answer in several rows, so the outputs start at -1 to tell a written
        // zero from an output left alone.
        int32_t plan = -1, init = -1, work = -1;
        ASSERT_EQ(fftGetSize(c.order, kFftScaleNone, 1, &plan, &init, &work), statusOk);
        EXPECT_EQ(plan, c.plan);
        EXPECT_EQ(init, c.init);
        EXPECT_EQ(work, c.work);
    }
}

TEST(FftPlan, SizeQueryChecksOrderBeforePointersAndFlagBeforeTheUpperBound)
{
    int32_t a = 11, b = 22, c = 33;
    struct Case { const char* what; int32_t order; int32_t flag; bool nullOut; PrimStatus expected; };
    // The rows with two faults fix the order of the checks. Order 31 with a null output reports
    // the order, so a range check comes before the pointers; order 29 with flag 3 reports the
    // flag, so order 29 passes that first check and is refused after the flag.
    const Case cases[] = {
        {"order 29", 29, kFftScaleNone, false, statusBadOrder},
        {"order 30", 30, kFftScaleNone, false, statusBadOrder},
        {"order 29, flag 3", 29, 3, false, statusBadScaleFlag},
        {"order 31 with a null output", 31, kFftScaleNone, true, statusBadOrder},
        {"order -1 with a null output", -1, kFftScaleNone, true, statusBadOrder},
        {"null output", 10, kFftScaleNone, true, statusNullPointer},
        {"flag 3", 10, 3, false, statusBadScaleFlag},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(fftGetSize(k.order, k.flag, 1, &a, k.nullOut ? nullptr : &b, &c), k.expected);
        EXPECT_EQ(a, 11);
        EXPECT_EQ(b, 22);
        EXPECT_EQ(c, 33);
    }
}

TEST(FftPlan, BadFlagLeavesKindZeroAndTheTransformsRefuseIt)
{
    // The 0xAB fill makes the zeros expected below evidence of a write.
    std::vector<uint8_t> block(4096, 0xAB);
    FftPlan* plan = nullptr;
    EXPECT_EQ(fftInitPlan(&plan, 8, 3, 5, block.data(), nullptr), statusBadScaleFlag);
    EXPECT_EQ(plan, nullptr);
    // The caller gets no plan pointer, so the test finds the header itself, at the first 32-byte
    // boundary in the block. An address 16 past a boundary becomes 16 + 31 = 47, which the mask
    // brings to 32.
    const FftPlan* header = reinterpret_cast<const FftPlan*>((reinterpret_cast<uintptr_t>(block.data()) + 31) & ~uintptr_t(31));
    EXPECT_EQ(header->kindId, 0);
    EXPECT_EQ(header->order, 8);
    EXPECT_EQ(header->hint, 5);
    EXPECT_EQ(header->scaleFactor, 0.0);
    double data[256] = {1.0};
    // A kind of zero stops both transforms before they touch the samples, even though order and
    // hint are already filled in.
    EXPECT_EQ(fftRealFwd(data, header, nullptr), statusWrongPlan);
    EXPECT_EQ(fftRealInv(data, header, nullptr), statusWrongPlan);
    EXPECT_EQ(data[0], 1.0);
}

TEST(FftPlan, InitRefusesMissingPiecesInOrder)
{
    std::vector<uint8_t> block(65536);
    FftPlan* plan = nullptr;
    EXPECT_EQ(fftInitPlan(nullptr, 8, kFftScaleNone, 1, block.data(), nullptr), statusNullPointer);
    // Two faults, order 29 and a null block: the order is reported first.
    EXPECT_EQ(fftInitPlan(&plan, 29, kFftScaleNone, 1, nullptr, nullptr), statusBadOrder);
    EXPECT_EQ(fftInitPlan(&plan, 8, kFftScaleNone, 1, nullptr, nullptr), statusNullPointer);
    // Order 11 has a non-zero init size in the size table above, so a null init block is refused;
    // order 8 needs none.
    EXPECT_EQ(fftInitPlan(&plan, 11, kFftScaleNone, 1, block.data(), nullptr), statusNullPointer);
    EXPECT_EQ(plan, nullptr);

    // The transforms check the plan, its kind, then the data.
    std::vector<uint8_t> zeroed(sizeof(FftPlan), 0);
    double data[4] = {1, 2, 3, 4};
    EXPECT_EQ(fftRealFwd(data, nullptr, nullptr), statusNullPointer);
    // Null samples together with a zero kind report the plan, which shows that the kind is read
    // before the data pointer is tested.
    EXPECT_EQ(fftRealFwd(nullptr, reinterpret_cast<FftPlan*>(zeroed.data()), nullptr), statusWrongPlan);
    ASSERT_EQ(fftInitPlan(&plan, 2, kFftScaleNone, 1, block.data(), nullptr), statusOk);
    EXPECT_EQ(fftRealInv(nullptr, plan, nullptr), statusNullPointer);
    EXPECT_EQ(data[0], 1.0);
}

TEST(FftPlan, ScalingFlagsSetTheirFields)
{
    // At order 8, N is 256. Scaling one way uses 1/N = 1/256; scaling both ways uses 1/√N = 1/16
    // twice, and 1/16 · 1/16 is 1/256 again. These are powers of two, so the factors can be
    // compared exactly.
    struct Case { int32_t flag; int32_t fwd; int32_t inv; double factor; };
    const Case cases[] = {{kFftScaleNone, 0, 0, 0.0}, {kFftScaleForward, 1, 0, 1.0 / 256},
                          {kFftScaleInverse, 0, 1, 1.0 / 256}, {kFftScaleBoth, 1, 1, 1.0 / 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        std::vector<uint8_t> block(65536);
        FftPlan* plan = nullptr;
        ASSERT_EQ(fftInitPlan(&plan, 8, c.flag, 1, block.data(), nullptr), statusOk);
        EXPECT_EQ(plan->kindId, kFftPlanKindReal);
        EXPECT_EQ(plan->scaleForward, c.fwd);
        EXPECT_EQ(plan->scaleInverse, c.inv);
        EXPECT_EQ(plan->scaleFactor, c.factor);
        // 256 samples of 8 bytes make 2048.
        EXPECT_EQ(plan->workSize, 2048);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plan) % 32, 0u);
    }
}

// Plan set-up and transforms stay inside the reported sizes wherever the caller's blocks start:
// guard bytes after each block survive every misalignment of 0 to 31 bytes.
TEST(FftPlan, BlocksOfTheReportedSizesHoldAtAnyAddressAtEveryLevel)
{
    constexpr uint8_t kGuard = 0x5C;
    constexpr size_t kGuardBytes = 64;
    for (int32_t level : brv::test::fftLevelsHere()) {
        SCOPED_TRACE(level);
        brv::test::CFftLevelScope atLevel(level);
        for (int32_t order = 0; order <= 20; ++order) {
            SCOPED_TRACE(order);
            int32_t planSize = 0, initSize = 0, workSize = 0;
            ASSERT_EQ(fftGetSize(order, kFftScaleBoth, 1, &planSize, &initSize, &workSize), statusOk);
            std::vector<double> data(size_t(1) << order, 0.25);
            // Step 7 still visits offsets 0, 7, 14, 21 and 28, a mix of odd and even
            // misalignments.
            const int step = order >= 17 ? 7 : 1;   // large plans take longer to build
            for (int offset = 0; offset < 32; offset += step) {
                // Rounding up to the boundary can skip 31 bytes and the offset comes on top, so
                // offset + 32 spare bytes keep the block and its guard inside the vector.
                std::vector<uint8_t> planBlock(planSize + offset + 32 + kGuardBytes, kGuard);
                std::vector<uint8_t> initBlock(initSize + offset + 32 + kGuardBytes, kGuard);
                std::vector<uint8_t> workBlock(workSize + offset + 32 + kGuardBytes, kGuard);
                // Start each block offset bytes past a 32-byte boundary.
                auto at = [offset](std::vector<uint8_t>& v) {
                    uintptr_t a = (reinterpret_cast<uintptr_t>(v.data()) + 31) & ~uintptr_t(31);
                    return reinterpret_cast<uint8_t*>(a + offset);
                };
                uint8_t* p = at(planBlock);
                uint8_t* i = at(initBlock);
                uint8_t* w = at(workBlock);
                FftPlan* plan = nullptr;
                // A reported size of zero means the block is not needed, so null is passed for it.
                ASSERT_EQ(fftInitPlan(&plan, order, kFftScaleBoth, 1, p, initSize ? i : nullptr), statusOk);
                // The samples carry over from one offset to the next; scaling both ways keeps them
                // near 0.25, and their values are not compared here.
                ASSERT_EQ(fftRealFwd(data.data(), plan, workSize ? w : nullptr), statusOk);
                ASSERT_EQ(fftRealInv(data.data(), plan, workSize ? w : nullptr), statusOk);
                for (size_t k = 0; k < kGuardBytes; ++k) {
                    ASSERT_EQ(p[planSize + k], kGuard) << "plan, offset " << offset;
                    if (initSize) {
                        ASSERT_EQ(i[initSize + k], kGuard) << "init, offset " << offset;
                    }
                    if (workSize) {
                        ASSERT_EQ(w[workSize + k], kGuard) << "work, offset " << offset;
                    }
                }
            }
        }
    }
}
