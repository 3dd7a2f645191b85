/*
 * Feeds the maximum module on two ports and checks the samples and how channels are matched. Each
 * channel of port 0 looks for a partner on port 1 and gives the larger sample of the two; without
 * a partner it goes out in its own buffer.
 */
#include "Audio/Modules/CModMax.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Audio/Modules/LevelModuleTestSupport.h"

using namespace brv;
using leveltest::Rig;

namespace {

graphtest::Node maxDef()
{
    return leveltest::moduleDef("audio:modMax", {{"xfade-length", "0.015"}}, {});
}

} // namespace

TEST(CModMax, TakesTheSampleWiseMaximumOfItsChannelAndTheMatchedOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        double a, b, out;
    };
    // A comparison with NaN is false, so a choice that takes a only when it is greater ends up
    // with b.
    const Case cases[] = {
        {"0.2 and 0.5", 0.2, 0.5, 0.5}, {"0.5 and 0.2", 0.5, 0.2, 0.5},   {"equal", 0.3, 0.3, 0.3},
        {"a NaN in a gives b", nan, 0.25, 0.25}, {"negative", -0.5, -0.75, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(maxDef());
        rig.create();
        rig.feedPort(0, {{0, 0, 0}});
        rig.feedPort(1, {{0, 0, 0}});
        rig.run(16, [&c](int port, int, int) { return port == 0 ? c.a : c.b; });
        EXPECT_EQ(rig.recorder->byTag[0].frames, std::vector<double>(16, c.out));
    }
}

TEST(CModMax, MatchesByGroupPreferringTheSameTagAndPassesWithoutMatch)
{
    // Port 0's level is below both of port 1's, so each result names its partner: 10 means tag 1,
    // 20 means tag 7. Tag 0 has no equal tag on port 1 and takes the last channel of group 0.
    Rig rig(maxDef());
    rig.create();
    // Port 0: tags 0 and 1 in group 0, tag 2 in group 1. Port 1: tag 1 of group 0, tag 7 of
    // group 0; nothing of group 1.
    moduletest::Writer& signal = rig.feedPort(0, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
    rig.feedPort(1, {{1, 0, 0}, {7, 0, 0}});
    // Port 1's tag 1 carries 10, tag 7 carries 20; port 0 carries 1.
    rig.run(8, [](int port, int q, int) { return port == 0 ? 1.0 : q == 0 ? 10.0 : 20.0; });
    EXPECT_EQ(rig.recorder->byTag[1].frames, std::vector<double>(8, 10.0)) << "the same tag wins";
    EXPECT_EQ(rig.recorder->byTag[0].frames, std::vector<double>(8, 20.0)) << "else the last of the group";
    EXPECT_EQ(rig.recorder->byTag[2].data[0], signal.lastData[2]) << "no channel of its group: shared";
}
