// The latency uniformer module: delay, reported latency, log lines, reset and alignment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EnvModuleTestSupport.h"
#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

// Each case runs 1500 frames of a ramp, so a wrong delay shows as a wrong value at a known frame.
// The delay is the target less the latency the input already has: 502 - 2 = 500 frames, or the
// full 502 for an input without latency. An unsupported rate or an input later than the target
// gets delay 0, and its own latency is reported.
TEST(CModLatencyUniformer, DelaysUpToTheTargetAndReportsIt)
{
    // A null line means that the case must log nothing.
    struct Case { const char* what; double rate; int inputLatency; int delay; int reported; const char* line; };
    const Case cases[] = {
        {"fills 2 frames up to 502", 48000.0, 2, 500, 502, nullptr},
        {"44100.4 Hz uses the 44100 entry", 44100.4, 0, 502, 502, nullptr},
        {"46000 Hz uses the 48000 entry", 46000.0, 2, 500, 502, nullptr},
        {"96000 Hz passes through", 96000.0, 2, 0, 2, "Unsupported sample rate 96000.000000 in LatencyUniformer"},
        {"a later input passes through and reports when it arrives", 48000.0, 600, 0, 600,
         "Too high latency 600 at sample rate 48000.000000 in LatencyUniformer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing starts before the rig is built, so a line written while building or wiring
        // would be caught too.
        modtest::LogCapture log;
        Rig rig(moduleNode("audio:modLatencyUniformer", {{"latencies", "44100=502;48000=502"}, {"xfade-length", "0.015"}}, {}));
        rig.wire({{0, 0}}, c.rate, {}, c.inputLatency);
        rig.run(1500, ramp);
        ASSERT_EQ(rig.out().size(), 1500u);
        for (int t = 0; t < 1500; ++t)
            ASSERT_EQ(rig.out()[static_cast<size_t>(t)], t < c.delay ? 0.0 : ramp(0, t - c.delay)) << t;
        EXPECT_EQ(rig.moduleOf<CModLatencyUniformerModule>(0)->outputs[0].latency, c.reported);
        EXPECT_EQ(rig.terminal->outputChannels[0].latency, c.reported);
        // The update ran on the thread that runs the graph, which writes no line: the next
        // reset (the host's suspend) writes it, once.
        EXPECT_TRUE(log.lines.empty());
        rig.terminal->reset();
        rig.terminal->reset();
        if (c.line != nullptr)
            EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
        else
            EXPECT_TRUE(log.lines.empty());
    }
}

// After 1000 frames with a delay of 500, ramp frames 500 to 999 have gone in but not come out.
// They must not appear after the reset.
TEST(CModLatencyUniformer, AResetDropsTheDelayedAudio)
{
    Rig rig(moduleNode("audio:modLatencyUniformer", {{"latencies", "44100=502;48000=502"}}, {}));
    rig.wire({{0, 0}}, 48000.0, {}, 2);
    rig.run(1000, ramp);
    rig.terminal->reset();
    // Index 0 below is then the first frame after the reset.
    rig.sink->frames.clear();
    rig.run(600, [](int, int) { return 1.0; });
    ASSERT_EQ(rig.out().size(), 600u);
    EXPECT_EQ(std::vector<double>(rig.out().begin(), rig.out().begin() + 500), std::vector<double>(500, 0.0));
    EXPECT_EQ(rig.out()[500], 1.0);
}

TEST(CModLatencyUniformer, ADryPathIntoTheSameConsumerArrivesAligned)
{
    Rig rig(moduleNode("audio:modLatencyUniformer", {{"latencies", "44100=502;48000=502"}}, {}));
    rig.wire({{0, 0}}, 48000.0, {}, 2);
    rig.sink->useTimeShift = 1;
    test::ExternalWriter dry(&rig.context, rig.sink->openExternalInput(0, 0, 0.0), 1, 48000.0, 2);
    for (int block = 0; block < 4; ++block) {
        dry.append(512, ramp);
        rig.run(512, ramp);
    }
    EXPECT_EQ(rig.sink->maxLatency, 502);
    ASSERT_GE(rig.out().size(), 1500u);
    // The sink has to hold the dry path back by 502 - 2 = 500 frames, so that both copies of a
    // value meet: at t = 600 the sum is 2 * ramp(0, 100).
    for (size_t t = 500; t < 1500; ++t)
        ASSERT_EQ(rig.out()[t], 2 * ramp(0, static_cast<int>(t) - 500)) << t;
}

TEST(CModLatencyUniformer, ADefinitionFailureIsPassedOnFromThisModule)
{
    paramtest::SharedConverters shared;
    registerModuleTypes();
    const std::vector<std::string> lines = graphtest::failureOf(
        shared.paramcvt->parent,
        moduleNode("audio:modLatencyUniformer", {{"latencies", "44100=502"}, {"stack-index-shift", "-1"}}, {}));
    ASSERT_GE(lines.size(), 2u);
    bool located = false;
    // A result of 0 from find means that the line begins with this module's source path; a path
    // further inside a line does not count.
    for (const std::string& line : lines)
        located = located || line.find("Sources/Audio/Modules/CModLatencyUniformer(") == 0;
    EXPECT_TRUE(located) << lines.back();
}
