// The transient detector module: decibels of two envelopes, and which port-1 channel it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

TEST(CModAlphaTR, PutsOutDecibelsOfPortZeroOverPortOneOrOneWithoutALink)
{
    struct Case { const char* what; bool side; double in0; double in1; double expected; double tolerance; };
    const Case cases[] = {
        {"1.0 over 0.5", true, 1.0, 0.5, 6.020599913279624, 1e-9},
        {"equal inputs give exactly 0", true, 0.3, 0.3, 0.0, 0.0},
        {"no port-1 link gives 1.0", false, 1.0, 0.5, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(moduleNode("audio:modAlphaTR", {}, {}));
        rig.wire({{0, 0}}, 44100.0, c.side ? std::vector<envtest::Channel>{{0, 0}} : std::vector<envtest::Channel>{});
        const double in0 = c.in0, in1 = c.in1;
        rig.run(8, [in0](int, int) { return in0; }, [in1](int, int) { return in1; });
        for (double v : rig.out())
            EXPECT_NEAR(v, c.expected, c.tolerance);
    }
}

TEST(CModAlphaTR, TakesPortOnesChannelOfTheSameKeyAndGroupElseTheGroupsLast)
{
    // Port 1 holds tags 0 and 3 in group 0 and tag 1 in group 1 (a port lists its channels
    // by tag); the values on port 1 tell them apart.
    Rig rig(moduleNode("audio:modAlphaTR", {}, {}));
    rig.wire({{0, 0}, {1, 1}, {2, 0}}, 44100.0, {{0, 0}, {1, 1}, {3, 0}, {4, 1}});
    const double sideValue[4] = {0.5, 0.25, 0.125, 0.0625};
    rig.run(4, [](int, int) { return 1.0; }, [&](int c, int) { return sideValue[c]; });
    EXPECT_NEAR(rig.out(0)[0], 20 * std::log10(1.0 / 0.5), 1e-9) << "tag 0 finds tag 0 of group 0";
    EXPECT_NEAR(rig.out(1)[0], 20 * std::log10(1.0 / 0.25), 1e-9) << "tag 1 finds tag 1 of group 1";
    EXPECT_NEAR(rig.out(2)[0], 20 * std::log10(1.0 / 0.125), 1e-9) << "tag 2 takes group 0's last, tag 3";
}
