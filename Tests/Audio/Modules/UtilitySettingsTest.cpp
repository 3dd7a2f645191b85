// The gain and bypass modules' decisions from their parameter values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModGain.h"
#include "EnvModuleTestSupport.h"

using namespace brv;

TEST(GainSettings, MuteWinsThenPhaseSignsTheGainAndUnityPassesThrough)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // This is 2^-52, the step between 1.0 and the next double above it. 1.0 + ulp and 1.0 + 2 *
    // ulp are therefore neighbours, and the cases put the edge of the pass-through range exactly
    // between them.
    const double ulp = 2.220446049250313e-16;
    struct Case { const char* what; double gain; double mute; double phase; bool muted; bool active; double applied; };
    const Case cases[] = {
        {"unity passes the input on", 1.0, 0.0, 0.0, false, false, 1.0},
        {"within 2^-52 of unity still passes", 1.0 + ulp, 0.49, 0.49, false, false, 1.0 + ulp},
        {"beyond it scales", 1.0 + 2 * ulp, 0.0, 0.0, false, true, 1.0 + 2 * ulp},
        {"phase invert is a factor of -1", 1.0, 0.0, 0.5, false, true, -1.0},
        {"phase invert of a gain", 0.5, 0.0, 1.0, false, true, -0.5},
        {"mute ignores gain and phase", 0.5, 0.5, 1.0, true, true, 0.0},
        {"a NaN mute is off", 2.0, nan, 0.0, false, true, 2.0},
        {"a NaN gain is not dropped", nan, 0.0, 0.0, false, true, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The values are read by position, so gain, mute and phase must stay in this order.
        const double values[kGainParamCount] = {c.gain, c.mute, c.phase};
        const CModGainSettings s = gainSettings(values);
        // A muted module still counts as active, since silence differs from passing the input on.
        EXPECT_EQ(s.muted, c.muted);
        EXPECT_EQ(s.active, c.active);
        // NaN is unequal even to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(c.applied))
            EXPECT_TRUE(std::isnan(s.gain));
        else
            EXPECT_EQ(s.gain, c.applied);
    }
}

TEST(BypassSettings, EnableReadsTheFirstGroupAtTheStatesElement)
{
    CAudioParamValue enable;
    EXPECT_EQ(bypassEnableValue(nullptr, 0), 0.0);
    EXPECT_EQ(bypassEnableValue(&enable, 0), 0.0) << "no values: the bypass is off";
    // The first list holds the defaults, the second one row for each group. Group 1 is all 1.0, so
    // reading the wrong row would show.
    modtest::fillParamValue(enable, {0.25, 0.75}, {{0.49, 0.5}, {1.0, 1.0}});
    EXPECT_EQ(bypassEnableValue(&enable, 0), 0.49);
    EXPECT_EQ(bypassEnableValue(&enable, 1), 0.5);
    EXPECT_EQ(bypassEnableValue(&enable, 3), 0.25) << "past row 0: the first default";
    enable.useElement0 = true;
    // With useElement0 set, index 1 gives element 0 of the row, 0.49, where it gave 0.5 before.
    EXPECT_EQ(bypassEnableValue(&enable, 1), 0.49);
}

TEST(BypassSettings, SoloMutesTheGroupsThatAreNotSoloed)
{
    struct Case { const char* what; std::vector<std::vector<double>> rows; int32_t group; bool muted; };
    // A solo counts from 0.5 upwards: 0.49 mutes nobody, while 0.5 in row 0 mutes group 3.
    const Case cases[] = {
        {"group 1 soloed mutes group 0", {{0.0}, {1.0}}, 0, true},
        {"group 1 soloed keeps group 1", {{0.0}, {1.0}}, 1, false},
        {"no solo mutes nobody", {{0.49}, {0.0}}, 0, false},
        {"a group beyond the rows is muted by another's solo", {{0.5}}, 3, true},
        {"an empty row takes no part", {{}, {0.0}}, 1, false},
        {"two groups soloed keep both", {{1.0}, {1.0}, {0.0}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamValue solo;
        // The default of 1.0 would itself count as a solo. If the empty row of group 0 fell back
        // to it, group 1 would be muted, and that case expects it is not.
        modtest::fillParamValue(solo, {1.0}, c.rows);
        EXPECT_EQ(bypassMutedBySolo(&solo, c.group), c.muted);
    }
    EXPECT_FALSE(bypassMutedBySolo(nullptr, 0));
}
