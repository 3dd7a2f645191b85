// The control surface's display model: updateShownPoints over one layer of 30 and of 999
// points (its whole rebuild: shown points, segments, colours, image positions), beside a
// plain loop that places as many points (clamp, scale, round to a tenth and to a pixel) into
// an array. The ratio says what the model costs per point beyond the arithmetic.
//
// Figures are from a shared, loaded machine: each benchmark keeps its fastest repetition,
// and only the ratios of one run mean anything.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "UI/Surface/SurfaceTestSupport.h"

using namespace brv;

namespace {

struct Placed
{
    double x;
    double y;
    int32_t imageX;
    int32_t imageY;
};

/// A 600 × 300 surface with one layer of count points on a diagonal, segments between them.
struct Editor
{
    explicit Editor(int32_t count)
    {
        canvas = std::make_unique<surfacetest::SurfaceCanvas>(600, 300);
        canvas->images({{0, 9, 9}, {1, 9, 9}, {2, 9, 9}, {3, 9, 9}});
        const std::string layer = "point-count=" + std::to_string(count) +
                                  ";is-balanced=true;is-vertical=true;is-editable=true;is-drag-segments=true;color=1";
        surface = canvas->withLayer("", layer);
        if (surface == nullptr)
            return;
        CControlSurfaceLayerRecord* record = surface->layerAt(0);
        for (int32_t i = 0; i < record->pointCount; ++i)
            record->pointAt(i).y = record->pointAt(i).x;
    }

    std::unique_ptr<surfacetest::SurfaceCanvas> canvas;
    CControlSurface* surface = nullptr;
};

void BM_UpdateShownPoints(benchmark::State& state)
{
    Editor editor(static_cast<int32_t>(state.range(0)));
    if (editor.surface == nullptr) {
        state.SkipWithError("no surface");
        return;
    }
    for (auto _ : state) {
        CErrorChain::logAndFree(editor.surface->updateShownPoints());
        benchmark::DoNotOptimize(editor.surface->shownPoints.data());
    }
}

void BM_PlainPlacement(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<double> xs(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        xs[static_cast<size_t>(i)] = count > 1 ? static_cast<double>(i) / (count - 1) : 0.5;
    std::vector<Placed> placed(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) {
            const double v = std::min(std::max(xs[static_cast<size_t>(i)], 0.0), 1.0);
            Placed& p = placed[static_cast<size_t>(i)];
            p.x = v * 599.0;
            p.y = (1.0 - v) * 300.0;
            p.imageX = static_cast<int32_t>(std::lround(std::lround(p.x * 10.0) * 0.1));
            p.imageY = static_cast<int32_t>(std::lround(std::lround(p.y * 10.0) * 0.1));
        }
        benchmark::DoNotOptimize(placed.data());
    }
}

} // namespace

BENCHMARK(BM_UpdateShownPoints)->Arg(30)->Arg(999);
BENCHMARK(BM_PlainPlacement)->Arg(30)->Arg(999);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    surfacetest::registerSurfaceTypes();
    brv::bench::RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& ns = reporter.nsPerRun;
    const auto figure = [&](const std::string& name) {
        const auto found = ns.find(name);
        return found != ns.end() ? found->second : -1.0;
    };
    std::printf("\n%-34s %12s %12s %10s %12s\n", "figure", "ns", "plain loop", "ratio", "ns / point");
    for (int count : {30, 999}) {
        const double model = figure("BM_UpdateShownPoints/" + std::to_string(count));
        const double plain = figure("BM_PlainPlacement/" + std::to_string(count));
        if (model > 0 && plain > 0)
            std::printf("updateShownPoints, %4d points      %12.1f %12.1f %10.1f %12.1f\n", count, model, plain,
                        model / plain, model / count);
    }
    benchmark::Shutdown();
    return 0;
}
