// The transient damper module in a terminal.
#include <gtest/gtest.h>

#include <cmath>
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

// The detector's decibels are negative while its fast envelope is below the slow one; the
// compressor's logarithm of them must not become a NaN that the damper would keep for good.
TEST(CModAlphaTRDamper, BehindDetectorAndCompressorAFallingLevelStaysFiniteAndTheNextAttackIsFollowed)
{
    Rig rig(moduleNode("audio:modAlphaTR", {}, {}));
    rig.wire({{0, 0}}, 44100.0, {{0, 0}});
    graphtest::Node comp = moduleNode("audio:modAlphaComp", {},
                                      {{"threshold", "-12"}, {"ratio", "0.05"}, {"knee", "6"}, {"inverse", "0"},
                                       {"downward", "1"}, {"threshold-shift", "0"}});
    comp.name = "comp";
    rig.chain(comp);
    graphtest::Node damper = moduleNode("audio:modAlphaTRDamper", {}, {{"minattack", "0.0001"}, {"maxattack", "0.05"}});
    damper.name = "damper";
    rig.chain(damper);
    // A decay (the fast envelope falls below the slow one), then an attack from frame 3000.
    const auto fast = [](int, int t) { return t < 3000 ? 0.5 * std::exp(-t / 300.0) : 0.9; };
    const auto slow = [](int, int t) { return t < 3000 ? 0.5 * std::exp(-t / 3000.0) : 0.2; };
    for (int block = 0; block < 9; ++block)
        rig.run(490, fast, slow);
    ASSERT_EQ(rig.out().size(), 4410u);
    for (double v : rig.out())
        ASSERT_TRUE(std::isfinite(v)) << v;
    EXPECT_EQ(rig.out()[2999], 0.0) << "a falling level counts as silence";
    EXPECT_GT(rig.out().back(), 0.5) << "the damper follows the attack after the decay";
}
