// The interpolator: zero stuffing with gain 2, in any step lengths, and the latency it
// carries to the doubled rate.
#include "Audio/Modules/CModInterpolator.h"

#include <gtest/gtest.h>

#include <vector>

#include "Audio/Modules/RateChangerTestSupport.h"

using namespace brv;
using ratetest::RateRun;

TEST(CModInterpolator, StuffsZerosAfterTwiceEachSample)
{
    QWELTContext context;
    CModInterpolator process;
    process.context = &context;
    moduletest::Recorder sink(&context);
    process.connectOutput(&sink, 0, 0);
    moduletest::Writer writer(&context, process.openExternalInput(0, 0, 0.0), moduletest::plainChannels(1));
    writer.append(3, [](int, int t) { return t + 1.0; });
    process.run();
    sink.run();
    EXPECT_EQ(sink.byTag[0].frames, (std::vector<double>{2, 0, 4, 0, 6, 0}));
}

TEST(CModInterpolator, DoublesEveryStepAndTheLatency)
{
    struct Case { std::vector<int> steps; int inputLatency; int channels; };
    const Case cases[] = {
        {{1}, 0, 1}, {{1, 1, 1}, 5, 2}, {{7, 512, 3}, 386, 16},   // one input carries at most the 16 channels of its source port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputLatency);
        RateRun<CModInterpolator> run(c.channels, c.inputLatency);
        int frames = 0;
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
                ASSERT_EQ(run.out(tag)[2 * t], 2.0 * ratetest::feed(tag, t)) << t;
                ASSERT_EQ(run.out(tag)[2 * t + 1], 0.0) << t;
            }
        }
    }
}
