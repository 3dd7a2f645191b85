#pragma once

// Host automation racing the audio thread, as a host plays back automation: a thread of the
// host writes the continuous parameters of all four groups while the audio thread runs
// blocks. For the real-time tests of the loaded library and of the library linked into the
// test program, which count different allocators.

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Support/LibcCountingHooks.h"
#include "VstHost.h"
#include "VstSignals.h"

namespace pwtest {

/// How the host automates: changesPerBlock new values of every automated parameter between
/// two blocks (1: one per block, as a host plays a slow curve; many: a burst, as a host
/// writes a dense curve or a controller sweeps between two blocks), over blocks blocks. The
/// audio thread's calls are counted from block warmUp on.
struct AutomationRate
{
    const char* name;
    int changesPerBlock;
    int blocks;
    int warmUp;
};

/// Per group of ten: "Contr", "TrGain", "SuGain", "OGain", "DetThr", "TrAtk" and "TrDcay".
inline std::vector<int32_t> automatedParameters()
{
    std::vector<int32_t> automated;
    for (int32_t group = 0; group < 4; ++group)
        for (int32_t k : {1, 2, 3, 4, 7, 8, 9})
            automated.push_back(3 + 10 * group + k);
    return automated;
}

/// The value the host writes at its step-th change of parameter index.
inline float automationValueAt(int step, int32_t index)
{
    return static_cast<float>((step * 7 + index * 13) % 101) / 100.0f;
}

/// Host buffers for every channel of an instance, filled with drums.
struct HostBuffers
{
    HostBuffers(int32_t channels, int32_t frames)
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

/// What the audio thread did from its warm-up on, and the host's last step.
struct AutomationRun
{
    int libcAllocations = -1;
    int libcWaits = -1;
    bool finite = false;
    int lastStep = -1;
};

/// Runs rate's blocks of 512 frames of instance (started) on an audio thread of its own while
/// a host thread writes the automated parameters: once block b - 1 is done it writes burst b,
/// rate.changesPerBlock values of each, while block b runs; block b + 1 waits (spinning,
/// without a lock) until that burst is written, so that every gap between two blocks holds
/// one, however fast the blocks run. The audio thread's C-heap calls and lock waits are
/// counted from block rate.warmUp on; startCounting and stopCounting (may be empty) run on
/// the audio thread there and at its end, for a count of the caller's own.
inline AutomationRun runHostAutomation(Instance& instance, const AutomationRate& rate,
                                       const std::function<void()>& startCounting = {},
                                       const std::function<void()>& stopCounting = {})
{
    const std::vector<int32_t> automated = automatedParameters();
    HostBuffers buffers(instance.effect->numOutputs, 512);
    AutomationRun run;
    std::atomic<int> blocksDone{0};
    std::atomic<int> burstsDone{0};
    std::atomic<int> lastStep{-1};
    std::thread automation([&] {
        int step = 0;
        for (int burst = 1; burst < rate.blocks; ++burst) {
            while (blocksDone.load() < burst)
                std::this_thread::yield();
            for (int change = 0; change < rate.changesPerBlock; ++change, ++step)
                for (int32_t index : automated)
                    instance.setParameter(index, automationValueAt(step, index));
            lastStep = step - 1;
            burstsDone = burst;
        }
    });
    bool finite = true;
    std::thread audio([&] {
        for (int block = 0; block < rate.blocks; ++block) {
            while (burstsDone.load() < block - 1)
                std::this_thread::yield();
            if (block == rate.warmUp) {
                startCountingThread(pthread_self());
                if (startCounting)
                    startCounting();
            }
            instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(), buffers.outPtr32.data(), 512);
            finite = finite && buffers.allFinite();
            blocksDone.fetch_add(1);
        }
        if (stopCounting)
            stopCounting();
        stopCountingThread();
        run.libcAllocations = libcAllocations.load();
        run.libcWaits = libcLocks.load();
    });
    audio.join();
    automation.join();
    run.finite = finite;
    run.lastStep = lastStep.load();
    return run;
}

/// The rates the real-time tests automate at.
inline std::vector<AutomationRate> automationRates()
{
    return {
        {"one change per block", 1, 2040, 40},
        {"bursts of 300 changes between blocks", 300, 140, 40},
        {"bursts of 3000 changes between blocks", 3000, 24, 12},
    };
}

/// Every rate of automationRates under either algorithm, each in a fresh instance of library
/// started at 48 kHz with blocks of 512: runHostAutomation with the given hooks, then the
/// checks every run must pass (finite output; once warm, no C-heap call and no lock wait
/// where the build counts them; the host reading back the values it wrote last), then
/// afterRun for what the caller counted itself.
inline void automateAtEveryRate(PluginLibrary& library, const std::function<void()>& startCounting = {},
                                const std::function<void()>& stopCounting = {},
                                const std::function<void()>& afterRun = {})
{
    for (const AutomationRate& rate : automationRates()) {
        for (float algorithm : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::string(rate.name) + (algorithm > 0 ? ", Precise" : ", Legacy"));
            Instance instance(library);
            ASSERT_NE(instance.effect, nullptr);
            instance.setParameter(kAlgorithmIndex, algorithm);
            instance.start(48000.0f, 512);
            const AutomationRun run = runHostAutomation(instance, rate, startCounting, stopCounting);
            EXPECT_TRUE(run.finite);
            ASSERT_GE(run.lastStep, 0);
#if PW_COUNTS_LIBC
            EXPECT_EQ(run.libcAllocations, 0) << "the audio thread called the C heap";
            EXPECT_EQ(run.libcWaits, 0) << "the audio thread waited for a lock";
#endif
            if (afterRun)
                afterRun();
            for (int32_t index : automatedParameters())
                EXPECT_NEAR(instance.getParameter(index), automationValueAt(run.lastStep, index), 0.01f) << index;
            instance.stop();
        }
    }
}

} // namespace pwtest
