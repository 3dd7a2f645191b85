// What an open editor costs the host, through the plug-in's entry as a host calls it: the
// plug-in's code linked in and started as its load starts it, one instance made by the entry's
// own routine, its editor opened headless in a stand-in for the host's window. Two threads as
// in a host: this one is the user-interface thread (effEditOpen, effEditIdle at 30 per second,
// effEditClose), a second one the audio thread, which plays the demo drum loop through
// processReplacing in blocks of 512 frames at 48 kHz, paced at the loop's own speed.
// - Block cost: rounds of a phase with the editor closed and a phase with it open, each
//   playing the same frames of the loop from its start; every block's processor time (the
//   audio thread's own, which a neighbour's preemption does not lengthen). Printed: the median
//   and mean block of each phase and their ratio open / closed (target: at most 1.03); and,
//   apart, blocks with the editor open while its thread makes no idle calls, which leaves the
//   audio thread's own work for the editor without the frames drawn beside it.
// - Idle under automation: the audio thread sets every host parameter to a random value
//   (fixed seed) before every block; then, as a host that automates from its user-interface
//   thread, this thread sets every parameter 30 times before each idle call. Each effEditIdle
//   is timed, wall clock and the thread's processor time. Printed: the median and the worst
//   (target: worst under 5 ms), also of the first idle calls after an open.
// - effEditOpen and effEditClose, each timed on its own while the loop plays (targets: open
//   under 40 ms, close under 20 ms).
// The machine is shared: run it when the load is low and read the ratios of one run.
// --quick runs fewer rounds.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Audio/VST/VstAbi.h"
#include "Product/LibraryAttach.h"
#include "Product/PluginInstance.h"
#include "Support/TestSupport.h"
#include "Tools/pwhost/DrumLoop.h"

using namespace brv;

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;
constexpr int kLoopBlocks = 2 * 48000 / kBlock;   // two seconds of the loop, then it starts over
constexpr auto kBlockPeriod = std::chrono::microseconds(1000000LL * kBlock / 48000);
constexpr auto kIdlePeriod = std::chrono::milliseconds(33);
/// How often a host that automates from its user-interface thread writes each parameter
/// between two idle calls: an automation lane dense with points.
constexpr int kUiWrites = 30;
/// What a host hands the editor for its window: on the headless window system any id does.
void* const kStandInWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2a00001));

intptr_t benchHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

double threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec);
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

/// The audio thread: plays the loop while asked, timing each block into the phase's record.
class AudioThread
{
public:
    explicit AudioThread(vst::AEffect* record)
        : effect(record), silence(kBlock, 0.0f),
          out(static_cast<size_t>(std::max(record->numOutputs, 2)), std::vector<float>(kBlock, 0.0f))
    {
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> loop = pwdemo::drumLoop(kRate, kLoopBlocks * kBlock, c);
            loopFrames[c].assign(loop.begin(), loop.end());
        }
        for (std::vector<double>& times : blockNs)
            times.reserve(1 << 16);
        thread = std::thread([this] { run(); });
    }

    ~AudioThread()
    {
        quit.store(true);
        thread.join();
    }

    /// From the next block on, times go to record (-1: none) and, with automate, every host
    /// parameter is set to a random value before each block. The loop starts over.
    void play(int record, bool automate)
    {
        std::unique_lock hold(lock);
        phase.store(record);
        automation.store(automate);
        restart.store(true);
    }

    /// The times of record, taken out.
    std::vector<double> take(int record)
    {
        std::unique_lock hold(lock);
        std::vector<double> taken = std::move(blockNs[static_cast<size_t>(record)]);
        blockNs[static_cast<size_t>(record)].clear();
        blockNs[static_cast<size_t>(record)].reserve(1 << 16);
        return taken;
    }

private:
    void run()
    {
        std::mt19937 random(71u);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        // The loop on the first two inputs, silence on the others.
        std::vector<float*> in(static_cast<size_t>(std::max(effect->numInputs, 2)), silence.data());
        std::vector<float*> outs;
        for (std::vector<float>& channel : out)
            outs.push_back(channel.data());
        int position = 0;
        auto due = std::chrono::steady_clock::now();
        while (!quit.load()) {
            if (restart.exchange(false))
                position = 0;
            const bool automate = automation.load();
            if (automate)
                for (int32_t p = 0; p < effect->numParams; ++p)
                    effect->setParameter(effect, p, value(random));
            for (int c = 0; c < 2; ++c)
                in[c] = loopFrames[c].data() + static_cast<ptrdiff_t>(position) * kBlock;
            const double start = threadNs();
            effect->processReplacing(effect, in.data(), outs.data(), kBlock);
            const double ns = threadNs() - start;
            benchmark::DoNotOptimize(out[0].data());
            position = (position + 1) % kLoopBlocks;
            {
                std::unique_lock hold(lock);
                const int record = phase.load();
                if (record >= 0)
                    blockNs[static_cast<size_t>(record)].push_back(ns);
            }
            due += kBlockPeriod;
            const auto now = std::chrono::steady_clock::now();
            if (due < now)
                due = now;   // a late block does not make the next ones run back to back
            std::this_thread::sleep_until(due);
        }
    }

    vst::AEffect* effect;
    std::vector<float> loopFrames[2];
    std::vector<float> silence;
    std::vector<std::vector<float>> out;
    std::mutex lock;
    std::vector<double> blockNs[3];
    std::atomic<int> phase{-1};
    std::atomic<bool> automation{false};
    std::atomic<bool> restart{false};
    std::atomic<bool> quit{false};
    std::thread thread;
};

intptr_t dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

struct IdleTimes
{
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
};

/// count idle calls at the host's 30 per second, each timed. With uiWrites, before each call
/// (untimed) this thread sets every host parameter to a random value that many times, as a
/// host that automates from its user-interface thread does between two idle calls.
void idleFor(vst::AEffect* effect, int count, IdleTimes* times, int uiWrites = 0)
{
    static std::mt19937 random(1071u);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    auto due = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        due += kIdlePeriod;
        std::this_thread::sleep_until(due);
        for (int w = 0; w < uiWrites; ++w)
            for (int32_t p = 0; p < effect->numParams; ++p)
                effect->setParameter(effect, p, value(random));
        const auto start = std::chrono::steady_clock::now();
        const double cpu = threadNs();
        dispatch(effect, vst::effEditIdle);
        if (times != nullptr) {
            times->cpuMs.push_back((threadNs() - cpu) * 1e-6);
            times->wallMs.push_back(msSince(start));
        }
    }
}

void sleepBlocks(int blocks)
{
    std::this_thread::sleep_for(kBlockPeriod * blocks);
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
    // The editor's windows are the headless window system's.
    unsetenv("DISPLAY");
    pwtest::TemporaryAppDataFolders folders("pw-editor-cost-bench");
    if (!punchwright::attachLibrary()) {
        std::fprintf(stderr, "EditorCostBench: start-up failed\n");
        return 1;
    }
    int status = 0;
    {
        vst::AEffect* effect = punchwright::createPluginInstance(&benchHost);
        if (effect == nullptr) {
            std::fprintf(stderr, "EditorCostBench: no instance\n");
            punchwright::detachLibrary();
            return 1;
        }
        dispatch(effect, vst::effOpen);
        dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        dispatch(effect, vst::effSetBlockSize, 0, kBlock);
        dispatch(effect, vst::effMainsChanged, 0, 1);
        {
            AudioThread audio(effect);
            const int rounds = quick ? 6 : 24;
            const int phaseIdles = 15;   // half a second of blocks per phase
            std::vector<double> openMs, closeMs;
            IdleTimes afterOpen;
            std::vector<double> closedBlocks, openBlocks, openQuietBlocks, ratioPerRound;

            // Block cost: closed, then open, in each round.
            sleepBlocks(50);
            for (int round = 0; round < rounds; ++round) {
                audio.play(0, false);
                sleepBlocks(phaseIdles * 3);
                audio.play(-1, false);
                auto start = std::chrono::steady_clock::now();
                if (dispatch(effect, vst::effEditOpen, 0, 0, kStandInWindow) != 1) {
                    std::fprintf(stderr, "EditorCostBench: the editor did not open\n");
                    status = 1;
                    break;
                }
                openMs.push_back(msSince(start));
                // Settling: the meters' listeners reach the audio side, the first frames draw.
                idleFor(effect, 10, &afterOpen);
                audio.play(1, false);
                idleFor(effect, phaseIdles, nullptr);
                // The editor open but its thread quiet: what the audio thread's own work for
                // it costs, without the neighbour that draws its frames.
                audio.play(2, false);
                sleepBlocks(phaseIdles * 3);
                audio.play(-1, false);
                start = std::chrono::steady_clock::now();
                dispatch(effect, vst::effEditClose);
                closeMs.push_back(msSince(start));
                std::vector<double> closed = audio.take(0);
                std::vector<double> open = audio.take(1);
                std::vector<double> openQuiet = audio.take(2);
                if (!closed.empty() && !open.empty())
                    ratioPerRound.push_back(median(open) / median(closed));
                closedBlocks.insert(closedBlocks.end(), closed.begin(), closed.end());
                openBlocks.insert(openBlocks.end(), open.begin(), open.end());
                openQuietBlocks.insert(openQuietBlocks.end(), openQuiet.begin(), openQuiet.end());
            }

            // Idle calls while the host automates every parameter at every block.
            IdleTimes automated;
            IdleTimes automatedAfterOpen;
            IdleTimes uiAutomated;
            IdleTimes uiAutomatedAfterOpen;
            if (status == 0) {
                const int automatedRounds = quick ? 1 : 3;
                for (int round = 0; round < automatedRounds; ++round) {
                    audio.play(-1, true);
                    if (dispatch(effect, vst::effEditOpen, 0, 0, kStandInWindow) != 1) {
                        status = 1;
                        break;
                    }
                    idleFor(effect, 10, &automatedAfterOpen);
                    idleFor(effect, quick ? 60 : 150, &automated);
                    dispatch(effect, vst::effEditClose);
                }
                audio.play(-1, false);
                for (int round = 0; round < automatedRounds && status == 0; ++round) {
                    if (dispatch(effect, vst::effEditOpen, 0, 0, kStandInWindow) != 1) {
                        status = 1;
                        break;
                    }
                    idleFor(effect, 10, &uiAutomatedAfterOpen, kUiWrites);
                    idleFor(effect, quick ? 60 : 150, &uiAutomated, kUiWrites);
                    dispatch(effect, vst::effEditClose);
                }
            }

            std::printf("EditorCostBench: through the plug-in's entry, headless; audio thread paced at 48 kHz, "
                        "blocks of %d frames,\nthe demo drum loop; idle calls at 30 per second.\n\n",
                        kBlock);
            std::printf("block (audio thread's processor time), %zu blocks closed, %zu open, %d rounds "
                        "interleaved:\n",
                        closedBlocks.size(), openBlocks.size(), rounds);
            const double closedMedian = median(closedBlocks), openMedian = median(openBlocks);
            std::printf("  editor closed: median %.2f us, mean %.2f us\n", closedMedian * 1e-3,
                        mean(closedBlocks) * 1e-3);
            std::printf("  editor open:   median %.2f us, mean %.2f us\n", openMedian * 1e-3, mean(openBlocks) * 1e-3);
            std::printf("  open / closed: median %.3f, mean %.3f, median of the rounds' ratios %.3f (target <= 1.03)\n",
                        closedMedian > 0 ? openMedian / closedMedian : 0.0,
                        mean(closedBlocks) > 0 ? mean(openBlocks) / mean(closedBlocks) : 0.0, median(ratioPerRound));
            std::printf("  editor open, its thread making no idle calls (%zu blocks): median %.2f us, %.3f of closed\n",
                        openQuietBlocks.size(), median(openQuietBlocks) * 1e-3,
                        closedMedian > 0 ? median(openQuietBlocks) / closedMedian : 0.0);
            // A scenario's idle calls, then the first ten after each open among them.
            const auto printIdles = [&](const std::string& title, const auto& all, const auto& afterOpens) {
                std::printf("\neffEditIdle while %s, %zu calls:\n", title.c_str(), all.wallMs.size());
                std::printf("  wall clock:      median %.2f ms, worst %.2f ms (target worst < 5)\n", median(all.wallMs),
                            worst(all.wallMs));
                std::printf("  processor time:  median %.2f ms, worst %.2f ms\n", median(all.cpuMs), worst(all.cpuMs));
                std::printf("  first 10 after each open: median %.2f ms, worst %.2f ms wall (%.2f ms processor)\n",
                            median(afterOpens.wallMs), worst(afterOpens.wallMs), worst(afterOpens.cpuMs));
            };
            printIdles("every parameter (" + std::to_string(effect->numParams) +
                           ") is set to a random value before every block",
                       automated, automatedAfterOpen);
            printIdles("this thread sets every parameter to a random value " + std::to_string(kUiWrites) +
                           " times before every call",
                       uiAutomated, uiAutomatedAfterOpen);
            std::printf("\neffEditIdle, first 10 after each open without automation: median %.2f ms, worst %.2f ms "
                        "wall\n",
                        median(afterOpen.wallMs), worst(afterOpen.wallMs));
            // The process's first open also builds what every later one finds made (the
            // resources' decoded forms, the allocator's pools): told apart.
            const std::vector<double> laterOpens(openMs.begin() + (openMs.empty() ? 0 : 1), openMs.end());
            std::printf("\neffEditOpen, the process's first: %.2f ms; the %zu after it: median %.2f ms, worst %.2f ms "
                        "(target < 40)\n",
                        openMs.empty() ? 0.0 : openMs.front(), laterOpens.size(), median(laterOpens),
                        worst(laterOpens));
            std::printf("effEditClose over %zu closes: median %.2f ms, worst %.2f ms (target < 20)\n", closeMs.size(),
                        median(closeMs), worst(closeMs));
        }
        dispatch(effect, vst::effMainsChanged, 0, 0);
        dispatch(effect, vst::effClose);
    }
    punchwright::detachLibrary();
    return status;
}
