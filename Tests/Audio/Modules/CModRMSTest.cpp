/*
 * Checks a level module that smooths the squared input with one or two one-pole stages and puts
 * out the root plus 1e-15. A Rig builds the process from a definition, is fed through port 0 and
 * records its output by channel tag. The tests compare that output with the recurrence worked out
 * here, and read the module's kernel and state directly, where element 0 is the frequency and
 * element 1 the coefficient. The order is create, feedPort, then run; parameter changes are seen
 * in the runs that follow them.
 */
#include "Audio/Modules/CModRMS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/CModRMSModule.h"
#include "Audio/Modules/LevelModuleTestSupport.h"

using namespace brv;
using leveltest::Rig;

namespace {

graphtest::Node rmsDef(const std::string& freq, const std::string& type)
{
    return leveltest::moduleDef("audio:modRMS", {{"is-smooth-update", "false"}},
                                {{leveltest::param("freq", freq, "1", "96000"), 0},
                                 {leveltest::param("type", type, "0", "1"), 1}});
}

/// The one-pole factor whose −3 dB point lies at f Hz, from its definition.
double coefficient(double f, double rate)
{
    // For 1000 Hz at 44100 Hz, 1 − c is 0.010133, the root is 0.142716, and their difference gives
    // k = 0.132583.
    const double c = std::cos(2.0 * M_PI * f / rate);
    return std::sqrt((2.0 - c) * (2.0 - c) - 1.0) + 1.0 - (2.0 - c);
}

// Both casts are unchecked, so the rig must come from an "audio:modRMS" definition and already
// hold an item. The reference is fetched anew for each check, because a parameter change can put
// another module in its place.
const CModRMSModule& moduleOf(const Rig& rig)
{
    return *static_cast<const CModRMSModule*>(static_cast<CModRMS*>(rig.process)->items[0]->module);
}

} // namespace

TEST(CModRMS, CoefficientPutsTheCornerAtTheFrequency)
{
    struct Case
    {
        const char* freq;
        double rate;
        double expected;
    };
    // At half the rate 2 − c is 3, so k = √8 + 1 − 3, about 0.828427.
    const Case cases[] = {
        {"1000", 44100.0, 0.132583},                 // worked out by hand
        {"22050", 44100.0, std::sqrt(8.0) - 2.0},    // c = −1: the largest coefficient
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq);
        Rig rig(rmsDef(c.freq, "0"));
        rig.create();
        rig.feedPort(0, moduletest::plainChannels(1));
        // The input is silent because only the state matters here; the run comes first so that the
        // coefficient has been computed when it is read.
        rig.run(8, [](int, int, int) { return 0.0; });
        const double k = rig.context.resolve(moduleOf(rig).state)[1];
        EXPECT_NEAR(k, c.expected, 5e-7);
        EXPECT_NEAR(k, coefficient(std::stod(c.freq), c.rate), 1e-15);
    }
    // Above half the rate the coefficient falls again: 21000 Hz at 32000 Hz is 11000 Hz's.
    EXPECT_NEAR(coefficient(21000.0, 32000.0), coefficient(11000.0, 32000.0), 1e-12);
}

TEST(CModRMS, RisesAsTheSmoothedSquareAndNeverReachesZero)
{
    for (const char* type : {"0", "1"}) {
        SCOPED_TRACE(type);
        Rig rig(rmsDef("1000", type));
        rig.create();
        rig.feedPort(0, moduletest::plainChannels(1));
        rig.run(32, [](int, int, int) { return 0.0; });
        // The smoothed square stays exactly 0 in silence, so the output is the added 1e-15 alone,
        // and the comparison can be exact.
        EXPECT_EQ(rig.recorder->byTag[0].frames, std::vector<double>(32, 1e-15)) << "silence";
        rig.run(64, [](int, int, int) { return 1.0; });
        const double k = coefficient(1000.0, 44100.0);
        const std::vector<double>& out = rig.recorder->byTag[0].frames;
        // The second stage reads s1 after its update in the same frame, so both stages move
        // together without a frame of delay between them.
        double s1 = 0.0, s2 = 0.0;
        for (int n = 1; n <= 64; ++n) {
            s1 += (1.0 - s1) * k;
            s2 += (s1 - s2) * k;
            // The recorder still holds the 32 silent frames, so n = 1 is found at index 32.
            const double expected = std::sqrt(type[0] == '0' ? s1 : s2) + 1e-15;
            ASSERT_NEAR(out[static_cast<size_t>(31 + n)], expected, 1e-12) << n;
        }
        // One stage fed with 1 has the closed form 1 − (1 − k)^n. After 64 frames the reading is
        // about 0.99994.
        if (type[0] == '0') {
            EXPECT_NEAR(out.back(), std::sqrt(1.0 - std::pow(1.0 - k, 64)) + 1e-15, 1e-12);
        }
    }
}

TEST(CModRMS, TypeTakesEffectWithTheNextFrequencyChange)
{
    Rig rig(rmsDef("1000", "0"));
    rig.create();
    rig.feedPort(0, moduletest::plainChannels(1));
    rig.run(16, [](int, int, int) { return 0.5; });
    EXPECT_EQ(moduleOf(rig).kernel, &kQWELT_rms);
    rig.change("type", 1.0);
    rig.run(16, [](int, int, int) { return 0.5; });
    EXPECT_EQ(moduleOf(rig).kernel, &kQWELT_rms) << "a type change alone waits";
    rig.change("freq", 2000.0);
    rig.run(16, [](int, int, int) { return 0.5; });
    EXPECT_EQ(moduleOf(rig).kernel, &kQWELT_rms2);
    // Element 0 of the state shows that the new kernel was set up for the new frequency.
    EXPECT_EQ(rig.context.resolve(moduleOf(rig).state)[0], 2000.0);
}

TEST(CModRMS, ResetRestartsTheSmoothersWithTheSameCoefficient)
{
    Rig rig(rmsDef("1000", "0"));
    rig.create();
    rig.feedPort(0, moduletest::plainChannels(1));
    rig.run(64, [](int, int, int) { return 1.0; });
    const double k = rig.context.resolve(moduleOf(rig).state)[1];
    rig.process->reset();
    rig.run(1, [](int, int, int) { return 1.0; });
    // From a cleared state one frame of 1.0 leaves the square at k, so the reading is about
    // 0.3641; without the reset it would be close to 1. The sum is spelled out as the smoother
    // computes it because the comparison is exact.
    EXPECT_EQ(rig.recorder->byTag[0].frames.back(), std::sqrt(0.0 + (1.0 - 0.0) * k) + 1e-15);
    EXPECT_EQ(rig.context.resolve(moduleOf(rig).state)[1], k);
}

TEST(CModRMS, ChannelsSharingOneCallGetTheBitsOfTheirOwnSmoother)
{
    // A terminal runs its steady items in one call of the lanes form of their kernel; a
    // terminal of one channel runs the one-channel kernel. Each channel of the first must put
    // out, bit for bit, what the second gives for that channel alone: over random blocks and
    // through a change of "freq", whose replacement modules crossfade and run alone.
    struct Case { const char* what; int channels; const char* type; };
    const Case cases[] = {
        {"two channels", 2, "0"},
        {"three channels, two stages", 3, "1"},
        {"eight channels", 8, "0"},
    };
    // Block lengths run from 1 to 700 frames, the last cut so that they add up to 4000. The list
    // is drawn once and shared, so every rig is split at the same frames.
    std::vector<int> blocks;
    {
        std::mt19937 rng(6);
        for (int left = 4000; left > 0; left -= blocks.back())
            blocks.push_back(std::min(static_cast<int>(rng() % 700) + 1, left));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const graphtest::Node def = leveltest::moduleDef(
            "audio:modRMS", {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}},
            {{leveltest::param("freq", "1000", "1", "96000"), 0}, {leveltest::param("type", c.type, "0", "1"), 1}});
        auto runRig = [&](int channels, int first) {
            auto rig = std::make_unique<Rig>(def);
            rig->create();
            rig->feedPort(0, moduletest::plainChannels(channels));
            int done = 0;
            for (int n : blocks) {
                // The condition holds for exactly one block, the one in which the total reaches
                // 1500, and the change is made before that block runs. Every rig therefore changes
                // at the same frame.
                if (done < 1500 && done + n >= 1500)
                    rig->change("freq", 2500.0);
                // Adding first gives the one-channel rig for k the same signal that channel k has
                // in the shared rig.
                rig->run(n, [first](int, int q, int t) { return moduletest::testSignal(first + q, t); });
                done += n;
            }
            return rig;
        };
        auto all = runRig(c.channels, 0);
        EXPECT_EQ(moduleOf(*all).kernel, c.type[0] == '0' ? &kQWELT_rms : &kQWELT_rms2);
        // A lanes call takes a record per channel at once, a call of its own one: the
        // channels did share calls.
        EXPECT_GE(all->context.callRecords, c.channels);
        for (int k = 0; k < c.channels; ++k) {
            auto one = runRig(1, k);
            const std::vector<double>& shared = all->recorder->byTag[k].frames;
            const std::vector<double>& alone = one->recorder->byTag[0].frames;
            ASSERT_EQ(shared.size(), 4000u);
            ASSERT_EQ(alone.size(), 4000u);
            // Comparing bytes also catches differences that == would pass over, such as 0.0
            // against −0.0.
            EXPECT_EQ(std::memcmp(shared.data(), alone.data(), 4000 * sizeof(double)), 0) << "channel " << k;
        }
    }
}
