// The hand-over of a FIR module's convolutions: a built one waits as pending until the
// processing's next step with frames takes it over; until then the holder's own runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Audio/FFT/QWELTConvolution.h"
#include "Audio/FFT/QWELTImpulseChunk.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Modules/QWELTConvolutionHolder.h"

using namespace brv;

namespace {

constexpr int kBlock = 32;

/// A convolution of the one tap gain at base block kBlock: the input times gain, kBlock late.
QWELTConvolution* gainConvolution(QWELTContext& context, double gain)
{
    const QWELTBufferHandle tap = context.acquireBuffer(8);
    *context.resolve(tap) = gain;
    const QWELTImpulseChunk chain{&context, tap, 1, nullptr};
    auto* made = new QWELTConvolution();
    EXPECT_TRUE(made->build(&context, kBlock, 1, &chain));
    context.releaseBuffer(tap);
    return made;
}

/// Runs frames of ones through holder; the output's frames.
std::vector<double> run(QWELTContext& context, QWELTConvolutionHolder& holder, int frames)
{
    const QWELTBufferHandle in = context.acquireBuffer(8 * std::max(frames, 1));
    const QWELTBufferHandle out = context.acquireBuffer(8 * std::max(frames, 1));
    std::fill(context.resolve(in), context.resolve(in) + frames, 1.0);
    // What a pooled buffer may hold from its last holder.
    std::fill(context.resolve(out), context.resolve(out) + frames, 7.0);
    holder.process(in, out, frames);
    std::vector<double> result(context.resolve(out), context.resolve(out) + frames);
    context.releaseBuffer(in);
    context.releaseBuffer(out);
    return result;
}

} // namespace

TEST(QWELTConvolutionHolder, RunsSilenceUntilAStepWithFramesTakesTheLatestOfferOver)
{
    QWELTContext context;
    QWELTConvolutionHolder holder(&context, kBlock);
    ASSERT_TRUE(holder.isUsable());
    EXPECT_EQ(holder.baseBlock(), kBlock);
    EXPECT_EQ(run(context, holder, 8), std::vector<double>(8, 0.0));

    holder.offer(gainConvolution(context, 2.0));
    QWELTConvolution* latest = gainConvolution(context, 3.0);
    holder.offer(latest);   // displaces the first offer, never taken over
    EXPECT_TRUE(holder.hasPending());
    EXPECT_TRUE(run(context, holder, 0).empty());
    EXPECT_TRUE(holder.hasPending()) << "a step without frames takes nothing over";

    // Primed from its first input: the constant 1 times the tap from the first frame on.
    EXPECT_EQ(run(context, holder, 8), std::vector<double>(8, 3.0));
    EXPECT_FALSE(holder.hasPending());
    EXPECT_EQ(holder.currentConvolution(), latest);
}

TEST(QWELTConvolutionHolder, AResetRequestPrimesTheCurrentConvolutionAgain)
{
    QWELTContext context;
    QWELTConvolutionHolder holder(&context, kBlock);
    holder.offer(gainConvolution(context, 0.5));
    EXPECT_EQ(run(context, holder, 4 * kBlock), std::vector<double>(4 * kBlock, 0.5));
    holder.requestReset();
    // Input 1 throughout: primed again, the output stays the steady 0.5 with no gap.
    EXPECT_EQ(run(context, holder, kBlock + 3), std::vector<double>(kBlock + 3, 0.5));
}
