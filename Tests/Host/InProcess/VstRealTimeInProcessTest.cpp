// Host automation racing the audio thread with the library's code linked into the test
// program, so that the audio thread's requests to the framework allocator are counted as
// well as its C-heap calls (the loaded library's allocator is out of the test's reach; its
// C-heap calls are counted in VstRealTimeTest.cpp). Once warm, the audio thread asks
// neither for anything, at one change of each automated parameter per block and at bursts of
// hundreds between two blocks, under either algorithm.

#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <string>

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
    for (const AutomationRate& rate : automationRates()) {
        for (float algorithm : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::string(rate.name) + (algorithm > 0 ? ", Precise" : ", Legacy"));
            Instance instance(library);
            ASSERT_NE(instance.effect, nullptr);
            instance.setParameter(kAlgorithmIndex, algorithm);
            instance.start(48000.0f, 512);
            int64_t frameworkRequests = -1;
            const AutomationRun run = runHostAutomation(
                instance, rate, [] { brv::CAllocationProbe::startOnThisThread(); },
                [&] {
                    frameworkRequests = brv::CAllocationProbe::requestCount();
                    brv::CAllocationProbe::stop();
                });
            EXPECT_TRUE(run.finite);
            EXPECT_EQ(frameworkRequests, 0) << "the audio thread asked the framework allocator";
#if PW_COUNTS_LIBC
            EXPECT_EQ(run.libcAllocations, 0) << "the audio thread called the C heap";
            EXPECT_EQ(run.libcWaits, 0) << "the audio thread waited for a lock";
#endif
            for (int32_t index : automatedParameters())
                EXPECT_NEAR(instance.getParameter(index), automationValueAt(run.lastStep, index), 0.01f) << index;
            instance.stop();
        }
    }
}

} // namespace
