// The interpolator: zero stuffing with gain 2, in any step lengths, and the latency it
// carries to the doubled rate.
#include "Audio/Modules/CModInterpolator.h"

#include <gtest/gtest.h>

#include <vector>

#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/RateChangerTestSupport.h"

using namespace brv;
using ratetest::RateRun;

TEST(CModInterpolator, StuffsZerosAfterTwiceEachSample)
{
    // The context is declared first and so destroyed last, after the objects that were given its
    // address.
    QWELTContext context;
    CModInterpolator process;
    process.context = &context;
    moduletest::Recorder sink(&context);
    process.connectOutput(&sink, 0, 0);
    moduletest::Writer writer(&context, process.openExternalInput(0, 0, 0.0), moduletest::plainChannels(1));
    // The samples are 1, 2 and 3, so the doubled output is 2, 4 and 6, each followed by a zero.
    writer.append(3, [](int, int t) { return t + 1.0; });
    process.run();
    sink.run();
    EXPECT_EQ(sink.byTag[0].frames, (std::vector<double>{2, 0, 4, 0, 6, 0}));
}

TEST(CModInterpolator, DoublesEveryStepAndTheLatency)
{
    struct Case { std::vector<int> steps; int inputLatency; int channels; };
    // The last row has uneven steps of 7, 512 and 3 frames: the output must hold 14, then 1038,
    // then 1044 frames, and the latency of 386 must arrive as 772.
    const Case cases[] = {
        {{1}, 0, 1}, {{1, 1, 1}, 5, 2}, {{7, 512, 3}, 386, 32},   // every channel a port carries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputLatency);
        RateRun<CModInterpolator> run(c.channels, c.inputLatency);
        int frames = 0;
        // The length is checked after every step and not just at the end, so output held back for
        // a later step would fail here.
        for (int n : c.steps) {
            run.step(n);
            frames += n;
            // No remainder: every step gives its whole doubled output at once.
            for (int tag = 0; tag < c.channels; ++tag)
                ASSERT_EQ(run.out(tag).size(), static_cast<size_t>(2 * frames));
        }
        EXPECT_EQ(run.sink.sampleRate, 88200.0);
        for (int tag = 0; tag < c.channels; ++tag) {
            EXPECT_EQ(run.sink.byTag[tag].latency, 2 * c.inputLatency);
            for (int t = 0; t < frames; ++t) {
                // Exact equality is right here, because doubling a floating-point value of
                // ordinary size loses no bits.
                ASSERT_EQ(run.out(tag)[2 * t], 2.0 * ratetest::feed(tag, t)) << t;
                ASSERT_EQ(run.out(tag)[2 * t + 1], 0.0) << t;
            }
        }
    }
}

TEST(CModInterpolator, ADecimatorAfterItGivesBackTheSignalRateAndLatency)
{
    // The rate and latency the interpolator declares reach the decimator through the graph;
    // the decimator keeps the even positions, the interpolator's 2x samples.
    for (int latency : {0, 5}) {
        SCOPED_TRACE(latency);
        QWELTContext context;
        CModInterpolator up;
        CModDecimator down;
        up.context = &context;
        down.context = &context;
        // The decimator must be initialised without an error before it is connected and run.
        ASSERT_EQ(down.init(), nullptr);
        moduletest::Recorder sink(&context);
        up.connectOutput(&down, 0, 0);
        down.connectOutput(&sink, 0, 0);
        std::vector<moduletest::Channel> layout = moduletest::plainChannels(2);
        // The latency goes into the layout before the writer is built from it, so it is declared
        // with the very first block.
        for (moduletest::Channel& c : layout)
            c.latency = latency;
        moduletest::Writer writer(&context, up.openExternalInput(0, 0, 0.0), layout);
        int frames = 0;
        for (int n : moduletest::blockSplit(2000, true, 4)) {
            writer.append(n, ratetest::feed);
            frames += n;
            // The order follows the signal: each run takes what the one before it has just put
            // out, so nothing is left waiting between blocks.
            up.run();
            down.run();
            sink.run();
        }
        EXPECT_EQ(down.sampleRate, 88200.0);
        EXPECT_EQ(sink.sampleRate, 44100.0);
        // A latency of 5 becomes 10 at the doubled rate, which halves evenly back to 5, so the
        // decimator has no odd frame to make up with a delay line.
        EXPECT_TRUE(down.delayLines.count() == 0) << "an even latency needs no alignment";
        for (int tag : {0, 1}) {
            EXPECT_EQ(sink.byTag[tag].latency, latency);
            ASSERT_EQ(sink.byTag[tag].frames.size(), static_cast<size_t>(frames));
            // The decimator does not undo the interpolator's gain, so the round trip gives back
            // every frame at twice its input value.
            for (int t = 0; t < frames; ++t)
                ASSERT_EQ(sink.byTag[tag].frames[static_cast<size_t>(t)], 2.0 * ratetest::feed(tag, t)) << t;
        }
    }
}
