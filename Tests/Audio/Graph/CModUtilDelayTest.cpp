#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Graph/CModUtilDelay.h"

using namespace brv;

namespace {

// x[t] = t + 1: every frame distinct and exact, so a wrong read position shows as a wrong value.
double ramp(int t)
{
    return t < 0 ? 1.0 : static_cast<double>(t + 1);
}

/// Drives one line through its public operations as the delay compensation does: primes the
/// hold buffer, then delays each piece in place in a buffer of the pool.
class DelayRig
{
public:
    explicit DelayRig(int32_t blockFrames = 1024, bool fillFromHold = true)
    {
        line.configure(&context, blockFrames, 512, 0.0, fillFromHold, false);
        buffer = context.acquireBuffer(4096 * 8);
    }
    ~DelayRig() { context.releaseBuffer(buffer); }

    /// Runs frames [position, position + n) of the ramp; returns the output.
    std::vector<double> run(int n)
    {
        double* data = context.resolve(buffer);
        for (int i = 0; i < n; ++i)
            data[i] = ramp(position + i);
        line.primeHold(buffer, n);
        line.process(buffer, buffer, n);
        position += n;
        return std::vector<double>(data, data + n);
    }

    QWELTContext context;
    CModUtilDelay line;
    QWELTBufferHandle buffer = kQWELTNoBuffer;
    int position = 0;
};

/// The raised-cosine fade of N frames from B to A at frame k of the fade.
double faded(double a, double b, int k, int n)
{
    const double c = 0.5 * std::cos(std::numbers::pi * k / n);
    return (0.5 - c) * a + (0.5 + c) * b;
}

// The kernel recursion for the cosine drifts by a few ulps over 512 frames of values up to
// about 4000; 1e-9 leaves room for that and still catches a wrong frame (values differ by 1).
constexpr double kFadeTolerance = 1e-9;

} // namespace

TEST(CModUtilDelay, HoldsTheFirstSampleThenFollowsDelayed)
{
    DelayRig rig;
    rig.line.outputTap.set(10, 0.5);
    const std::vector<double> out = rig.run(40);
    for (int t = 0; t < 40; ++t)
        EXPECT_EQ(out[static_cast<size_t>(t)], t < 10 ? 1.0 : ramp(t - 10)) << "frame " << t;
}

TEST(CModUtilDelay, DelayZeroPassesTheInputUnchanged)
{
    DelayRig rig;
    const std::vector<double> out = rig.run(3000 % 2048);
    for (int t = 0; t < static_cast<int>(out.size()); ++t)
        ASSERT_EQ(out[static_cast<size_t>(t)], ramp(t));
}

namespace {

// Records the length of every chunk: with the feedback tap on, each chunk writes the ring
// through slot 1 exactly once.
class ChunkRecorder : public CModUtilDelay
{
public:
    void mulAdd(double gain, QWELTBufferHandle out, QWELTBufferHandle a, QWELTBufferHandle b, int32_t n) override
    {
        chunks.push_back(n);
        CModUtilDelay::mulAdd(gain, out, a, b, n);
    }
    std::vector<int32_t> chunks;
};

} // namespace

TEST(CModUtilDelay, ChunksNeverCrossABlockAndStayWithin256Frames)
{
    QWELTContext context;
    ChunkRecorder line;
    line.configure(&context, 1024, 512, 0.0, false, true);
    // A feedback read 1000 frames back with gain 0 writes the input unchanged and, from
    // write offset 1000, cuts no chunk of its own.
    line.feedbackTap.owner = &line;
    line.feedbackTap.delay = 1000;
    line.feedbackTap.gain = 0.0;
    line.fitRing();
    const QWELTBufferHandle buffer = context.acquireBuffer(1024 * 8);
    // A pool buffer comes back as its last user left it: the ring is filled from silence, so
    // that the gain-0 feedback read below multiplies zeros, never leftovers that may be NaN.
    std::fill_n(context.resolve(buffer), 1024, 0.0);
    line.process(buffer, buffer, 1000);
    ASSERT_EQ(line.writeOffset, 1000);
    line.chunks.clear();
    double* data = context.resolve(buffer);
    for (int i = 0; i < 600; ++i)
        data[i] = ramp(i);
    line.process(buffer, buffer, 600);
    EXPECT_EQ(line.chunks, (std::vector<int32_t>{24, 256, 256, 64}));
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(data[i], ramp(i)) << "delay 0 passes the input through";
    context.releaseBuffer(buffer);
}

TEST(CModUtilDelay, OutputDoesNotDependOnHowCallsSplitTheSignal)
{
    const int total = 3000;
    DelayRig whole;
    DelayRig single;
    whole.line.outputTap.set(37, 0.5);
    single.line.outputTap.set(37, 0.5);
    std::vector<double> a;
    std::vector<double> b;
    for (int piece = 0; piece < total; piece += 1000) {
        if (piece == 1000) {
            whole.line.outputTap.set(900, 0.5);
            single.line.outputTap.set(900, 0.5);
        }
        const std::vector<double> out = whole.run(1000);
        a.insert(a.end(), out.begin(), out.end());
        for (int i = 0; i < 1000; ++i)
            b.push_back(single.run(1)[0]);
    }
    ASSERT_EQ(a.size(), b.size());
    for (size_t t = 0; t < a.size(); ++t)
        ASSERT_EQ(a[t], b[t]) << "frame " << t;
}

TEST(CModUtilDelay, DelayChangesFadeOverWholeCrossfades)
{
    struct Case
    {
        const char* what;
        int second;         // delay asked for 100 frames into the first fade; 0: none
        int fadesBy1024;    // the delay reached after the first fade (the second fade's goal, if any)
        int finalDelay;
    };
    const Case cases[] = {
        {"one fade from 100 to 300", 0, 300, 300},
        {"a request of 200 fades on after it", 200, 300, 200},
        {"a request of 300 cancels the pending one", 300, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DelayRig rig;
        rig.line.outputTap.set(100, 0.5);
        rig.run(2000);
        rig.line.outputTap.set(300, 0.5);
        std::vector<double> out = rig.run(100);
        if (c.second == 300) {
            rig.line.outputTap.set(200, 0.5);
            rig.line.outputTap.set(300, 0.5);
        } else if (c.second != 0) {
            rig.line.outputTap.set(c.second, 0.5);
        }
        const std::vector<double> rest = rig.run(1100);
        out.insert(out.end(), rest.begin(), rest.end());
        for (int k = 0; k < 512; ++k) {
            const int t = 2000 + k;
            ASSERT_NEAR(out[static_cast<size_t>(k)], faded(ramp(t - 300), ramp(t - 100), k, 512), kFadeTolerance)
                << "first fade, frame " << k;
        }
        for (int k = 512; k < 1024; ++k) {
            const int t = 2000 + k;
            const double expected = c.finalDelay == 300 ? ramp(t - 300)
                                                        : faded(ramp(t - 200), ramp(t - 300), k - 512, 512);
            ASSERT_NEAR(out[static_cast<size_t>(k)], expected, kFadeTolerance) << "frame " << k;
        }
        for (int k = 1024; k < 1200; ++k)
            ASSERT_EQ(out[static_cast<size_t>(k)], ramp(2000 + k - c.finalDelay)) << "frame " << k;
        EXPECT_FALSE(rig.line.outputTap.crossfading);
    }
}

TEST(CModUtilDelay, GrowingAndShrinkingTheRingKeepsTheReads)
{
    // One 512-frame block serves delay 100; 1500 needs four. The fade starts by reading
    // 100 frames back through the regrown ring, and after it the ring shrinks to one block
    // again while the 100-frame read goes on.
    DelayRig rig(512);
    rig.line.outputTap.set(100, 0.5);
    rig.run(700);
    ASSERT_EQ(rig.line.blockCount(), 1);
    ASSERT_NE(rig.line.writeOffset, 0);
    rig.line.outputTap.set(1500, 0.5);
    EXPECT_EQ(rig.line.blockCount(), 4);
    const std::vector<double> fade = rig.run(512);
    for (int k = 0; k < 512; ++k) {
        const int t = 700 + k;
        ASSERT_NEAR(fade[static_cast<size_t>(k)], faded(ramp(t - 1500), ramp(t - 100), k, 512), kFadeTolerance)
            << "frame " << k;
    }
    rig.line.outputTap.set(100, 0.5);
    rig.run(300);   // inside the fade back: the ring holds both delays
    const std::vector<double> back = rig.run(1000);
    EXPECT_EQ(rig.line.blockCount(), 1);
    for (int k = 212; k < 1000; ++k)
        ASSERT_EQ(back[static_cast<size_t>(k)], ramp(1512 + k - 100)) << "frame " << k;
}

TEST(CModUtilDelay, ResetEndsAFadeOnTheLatestDelayAndReleasesTheBlocks)
{
    DelayRig rig;
    rig.line.outputTap.set(100, 0.5);
    rig.run(1500);
    rig.line.outputTap.set(300, 0.5);
    rig.run(10);
    rig.line.outputTap.set(200, 0.5);
    const int32_t freeBefore = rig.context.freeSlot;
    rig.line.reset();
    EXPECT_NE(rig.context.freeSlot, freeBefore);
    EXPECT_FALSE(rig.line.outputTap.crossfading);
    EXPECT_EQ(rig.line.outputTap.delay, 200);
    EXPECT_TRUE(rig.line.fresh);
    for (QWELTBufferHandle block : rig.line.blocks)
        EXPECT_EQ(block, kQWELTNoBuffer);
    rig.position = 0;
    const std::vector<double> out = rig.run(300);
    for (int t = 0; t < 300; ++t)
        ASSERT_EQ(out[static_cast<size_t>(t)], t < 200 ? 1.0 : ramp(t - 200));
}
