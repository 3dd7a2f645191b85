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

#include "VstHost.h"
#include "VstSignals.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

class VstRealTime : public HostFixture
{
};

/// Host buffers for every channel of an instance, filled with drums.
struct Buffers
{
    Buffers(int32_t channels, int32_t frames)
    {
        for (int32_t c = 0; c < channels; ++c) {
            const std::vector<double> drums = makeSignal(Signal::Drums, 48000.0, frames, c);
            in32.emplace_back(drums.begin(), drums.end());
            in64.push_back(drums);
            out32.emplace_back(static_cast<size_t>(frames), 0.0f);
            out64.emplace_back(static_cast<size_t>(frames), 0.0);
        }
        for (int32_t c = 0; c < channels; ++c) {
            inPtr32.push_back(in32[static_cast<size_t>(c)].data());
            outPtr32.push_back(out32[static_cast<size_t>(c)].data());
            inPtr64.push_back(in64[static_cast<size_t>(c)].data());
            outPtr64.push_back(out64[static_cast<size_t>(c)].data());
        }
    }
    bool allFinite() const
    {
        for (const auto& channel : out32)
            for (float sample : channel)
                if (!std::isfinite(sample))
                    return false;
        for (const auto& channel : out64)
            for (double sample : channel)
                if (!std::isfinite(sample))
                    return false;
        return true;
    }
    std::vector<std::vector<float>> in32, out32;
    std::vector<std::vector<double>> in64, out64;
    std::vector<float*> inPtr32, outPtr32;
    std::vector<double*> inPtr64, outPtr64;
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
            Buffers buffers(instance.effect->numOutputs, 1024);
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
        Buffers buffers(instance.effect->numOutputs, 512);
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
// the audio thread runs blocks, as a host plays back automation: a new value for each of them
// once per block, written while the next block runs. The audio thread waits for no lock and
// its output stays finite; the host then reads back what it wrote last. (The thread
// sanitizer's build runs it for the races between the two threads.)
TEST_F(VstRealTime, HostAutomationWhileProcessingNeverMakesTheAudioThreadWait)
{
    Watchdog watchdog(240, "automation racing process calls");
    // Per group of ten: "Contr", "TrGain", "SuGain", "OGain", "DetThr", "TrAtk" and "TrDcay".
    std::vector<int32_t> automated;
    for (int32_t group = 0; group < 4; ++group)
        for (int32_t k : {1, 2, 3, 4, 7, 8, 9})
            automated.push_back(3 + 10 * group + k);
    auto valueAt = [](int step, int32_t index) { return static_cast<float>((step * 7 + index * 13) % 101) / 100.0f; };

    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    instance.start(48000.0f, 512);
    Buffers buffers(instance.effect->numOutputs, 512);

    constexpr int kBlocks = 2040;
    std::atomic<int> blocksDone{0};
    std::atomic<int> lastStep{-1};
    std::thread automation([&] {
        int step = 0;
        for (int seen = 0; seen < kBlocks; ++step) {
            while (blocksDone.load() == seen)
                std::this_thread::yield();
            seen = blocksDone.load();
            for (int32_t index : automated)
                instance.setParameter(index, valueAt(step, index));
            lastStep = step;
        }
    });
    bool finite = true;
    runCountedAudioThread(0, kBlocks, [&](int) {
        instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(), buffers.outPtr32.data(), 512);
        finite = finite && buffers.allFinite();
        blocksDone.fetch_add(1);
    });
    automation.join();
    EXPECT_TRUE(finite);
    ASSERT_GE(lastStep.load(), 0);
#if PW_COUNTS_LIBC
    EXPECT_EQ(libcLocks.load(), 0) << "the audio thread waited for a lock";
#endif
    for (int32_t index : automated)
        EXPECT_NEAR(instance.getParameter(index), valueAt(lastStep.load(), index), 0.01f) << index;
    instance.stop();
}
