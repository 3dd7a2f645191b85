// The editor as a host drives it, headless: the plug-in's code linked in, started as its load
// starts it, one instance made by the plug-in entry's own routine, its editor opened in a
// stand-in for the host's window on the headless window system. In one run:
// - effEditOpen to the first painted frame (the open, then idle calls until the window's
//   pixels are painted) and effEditClose. Targets: open under 3 frames at 30 fps (100 ms),
//   close under 1 (33 ms). Also the 50th open of the process against its first (target:
//   within 1.1 times).
// - an idle call with a frame and nothing changed ("quiet"), one whose frame draws the
//   meters fed by a block of audio processed before it ("metered"), and a full redraw of the
//   main window (every view invalidated, drawn and painted), the reference. Targets: quiet
//   under a twentieth of the full redraw, metered under a tenth.
// - allocations per idle call after the first ones, of the framework's allocator and of the
//   C library, over 200 quiet and 200 metered idle calls (target: none).
// The pump's clock is the bench's (CPumpManualClock), 34 ms ahead before each idle call, so
// that the 30-fps render timer is due at every one: the figures are the work of a frame, not
// the wait for the timer. Figures are from a shared, loaded machine: each benchmark keeps
// its fastest repetition (run with --benchmark_repetitions=5), and the ratios of one run are
// what mean anything.

#include "AllocationCounts.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Audio/VST/AudioEffect.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Audio/VST/VstAbi.h"
#include "Core/Base/CErrorChain.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "Product/LibraryAttach.h"
#include "Product/PluginInstance.h"
#include "RatioReporter.h"
#include "Support/TestSupport.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;

namespace {

constexpr double kFrameNs = 1e9 / 30.0;
constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;
/// What a host hands the editor for its window: on the headless window system any id does.
void* const kStandInWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2a00001));

intptr_t benchHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

double nsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

/// One instance started at 48 kHz in blocks of 512, with host buffers, and the pump's clock.
class HostedInstance
{
public:
    HostedInstance(vst::AEffect* record, CPumpManualClock& clock)
        : effect(record), clock(clock), in(8, std::vector<float>(kBlock, 0.0f)), out(8, std::vector<float>(kBlock, 0.0f))
    {
        for (size_t c = 0; c < in.size(); ++c) {
            inPtr.push_back(in[c].data());
            outPtr.push_back(out[c].data());
        }
        dispatch(vst::effOpen);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        dispatch(vst::effSetBlockSize, 0, kBlock);
        dispatch(vst::effMainsChanged, 0, 1);
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    /// The open editor's main window renderer; null when closed.
    CWindowRenderer* renderer()
    {
        auto* adapter = dynamic_cast<CAudioWrapperVST*>(AudioEffect::fromRecord(effect));
        CAudioWrapperVSTEditor* editor = adapter != nullptr ? adapter->editorObject() : nullptr;
        return editor != nullptr ? dynamic_cast<CWindowRenderer*>(editor->renderer) : nullptr;
    }

    /// An idle call as a host makes it, a render timer's period after the last.
    void idle()
    {
        clock.advance(34);
        dispatch(vst::effEditIdle);
    }

    /// Opens the editor and idles until its window shows the title strip; false when the open
    /// fails or nothing is painted within 10 idle calls.
    bool openToFirstFrame()
    {
        if (dispatch(vst::effEditOpen, 0, 0, kStandInWindow) != 1)
            return false;
        CWindowRenderer* shown = renderer();
        if (shown == nullptr)
            return false;
        for (int i = 0; i < 10; ++i) {
            idle();
            if (headlessWindowPixel(shown->window, 270, 13) != 0)
                return true;
        }
        return false;
    }

    /// One block of a stereo sine whose level changes from block to block, so that the
    /// meters have something new to draw at every frame.
    void processBlock()
    {
        const double amplitude = 0.05 + 0.9 * static_cast<double>((round * 7) % 50) / 50.0;
        for (size_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                in[c][static_cast<size_t>(i)] = static_cast<float>(
                    amplitude * std::sin(2.0 * 3.14159265358979323846 * 1000.0 *
                                         static_cast<double>(round * kBlock + i) / kRate));
        ++round;
        effect->processReplacing(effect, inPtr.data(), outPtr.data(), kBlock);
    }

    vst::AEffect* effect;
    CPumpManualClock& clock;

private:
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;
    int64_t round = 0;
};

HostedInstance* g_instance = nullptr;

void BM_OpenToFirstFrame(benchmark::State& state)
{
    HostedInstance& host = *g_instance;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool opened = host.openToFirstFrame();
        state.SetIterationTime(nsSince(start) * 1e-9);
        host.dispatch(vst::effEditClose);
        if (!opened) {
            state.SkipWithError("the editor did not open");
            break;
        }
    }
}
BENCHMARK(BM_OpenToFirstFrame)->UseManualTime();

void BM_Close(benchmark::State& state)
{
    HostedInstance& host = *g_instance;
    for (auto _ : state) {
        if (!host.openToFirstFrame()) {
            state.SkipWithError("the editor did not open");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        host.dispatch(vst::effEditClose);
        state.SetIterationTime(nsSince(start) * 1e-9);
    }
}
BENCHMARK(BM_Close)->UseManualTime();

/// The frame benchmarks share one open editor, opened at their first run.
CWindowRenderer* openEditor()
{
    HostedInstance& host = *g_instance;
    if (host.renderer() == nullptr && !host.openToFirstFrame())
        return nullptr;
    for (int i = 0; i < 20; ++i)
        host.idle();
    return host.renderer();
}

/// An idle call with its frame; metered: a block of audio processed before it (not timed).
void BM_IdleFrame(benchmark::State& state, bool metered)
{
    HostedInstance& host = *g_instance;
    if (openEditor() == nullptr) {
        state.SkipWithError("the editor did not open");
        return;
    }
    for (auto _ : state) {
        if (metered)
            host.processBlock();
        host.clock.advance(34);
        const auto start = std::chrono::steady_clock::now();
        host.dispatch(vst::effEditIdle);
        state.SetIterationTime(nsSince(start) * 1e-9);
    }
}
BENCHMARK_CAPTURE(BM_IdleFrame, quiet, false)->UseManualTime();
BENCHMARK_CAPTURE(BM_IdleFrame, metered, true)->UseManualTime();

void BM_FullRedraw(benchmark::State& state)
{
    CWindowRenderer* renderer = openEditor();
    auto* window = renderer != nullptr ? dynamic_cast<CView*>(renderer->rootView) : nullptr;
    if (window == nullptr) {
        state.SkipWithError("the editor did not open");
        return;
    }
    for (auto _ : state) {
        window->invalidateDescendants();
        CErrorChain::logAndFree(renderer->update());
        (void)windowSystemPaint();
    }
}
BENCHMARK(BM_FullRedraw);

/// The opens of the process, first to last: open to first frame, in ns.
std::vector<double> timeOpens(HostedInstance& host, int count)
{
    std::vector<double> opens;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!host.openToFirstFrame())
            break;
        opens.push_back(nsSince(start));
        host.dispatch(vst::effEditClose);
    }
    return opens;
}

/// Allocations per idle call over 200 calls after 20 to warm up (metered: a block of audio
/// before each, not counted).
bench::AllocationCounts countIdles(HostedInstance& host, bool metered)
{
    bench::AllocationCounts counts;
    for (int i = 0; i < 20; ++i) {
        if (metered)
            host.processBlock();
        host.idle();
    }
    for (int i = 0; i < 200; ++i) {
        if (metered)
            host.processBlock();
        host.clock.advance(34);
        bench::AllocationCounts::start();
        host.dispatch(vst::effEditIdle);
        counts.stop(1);
    }
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    // The editor's windows are the headless window system's.
    unsetenv("DISPLAY");
    pwtest::TemporaryAppDataFolders folders("pw-editor-bench");
    if (!punchwright::attachLibrary()) {
        std::fprintf(stderr, "EditorBench: start-up failed\n");
        return 1;
    }
    int status = 0;
    {
        CPumpManualClock clock(1000);
        vst::AEffect* record = punchwright::createPluginInstance(&benchHost);
        if (record == nullptr) {
            std::fprintf(stderr, "EditorBench: no instance\n");
            punchwright::detachLibrary();
            return 1;
        }
        HostedInstance host(record, clock);
        g_instance = &host;
        // The C library's calls of this thread only: the instance may run threads of its own.
        pwtest::libcCountedThread = pthread_self();

        // The first opens of the process, before anything else opened an editor.
        const std::vector<double> opens = timeOpens(host, 50);

        benchmark::Initialize(&argc, argv);
        bench::RatioReporter reporter;
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 2;
        } else {
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double open = reporter.nsPerRun["BM_OpenToFirstFrame/manual_time"];
            const double close = reporter.nsPerRun["BM_Close/manual_time"];
            const double quiet = reporter.nsPerRun["BM_IdleFrame/quiet/manual_time"];
            const double metered = reporter.nsPerRun["BM_IdleFrame/metered/manual_time"];
            const double full = reporter.nsPerRun["BM_FullRedraw"];
            std::printf("\nFigures from a shared, loaded machine; the fastest repetition of each.\n");
            std::printf("open to first painted frame: %.2f ms = %.2f frames at 30 fps (target < 3)\n", open * 1e-6,
                        open / kFrameNs);
            std::printf("close: %.2f ms = %.2f frames at 30 fps (target < 1)\n", close * 1e-6, close / kFrameNs);
            if (full > 0.0) {
                std::printf("quiet idle frame / full redraw: %.0f / %.0f ns = %.3f (target < 0.05)\n", quiet, full,
                            quiet / full);
                std::printf("metered idle frame / full redraw: %.0f / %.0f ns = %.3f (target < 0.1)\n", metered, full,
                            metered / full);
            }
            if (opens.size() == 50) {
                std::printf("first open %.2f ms, 50th open %.2f ms: %.3f of the first (target <= 1.1)\n",
                            opens.front() * 1e-6, opens.back() * 1e-6, opens.back() / opens.front());
                std::vector<double> firstFive(opens.begin() + 1, opens.begin() + 6);
                std::vector<double> lastFive(opens.end() - 5, opens.end());
                std::sort(firstFive.begin(), firstFive.end());
                std::sort(lastFive.begin(), lastFive.end());
                std::printf("  median of opens 2-6 %.2f ms, of opens 46-50 %.2f ms: %.3f\n", firstFive[2] * 1e-6,
                            lastFive[2] * 1e-6, lastFive[2] / firstFive[2]);
            } else {
                std::printf("only %zu of 50 opens succeeded\n", opens.size());
                status = 1;
            }
            if (host.renderer() != nullptr || openEditor() != nullptr) {
                const bench::AllocationCounts quietCounts = countIdles(host, false);
                const bench::AllocationCounts meteredCounts = countIdles(host, true);
                std::printf("allocations in 200 quiet idle frames: framework %lld, C library %lld (target 0)\n",
                            static_cast<long long>(quietCounts.frameworkRequests),
                            static_cast<long long>(quietCounts.libcAllocations));
                std::printf("allocations in 200 metered idle frames: framework %lld, C library %lld (target 0)\n",
                            static_cast<long long>(meteredCounts.frameworkRequests),
                            static_cast<long long>(meteredCounts.libcAllocations));
            }
        }
        benchmark::Shutdown();
        host.dispatch(vst::effEditClose);
        host.dispatch(vst::effMainsChanged, 0, 0);
        host.dispatch(vst::effClose);
        g_instance = nullptr;
    }
    punchwright::detachLibrary();
    return status;
}
