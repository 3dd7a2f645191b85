// Whole flows through the step loop: the end of a step over the flat tables against its
// general form, and a change of input latency followed through the delay compensation.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/GraphRunTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

double ramp(int c, int t)
{
    return (c + 1) * 10.0 + 0.001 * t;
}

/// A container that forwards its main port to its consumers and takes no part itself.
class Forwarder : public CAudioProcessBase
{
public:
    Forwarder(QWELTContext* ctx, bool general) : general(general)
    {
        context = ctx;
        isProducer = 0;
    }
    void process() override
    {
        while (nextStep()) {
            flatSeen = flatSeen || flatReady;
            time += stepFrames / sampleRate;
            const bool flat = flatReady;
            if (general)
                flatReady = 0;   // the same tables, walked the general way
            const bool done = stepDone();
            flatReady = flat;
            if (done)
                return;
        }
    }
    bool general;
    bool flatSeen = false;
};

} // namespace

TEST(CAudioProcessFlow, TheFlatEndOfAStepForwardsAndConsumesAsTheGeneralOne)
{
    std::vector<std::vector<double>> heard[2];
    std::vector<int> steps[2];
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "flat" : "general");
        QWELTContext context;
        Forwarder forwarder(&context, form == 1);
        SinkProcess a(&context);
        SinkProcess b(&context);
        forwarder.connectOutput(&a, 0, 0);
        forwarder.connectOutput(&b, 0, 0);
        ExternalWriter writer(&context, forwarder.openExternalInput(0, 0, 0.0), 3);
        for (int n : {64, 512, 1, 300, 77}) {
            writer.append(n, ramp);
            forwarder.run();
            a.run();
            b.run();
        }
        EXPECT_TRUE(forwarder.flatSeen);
        EXPECT_EQ(a.frames, b.frames);
        ASSERT_EQ(a.frames.size(), 3u);
        EXPECT_EQ(a.frames[2].size(), 954u);
        heard[form] = a.frames;
        steps[form] = a.stepLengths;
        EXPECT_TRUE(forwarder.mainPort->inputs[0]->currentQueue->isEmpty()) << "everything consumed";
    }
    EXPECT_EQ(heard[0], heard[1]);
    EXPECT_EQ(steps[0], steps[1]);
    EXPECT_EQ(heard[0][1][953], ramp(1, 953));
}

TEST(CAudioProcessFlow, ALatencyFallingFrom128To64CrossfadesTheDelayOver512Frames)
{
    // Input 0 has no latency; input 1 has 128, then its producer lays out a new stream with
    // 64: input 0's delay goes from 128 to 64 along the delay line's 512-frame raised cosine.
    constexpr double kTolerance = 1e-12;   // a few ulps of values below 20
    QWELTContext context;
    SinkProcess sink(&context);
    CAudioPortInput* late = sink.openExternalInput(1, 0, 0.0);
    ExternalWriter early(&context, sink.openExternalInput(0, 0, 0.0), 1);
    ExternalWriter before(&context, late, 1, 44100.0, 128);
    early.append(1024, ramp);
    before.append(1024, ramp);
    sink.run();
    EXPECT_EQ(sink.maxLatency, 128);
    ExternalWriter after(&context, late, 1, 44100.0, 64);
    after.position = 1024;
    for (int block = 0; block < 4; ++block) {
        early.append(256, ramp);
        after.append(256, ramp);
        sink.run();
    }
    EXPECT_EQ(sink.maxLatency, 64);
    const std::vector<double>& out = sink.frames[0];
    ASSERT_EQ(out.size(), 2048u);
    for (int t = 128; t < 1024; ++t)
        ASSERT_EQ(out[static_cast<size_t>(t)], ramp(0, t - 128)) << t;
    for (int t = 0; t < 1024; ++t) {
        const double old = ramp(0, 1024 + t - 128);
        const double fresh = ramp(0, 1024 + t - 64);
        const double c = 0.5 * std::cos(M_PI * t / 512);
        const double want = t < 512 ? (0.5 - c) * fresh + (0.5 + c) * old : fresh;
        ASSERT_NEAR(out[static_cast<size_t>(1024 + t)], want, kTolerance) << "frame " << t << " after the change";
    }
}
