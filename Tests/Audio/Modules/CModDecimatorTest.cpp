// The decimator: which samples it keeps over any step lengths, the latency it carries to the
// half rate (with the one-sample alignment of an odd latency), and its reset.
#include "Audio/Modules/CModDecimator.h"

#include <gtest/gtest.h>

#include <vector>

#include "Audio/Graph/CModUtilDelay.h"
#include "Audio/Modules/RateChangerTestSupport.h"

using namespace brv;
using ratetest::RateRun;

namespace {

/// The oracle: the samples at even positions of the channel's stream, delayed first by one
/// sample (history primed with the first sample) when delayed.
std::vector<double> keptSamples(int channel, int frames, bool delayed)
{
    std::vector<double> kept;
    for (int t = 0; t < frames; t += 2)
        kept.push_back(ratetest::feed(channel, delayed ? (t > 0 ? t - 1 : 0) : t));
    return kept;
}

} // namespace

TEST(CModDecimator, KeepsEvenPositionsWhateverTheStepLengths)
{
    // Each step's output count and the phase after it follow the phase bookkeeping; the
    // kernel a step uses is the one of the phase it starts with.
    struct Case { const char* what; std::vector<int> steps; std::vector<size_t> outputs; std::vector<int> phases; };
    const Case cases[] = {
        {"steps of 4 keep 2 each at phase 0", {4, 4, 4}, {2, 2, 2}, {0, 0, 0}},
        {"steps of 3: 2 frames (decim2), then 1 (decim2s)", {3, 3, 3, 3}, {2, 1, 2, 1}, {1, 0, 1, 0}},
        {"one frame at phase 1 keeps nothing", {3, 1, 1}, {2, 0, 1}, {1, 0, 1}},
        {"single frames alternate", {1, 1, 1, 1, 1}, {1, 0, 1, 0, 1}, {1, 0, 1, 0, 1}},
        {"odd and even mixed", {5, 2, 7, 1, 6}, {3, 1, 3, 1, 3}, {1, 1, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int latency : {0, 5}) {
            SCOPED_TRACE(latency);
            RateRun<CModDecimator> run(2, latency);
            int frames = 0;
            for (size_t s = 0; s < c.steps.size(); ++s) {
                run.step(c.steps[s]);
                frames += c.steps[s];
                size_t total = 0;
                for (size_t k = 0; k <= s; ++k)
                    total += c.outputs[k];
                EXPECT_EQ(run.process.phase, c.phases[s]) << "after step " << s;
                for (int tag : {0, 1})
                    EXPECT_EQ(run.out(tag).size(), total) << "after step " << s;
            }
            for (int tag : {0, 1})
                EXPECT_EQ(run.out(tag), keptSamples(tag, frames, latency % 2 == 1)) << "tag " << tag;
        }
    }
}

TEST(CModDecimator, CarriesTheLatencyToTheHalfRate)
{
    struct Case { int inputLatency; int outputLatency; bool delayLines; };
    const Case cases[] = {{0, 0, false}, {6, 3, false}, {5, 3, true}, {1, 1, true}, {386, 193, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputLatency);
        // Every channel a port carries.
        RateRun<CModDecimator> run(32, c.inputLatency);
        run.step(64);
        EXPECT_EQ(run.sink.sampleRate, 22050.0);
        EXPECT_EQ(run.process.outputRate, 22050.0);
        ASSERT_EQ(run.process.channelCount, 32);
        EXPECT_EQ(run.process.delayLines.count(), c.delayLines ? 32 : 0);
        for (int tag = 0; tag < 32; ++tag) {
            EXPECT_EQ(run.process.records[tag].tag, tag);
            EXPECT_EQ(run.process.records[tag].latency, c.outputLatency);
            EXPECT_EQ(run.sink.byTag[tag].latency, c.outputLatency);
            // Every channel in the same step with the same kernel; the first sample kept is
            // the first input sample (primed history, never 0).
            ASSERT_EQ(run.out(tag).size(), 32u);
            EXPECT_EQ(run.out(tag), keptSamples(tag, 64, c.delayLines));
        }
        if (c.delayLines) {
            EXPECT_EQ(run.process.delayLines[0]->outputTap.delay, 1);
            EXPECT_EQ(run.process.delayLines[0]->blockFrames, 512);
            EXPECT_EQ(run.process.delayLines[0]->crossfadeFrames, 662) << "0.015 s at 44100 Hz, rounded";
        }
    }
}

TEST(CModDecimator, ResetRestartsAtPhaseZeroWithFreshlyPrimedLines)
{
    for (int latency : {0, 5}) {
        SCOPED_TRACE(latency);
        RateRun<CModDecimator> run(1, latency);
        run.step(3);
        ASSERT_EQ(run.process.phase, 1);
        run.process.reset();
        run.sink.reset();
        EXPECT_EQ(run.process.phase, 0);
        for (CModUtilDelay* line : run.process.delayLines)
            EXPECT_TRUE(line->fresh);
        run.sink.byTag.clear();
        const int first = run.writer->position;
        run.step(4);
        // The first sample after the reset is kept, and with a delay line the history it
        // reads is that sample again, not the audio before the reset.
        const std::vector<double> expected = latency == 0
            ? std::vector<double>{ratetest::feed(0, first), ratetest::feed(0, first + 2)}
            : std::vector<double>{ratetest::feed(0, first), ratetest::feed(0, first + 1)};
        EXPECT_EQ(run.out(0), expected);
    }
}
