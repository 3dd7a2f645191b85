// The alpha compressor module in a terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

TEST(CModAlphaComp, ProductDefaultsTurnMinusTwelveDecibelsIntoTheirGain)
{
    Rig rig(moduleNode("audio:modAlphaComp", {},
                       {{"threshold", "-12"}, {"ratio", "0.05"}, {"knee", "6"}, {"inverse", "0"}, {"downward", "1"},
                        {"threshold-shift", "0"}}));
    rig.wire({{0, 0}});
    // 8.685889638065037 is 20/ln 10, so this is −12 dB as an amplitude, about 0.251, right at the
    // threshold. The expected 0.93 is the gain alone, about −0.62 dB, not the input multiplied by
    // it.
    rig.run(4, [](int, int) { return std::exp(-12 / 8.685889638065037); });
    EXPECT_EQ(rig.out(), std::vector<double>(4, 0.9305828793271341));
    EXPECT_STREQ(rig.moduleOf<CModAlphaCompModule>(0)->kernel->name, "QWELT_alphacompd");
}
