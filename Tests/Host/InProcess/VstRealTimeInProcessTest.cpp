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

// A host that leaves the parameters alone for the first blocks and then automates each of
// them for the first time, one parameter per block, written between two blocks from its own
// thread: the first change of a parameter (its first crossfade, the first value of a group
// its module never had) finds its room made when the instance was prepared. The audio
// thread asks neither the framework allocator nor the C heap for anything, under either
// algorithm.
TEST_F(VstRealTimeInProcess, TheFirstAutomationOfEachParameterAfterTheFirstBlocksAllocatesNothing)
{
    Watchdog watchdog(600, "first automation of every parameter");
    constexpr int kWarmUp = 40;
    for (float algorithm : {0.0f, 1.0f}) {
        SCOPED_TRACE(algorithm > 0 ? "Precise" : "Legacy");
        Instance instance(library);
        ASSERT_NE(instance.effect, nullptr);
        instance.setParameter(kAlgorithmIndex, algorithm);
        instance.start(48000.0f, 512);
        HostBuffers buffers(instance.effect->numOutputs, 512);
        std::vector<int32_t> automated;
        // The switches rebuild the graph; their tests count what a switch block takes.
        for (int32_t index = 0; index < instance.effect->numParams; ++index)
            if (index != kAlgorithmIndex && index != kOversamplingIndex)
                automated.push_back(index);
        const int blocks = kWarmUp + static_cast<int>(automated.size()) + 8;
        // Requests of the audio thread per block, from the warm-up on.
        std::vector<int64_t> requests(static_cast<size_t>(blocks), 0);
        std::vector<int> libcCalls(static_cast<size_t>(blocks), 0);
        std::atomic<int> blocksDone{0};
        std::atomic<int> writesDone{0};
        bool finite = true;
        std::thread audio([&] {
            for (int block = 0; block < blocks; ++block) {
                while (writesDone.load() < block)
                    std::this_thread::yield();
                if (block >= kWarmUp) {
                    brv::CAllocationProbe::startOnThisThread();
                    startCountingThread(pthread_self());
                }
                instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(), buffers.outPtr32.data(),
                                                  512);
                if (block >= kWarmUp) {
                    requests[static_cast<size_t>(block)] = brv::CAllocationProbe::requestCount();
                    brv::CAllocationProbe::stop();
                    stopCountingThread();
                    libcCalls[static_cast<size_t>(block)] = libcAllocations.load();
                }
                finite = finite && buffers.allFinite();
                blocksDone.fetch_add(1);
            }
        });
        for (int block = 1; block < blocks; ++block) {
            while (blocksDone.load() < block)
                std::this_thread::yield();
            const int k = block - kWarmUp;
            if (k >= 0 && k < static_cast<int>(automated.size())) {
                const int32_t index = automated[static_cast<size_t>(k)];
                const float now = instance.getParameter(index);
                instance.setParameter(index, now < 0.5f ? now + 0.37f : now - 0.37f);
            }
            writesDone = block;
        }
        writesDone = blocks;
        audio.join();
        EXPECT_TRUE(finite);
        for (int block = kWarmUp; block < blocks; ++block) {
            const int k = block - kWarmUp;
            const std::string after = k >= 0 && k < static_cast<int>(automated.size())
                                          ? "the first change of parameter " + std::to_string(automated[static_cast<size_t>(k)])
                                          : "no change";
            EXPECT_EQ(requests[static_cast<size_t>(block)], 0) << "block " << block << " after " << after;
#if PW_COUNTS_LIBC
            EXPECT_EQ(libcCalls[static_cast<size_t>(block)], 0) << "block " << block << " after " << after;
#endif
        }
        instance.stop();
    }
}

} // namespace
