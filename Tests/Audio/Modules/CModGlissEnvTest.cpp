// The glide envelope module: its kernel, its silence without a port-1 channel, its reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Modules/CModGlissEnvRls.h"
#include "Audio/Modules/CModGlissEnvSus.h"
#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

TEST(CModGlissEnv, KernelFollowsUseBiasAndNoPortOneCellGivesSilence)
{
    struct Case { const char* useBias; bool side; const char* kernel; };
    // The first two rows sit on either side of the rounding point: 0.49 selects the plain kernel
    // and 0.5 the bias one. The third has no port-1 channel, which must silence the output without
    // changing the kernel choice.
    const Case cases[] = {{"0.49", true, "QWELT_glissenv"}, {"0.5", true, "QWELT_glissenvb"},
                          {"1", false, "QWELT_glissenvb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useBias);
        Rig rig(moduleNode("audio:modGlissEnv", {},
                           {{"attack", "0.01"}, {"release", "0.1"}, {"dyn", "0.5"}, {"type", "0.5"},
                            {"usebias", c.useBias}, {"biasattack", "0.2"}, {"biasrelease", "0.0025"}}));
        rig.wire({{0, 0}}, 44100.0, c.side ? std::vector<envtest::Channel>{{0, 0}} : std::vector<envtest::Channel>{});
        rig.run(64, burst);
        CModGlissEnvModule* module = rig.moduleOf<CModGlissEnvModule>(0);
        EXPECT_STREQ(module->kernel->name, c.kernel);
        // The type is stored as an integer in the low part of element 3, so it is read through
        // lowOf and not compared as a double.
        EXPECT_EQ(qwelt::lowOf(&module->glide.elements()[3]), 1) << "0.5 rounds to Soft";
        if (!c.side) {
            EXPECT_EQ(rig.out(), std::vector<double>(64, 0.0));
        }
    }
}

TEST(CModGlissEnv, AResetRestoresEnvelopesAndBiasAndKeepsTheSettings)
{
    Rig rig(moduleNode("audio:modGlissEnv", {}, {{"attack", "0.01"}, {"release", "0.1"}, {"dyn", "0.7"}}));
    rig.wire({{0, 0}}, 44100.0, {{0, 0}});
    // The second signal is half as loud and 77 frames ahead, so the two inputs differ while the
    // envelopes and the bias move.
    rig.run(500, burst, [](int c, int t) { return 0.5 * burst(c, t + 77); });
    CModGlissEnvModule* module = rig.moduleOf<CModGlissEnvModule>(0);
    // The two coefficients are saved before the reset, as the later check is that they come
    // through it unchanged, whatever their values.
    const std::vector<double> coefficients = stateElements(module->glide, 10, 12);
    rig.terminal->reset();
    // Running state goes back to its start values: elements 6 to 9 to 0.01 and element 12 to 1.0.
    // Element 2, the dyn setting, and the coefficients in 10 and 11 stay.
    EXPECT_EQ(stateElements(module->glide, 6, 10), std::vector<double>(4, 0.01));
    EXPECT_EQ(module->glide.elements()[12], 1.0);
    EXPECT_EQ(module->glide.elements()[2], 0.7);
    EXPECT_EQ(stateElements(module->glide, 10, 12), coefficients);
}

TEST(CModGlissEnv, ReleaseAndSustainChannelsSharingOneCallGetTheBitsOfTheirOwnEnvelope)
{
    // A terminal's steady channels share one call of their kernel's lanes form; a terminal of
    // one channel runs the one-lane kernel. Each channel of the first must put out, bit for bit,
    // what the second gives for that channel alone: over random blocks and through a parameter
    // change, whose update keeps the running stages.
    struct Case { const char* what; graphtest::Node def; const char* param; double value; int channels; };
    const Case cases[] = {
        {"release, two channels", moduleNode("audio:modGlissEnvRls", {}, {{"invert", "0"}, {"attack", "0.002"},
         {"release", "0.05"}, {"timemult", "1"}}), "release", 0.1, 2},
        {"inverted release, six channels", moduleNode("audio:modGlissEnvRls", {}, {{"invert", "1"}, {"attack", "0.001"},
         {"release", "0.08"}, {"timemult", "1.5"}}), "timemult", 0.7, 6},
        {"sustain, three channels", moduleNode("audio:modGlissEnvSus", {}, {{"invert", "0"}, {"dyn", "0.6"}, {"type", "0"},
         {"lpfreq", "300"}}), "lpfreq", 800.0, 3},
        {"inverted squared sustain, five channels", moduleNode("audio:modGlissEnvSus", {}, {{"invert", "1"},
         {"dyn", "0.4"}, {"type", "1"}, {"lpfreq", "150"}}), "dyn", 0.9, 5},
    };
    constexpr int kTotal = 3000;
    std::vector<int> blocks;
    {
        // The fixed seed gives the same blocks on every run. Lengths lie between 1 and 600, and
        // the last is cut to what is left, so they add up to exactly 3000 frames.
        std::mt19937 rng(8);
        for (int left = kTotal; left > 0; left -= blocks.back())
            blocks.push_back(std::min(static_cast<int>(rng() % 600) + 1, left));
    }
    // Each channel gets its own time shift and offset, so a lane that read or wrote a neighbour's
    // data would show up in the comparison.
    auto signal = [](int c, int t) { return 0.9 * burst(c, t + 131 * c) + 0.02 * c; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A rig of one channel started with first = k feeds its channel 0 the signal that channel
        // k gets in the shared rig, which makes the two outputs comparable.
        auto runRig = [&](int channels, int first) {
            auto rig = std::make_unique<Rig>(c.def);
            std::vector<Channel> layout;
            for (int k = 0; k < channels; ++k)
                layout.push_back({k, 0});
            rig->wire(layout);
            int done = 0;
            for (int n : blocks) {
                // This holds for exactly one block, the one that reaches or crosses frame 1200:
                // with 900 frames done and a block of 400, the change is made before frame 900.
                // Both rigs use the same blocks, so it lands on the same frame in each.
                if (done < 1200 && done + n >= 1200)
                    rig->change(c.param, c.value);
                rig->run(n, [&](int q, int t) { return signal(first + q, t); });
                done += n;
            }
            return rig;
        };
        auto all = runRig(c.channels, 0);
        // A lanes call takes a record per channel at once, a call of its own one.
        EXPECT_GE(all->context.callRecords, c.channels);
        for (int k = 0; k < c.channels; ++k) {
            auto one = runRig(1, k);
            // These size checks must come first, since the memcmp below reads kTotal doubles from
            // both outputs.
            ASSERT_EQ(all->out(k).size(), static_cast<size_t>(kTotal));
            ASSERT_EQ(one->out(0).size(), static_cast<size_t>(kTotal));
            // Comparing bytes is stricter than comparing values: 0.0 and -0.0 would count as
            // different.
            EXPECT_EQ(std::memcmp(all->out(k).data(), one->out(0).data(), kTotal * sizeof(double)), 0) << "channel " << k;
        }
    }
}
