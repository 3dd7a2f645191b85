// The demo and pwhost's compare: what `make demo` renders shows what the plug-in is for, and
// what compare says of a render is what the files hold.

#include "PwhostTestSupport.h"

namespace pwhosttest {

// `make demo` writes the loop and renders it with its preset, as here. The loop's kicks and
// snares fall on every quarter note (every 24000 frames at 120 BPM and 48 kHz), and each is
// measured on its own: its attack (the first 10 ms) must come out louder and its ring (60 to
// 200 ms in) softer, by at least 1 dB, the least a listener hears as a change, and no sample
// may pass full scale.
TEST(PwhostDemo, TheDemoRaisesEveryAttackLowersEveryRingAndStaysBelowFullScale)
{
    ScratchFolder scratch;
    const std::string preset = demoPreset();
    ASSERT_FALSE(preset.empty()) << "the Makefile names no DEMO_PRESET";
    const std::string in = scratch / "demo-in.wav";
    const std::string out = scratch / "demo-out.wav";
    expectSuccess(pwhost(scratch, {"drums", in}));
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, out, "--preset", preset}));
    const std::vector<std::vector<double>> dry = readChannels(in);
    const std::vector<std::vector<double>> wet = readChannels(out);
    ASSERT_EQ(dry.size(), 2u);
    ASSERT_EQ(wet.size(), 2u);
    ASSERT_EQ(wet[0].size(), dry[0].size());

    constexpr int64_t kQuarter = 24000;
    constexpr int64_t kAttack = 480, kRingFrom = 2880, kRingTo = 9600;
    constexpr double kAudible = 1.0;
    const int64_t hits = static_cast<int64_t>(dry[0].size()) / kQuarter;
    ASSERT_EQ(hits, 8) << "two bars of four quarter notes";
    for (int64_t hit = 0; hit < hits; ++hit) {
        SCOPED_TRACE("the hit at frame " + std::to_string(hit * kQuarter));
        const int64_t at = hit * kQuarter;
        EXPECT_GE(changeDb(dry, wet, at, at + kAttack), kAudible) << "the attack is not raised";
        EXPECT_LE(changeDb(dry, wet, at + kRingFrom, at + kRingTo), -kAudible) << "the ring is not lowered";
    }
    const double peak = std::max(peakOf(wet[0]), peakOf(wet[1]));
    EXPECT_LT(peak, 1.0) << "the demo's output passes full scale";
}

// compare reads the two files and reports what they hold: a render that raised three
// attacks by 6 dB and one by 12 dB (past full scale) and lowered every ring by 6 dB is
// reported so, to the tenth of a dB, with its peaks and its samples past full scale.
TEST(PwhostDemo, CompareReportsEachHitsChangeAndThePeaksTheFilesHold)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeHits(in, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0});
    writeHits(out, {2.0, 4.0, 2.0, 2.0}, {0.5, 0.5, 0.5, 0.5});
    const std::vector<std::vector<double>> held = readChannels(out);
    ASSERT_EQ(held.size(), 2u);
    int64_t past = 0;
    for (const std::vector<double>& channel : held)
        for (double sample : channel)
            past += std::fabs(sample) > 1.0 ? 1 : 0;
    ASSERT_GT(past, 0) << "the 12 dB attack must pass full scale";

    const ToolRun run = pwhost(scratch, {"compare", in, out});
    expectSuccess(run);
    const double inPeak = peakOf(readChannels(in)[0]);
    const double outPeak = peakOf(held[0]);
    EXPECT_EQ(run.out,
              "In:        " + in + ", 2 channels, peak " + dBText(inPeak) + " dBFS\n" +
              "Out:       " + out + ", 2 channels, peak " + dBText(outPeak) + " dBFS, " + std::to_string(past) +
              " samples past full scale\n"
              "Hits:      4 hits in " + in + " (where its level rises 12 dB within 1 ms)\n"
              "Transient: +6.0 dB median change per hit, 4 of 4 hits louder (from +6.0 dB to +12.0 dB), over the first "
              "10 ms of each hit\n"
              "Sustain:   -6.0 dB median change per hit, 4 of 4 hits softer (from -6.0 dB to -6.0 dB), 60 to 200 ms "
              "into each hit\n");

    // Files that do not line up are refused, as is a wrong command line.
    const std::string shorter = scratch / "short.wav";
    writeHits(shorter, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0});
    expectRefusal(pwhost(scratch, {"compare", in, shorter}),
                  "'" + in + "' holds 192000 frames and '" + shorter +
                      "' 144000: a render lines up with its input and is as long");
    expectRefusal(pwhost(scratch, {"compare", in}), "usage: pwhost compare IN OUT");
    const ToolRun help = pwhost(scratch, {"--help"});
    expectSuccess(help);
    EXPECT_TRUE(holds(help.out, "\n  pwhost compare IN OUT\n")) << help.out;
}

// compare says where an output is silent, in a word rather than a number of dB, and refuses a
// file that holds samples that are no number or infinite, naming the file, how many there
// are and where the first lies.
TEST(PwhostDemo, CompareSaysAnOutputIsSilentAndRefusesSamplesThatAreNoNumbers)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeHits(in, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0});
    const std::vector<std::vector<double>> held = readChannels(in);
    ASSERT_EQ(held.size(), 2u);
    const size_t frames = held[0].size();
    const std::string inLine = "In:        " + in + ", 2 channels, peak " + dBText(peakOf(held[0])) + " dBFS\n";
    const std::string hitsLine = "Hits:      4 hits in " + in + " (where its level rises 12 dB within 1 ms)\n";

    const std::string silent = scratch / "silent.wav";
    writeFrames(silent, std::vector<float>(frames * 2, 0.0f));
    const ToolRun quiet = pwhost(scratch, {"compare", in, silent});
    expectSuccess(quiet);
    EXPECT_EQ(quiet.out, inLine + "Out:       " + silent + ", 2 channels, silent (every sample is 0)\n" + hitsLine +
                             "Transient: not measured: the output is silent\n"
                             "Sustain:   not measured: the output is silent\n");

    // One hit's attack made silent: the change that has no number of dB is named.
    const std::string gated = scratch / "gated.wav";
    writeHits(gated, {1.0, 0.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0});
    const ToolRun gate = pwhost(scratch, {"compare", in, gated});
    expectSuccess(gate);
    EXPECT_TRUE(holds(gate.out, "\nTransient: 0.0 dB median change per hit, 0 of 4 hits louder (from silent to 0.0 dB), "
                                "1 of 4 hits silent, over the first 10 ms of each hit\n"))
        << gate.out;

    struct Case
    {
        const char* what;
        bool inInput;
        std::vector<std::pair<size_t, float>> damage;  // sample index (frame * 2 + channel), value
        std::string said;                              // after the file's name
    };
    const Case cases[] = {
        {"a NaN in the output", false, {{2 * 100 + 1, NAN}},
         " is damaged: 1 sample is not a number or infinite (NaN or Inf), the first at frame 100 of channel 2; levels "
         "cannot be measured with it in the file"},
        {"infinities and a NaN in the input", true, {{2 * 5000, INFINITY}, {2 * 4000 + 1, -INFINITY}, {2 * 9000, NAN}},
         " is damaged: 3 samples are not a number or infinite (NaN or Inf), the first at frame 4000 of channel 2; levels "
         "cannot be measured with them in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> samples;
        for (size_t i = 0; i < frames; ++i)
            for (const std::vector<double>& channel : held)
                samples.push_back(static_cast<float>(channel[i]));
        for (const auto& [at, value] : c.damage)
            samples[at] = value;
        const std::string damaged = scratch / "damaged.wav";
        writeFrames(damaged, samples);
        expectRefusal(pwhost(scratch, {"compare", c.inInput ? damaged : in, c.inInput ? in : damaged}),
                      "'" + damaged + "'" + c.said);
    }
}

// Hits of 30 ms that end in digital silence, 500 ms apart: every hit lasts long enough to
// have a sustain, and the input holds no sound where it would be measured. compare says so,
// rather than blame the hits' spacing.
TEST(PwhostDemo, CompareSaysTheInputHasNoSoundWhereTheSustainWouldBeMeasured)
{
    ScratchFolder scratch;
    constexpr int64_t kSpacing = 24000, kBurst = 1440;
    std::vector<float> frames;
    for (int hit = 0; hit < 4; ++hit)
        for (int64_t i = 0; i < kSpacing; ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            const float sample = i < kBurst ? static_cast<float>(0.3 * std::sin(2.0 * M_PI * 1000.0 * t)) : 0.0f;
            frames.push_back(sample);
            frames.push_back(sample);
        }
    const std::string in = scratch / "bursts.wav";
    const std::string out = scratch / "out.wav";
    writeFrames(in, frames);
    for (float& sample : frames)
        sample *= 0.5f;
    writeFrames(out, frames);
    const ToolRun run = pwhost(scratch, {"compare", in, out});
    expectSuccess(run);
    EXPECT_TRUE(holds(run.out, "\nHits:      4 hits in " + in)) << run.out;
    EXPECT_TRUE(holds(run.out, "\nSustain:   not measured: the input has no sound from 60 to 200 ms into any hit\n"))
        << run.out;
}

// Where the sustain of only some hits is measured, the line says of how many hits, and why
// each of the others was not: it has no sound there, or the next hit (or the file's end)
// comes too soon. It never calls hits short that are not.
TEST(PwhostDemo, CompareNamesTheHitsWhoseSustainItMeasuredAndWhyNotTheOthers)
{
    ScratchFolder scratch;
    constexpr int64_t kMs = 48;  // frames
    struct Case
    {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> hits;  // start and cut, in ms
        int64_t length;                                 // ms
        std::string sustain;                            // after "Sustain:   "
    };
    const std::string measured = "-6.0 dB median change per hit, 2 of 2 hits softer (from -6.0 dB to -6.0 dB), 60 to "
                                 "200 ms into each hit; measured in 2 of 4 hits: ";
    const Case cases[] = {
        {"four hits 500 ms apart, the first two dying within 40 ms", {{0, 40}, {500, 40}, {1000, 0}, {1500, 0}}, 2000,
         measured + "2 have no sound in the input there"},
        {"one followed by the next within 60 ms, one dying within 40 ms", {{0, 40}, {60, 0}, {560, 40}, {1060, 0}},
         1600, measured + "1 lasts less than 80 ms before the next, 1 has no sound in the input there"},
        {"one dying within 40 ms, the last cut by the file's end", {{0, 40}, {500, 0}, {1000, 0}, {1500, 0}}, 1560,
         "-6.0 dB median change per hit, 2 of 2 hits softer (from -6.0 dB to -6.0 dB), 60 to 200 ms into each hit; "
         "measured in 2 of 4 hits: 1 lasts less than 80 ms before the next or the file's end, 1 has no sound in the "
         "input there"},
        {"none measured: one followed within 60 ms, one dying within 40 ms", {{0, 40}, {60, 40}}, 600,
         "not measured in any of the 2 hits: 1 lasts less than 80 ms before the next, 1 has no sound in the input from "
         "60 to 200 ms in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int64_t, int64_t>> hits;
        for (const auto& [start, cut] : c.hits)
            hits.emplace_back(start * kMs, cut * kMs);
        const std::string in = scratch / "in.wav";
        const std::string out = scratch / "out.wav";
        writeHitsAt(in, c.length * kMs, hits, 1.0);
        writeHitsAt(out, c.length * kMs, hits, 0.5);
        const ToolRun run = pwhost(scratch, {"compare", in, out});
        expectSuccess(run);
        EXPECT_TRUE(holds(run.out, "\nHits:      " + std::to_string(c.hits.size()) + " hits in " + in)) << run.out;
        EXPECT_TRUE(holds(run.out, "\nSustain:   " + c.sustain + "\n")) << run.out;
    }
}

} // namespace pwhosttest
