// The transient damper module in a terminal.
#include <gtest/gtest.h>

#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

TEST(CModAlphaTRDamper, FedOneAt44100HzStartsAtTheFastRiseCoefficient)
{
    Rig rig(moduleNode("audio:modAlphaTRDamper", {}, {{"minattack", "0.0001"}, {"maxattack", "0.05"}}));
    rig.wire({{0, 0}});
    rig.run(2);
    // exp(ln(r0/r1) + ln r1) gives r0 back to a few units in the last place.
    EXPECT_NEAR(rig.out()[0], 0.7072807146637248, 4e-16);
    EXPECT_GT(rig.out()[1], rig.out()[0]);
}
