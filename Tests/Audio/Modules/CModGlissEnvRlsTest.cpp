// The glide release envelope module in a terminal.
#include <gtest/gtest.h>

#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

TEST(CModGlissEnvRls, AResetSetsTheStagesToOneAndKeepsTheSettings)
{
    Rig rig(moduleNode("audio:modGlissEnvRls", {}, {{"invert", "0"}, {"attack", "0.001"}, {"release", "0.3"}}));
    rig.wire({{0, 0}});
    rig.run(500, burst);
    rig.terminal->reset();
    CModGlissEnvRlsModule* module = rig.moduleOf<CModGlissEnvRlsModule>(0);
    // Elements 5 to 8 hold the running stages and must read 1.0 again, while element 1 keeps the
    // release setting.
    EXPECT_EQ(stateElements(module->release, 5, 9), std::vector<double>(4, 1.0));
    EXPECT_EQ(module->release.elements()[1], 0.3);
    rig.run(16, [](int, int) { return 1.0; });
    // The output still holds the 500 frames from before the reset, so only the last 16 are
    // compared.
    EXPECT_EQ(std::vector<double>(rig.out().end() - 16, rig.out().end()), std::vector<double>(16, 1.0))
        << "an input held at 1 keeps the plain output at 1 from the first frame";
}
