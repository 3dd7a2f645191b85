// The denormal guard module in a terminal.
#include <gtest/gtest.h>

#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

// Both channels are fed the same exact zeros, so a difference between their outputs can only come
// from the noise. The generator gap is computed for the 512 frames run.
TEST(CModDenorm, SilenceBecomesGuardNoiseAndChannelsDiffer)
{
    Rig rig(moduleNode("audio:modDenorm", {}, {}));
    rig.wire({{0, 0}, {1, 0}});
    rig.run(512, [](int, int) { return 0.0; });
    for (int c = 0; c < 2; ++c)
        for (double v : rig.out(c))
            ASSERT_TRUE(isGuardedSilence(v)) << v;
    EXPECT_NE(rig.out(0), rig.out(1));
    EXPECT_EQ(generatorOf(rig.moduleOf<CModDenormModule>(1)->noise) - generatorOf(rig.moduleOf<CModDenormModule>(0)->noise),
              seedGapAfter(512));
}
