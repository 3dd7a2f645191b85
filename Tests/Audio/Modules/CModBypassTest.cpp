// The bypass module: which port it hands on, and solo muting.
#include <gtest/gtest.h>

#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

// Port 0 carries 0.25 + t and port 1 carries -0.5 - t, so a sample's sign tells which port was
// handed on and its size tells the frame: at t = 2 the output is 2.25 or -2.5.
TEST(CModBypass, EnablePicksThePortAndSoloMutesOtherGroups)
{
    struct Case { const char* what; const char* enable; bool side; double solo1; int group; char expect; };
    const Case cases[] = {
        {"0.49 passes port 0", "0.49", true, 0.0, 0, '0'},
        {"0.5 passes port 1", "0.5", true, 0.0, 0, '1'},
        {"bypassed without port 1 is muted", "1", false, 0.0, 0, 'n'},
        {"group 1 soloed mutes group 0", "0", true, 1.0, 0, 'n'},
        {"group 1 soloed keeps group 1", "0", true, 1.0, 1, '0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(moduleNode("audio:modBypass", {{"use-all-param-groups", "true"}},
                           {{"enable", c.enable}, {"group-solo", "0"}}));
        rig.wire({{0, c.group}}, 44100.0,
                 c.side ? std::vector<envtest::Channel>{{0, c.group}} : std::vector<envtest::Channel>{});
        // Only parameter group 1 gets the solo, after wiring and before the first block. The same
        // change mutes a channel of group 0 and leaves one of group 1 passing port 0.
        if (c.solo1 > 0.0)
            rig.change("group-solo", c.solo1, 1);
        rig.run(64, [](int, int t) { return 0.25 + t; }, [](int, int t) { return -0.5 - t; });
        for (int t = 0; t < 64; ++t) {
            const double v = rig.out()[static_cast<size_t>(t)];
            if (c.expect == 'n')
                ASSERT_TRUE(isMutedNoise(v)) << t << ": " << v;
            else
                ASSERT_EQ(v, c.expect == '0' ? 0.25 + t : -0.5 - t) << t;
        }
    }
}

TEST(CModBypass, ChannelsMutedAtOnceGetConsecutiveSeeds)
{
    // With enable at 1 and no port-1 link, both channels are muted from the first frame.
    Rig rig(moduleNode("audio:modBypass", {{"use-all-param-groups", "true"}}, {{"enable", "1"}, {"group-solo", "0"}}));
    rig.wire({{0, 0}, {1, 0}});
    rig.run(8);
    // The expected gap depends on the frames already run, so the argument of seedGapAfter must
    // equal the block length above.
    const uint32_t first = generatorOf(rig.moduleOf<CModBypassModule>(0)->noise);
    EXPECT_EQ(generatorOf(rig.moduleOf<CModBypassModule>(1)->noise) - first, seedGapAfter(8));
}

TEST(CModBypass, HandsOnTheChosenInputBufferWithoutACopy)
{
    for (const char* enable : {"0", "1"}) {
        SCOPED_TRACE(enable);
        Rig rig(moduleNode("audio:modBypass", {{"use-all-param-groups", "true"}}, {{"enable", enable}, {"group-solo", "0"}}));
        rig.wire({{0, 0}}, 44100.0, {{0, 0}});
        rig.feed(256, ramp);
        // Both input handles are read from the queue heads before the terminal runs. Equal samples
        // would not rule out a copy, but an equal handle does.
        const QWELTBufferHandle processed = rig.main->queues[0]->head->buffer;
        const QWELTBufferHandle unprocessed = rig.sideStream->queues[0]->head->buffer;
        rig.terminal->run();
        const QWELTBufferHandle handedOn = rig.terminal->outputStreams[0]->queueFor(0)->head->buffer;
        EXPECT_EQ(handedOn, enable[0] == '1' ? unprocessed : processed);
        rig.sink->run();
    }
}
