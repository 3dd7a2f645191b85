/*
 * Checks how real DFT plans are lent out by the workspace that belongs to a kernel context. obtain
 * returns the context's workspace, take lends a plan of one order whose table and work buffers
 * occupy slots of the context, and giveBack puts it on a free list kept per order. Slot and
 * reference counts read from the context show what a plan holds, and an allocator that fails on
 * request covers the error path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Audio/FFT/CQWELTRealDFTWorkspace.h"
#include "Audio/FFT/QWELTRealDFTPlan.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/SignalKernelSupport.h"
#include "ConvolutionTestSupport.h"

using namespace brv;
using namespace brv::test;

TEST(CQWELTRealDFTWorkspace, OneWorkspacePerContext)
{
    std::unique_ptr<QWELTContext> a(new QWELTContext()), b(new QWELTContext());
    CQWELTRealDFTWorkspace* first = CQWELTRealDFTWorkspace::obtain(a.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CQWELTRealDFTWorkspace::obtain(a.get()), first);
    EXPECT_EQ(a->findWorkspace(QWELTContext::kRealDftWorkspaceKey), first);
    CQWELTRealDFTWorkspace* second = CQWELTRealDFTWorkspace::obtain(b.get());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(CQWELTRealDFTWorkspace::obtain(nullptr), nullptr);
}

TEST(CQWELTRealDFTWorkspace, PlansAreLentOnceAndReusedLastInFirstOut)
{
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    CQWELTRealDFTWorkspace* workspace = CQWELTRealDFTWorkspace::obtain(context.get());
    ASSERT_NE(workspace, nullptr);

    // Every order a segment asks for, from the smallest base block's to the largest.
    for (int32_t order = 6; order <= 15; ++order) {
        SCOPED_TRACE(order);
        // Read anew for each order, since the plans given back for earlier orders may still occupy
        // their slots.
        const int32_t freeBefore = freeSlotCount(*context);
        QWELTRealDFTPlan* one = workspace->take(order);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->size, 1 << order);
        // An exact comparison works because the scale is a power of two, 1/64 for order 6, which a
        // double holds without rounding.
        EXPECT_EQ(one->scale, 1.0 / (1 << order));
        // The scratch slot, taken first, is free again; plan and work stay held once.
        EXPECT_EQ(freeSlotCount(*context), freeBefore - 2);
        EXPECT_EQ(context->slots[handleSlot(one->planBuffer)].refCount, 1);
        EXPECT_EQ(context->slots[handleSlot(one->workBuffer)].refCount, 1);
        EXPECT_EQ(handleSlot(one->planHandle), handleSlot(one->planBuffer));

        QWELTRealDFTPlan* two = workspace->take(order);
        ASSERT_NE(two, nullptr);
        EXPECT_NE(two, one);
        EXPECT_NE(handleSlot(two->workBuffer), handleSlot(one->workBuffer));
        // Given back in the order one, two, so two lies on top of the list and the next take must
        // return it; a queue would return one.
        workspace->giveBack(one);
        workspace->giveBack(two);
        EXPECT_EQ(workspace->freeCount(order), 2);
        EXPECT_EQ(workspace->take(order), two) << "the last given back is taken first";
        EXPECT_EQ(workspace->take(order), one);
        EXPECT_EQ(workspace->freeCount(order), 0);
        workspace->giveBack(one);
        workspace->giveBack(two);
    }
}

TEST(CQWELTRealDFTWorkspace, LentPlanTransformsUnscaledThroughTheKernels)
{
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    CQWELTRealDFTWorkspace* workspace = CQWELTRealDFTWorkspace::obtain(context.get());
    for (int32_t order : {6, 7, 11, 15}) {
        SCOPED_TRACE(order);
        QWELTRealDFTPlan* plan = workspace->take(order);
        ASSERT_NE(plan, nullptr);
        const int32_t n = plan->size;
        // Room for n doubles and no more: the transform runs in place and its spectrum takes as
        // much space as the signal.
        const QWELTBufferHandle data = context->acquireBuffer(8 * n);
        const std::vector<double> signal = noise(n, 1.0, 700 + order);
        double* io = context->resolve(data);
        for (int32_t i = 0; i < n; ++i)
            io[i] = signal[i];
        ASSERT_TRUE(context->run(kQWELT_rdftf, n, 0.0, data, plan->planHandle, plan->workBuffer));
        double dc = 0.0;
        for (double v : signal)
            dc += v;
        // The tolerance grows with the number of terms summed, from 6.4e-11 at order 6 to about
        // 3.3e-8 at order 15.
        EXPECT_NEAR(io[0], dc, 1e-12 * n) << "unscaled: the DC bin is the sum";
        ASSERT_TRUE(context->run(kQWELT_rdfti, n, 0.0, data, plan->planHandle, plan->workBuffer));
        // Forward then inverse gives size times the signal; scale undoes it.
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(io[i] * plan->scale, signal[i], 1e-13) << i;
        context->releaseBuffer(data);
        workspace->giveBack(plan);
    }
}

TEST(CQWELTRealDFTWorkspace, PlanThatCannotBeBuiltHoldsNothing)
{
    // Order 12 sizes three fresh slots (scratch, plan, work): fail each in turn.
    for (int failAt = 0; failAt < 3; ++failAt) {
        SCOPED_TRACE(failAt);
        std::unique_ptr<QWELTContext> context(new QWELTContext());
        context->slotAllocate = &failingSlotAllocate;
        CQWELTRealDFTWorkspace* workspace = CQWELTRealDFTWorkspace::obtain(context.get());
        ASSERT_NE(workspace, nullptr);
        // Armed only after obtain has succeeded, so the failure hits the allocations made by take
        // alone. With 0 the scratch slot is refused, with 1 the plan slot after scratch was
        // served, with 2 the work slot after both.
        failSlotAllocationsAfter(failAt);
        EXPECT_EQ(workspace->take(12), nullptr);
        failSlotAllocationsAfter(-1);
        // Whatever take had acquired before the refusal must be back on the free list, so the
        // count is the full number of slots again.
        EXPECT_EQ(freeSlotCount(*context), QWELTContext::kSlotCount);
        QWELTRealDFTPlan* plan = workspace->take(12);
        ASSERT_NE(plan, nullptr) << "a failure leaves nothing behind that blocks the next take";
        EXPECT_EQ(freeSlotCount(*context), QWELTContext::kSlotCount - 2);
        workspace->giveBack(plan);
    }
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    CQWELTRealDFTWorkspace* workspace = CQWELTRealDFTWorkspace::obtain(context.get());
    for (int32_t order : {-1, 29}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(workspace->take(order), nullptr);
        EXPECT_EQ(freeSlotCount(*context), QWELTContext::kSlotCount);
    }
}
