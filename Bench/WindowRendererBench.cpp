// The window renderer's frame and pointer paths on the headless window system, at the
// editor's size (540 × 338: 5 × 3 tiles): a frame with nothing dirty, a frame in which one
// dynamic meter changed, a frame with every tile dirty, and a pointer move across four
// windows of 200 views each. The table after the runs gives ns per frame or move, the meter
// frame's share of a full redraw (target: under 0.1) and the allocations per timed frame, of
// the framework's allocator and of the C library (target: none after the first frame).
// Run with --benchmark_repetitions=5 on a shared machine: the fastest repetition is kept.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CSectorMap.h"
#include "BenchEditor.h"
#include "Platform/WindowSystem.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;

namespace {

using bench::check;
constexpr double kWidth = bench::kEditorWidth;
constexpr double kHeight = bench::kEditorHeight;

// A view that fills its part of the tile with one colour, as a flat panel does.
class CFillView : public CView
{
public:
    void draw() override
    {
        const int32_t x0 = std::max(drawClip.x, static_cast<int32_t>(area->clipRect.x) - drawTileOrigin[0]);
        const int32_t y0 = std::max(drawClip.y, static_cast<int32_t>(area->clipRect.y) - drawTileOrigin[1]);
        const int32_t x1 = std::min(drawClip.x + drawClip.width,
                                    static_cast<int32_t>(area->clipRect.x + area->clipRect.width) - drawTileOrigin[0]);
        const int32_t y1 = std::min(drawClip.y + drawClip.height,
                                    static_cast<int32_t>(area->clipRect.y + area->clipRect.height) - drawTileOrigin[1]);
        for (int32_t y = y0; y < y1; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(drawTarget->pixels + static_cast<size_t>(y) * drawTarget->stride);
            for (int32_t x = x0; x < x1; ++x)
                row[x] = fill;
        }
    }
    uint32_t fill = 0x00406080;

    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CFillView(), handlers); }
};

struct Editor : bench::BenchEditor
{
    CWindowRenderer* windows[4] = {};
    CFillView* meter = nullptr;

    Editor() : BenchEditor({{"bench:view", &CFillView::create, &CView::buildHandlerMap}})
    {
        for (int w = 0; w < 4; ++w)
            windows[w] = openWindow(w);
        meter = addView(windows[0]->rootView, CRealRect{300, 150, 12, 120}, 1, true);
        check(windows[0]->update());
    }

    CFillView* addView(CObject* parent, CRealRect rect, int32_t z, bool dynamic)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("z-index").setInt(z);
        attributes.findOrInsertValue("is-dynamic").setText(CString(dynamic ? "true" : "false"));
        attributes.findOrInsertValue("placement").setText(CString("window-overlay"));
        const std::string border = "L" + std::to_string(static_cast<int>(rect.x)) + " T" +
                                   std::to_string(static_cast<int>(rect.y));
        attributes.findOrInsertValue("outer-border").setText(CString(border.c_str()));
        attributes.findOrInsertValue("width").setReal(rect.width);
        attributes.findOrInsertValue("height").setReal(rect.height);
        CObject* created = nullptr;
        static int counter = 0;
        const std::string name = "v" + std::to_string(counter++);
        check(parent->createChild(&created, CString("bench:view"), CString(name.c_str()), false, nullptr, &attributes));
        auto* view = static_cast<CFillView*>(created);
        view->fill = 0x00101010u * static_cast<uint32_t>(counter % 15);
        check(view->performLayout());
        return view;
    }

    CWindowRenderer* openWindow(int index)
    {
        CWindowRenderer* renderer = BenchEditor::openWindow(index, "bench:view");
        // Each window stands side by side with the others, 200 views in a 20 × 10 grid.
        for (int i = 0; i < 200; ++i)
            addView(renderer->rootView, CRealRect{(i % 20) * 27.0, (i / 20) * 33.0, 25.0, 30.0}, 0, false);
        return renderer;
    }
};

Editor& editor()
{
    static Editor instance;
    return instance;
}

struct Counts
{
    int64_t frameworkRequests = 0;
    int64_t libcAllocations = 0;
    int64_t frames = 0;
};
Counts g_counts[3];

template <int Kind>
void BM_Frame(benchmark::State& state)
{
    Editor& e = editor();
    CWindowRenderer* renderer = e.windows[0];
    CSectorMap* grid = renderer->sectorMap;
    auto makeDirty = [&] {
        if (Kind == 1)
            e.meter->invalidate();
        if (Kind == 2)
            grid->invalidateRect(CRealRect{0, 0, kWidth, kHeight});
    };
    makeDirty();
    check(renderer->update());    // the first frame of a kind may still grow its lists
    CAllocationProbe::start();
    pwtest::libcAllocations = 0;
    pwtest::libcCounting = true;
    for (auto _ : state) {
        makeDirty();
        check(renderer->update());
    }
    pwtest::libcCounting = false;
    CAllocationProbe::stop();
    Counts& c = g_counts[Kind];
    c.frameworkRequests += CAllocationProbe::requestCount();
    c.libcAllocations += pwtest::libcAllocations.load();
    c.frames += static_cast<int64_t>(state.iterations());
}
BENCHMARK(BM_Frame<0>)->Name("frame/nothing-dirty");
BENCHMARK(BM_Frame<1>)->Name("frame/one-meter");
BENCHMARK(BM_Frame<2>)->Name("frame/all-dirty");

void BM_PointerMoves(benchmark::State& state)
{
    Editor& e = editor();
    CAttrMap attributes;
    int step = 0;
    for (auto _ : state) {
        const int window = step % 4;
        const int view = (step * 7) % 200;
        attributes.findOrInsertValue("x").setInt(static_cast<int32_t>(e.windows[window]->windowOriginX) +
                                                 (view % 20) * 27 + 3);
        attributes.findOrInsertValue("y").setInt(static_cast<int32_t>(e.windows[window]->windowOriginY) +
                                                 (view / 20) * 33 + 3);
        check(e.windows[window]->runEvent(CString("mouse-move"), attributes));
        ++step;
    }
}
BENCHMARK(BM_PointerMoves)->Name("pointer/move-over-4x200");

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    editor();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double meter = reporter.nsPerRun["frame/one-meter"];
    const double full = reporter.nsPerRun["frame/all-dirty"];
    std::printf("\n%-26s %12s\n", "path", "ns");
    for (const char* name : {"frame/nothing-dirty", "frame/one-meter", "frame/all-dirty", "pointer/move-over-4x200"})
        std::printf("%-26s %12.0f\n", name, reporter.nsPerRun[name]);
    if (full > 0)
        std::printf("meter frame / full redraw: %.3f (target < 0.1)\n", meter / full);
    const char* kinds[] = {"nothing-dirty", "one-meter", "all-dirty"};
    for (int k = 0; k < 3; ++k)
        if (g_counts[k].frames > 0)
            std::printf("allocations per %s frame: framework %.3f, C library %.3f (target 0)%s\n", kinds[k],
                        double(g_counts[k].frameworkRequests) / double(g_counts[k].frames),
                        double(g_counts[k].libcAllocations) / double(g_counts[k].frames),
                        PW_COUNTS_LIBC ? "" : " (C library not counted in this build)");
    benchmark::Shutdown();
    return 0;
}
