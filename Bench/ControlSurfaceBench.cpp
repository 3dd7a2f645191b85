// The control surface's display model: updateShownPoints over one layer of 30 and of 999
// points (its whole rebuild: shown points, segments, colours, image positions), beside a
// plain loop that places as many points (clamp, scale, round to a tenth and to a pixel) into
// an array. The ratio says what the model costs per point beyond the arithmetic.
//
// The global settings window on the product's editor: a drag step of its "Drag Precision:"
// slider (the pointer moves and the slider gets the move, the staged point is flushed into
// the setting, and the window's frame redraws the slider's band) beside a full redraw of the window; target under a
// tenth; the step without the write (the slider's and the frame's part) beside it too.
// The allocations of drag frames after the first (target none), with the setting's
// write and without it (the write stores the maker's settings, which allocates as the
// store does; the slider's own part allocates nothing). An idle second
// (30 frames, the pump and each open window's frame) with the window open, beside the main
// window's alone; target within 1.2 times.
//
// Figures are from a shared, loaded machine: each benchmark keeps its fastest repetition,
// and only the ratios of one run mean anything.

#include "Support/LibcCountingHooks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "AllocationCounts.h"
#include "Core/Objects/CAttrMap.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "ProductEditor.h"
#include "RatioReporter.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Surface/SurfaceTestSupport.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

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

/// The product's editor; the global settings window opened from the main window as a
/// control opens it (open), or closed again (close); its "Drag Precision:" slider.
struct SettingsEditor : bench::ProductEditor
{
    void open()
    {
        if (window == nullptr || settings != nullptr)
            return;
        CAttrMap request;
        request.findOrInsertValue("popup-tag").setText(CString("ui:win-global-settings"));
        request.findOrInsertValue("is-popup-toggle-always-create").setInt(1);
        CErrorChain::logAndFree(window->runEvent(CString("popup-toggle"), request));
        settings = window->popupName.isEmpty() ? nullptr
                                               : dynamic_cast<CWindowRenderer*>(window->findObject(window->popupName));
        if (settings == nullptr)
            return;
        settingsRoot = dynamic_cast<CView*>(settings->parent);
        for (int i = 0; i < 3; ++i)
            frameBoth();
        slider = dynamic_cast<CControlSurface*>(
            settingsRoot->findObject(CString(".page.settings.drag-precision.slider-row.surface")));
    }
    void close()
    {
        if (settingsRoot == nullptr)
            return;
        CErrorChain::logAndFree(settingsRoot->runEvent(CString("close-window")));
        settings = nullptr;
        settingsRoot = nullptr;
        slider = nullptr;
        for (int i = 0; i < 5; ++i)
            frame();
    }
    bool ready()
    {
        open();
        return slider != nullptr && slider->bandCount == 1;
    }

    /// A frame of both windows, as their render timers draw them within one idle pass of
    /// the host.
    void frameBoth()
    {
        const CPumpPass pass;
        (void)pumpRun();
        CErrorChain::logAndFree(renderer->update());
        CErrorChain::logAndFree(settings->update());
        (void)windowSystemPump();
    }
    /// The window's pointer input at its pixel (x, y).
    void pointer(const char* event, double x, double y, bool down, bool button)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("x").setReal(settings->windowOriginX + x);
        attributes.findOrInsertValue("y").setReal(settings->windowOriginY + y);
        if (button) {
            attributes.findOrInsertValue("button").setInt('L');
            attributes.findOrInsertValue("is-button-down").setInt(down ? 1 : 0);
        }
        attributes.findOrInsertValue("is-button-l").setInt(down ? 1 : 0);
        CErrorChain::logAndFree(settings->runEvent(CString(event), attributes));
    }
    /// Presses the knob (the drag starts), at the slider's middle.
    void press()
    {
        CErrorChain::logAndFree(slider->setAttrText(CString("shared-attribute-value"), CString("0.5"), true));
        frameBoth();
        knobX = slider->totalRect().x + slider->shownPoints.at(0).x;
        knobY = slider->totalRect().y + slider->shownPoints.at(0).y;
        pointer("mouse-move", knobX, knobY, false, false);
        pointer("mouse-button", knobX, knobY, true, true);
        move.findOrInsertValue("button").setInt('L');
        for (const char* flag : {"is-alt", "is-ctrl", "is-shift", "is-button-r"})
            move.findOrInsertValue(flag).setInt(0);
        move.findOrInsertValue("is-button-l").setInt(1);
    }
    /// One drag step: the pointer moves a few pixels (back and forth) and the slider gets
    /// the move as its window hands it on (the window's own event maps are the window
    /// system's part, left out), the staged point is written into the setting (unless write
    /// is false), and the window draws its frame.
    void step(int32_t round, bool write = true)
    {
        const double x = knobX + static_cast<double>(round % 8) - 4.0;
        if (CWindowSharedData* shared = settings->sharedData.find())
            shared->inputState.notePointerMoved(settings->windowOriginX + x, settings->windowOriginY + knobY);
        move.findOrInsertValue("x").setReal(x - slider->totalRect().x);
        move.findOrInsertValue("y").setReal(knobY - slider->totalRect().y);
        CErrorChain::logAndFree(slider->runEvent(CString("mouse-move"), move));
        if (write)
            CErrorChain::logAndFree(slider->flushPointChanges());
        CErrorChain::logAndFree(settings->update());
        (void)windowSystemPump();
    }
    void release() { pointer("mouse-button", knobX, knobY, false, true); }

    CWindowRenderer* settings = nullptr;
    CView* settingsRoot = nullptr;
    CAttrMap move;   // the slider's move event, as its window hands it on
    CControlSurface* slider = nullptr;
    double knobX = 0.0;
    double knobY = 0.0;
};

SettingsEditor& settingsEditor()
{
    static SettingsEditor editor;
    return editor;
}

/// Drag steps with the setting's write (argument 1), or without it (0): what the slider and
/// its frame cost alone.
void BM_SliderDrag(benchmark::State& state)
{
    SettingsEditor& editor = settingsEditor();
    if (!editor.ready()) {
        state.SkipWithError("the global settings window was not built");
        return;
    }
    const bool write = state.range(0) != 0;
    editor.press();
    int32_t round = 0;
    for (auto _ : state)
        editor.step(round++, write);
    editor.release();
    editor.frameBoth();
}

void BM_SettingsFullRedraw(benchmark::State& state)
{
    SettingsEditor& editor = settingsEditor();
    if (!editor.ready()) {
        state.SkipWithError("the global settings window was not built");
        return;
    }
    for (auto _ : state) {
        editor.settingsRoot->invalidate();
        editor.settingsRoot->invalidateDescendants();
        CErrorChain::logAndFree(editor.settings->update());
        (void)windowSystemPump();
    }
}

/// An idle second: 30 frames of the pump and of each window, nothing changing.
void BM_IdleSecondWithSettingsWindow(benchmark::State& state)
{
    SettingsEditor& editor = settingsEditor();
    if (!editor.ready()) {
        state.SkipWithError("the global settings window was not built");
        return;
    }
    for (int i = 0; i < 3; ++i)
        editor.frameBoth();
    for (auto _ : state)
        for (int frame = 0; frame < 30; ++frame)
            editor.frameBoth();
}

void BM_IdleSecondMainWindowAlone(benchmark::State& state)
{
    SettingsEditor& editor = settingsEditor();
    editor.close();
    if (editor.renderer == nullptr) {
        state.SkipWithError("the editor was not built");
        return;
    }
    for (int i = 0; i < 3; ++i)
        editor.frame();
    for (auto _ : state)
        for (int frame = 0; frame < 30; ++frame)
            editor.frame();
}

/// The allocations of drag frames after 20 to warm up (the first frames may grow buffers
/// once): the framework allocator's requests and the C library's allocations, over 200 frames
/// whose staged point is written (move, flush, frame), and over 200 frames without the write
/// (move, frame; the update timer writes at most every other frame at 30 frames a second).
struct DragAllocations
{
    bench::AllocationCounts withWrite;
    bench::AllocationCounts withoutWrite;
};

DragAllocations dragFrameAllocations()
{
    DragAllocations counts;
    SettingsEditor& editor = settingsEditor();
    if (!editor.ready())
        return counts;
    editor.press();
    int32_t round = 0;
    for (int i = 0; i < 20; ++i)
        editor.step(round++);
    auto count = [&](bench::AllocationCounts& into, bool write) {
        pwtest::startCountingThread(pthread_self());
        bench::AllocationCounts::start();
        for (int i = 0; i < 200; ++i)
            editor.step(round++, write);
        into.stop(200);
        pwtest::stopCountingThread();
    };
    count(counts.withoutWrite, false);
    count(counts.withWrite, true);
    editor.release();
    editor.frameBoth();
    return counts;
}

} // namespace

BENCHMARK(BM_UpdateShownPoints)->Arg(30)->Arg(999);
BENCHMARK(BM_PlainPlacement)->Arg(30)->Arg(999);
BENCHMARK(BM_IdleSecondMainWindowAlone);
BENCHMARK(BM_IdleSecondWithSettingsWindow);
BENCHMARK(BM_SliderDrag)->Arg(1)->Arg(0);
BENCHMARK(BM_SettingsFullRedraw);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The product starts first: the surface tests' canvases then live beside its editor.
    (void)settingsEditor();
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
    const double step = figure("BM_SliderDrag/1");
    const double full = figure("BM_SettingsFullRedraw");
    if (step > 0 && full > 0)
        std::printf("slider drag step / full redraw     %12.1f %12.1f %10.3f  (target under 0.1)\n", step, full,
                    step / full);
    const double frame = figure("BM_SliderDrag/0");
    if (frame > 0 && full > 0)
        std::printf("  the same without the write        %12.1f %12.1f %10.3f\n", frame, full, frame / full);
    const double alone = figure("BM_IdleSecondMainWindowAlone");
    const double open = figure("BM_IdleSecondWithSettingsWindow");
    if (alone > 0 && open > 0)
        std::printf("idle second, window open / alone   %12.1f %12.1f %10.3f  (target at most 1.2)\n", open, alone,
                    open / alone);
    const DragAllocations counts = dragFrameAllocations();
    const auto line = [](const char* what, const bench::AllocationCounts& c) {
        std::printf("%s: %lld framework requests, %lld C library allocations over %lld frames\n", what,
                    static_cast<long long>(c.frameworkRequests), static_cast<long long>(c.libcAllocations),
                    static_cast<long long>(c.runs));
    };
    line("drag frames (move, frame; target 0)", counts.withoutWrite);
    line("drag frames writing the setting (move, flush, frame)", counts.withWrite);
    benchmark::Shutdown();
    return 0;
}
