// The utility modules' own set-ups outside the graph: the latency uniformer's delay line and
// the noise generators' seeds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Audio/Graph/CModUtilDelay.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/CModDenorm.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Core/App/Application.h"

using namespace brv;

namespace {

// Delays input through line in blocks of the given lengths, returns the output.
std::vector<double> runDelay(QWELTContext* ctx, CModUtilDelay& line, const std::vector<double>& input,
                             const std::vector<int32_t>& blocks)
{
    std::vector<double> out;
    size_t at = 0;
    for (int32_t n : blocks) {
        // Buffer sizes are in bytes, 8 to a double, so n frames need n * 8. The pointers that
        // resolve returns step in doubles, which is why the copy out below ends at + n and not at
        // + n * 8.
        const QWELTBufferHandle in = ctx->acquireBuffer(n * 8);
        const QWELTBufferHandle o = ctx->acquireBuffer(n * 8);
        // Nothing checks the range here: the block lengths must add up to no more than
        // input.size(), or this copy reads past the end of the input.
        std::memcpy(ctx->resolve(in), input.data() + at, static_cast<size_t>(n) * 8);
        // The line keeps its history from one call to the next, so the blocks form one continuous
        // stream.
        line.process(in, o, n);
        out.insert(out.end(), ctx->resolve(o), ctx->resolve(o) + n);
        ctx->releaseBuffer(in);
        ctx->releaseBuffer(o);
        at += static_cast<size_t>(n);
    }
    return out;
}

} // namespace

TEST(LatencyUniformerDelay, DelaysByWholeFramesWhateverTheBlocksAndResetsToSilence)
{
    auto ctx = std::make_unique<QWELTContext>();
    constexpr int32_t kFrames = 3000;
    // The ramp starts at 1.0, so no input sample can be mistaken for the silence that comes out
    // first, and since each value occurs once, a delay wrong by a single frame shows.
    std::vector<double> input(kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
        input[static_cast<size_t>(i)] = 1.0 + i;

    CModUtilDelay whole;
    configureUniformerDelay(whole, ctx.get(), 48000.0, 500);
    EXPECT_EQ(whole.crossfadeFrames, 720);
    EXPECT_EQ(whole.blockFrames, 512);
    // All 3000 frames go in as one call, far more than the 512 of blockFrames, so process has to
    // cope with input longer than one of its blocks.
    const std::vector<double> reference = runDelay(ctx.get(), whole, input, {kFrames});
    // Output 500 is input 0, which is 1.0, and output 2999 is input 2499, which is 2500.0.
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(reference[static_cast<size_t>(i)], i < 500 ? 0.0 : input[static_cast<size_t>(i - 500)]) << i;

    // The fixed seed makes each run draw the same block lengths, so a failing trial can be
    // repeated.
    std::mt19937 rng(23);
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<int32_t> blocks;
        for (int32_t left = kFrames; left > 0;) {
            // Lengths run from 1 to 512, and the minimum cuts the last one to what is left, so the
            // blocks add up to exactly kFrames.
            const int32_t n = std::min(left, static_cast<int32_t>(rng() % 512) + 1);
            blocks.push_back(n);
            left -= n;
        }
        // Each trial needs a fresh line: a used one would give out the last 500 samples of the
        // trial before in place of silence.
        CModUtilDelay split;
        configureUniformerDelay(split, ctx.get(), 48000.0, 500);
        EXPECT_EQ(runDelay(ctx.get(), split, input, blocks), reference) << "trial " << trial;
    }

    // At this point the line still holds the last 500 input samples, 2501.0 to 3000.0, which would
    // come out first if reset left them there. Running 600 frames reaches past the delay and shows
    // that its length survives the reset.
    whole.reset();
    const std::vector<double> afterReset = runDelay(ctx.get(), whole, input, {600});
    EXPECT_EQ(std::vector<double>(afterReset.begin(), afterReset.begin() + 500), std::vector<double>(500, 0.0));
    EXPECT_EQ(afterReset[500], 1.0);
}

TEST(LatencyUniformerDelay, CrossfadeIs15MillisecondsRoundedAwayFromZero)
{
    auto ctx = std::make_unique<QWELTContext>();
    // At 44100 Hz, 15 ms is 661.5 frames and must give 662, where cutting off the fraction would
    // give 661. The other two rates come out whole.
    for (auto [rate, frames] : {std::pair{44100.0, 662}, std::pair{48000.0, 720}, std::pair{96000.0, 1440}}) {
        CModUtilDelay line;
        configureUniformerDelay(line, ctx.get(), rate, 0);
        EXPECT_EQ(line.crossfadeFrames, frames) << rate;
        EXPECT_EQ(line.blockCount(), 1) << "a ring fitted for no delay";
    }
}

TEST(NoiseSeed, EachGeneratorTakesTheNextSeedAndSilenceBecomesGuardNoise)
{
    auto ctx = std::make_unique<QWELTContext>();
    CModuleStateBuffer a;
    CModuleStateBuffer b;
    // The order of the two calls matters, as b is expected to hold the seed right after a's.
    takeNoiseSeed(a, ctx.get());
    takeNoiseSeed(b, ctx.get());
    int32_t seedA = 0;
    int32_t seedB = 0;
    // The seed is read from the first four bytes of the state.
    std::memcpy(&seedA, a.elements(), 4);
    std::memcpy(&seedB, b.elements(), 4);
    // The sum is done unsigned because a seed at the top of the int32_t range would overflow as a
    // signed number, while unsigned arithmetic wraps round.
    EXPECT_EQ(static_cast<uint32_t>(seedB), static_cast<uint32_t>(seedA) + 1u);
    EXPECT_EQ(static_cast<uint32_t>(ctx->nextNoiseSeed()), static_cast<uint32_t>(seedB) + 1u);

    // Another instance's context, fresh, draws the same seeds in the same order: instances fed
    // alike sound alike to the bit, whatever ran before them in the process.
    auto other = std::make_unique<QWELTContext>();
    CModuleStateBuffer c;
    takeNoiseSeed(c, other.get());
    int32_t seedC = 0;
    std::memcpy(&seedC, c.elements(), 4);
    EXPECT_EQ(seedC, seedA);

    constexpr int32_t n = 256;
    const QWELTBufferHandle silence = ctx->acquireBuffer(n * 8);
    const QWELTBufferHandle out = ctx->acquireBuffer(n * 8);
    // The input is cleared by hand, so the test does not depend on what a newly acquired buffer
    // contains.
    std::memset(ctx->resolve(silence), 0, n * 8);
    runModuleKernel(ctx.get(), kQWELT_denorm, n, out, a.handle, silence);
    int negative = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = ctx->resolve(out)[i];
        // The two levels differ in magnitude in their last digits, so each is compared exactly; a
        // test of the absolute value against one of them would fail for the other.
        ASSERT_TRUE(v == -1e-11 || v == 1.0000000000000041e-11) << i << ": " << v;
        negative += v < 0.0;
    }
    // Together the two counts demand that both signs occur among the 256 samples, so a constant
    // offset would not pass.
    EXPECT_GT(negative, 0);
    EXPECT_LT(negative, n);

    // A new seed for a generator already held replaces it; its old slot goes back.
    const QWELTBufferHandle before = a.handle;
    takeNoiseSeed(a, ctx.get());
    EXPECT_EQ(a.handle, before) << "released first, so the same slot comes back";
    ctx->releaseBuffer(silence);
    ctx->releaseBuffer(out);
}
