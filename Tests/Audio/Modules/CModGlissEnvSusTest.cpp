// The glide sustain envelope module in a terminal, and what the three glide modules do with a whole-signal state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

TEST(CModGlissEnvSus, AResetRestoresTheSmootherAndKeepsTheSettings)
{
    Rig rig(moduleNode("audio:modGlissEnvSus", {}, {{"invert", "0"}, {"dyn", "0.8"}}));
    rig.wire({{0, 0}});
    // The burst moves the smoother away from its start values, so that the reset has something to
    // restore.
    rig.run(500, burst);
    rig.terminal->reset();
    CModGlissEnvSusModule* module = rig.moduleOf<CModGlissEnvSusModule>(0);
    // Elements 3 and 5 are running state and return to 1.0 and 0.0; element 0 is the dyn setting
    // and must survive.
    EXPECT_EQ(module->sustain.elements()[3], 1.0);
    EXPECT_EQ(module->sustain.elements()[5], 0.0);
    EXPECT_EQ(module->sustain.elements()[0], 0.8);
}

TEST(CModGlissEnvSus, AWholeTerminalStateHandsOnOneOutputWithABuffer)
{
    for (const char* type : {"audio:modGlissEnvRls", "audio:modGlissEnvSus", "audio:modGlissEnv"}) {
        SCOPED_TRACE(type);
        Rig rig(moduleNode(type, {{"is-terminal-whole", "true"}}, {}));
        // Three channels arrive on each of the two ports, yet the whole-signal state makes one
        // item with one output, so two of the three channels must not reach the sink.
        rig.wire({{0, 0}, {1, 0}, {2, 0}}, 44100.0, {{0, 0}, {1, 0}, {2, 0}});
        rig.run(64, burst);
        ASSERT_EQ(rig.terminal->items.count(), 1);
        EXPECT_EQ(rig.terminal->items[0]->module->outputCount, 1);
        ASSERT_EQ(rig.sink->frames.size(), 1u) << "only the channel the state computes goes on";
        for (double v : rig.out())
            ASSERT_TRUE(std::isfinite(v));
    }
}
