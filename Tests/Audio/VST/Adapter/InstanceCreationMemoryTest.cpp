// Instance creation while memory runs out, sampled: every 13th request of a creation is
// refused, so that each slice stays within a test's time under the sanitizers. The large
// tests (Large/InstanceCreationMemoryFullTest.cpp) refuse every request.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include "InstanceCreationSweep.h"

using namespace creationsweep;

namespace {

constexpr int64_t kSampleStride = 13;

} // namespace

TEST_P(InstanceCreationSweep, EachSampledRefusalGivesTheHostNoPluginAndLeavesNothingBehind)
{
    sweep(kSampleStride);
}

INSTANTIATE_TEST_SUITE_P(Slices, InstanceCreationSweep, testing::ValuesIn(slicesOf(1300)), sliceName);

// The sweeps reach the creation's last request: a creation makes no more than they refuse.
TEST(InstanceCreationRequests, TheSweepsCoverEveryRequestOfACreation)
{
    g_application = &producttest::productApplication();
    CAllocationProbe::start();
    AEffect* record = CAudioWrapperVST::createInstance(plainHost);
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_LE(requests, kCreationRequests);
    // The graph is made and primed in the creation: a count far below means it was not.
    EXPECT_GT(requests, kCreationRequests / 2);
}
