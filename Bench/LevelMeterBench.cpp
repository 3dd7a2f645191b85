// The level meters' rulers: computeLabels of the output meter's decibel ruler (-48 .. 6 dB over
// 540 pixels, "1/3 3/6 6/12", "%.0f") and of a logarithmic frequency ruler (20 Hz .. 20 kHz
// over 600 pixels), beside a plain loop that maps the same number of values to coordinates.
// Target: one ruler update under 1 % of a 30 fps frame (333 us). The meter frame and the
// main window's redraw join this program with the lamp meter. Figures are from a shared,
// loaded machine: each benchmark keeps its fastest repetition.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "RatioReporter.h"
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
    benchmark::Shutdown();
    return 0;
}
