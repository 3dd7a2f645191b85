/*
 * Runs leveler definitions on known levels and compares the recorded channels with results worked
 * out by hand. The levels are combined into their maximum or minimum, moved towards the average by
 * mix, and each channel is then moved towards that result by linking. Full linking leaves one
 * output, less leaves one per input, so the tests check the number and tags of the outputs as well
 * as their samples.
 */
#include "Audio/Modules/CModLeveler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Audio/Modules/LevelModuleTestSupport.h"

using namespace brv;
using leveltest::Rig;

namespace {

// The values are strings because they become attributes of the node; the numbers 0, 1 and 2 bind
// mode, mix and linking to their parameter slots.
graphtest::Node levelerDef(const std::string& mode, const std::string& mix, const std::string& linking)
{
    return leveltest::moduleDef("audio:modLeveler",
                                {{"is-terminal-whole", "true"}, {"is-smooth-update", "true"}, {"xfade-length", "0.015"}},
                                {{leveltest::param("mode", mode), 0},
                                 {leveltest::param("mix", mix), 1},
                                 {leveltest::param("linking", linking), 2}});
}

} // namespace

TEST(CModLeveler, LinksConstantLevels)
{
    struct Case
    {
        const char* what;
        const char* mode;
        const char* mix;
        const char* linking;
        std::vector<double> inputs;
        std::vector<double> outputs;   // one per output channel, tags 0, 1, ...
    };
    // With mix 0.25, inputs 2 and 4 have maximum 4 and average 3, so the result is 4 + 0.25 * (3 -
    // 4) = 3.75. With linking 0.5, input 1 moves halfway to the maximum 3 and gives 2, while input
    // 3 is there already. Any mode that rounds to something other than 0 here takes the minimum,
    // -1 included.
    const Case cases[] = {
        {"defaults: one output, the maximum", "0", "0", "1", {1, 3, 2}, {3}},
        {"minimum", "1", "0", "1", {1, 3, 2}, {1}},
        {"mode 0.5 rounds to 1: minimum", "0.5", "0", "1", {1, 3, 2}, {1}},
        {"mode -0.5 rounds to -1: minimum", "-0.5", "0", "1", {1, 3, 2}, {1}},
        {"mix 0.25, inputs 2 and 4", "0", "0.25", "1", {2, 4}, {3.75}},
        {"mix 1: the average", "0", "1", "1", {2, 4, 9}, {5}},
        {"linking 50 %, inputs 1 and 3", "0", "0", "0.5", {1, 3}, {2, 3}},
        {"five inputs", "0", "0", "1", {1, 5, 2, 3, 7}, {7}},
        {"seven inputs", "1", "0", "1", {4, 5, 2, 3, 7, 6, 8}, {2}},
        {"linking within 2.2e-16 of 1 counts as 1", "0", "0", "0.99999999999999989", {1, 3}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(levelerDef(c.mode, c.mix, c.linking));
        rig.create();
        rig.feedPort(0, moduletest::plainChannels(static_cast<int>(c.inputs.size())));
        rig.run(24, [&c](int, int q, int) { return c.inputs[static_cast<size_t>(q)]; });
        // The count must stop the test on a mismatch: byTag is read by the expected tags below.
        ASSERT_EQ(rig.recorder->tags.size(), c.outputs.size());
        for (size_t k = 0; k < c.outputs.size(); ++k)
            EXPECT_EQ(rig.recorder->byTag[static_cast<int32_t>(k)].frames, std::vector<double>(24, c.outputs[k]))
                << "output " << k;
    }
}

TEST(CModLeveler, OutputsThatEqualAnInputShareItsBuffer)
{
    struct Case
    {
        const char* what;
        const char* mix;
        const char* linking;
        int inputs;
    };
    // Both cases leave nothing to compute: without linking each output is its own input, and the
    // maximum of a single input is that input.
    const Case cases[] = {{"linking 0", "0", "0", 3}, {"one input's maximum", "0", "1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(levelerDef("0", c.mix, c.linking));
        rig.create();
        moduletest::Writer& in = rig.feedPort(0, moduletest::plainChannels(c.inputs));
        rig.run(16, [](int, int q, int t) { return q + 0.01 * t; });
        ASSERT_EQ(rig.recorder->tags.size(), static_cast<size_t>(c.inputs));
        // Buffer addresses are compared, not samples, so a copy with equal values would fail.
        for (int q = 0; q < c.inputs; ++q)
            EXPECT_EQ(rig.recorder->byTag[q].data[0], in.lastData[static_cast<size_t>(q)]) << q;
    }
}

TEST(CModLeveler, TheCombinedOutputCarriesTheFirstInputsTagAndGroup)
{
    Rig rig(levelerDef("0", "0", "1"));
    rig.create();
    rig.feedPort(0, {{3, 2, 0}, {5, 2, 0}});
    // The maximum, 2.0, comes from the second input, yet the output must carry tag 3 of the first:
    // the tag does not follow the louder channel.
    rig.run(8, [](int, int q, int) { return q + 1.0; });
    ASSERT_EQ(rig.recorder->tags, std::vector<int32_t>{3});
    EXPECT_EQ(rig.recorder->byTag[3].group, 2);
    EXPECT_EQ(rig.recorder->byTag[3].frames, std::vector<double>(8, 2.0));
}

TEST(CModLeveler, ALinkingChangeThatChangesTheOutputsSwitchesAtOnce)
{
    Rig rig(levelerDef("0", "0", "1"));
    rig.create();
    rig.feedPort(0, moduletest::plainChannels(2));
    const auto levels = [](int, int q, int) { return q == 0 ? 1.0 : 3.0; };
    rig.run(64, levels);
    ASSERT_EQ(rig.recorder->tags, std::vector<int32_t>{0});
    rig.change("linking", 0.5);
    rig.run(64, levels);
    // Two outputs now, from the first frame after the change: no crossfade.
    ASSERT_EQ(rig.recorder->tags, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(rig.recorder->byTag[1].frames, std::vector<double>(64, 3.0));
    const std::vector<double>& first = rig.recorder->byTag[0].frames;
    // Tag 0 holds 128 frames, 64 from each run. The last 64 must all be 1 + 0.5 * (3 - 1) = 2; a
    // fade from the earlier 3 would leave values in between.
    EXPECT_EQ(std::vector<double>(first.end() - 64, first.end()), std::vector<double>(64, 2.0));
}
