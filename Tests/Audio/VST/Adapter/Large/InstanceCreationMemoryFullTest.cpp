// Instance creation while memory runs out, every request of it refused in turn (see
// InstanceCreationSweep.h); the everyday tests sample the same sweep.

#include "Support/LibcCountingHooks.h"

#include "InstanceCreationSweep.h"

using namespace creationsweep;

TEST_P(InstanceCreationSweep, EachRefusedRequestGivesTheHostNoPluginAndLeavesNothingBehind)
{
    sweep(1);
}

INSTANTIATE_TEST_SUITE_P(Slices, InstanceCreationSweep, testing::ValuesIn(slicesOf(500)), sliceName);
