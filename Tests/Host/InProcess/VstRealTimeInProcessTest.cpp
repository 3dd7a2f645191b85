// Host automation racing the audio thread with the library's code linked into the test
// program, so that the audio thread's requests to the framework allocator are counted as
// well as its C-heap calls (the loaded library's allocator is out of the test's reach; its
// C-heap calls are counted in VstRealTimeTest.cpp). Once warm, the audio thread asks
// neither for anything, at one change of each automated parameter per block and at bursts of
// hundreds between two blocks, under either algorithm.

#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include "Core/Base/CAllocator.h"
#include "InProcessLibrary.h"
#include "Product/PluginInstance.h"
#include "VstAutomation.h"
#include "VstHost.h"

using namespace pwtest;

namespace {

class VstRealTimeInProcess : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InProcessLibrary::attach()) << "start-up failed";
        currentHost() = &fakeHost;
    }
    void TearDown() override { currentHost() = nullptr; }

    FakeHostState fakeHost;
    PluginLibrary library{&punchwright::createPluginInstance};
};

TEST_F(VstRealTimeInProcess, HostAutomationAllocatesNothingOnTheAudioThreadOnceWarm)
{
    Watchdog watchdog(600, "automation racing process calls");
    int64_t frameworkRequests = -1;
    automateAtEveryRate(
        library, [] { brv::CAllocationProbe::startOnThisThread(); },
        [&] {
            frameworkRequests = brv::CAllocationProbe::requestCount();
            brv::CAllocationProbe::stop();
        },
        [&] { EXPECT_EQ(frameworkRequests, 0) << "the audio thread asked the framework allocator"; });
}

} // namespace
