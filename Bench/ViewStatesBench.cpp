// View states on the headless window system, at the editor's size (540 × 338: 5 × 3 tiles).
// A "morph" window holds 20 views fading their opacity and 20 cross-fading their colour state
// among 120 still ones; a "hover" window holds 200 still views, one of which gains and loses
// "hover" (a colour state, cross-faded at once) every frame. Timed: a frame of the morph
// window with the UI clock one millisecond on; the 40 views' morph steps alone, without the
// frame; a hover change with its frame; a full redraw of the hover window; one view drawn
// into a tile plainly and cross-fading, apart and in alternating batches (with the view's
// draw() alone and a cross-fade's pixel work alone beside them).
//
// The table after the runs gives ns per run and the targets: a hover change under a tenth of
// a full redraw, a cross-fading view within 2.2 times its plain draw, and no allocation (of
// the framework's allocator or of the C library) in a frame that only steps morphs. Last,
// a colour read from a clean colour-slot table beside the same read from an array (target:
// within 2 times).
// Run with --benchmark_repetitions=5 on a shared machine: the fastest repetition is kept;
// --benchmark_enable_random_interleaving=true mixes the rows' repetitions, so that the two
// rows of a ratio see the same load.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "AllocationCounts.h"
#include "BenchEditor.h"
#include "Other/Graphics/CSectorMap.h"
#include "Platform/UIPump.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"
#include "UI/Behaviour/CViewState.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;

namespace {

using bench::check;
constexpr double kWidth = bench::kEditorWidth;
constexpr double kHeight = bench::kEditorHeight;
// Morphs long enough never to end while the benchmark runs (one millisecond per frame).
constexpr const char* kLongTime = "100000";

// A panel: a vertical gradient in the view's colour state's tint, blended over what lies
// below with an edge that fades out, as the editor's panels and buttons are drawn.
class CPanelView : public CView
{
public:
    void draw() override
    {
        const CRealRect& r = area->clipRect;
        const int32_t left = static_cast<int32_t>(r.x) - drawTileOrigin[0];
        const int32_t top = static_cast<int32_t>(r.y) - drawTileOrigin[1];
        const int32_t right = static_cast<int32_t>(r.x + r.width) - drawTileOrigin[0];
        const int32_t bottom = static_cast<int32_t>(r.y + r.height) - drawTileOrigin[1];
        const int32_t x0 = std::max(drawClip.x, left);
        const int32_t y0 = std::max(drawClip.y, top);
        const int32_t x1 = std::min(drawClip.x + drawClip.width, right);
        const int32_t y1 = std::min(drawClip.y + drawClip.height, bottom);
        const uint32_t tint = stateImageSetRange.isEmpty() ? 0x40u : 0x80u;
        const int32_t height = std::max(1, bottom - top);
        for (int32_t y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint8_t*>(drawTarget->pixels + static_cast<size_t>(y) * drawTarget->stride);
            const uint32_t shade = 0x30u + static_cast<uint32_t>(0x60 * (y - top) / height);
            for (int32_t x = x0; x < x1; ++x) {
                const int32_t edge = std::min(std::min(x - left, right - 1 - x), std::min(y - top, bottom - 1 - y));
                const uint32_t alpha = edge >= 3 ? 230u : 60u + 56u * static_cast<uint32_t>(edge);
                uint8_t* p = row + 4 * x;
                const uint32_t colour[3] = {shade, shade + tint / 4, tint};
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>((colour[c] * alpha + p[c] * (255u - alpha)) / 255u);
            }
        }
    }

    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CPanelView(), handlers); }
};

struct Editor : bench::BenchEditor
{
    CPumpManualClock clock{1000};
    CWindowRenderer* morphWindow = nullptr;
    CWindowRenderer* hoverWindow = nullptr;
    CPanelView* morphing[40] = {};
    CPanelView* hovered = nullptr;
    CPanelView* single = nullptr;

    Editor()
        : BenchEditor({{"ui:view-state", &CViewState::create, &CObject::buildHandlerMap},
                       {"bench:view", &CPanelView::create, &CView::buildHandlerMap}})
    {
        morphWindow = openWindow(0, "bench:view");
        CView* rootView = static_cast<CView*>(morphWindow->rootView);
        for (int i = 0; i < 160; ++i) {
            CPanelView* view = addView(rootView, i);
            if (i % 4 == 0 && i / 4 < 20)
                addState(view, {{"state-name", "shown"}, {"state-attrs", "opacity"}, {"opacity", "1.0"},
                                {"duration", kLongTime}},
                         {"opacity", "0.0"});
            if (i % 4 == 2 && i / 4 < 20)
                addState(view, {{"state-name", "hot"}, {"state-attrs", "color-state image-set-range"},
                                {"color-state", "Hot"}, {"image-set-range", "Hot"}, {"morph-duration", kLongTime}},
                         {"", ""});
        }
        int fading = 0;
        int crossFading = 0;
        for (CObject* object : rootView->children)
            if (auto* view = dynamic_cast<CPanelView*>(object)) {
                if (view->stateDefs.find(CString("shown")) != view->stateDefs.end() && fading < 20) {
                    check(view->setStates(CString("shown"), 0));
                    morphing[fading++] = view;
                } else if (view->stateDefs.find(CString("hot")) != view->stateDefs.end() && crossFading < 20) {
                    check(view->setStates(CString("hot"), 0));
                    morphing[20 + crossFading++] = view;
                }
            }
        if (fading != 20 || crossFading != 20) {
            std::fprintf(stderr, "set-up failed: %d fading, %d cross-fading\n", fading, crossFading);
            std::abort();
        }

        hoverWindow = openWindow(1, "bench:view");
        CView* hoverRoot = static_cast<CView*>(hoverWindow->rootView);
        for (int i = 0; i < 200; ++i) {
            CPanelView* view = addView(hoverRoot, i);
            if (i == 87) {
                addState(view, {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "Hover"},
                                {"morph-duration", "0"}},
                         {"", ""});
                hovered = view;
            }
        }
        single = morphing[20];
        check(morphWindow->update());
        check(hoverWindow->update());
    }

    /// A panel of the grid (20 × 10 cells of 27 × 33 pixels).
    CPanelView* addView(CObject* parent, int i)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("placement").setText(CString("window-overlay"));
        const std::string border = "L" + std::to_string((i % 20) * 27) + " T" + std::to_string((i / 20) * 33);
        attributes.findOrInsertValue("outer-border").setText(CString(border.c_str()));
        attributes.findOrInsertValue("width").setReal(25.0);
        attributes.findOrInsertValue("height").setReal(30.0);
        CObject* created = nullptr;
        static int counter = 0;
        const std::string name = "v" + std::to_string(counter++);
        check(parent->createChild(&created, CString("bench:view"), CString(name.c_str()), false, nullptr, &attributes));
        auto* view = static_cast<CPanelView*>(created);
        check(view->performLayout());
        return view;
    }

    /// A state child of view with the attributes of definition; own ("name", "value") is
    /// set on the view first when its name is not empty.
    void addState(CPanelView* view, std::initializer_list<std::pair<const char*, const char*>> definition,
                  std::pair<const char*, const char*> own)
    {
        if (own.first[0] != 0)
            check(view->setAttrText(CString(own.first), CString(own.second), true));
        CAttrMap attributes;
        for (const auto& [name, value] : definition)
            attributes.findOrInsertValue(name).setText(CString(value));
        CObject* created = nullptr;
        check(view->createChild(&created, CString("ui:view-state"), CString("state"), false, nullptr, &attributes));
    }
};

Editor& editor()
{
    static Editor instance;
    return instance;
}

using Counts = bench::AllocationCounts;
Counts g_frameCounts;
Counts g_stepCounts;

void startCounting()
{
    Counts::start();
}

void stopCounting(Counts& counts, int64_t runs)
{
    counts.stop(runs);
}

void BM_MorphFrame(benchmark::State& state)
{
    Editor& e = editor();
    e.clock.advance(1);
    check(e.morphWindow->update());     // the first frame of a kind may still grow its lists
    startCounting();
    for (auto _ : state) {
        e.clock.advance(1);
        check(e.morphWindow->update());
    }
    stopCounting(g_frameCounts, static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MorphFrame)->Name("frame/40-morphs");

void BM_MorphSteps(benchmark::State& state)
{
    Editor& e = editor();
    e.clock.advance(1);
    check(e.morphWindow->update());
    startCounting();
    for (auto _ : state)
        for (CPanelView* view : e.morphing)
            check(view->onTimer());
    stopCounting(g_stepCounts, static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MorphSteps)->Name("steps/40-morphs");

void BM_HoverChange(benchmark::State& state)
{
    Editor& e = editor();
    bool inside = false;
    for (auto _ : state) {
        inside = !inside;
        check(e.hovered->runEvent(CString(inside ? "mouse-enter" : "mouse-exit")));
        check(e.hoverWindow->update());
    }
}
BENCHMARK(BM_HoverChange)->Name("frame/hover-change");

void BM_FullRedraw(benchmark::State& state)
{
    Editor& e = editor();
    CSectorMap* grid = e.hoverWindow->sectorMap;
    for (auto _ : state) {
        grid->invalidateRect(CRealRect{0, 0, kWidth, kHeight});
        check(e.hoverWindow->update());
    }
}
BENCHMARK(BM_FullRedraw)->Name("frame/full-redraw");

/// The single view of the morph window in the tile that holds its top left corner, at half
/// way through a cross-fade while this lives (its morph fields are put back after).
struct ViewInTile
{
    CPanelView* view = editor().single;
    const CRealRect& r = view->area->clipRect;
    const int32_t column = static_cast<int32_t>(r.x) / CSectorMap::kTileSize;
    const int32_t row = static_cast<int32_t>(r.y) / CSectorMap::kTileSize;
    CLinearBitmap& tile = editor().morphWindow->sectorMap->sector(column, row)->bitmap;
    CLinearBitmap* scratch = view->windowSharedData.find()->scratchBitmaps;
    const CPixelRect clip{static_cast<int32_t>(r.x) - column * CSectorMap::kTileSize,
                          static_cast<int32_t>(r.y) - row * CSectorMap::kTileSize, static_cast<int32_t>(r.width),
                          static_cast<int32_t>(r.height)};
    const bool wasRunning = view->visualMorphRunning;
    const double wasProgress = view->morphProgress;

    ViewInTile() { view->morphProgress = 0.5; }
    ~ViewInTile()
    {
        view->visualMorphRunning = wasRunning;
        view->morphProgress = wasProgress;
    }
    void draw(bool crossFading)
    {
        view->visualMorphRunning = crossFading;
        view->drawInTile(tile, column, row, clip, scratch);
    }
};

template <bool CrossFading>
void BM_DrawOne(benchmark::State& state)
{
    ViewInTile one;
    for (auto _ : state)
        one.draw(CrossFading);
}
BENCHMARK(BM_DrawOne<false>)->Name("draw/plain");
BENCHMARK(BM_DrawOne<true>)->Name("draw/cross-fading");

// The same two draws side by side: short batches of each kind in turn, so that a change of
// the neighbours' load between the two rows above cannot pass for a change of the ratio, and
// the fastest batch of each kind kept, so that a batch a neighbour slowed down is passed
// over. Beside them, to show where a cross-fade's time goes: the view's own draw() alone
// (no framework around it), and a cross-fade's pixel work without the draws (the copy of
// the background and the two blends over the view's rectangle).
struct PairedDraws
{
    double plainNs = 0.0;
    double crossNs = 0.0;
    double bareNs = 0.0;
    double pixelsNs = 0.0;
    int64_t batches = 0;
};
PairedDraws g_paired;

void BM_PairedDraws(benchmark::State& state)
{
    // Batches of about the same length (some 60 µs here): the fastest of many short batches
    // is the faster the shorter they are, as fewer of them hold an interruption.
    constexpr int kPerBatch[4] = {20, 10, 20, 140};
    ViewInTile one;
    double least[4] = {1e300, 1e300, 1e300, 1e300};
    for (auto _ : state) {
        for (int kind = 0; kind < 4; ++kind) {
            if (kind == 2)
                one.draw(false);   // the draw context of a plain draw
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kPerBatch[kind]; ++i) {
                switch (kind) {
                case 0:
                case 1:
                    one.draw(kind == 1);
                    break;
                case 2:
                    one.view->draw();
                    break;
                default:
                    one.scratch[1].copyRect(one.tile, one.clip);
                    one.tile.blendRectAndCopy(one.scratch[1], 0.5, one.clip, &one.scratch[2]);
                    one.tile.blendRect(one.scratch[2], 0.5, one.clip);
                    break;
                }
            }
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            least[kind] = std::min(least[kind], took.count() / kPerBatch[kind]);
        }
    }
    // Over repetitions (--benchmark_repetitions) the fastest batch of each kind is kept too.
    double* kept[4] = {&g_paired.plainNs, &g_paired.crossNs, &g_paired.bareNs, &g_paired.pixelsNs};
    for (int kind = 0; kind < 4; ++kind)
        if (*kept[kind] == 0.0 || least[kind] < *kept[kind])
            *kept[kind] = least[kind];
    g_paired.batches += static_cast<int64_t>(state.iterations());
}
BENCHMARK(BM_PairedDraws)->Name("draw/paired")->Iterations(2000);

// The colour a control reads while it draws: from a clean table (nothing changed since its
// last resolution), beside the same pointers read from a plain array.
void BM_TableRead(benchmark::State& state)
{
    CColorSlotTable& table = *editor().single->colorSlots;
    const char* const names[] = {"Text", "Caption", "/Indicator", "Outer"};
    for (int32_t i = 0; i < 4; ++i)
        table.setColorName(i, CString(names[i]));
    table.update();
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.getColor(i & 3));
        ++i;
    }
}
BENCHMARK(BM_TableRead)->Name("read/clean-table");

void BM_ArrayRead(benchmark::State& state)
{
    CColorSlotTable& table = *editor().single->colorSlots;
    table.update();
    const CColor* colours[4] = {};
    for (int32_t i = 0; i < 4; ++i)
        colours[i] = table.controlColors[i];
    benchmark::DoNotOptimize(colours);
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(colours[i & 3]);
        ++i;
    }
}
BENCHMARK(BM_ArrayRead)->Name("read/array");

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    editor();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s\n", "path", "ns");
    const char* names[] = {"frame/40-morphs", "steps/40-morphs", "frame/hover-change", "frame/full-redraw",
                           "draw/plain",      "draw/cross-fading", "read/clean-table",   "read/array"};
    for (const char* name : names)
        std::printf("%-22s %12.1f\n", name, reporter.nsPerRun[name]);
    const double full = reporter.nsPerRun["frame/full-redraw"];
    if (full > 0)
        std::printf("hover change / full redraw: %.3f (target < 0.1)\n", reporter.nsPerRun["frame/hover-change"] / full);
    const double plain = reporter.nsPerRun["draw/plain"];
    if (plain > 0)
        std::printf("cross-fading draw / plain draw: %.2f (target <= 2.2)\n",
                    reporter.nsPerRun["draw/cross-fading"] / plain);
    if (g_paired.plainNs > 0) {
        const double p = g_paired.plainNs;
        std::printf("paired batches (fastest of %lld each, ns per draw): plain %.1f, cross-fading %.1f, draw() alone "
                    "%.1f, a cross-fade's pixel work %.1f\n",
                    static_cast<long long>(g_paired.batches), p, g_paired.crossNs, g_paired.bareNs, g_paired.pixelsNs);
        std::printf("cross-fading draw / plain draw, paired: %.2f (target <= 2.2) = 2 draws %.2f + pixel work %.2f + "
                    "the rest %.2f\n",
                    g_paired.crossNs / p, 2.0 * g_paired.bareNs / p, g_paired.pixelsNs / p,
                    (g_paired.crossNs - 2.0 * g_paired.bareNs - g_paired.pixelsNs) / p);
    }
    const double array = reporter.nsPerRun["read/array"];
    if (array > 0)
        std::printf("clean table read / array read: %.2f (target <= 2)\n", reporter.nsPerRun["read/clean-table"] / array);
    for (const auto& [what, counts] : {std::pair<const char*, Counts&>{"morph frame", g_frameCounts},
                                       std::pair<const char*, Counts&>{"run of the 40 morph steps", g_stepCounts}})
        if (counts.runs > 0)
            std::printf("allocations per %s: framework %.3f, C library %.3f (target 0)%s\n", what,
                        double(counts.frameworkRequests) / double(counts.runs),
                        double(counts.libcAllocations) / double(counts.runs),
                        PW_COUNTS_LIBC ? "" : " (C library not counted in this build)");
    std::printf("(figures from a shared, loaded machine: the fastest of the repetitions)\n");
    benchmark::Shutdown();
    return 0;
}
