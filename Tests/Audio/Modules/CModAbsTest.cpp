// The absolute-value module in a terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

TEST(CModAbs, RectifiesIntoAFreshBuffer)
{
    Rig rig(moduleNode("audio:modAbs", {}, {}));
    rig.wire({{0, 0}});
    const double in[4] = {-0.5, -0.0, 0.0, 2.0};
    rig.run(4, [&](int, int t) { return in[t]; });
    EXPECT_EQ(rig.out(), (std::vector<double>{0.5, 0.0, 0.0, 2.0}));
    // The comparison above cannot tell -0.0 from 0.0, since they compare equal; only the sign bit
    // shows that the negative zero was rectified too.
    EXPECT_FALSE(std::signbit(rig.out()[1]));
}
