// The level meters' rulers: computeLabels of the output meter's decibel ruler (-48 .. 6 dB over
// 540 pixels, "1/3 3/6 6/12", "%.0f") and of a logarithmic frequency ruler (20 Hz .. 20 kHz
// over 600 pixels), beside a plain loop that maps the same number of values to coordinates.
// Target: one ruler update under 1 % of a 30 fps frame (333 us).
//
// The lamp meters in the product's main window: a frame in which both meters, at 8 lanes
// each, take one 33-ms answer (a packet per lane) and are drawn, beside a full redraw of the
// main window. Target: the meter frame under a tenth of the full redraw. Allocations: the
// framework allocator's requests over 200 meter frames after the first ones (target 0).
//
// Figures are from a shared, loaded machine: each benchmark keeps its fastest repetition,
// and only the ratios of one run mean anything.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "Core/Base/CAllocator.h"
#include "Product/MeterFeed.h"
#include "ProductEditor.h"
#include "RatioReporter.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CRulerScale.h"

using namespace brv;

namespace {

constexpr double kFrameNs = 1e9 / 30.0;

void setUpDecibels(CRulerScale& scale)
{
    scale.min = -48.0;
    scale.max = 6.0;
    scale.maxPos = 0.0;
    scale.minPos = 539.0;
    scale.labelSize = 13.0;
    scale.labelSpacing = 15.6;
    scale.labelFormat = CString("%.0f");
    scale.labelFormatter.parse(scale.labelFormat);
    const double steps[3][2] = {{1, 3}, {3, 6}, {6, 12}};
    for (const auto& pair : steps) {
        auto* stepping = new CRulerStepping();
        stepping->minor = pair[0];
        stepping->major = pair[1];
        scale.steppings.append(stepping);
    }
}

void setUpLog(CRulerScale& scale)
{
    scale.min = 20.0;
    scale.max = 20000.0;
    scale.maxPos = 599.0;
    scale.minPos = 0.0;
    scale.isLog = true;
    scale.labelSize = 30.0;
    scale.labelSpacing = 36.0;
    scale.stepMinor = 1.0;
    scale.stepMajor = 1.0;
    scale.labelFormat = CString("%.0f");
    scale.labelFormatter.parse(scale.labelFormat);
}

void BM_DecibelRulerLabels(benchmark::State& state)
{
    CRulerScale scale;
    setUpDecibels(scale);
    for (auto _ : state) {
        scale.computeLabels(true);
        benchmark::DoNotOptimize(scale.labelRecords.count());
    }
}
BENCHMARK(BM_DecibelRulerLabels);

void BM_LogRulerLabels(benchmark::State& state)
{
    CRulerScale scale;
    setUpLog(scale);
    for (auto _ : state) {
        scale.computeLabels(false);
        benchmark::DoNotOptimize(scale.labelRecords.count());
    }
}
BENCHMARK(BM_LogRulerLabels);

// The reference: the coordinates of the log ruler's candidates (136 values, both passes),
// mapped in a plain loop with no ticks, labels or texts.
void BM_PlainMappingLoop(benchmark::State& state)
{
    CRulerScale scale;
    setUpLog(scale);
    for (auto _ : state) {
        double sum = 0.0;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 136; ++i)
                sum += rulerValueToPosition(scale, 20.0 + 150.0 * i, false, false);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainMappingLoop);

// The product's main window with its two lamp meters at 8 lanes each: the meters' channel
// lists name 8 channels, and a 33-ms answer is one packet per channel and meter.
struct MeterEditor : bench::ProductEditor
{
    static constexpr int32_t kLanes = 8;

    MeterEditor()
    {
        if (root == nullptr)
            return;
        meters[0] = dynamic_cast<CLevelMeter*>(
            root->findObject(CString("ui.main-window.meters.out-meter.meter-box.main-container.level-meter")));
        meters[1] = dynamic_cast<CLevelMeter*>(
            root->findObject(CString("ui.main-window.meters.trans-meter.meter-box.main-container.level-meter")));
        for (CLevelMeter* meter : meters)
            (void)packets.nameLanes(meter);
    }
    bool ready() const
    {
        return window != nullptr && producttest::MeterFeed::isFed(meters[0]) && producttest::MeterFeed::isFed(meters[1]);
    }

    /// One answer: a packet per lane of each meter, levels moving with the round.
    void feed(int32_t round) { packets.answer(meters, 2, round); }
    /// The drawing part of a frame: the window's tiles and their paint.
    void draw()
    {
        CErrorChain::logAndFree(renderer->update());
        (void)windowSystemPump();
    }

    CLevelMeter* meters[2] = {nullptr, nullptr};
    producttest::MeterFeed packets{kLanes};
};

MeterEditor& meterEditor()
{
    static MeterEditor* editor = new MeterEditor();   // lives as long as the program
    return *editor;
}

void BM_MeterFrame(benchmark::State& state)
{
    MeterEditor& editor = meterEditor();
    if (!editor.ready()) {
        state.SkipWithError("the editor was not built");
        return;
    }
    int32_t round = 0;
    for (auto _ : state) {
        editor.feed(round++);
        editor.draw();
    }
}
BENCHMARK(BM_MeterFrame);

void BM_FullRedraw(benchmark::State& state)
{
    MeterEditor& editor = meterEditor();
    if (!editor.ready()) {
        state.SkipWithError("the editor was not built");
        return;
    }
    for (auto _ : state) {
        editor.window->invalidateDescendants();
        editor.draw();
    }
}
BENCHMARK(BM_FullRedraw);

// Framework allocator requests, after 20 meter frames to warm up: over 200 meter frames,
// over 200 answers alone, over 200 drawings of the answers' levels alone, and over 200
// drawings with both meters hidden (what the rest of the window asks for); -1 without the
// editor.
struct MeterRequests
{
    int64_t frames = -1;
    int64_t answers = -1;
    int64_t draws = -1;
    int64_t drawsWithoutMeters = -1;
};

MeterRequests meterFrameRequests()
{
    MeterRequests counted;
    MeterEditor& editor = meterEditor();
    if (!editor.ready())
        return counted;
    int32_t round = 0;
    for (int i = 0; i < 20; ++i) {
        editor.feed(round++);
        editor.draw();
    }
    const auto count = [](const auto& work) { return brv::bench::countRequests(200, work); };
    counted.frames = count([&] {
        editor.feed(round++);
        editor.draw();
    });
    counted.answers = count([&] { editor.feed(round++); });
    counted.draws = count([&] {
        for (CLevelMeter* meter : editor.meters)
            meter->invalidate();
        editor.draw();
    });
    for (CLevelMeter* meter : editor.meters)
        CErrorChain::logAndFree(meter->setAttrText(CString("is-hidden"), CString("true"), true));
    editor.draw();
    counted.drawsWithoutMeters = count([&] { editor.draw(); });
    return counted;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double db = reporter.nsPerRun["BM_DecibelRulerLabels"];
    const double log = reporter.nsPerRun["BM_LogRulerLabels"];
    const double plain = reporter.nsPerRun["BM_PlainMappingLoop"];
    std::printf("\nruler update / 30 fps frame: dB %.4f %%, log %.4f %% (target < 1 %%)\n", 100.0 * db / kFrameNs,
                100.0 * log / kFrameNs);
    if (plain > 0.0)
        std::printf("log ruler update / plain mapping loop: %.1f\n", log / plain);
    const double meterFrame = reporter.nsPerRun["BM_MeterFrame"];
    const double fullRedraw = reporter.nsPerRun["BM_FullRedraw"];
    if (meterFrame > 0.0 && fullRedraw > 0.0)
        std::printf("meter frame (2 meters, 8 lanes, one answer) / full redraw: %.0f / %.0f ns = %.3f (target < 0.1)\n",
                    meterFrame, fullRedraw, meterFrame / fullRedraw);
    const MeterRequests requests = meterFrameRequests();
    std::printf("allocations in 200 meter frames: %lld (target 0)\n", static_cast<long long>(requests.frames));
    std::printf("  in 200 answers alone: %lld\n", static_cast<long long>(requests.answers));
    std::printf("  in 200 meter drawings alone: %lld\n", static_cast<long long>(requests.draws));
    std::printf("  in 200 frames with the meters hidden: %lld\n", static_cast<long long>(requests.drawsWithoutMeters));
    benchmark::Shutdown();
    return 0;
}
