// The host's audio thread inside the plug-in: after the first blocks a process call takes
// nothing from the C heap (the framework allocator's large blocks and any operator new land
// there) and waits on no lock; it waits on none either while another thread suspends,
// resumes and changes the rate and block size over and over. A process call that meets such
// a change writes a silent block instead of waiting for it.

#include "Support/LibcCountingHooks.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "VstAutomation.h"
#include "VstHost.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

class VstRealTime : public HostFixture
{
};

/// Runs the blocks on a thread of its own, counting that thread's allocations and lock
/// waits from the given block on.
template <typename Body>
void runCountedAudioThread(int countFrom, int blocks, Body&& body)
{
    libcAllocations = 0;
    libcLocks = 0;
    std::thread audio([&] {
        for (int block = 0; block < blocks; ++block) {
            if (block == countFrom) {
                libcCountedThread = pthread_self();
                libcCounting = true;
            }
            body(block);
        }
        libcCounting = false;
        libcCountedThread = pthread_t{};
    });
    audio.join();
}

} // namespace

TEST_F(VstRealTime, ProcessCallsAllocateNothingAndWaitForNothingOnceWarm)
{
#if !PW_COUNTS_LIBC
    GTEST_SKIP() << "the sanitizer build brings its own malloc: C-heap calls cannot be counted there";
#else
    for (bool doublePrecision : {false, true}) {
        for (float algorithm : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::string(doublePrecision ? "64-bit" : "32-bit") + (algorithm > 0 ? " Precise" : " Legacy"));
            Instance instance(*library);
            ASSERT_NE(instance.effect, nullptr);
            instance.dispatch(effSetProcessPrecision, 0, doublePrecision ? kPrecision64 : kPrecision32);
            instance.setParameter(kAlgorithmIndex, algorithm);
            instance.start(48000.0f, 1024);
            HostBuffers buffers(instance.effect->numOutputs, 1024);
            const int32_t lengths[] = {1024, 1, 511, 513, 64};
            runCountedAudioThread(40, 200, [&](int block) {
                const int32_t frames = lengths[block % 5];
                if (doublePrecision)
                    instance.effect->processDoubleReplacing(instance.effect, buffers.inPtr64.data(),
                                                            buffers.outPtr64.data(), frames);
                else
                    instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(),
                                                      buffers.outPtr32.data(), frames);
            });
            EXPECT_EQ(libcAllocations.load(), 0);
            EXPECT_EQ(libcLocks.load(), 0);
            EXPECT_TRUE(buffers.allFinite());
            instance.stop();
        }
    }
#endif
}

// The host's other thread suspends, resumes and changes rate and block size while the audio
// thread runs blocks. The audio thread must never wait, nor see a half-changed graph (its
// output stays finite). Its allocations are not counted here: every restart resets the graph,
// so the blocks after it are first blocks again.
TEST_F(VstRealTime, ProcessNeverWaitsWhileTheHostRestartsOnAnotherThread)
{
    Watchdog watchdog(240, "process calls racing suspend and resume");
    for (bool instanceLock : {false, true}) {
        SCOPED_TRACE(instanceLock ? "with the instance lock" : "without the instance lock");
        // A host whose name asks for the instance lock gets it.
        host.product = instanceLock ? "Test WaveLab Host" : "Punchwright Test Host";
        Instance instance(*library);
        ASSERT_NE(instance.effect, nullptr);
        instance.start(48000.0f, 512);
        HostBuffers buffers(instance.effect->numOutputs, 512);
        for (int i = 0; i < 40; ++i) // warm: the buffers every slice needs exist
            instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(), buffers.outPtr32.data(), 512);

        std::atomic<bool> done{false};
        std::thread restarter([&] {
            const float rates[] = {44100.0f, 48000.0f};
            for (int round = 0; !done.load(); ++round) {
                instance.stop();
                instance.dispatch(effSetSampleRate, 0, 0, nullptr, rates[round % 2]);
                instance.dispatch(effSetBlockSize, 0, 512);
                instance.start(rates[round % 2], 512);
            }
        });
        bool finite = true;
        runCountedAudioThread(0, 3000, [&](int) {
            instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(), buffers.outPtr32.data(), 512);
            finite = finite && buffers.allFinite();
        });
        done = true;
        restarter.join();
        EXPECT_TRUE(finite);
#if PW_COUNTS_LIBC
        EXPECT_EQ(libcLocks.load(), 0) << "the audio thread waited for a lock";
#endif
        instance.stop();
    }
}

// The host automates the continuous parameters of all four groups from its own thread while
// the audio thread runs blocks, as a host plays back automation: new values for each of them
// once per block, or in bursts of hundreds between two blocks, written while the next block
// runs, under either algorithm. Once warm the audio thread takes nothing from the C heap and
// waits for no lock, its output stays finite, and the host then reads back what it wrote
// last. (The thread sanitizer's build runs it for the races between the two threads; the
// framework allocator's requests are counted with the library linked in,
// InProcess/VstRealTimeInProcessTest.cpp.)
TEST_F(VstRealTime, HostAutomationWhileProcessingNeverMakesTheAudioThreadWait)
{
    Watchdog watchdog(600, "automation racing process calls");
    automateAtEveryRate(*library);
}
