// What the knobs cost the editor.
//
// A drag step: the pointer moves one pixel and the knob's move handler runs (the controller
// computes the value and the ui-param writes it into the drag's open change); then the
// editor's idle serves the echo. The knob's repaint is the frame figures' part. Beside it, the bare round trip of the ui-parameter
// benchmark: the client's write and echo with nothing around them. Target: at most 1.3 times,
// both for a knob alone in a test rig and for a knob of the main window, whose echo also
// reaches the knob's read-out, scale labels and the other objects bound to its parameter.
//
// Frames of the main window with its 13 knobs: one knob's value changed and the frame drawn,
// beside a full redraw. Target: under a tenth.
//
// An ALT move: a drag step of a knob whose overlay lists 8 active groups, the items updated
// and the overlay placed again. Target: under 2 % of a frame at 30 frames a second.
//
// Allocations: the framework allocator's requests over 200 frames of a plain drag after the
// first (target 0).
//
// The figures come from a machine shared with other work: each is the fastest of the
// repetitions (--benchmark_repetitions), and only the ratios of one run mean anything.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CStringList.h"
#include "Platform/UIPump.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/Application.h"
#include "Core/Events/CTimer.h"
#include "Platform/WindowSystem.h"
#include "Product/ProductApplication.h"
#include "UI/Windows/CWindowClass.h"
#include "ParamControlsTestSupport.h"
#include "ProductEditor.h"
#include "RatioReporter.h"
#include "Core/Support/TreeTestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UIParamRoundTrip.h"

namespace {

using namespace brv;

constexpr double kFrameNs = 1e9 / 30.0;

// The product's editor and its knob "transgain".
struct KnobEditor : brv::bench::ProductEditor
{
    KnobEditor()
    {
        if (root == nullptr)
            return;
        knob = dynamic_cast<CKnob*>(root->findObject(CString("ui.main-window.knobs.row1.transgain.knob-base")));
        if (knob != nullptr)
            pointer = knob->getMousePosition();
    }
    bool ready() const { return window != nullptr && knob != nullptr && pointer != nullptr && !knob->isDisabled(); }
    void press(bool alt)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("x").setReal(35.0);
        attributes.findOrInsertValue("y").setReal(20.0);
        attributes.findOrInsertValue("is-alt").setInt(alt ? 1 : 0);
        CErrorChain::logAndFree(knob->runEvent(CString("mouse-press"), attributes));
    }
    /// One pointer pixel up or down, fifty of each in turn, and the knob's move handler.
    void step(int32_t round)
    {
        pointer->y += (round / 50) % 2 == 0 ? -1.0 : 1.0;
        if (move.isEmpty())
            move.findOrInsertValue("button").setInt(76);
        CErrorChain::logAndFree(knob->runEvent(CString("mouse-move"), move));
    }
    /// The host's idle without the drawing: one pass serving the pump (echoes, timers).
    void pump()
    {
        const CPumpPass pass;
        (void)pumpRun();
    }
    /// The audio side takes the queued writes as a block start does, every few steps, as in
    /// the bare round trip.
    void serveBlock(int64_t& steps)
    {
        if (++steps % brv::bench::kStepsPerBlock == 0)
            adapter->paramCollector->dispatchPendingChanges(0.0);
    }
    CKnob* knob = nullptr;
    CInputState* pointer = nullptr;
    CAttrMap move;   // the window system's event attributes, made once
};

KnobEditor& knobEditor()
{
    static KnobEditor* editor = new KnobEditor();   // lives as long as the program
    return *editor;
}

void BM_BareRoundTrip(benchmark::State& state)
{
    brv::bench::bareRoundTrip(state);
}

void BM_KnobDragStep(benchmark::State& state)
{
    paramcontrolstest::Rig rig;
    paramcontrolstest::defineParam(rig, "gain", {{0.5}}, 1.0);
    // The editor's settings, as the product's document has them: without them every step
    // would log the missing settings.
    CGlobalSettings* settings = treetest::attach(rig.ui, new CGlobalSettings(), "global-settings");
    settings->dragPrecision = paramcontrolstest::Rig::scale();
    CObject* created = nullptr;
    CErrorChain::logAndFree(rig.window->addChild(&created, CString("ui:knob"), CString("knob-base"), false));
    auto* knob = dynamic_cast<CKnob*>(created);
    if (knob == nullptr) {
        state.SkipWithError("no knob");
        return;
    }
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"width", "70"}, {"height", "74"}, {"center-x", "0.5"}, {"center-y", "0.45"}, {"inner-radius", "0.27"},
             {"outer-radius", "0.44"}, {"zone-start", "0.89"}, {"zone-end", "0.60"}, {"element", "0"}})
        CErrorChain::logAndFree(knob->setAttrText(CString(key), CString(value), false));
    CErrorChain::logAndFree(knob->init());
    CErrorChain::logAndFree(knob->initContent());
    rig.uiParam(knob, "ui-param", {{"bridge", "ui.gain"}});
    rig.child(knob, "ui:ui-param-controller", "ui-param-controller",
              {{"ui-param", "^ui-param"}, {"sensitivity", "1.0"}, {"timer-tag", "core:timer"}, {"update-fps", "0"}});
    CErrorChain::logAndFree(knob->initChilds());
    const CRealRect area{0, 0, 70, 74};
    CErrorChain::logAndFree(knob->handleViewAreaUpdate(area, area));
    rig.pump();
    CAttrMap press;
    press.findOrInsertValue("x").setReal(35.0);
    press.findOrInsertValue("y").setReal(20.0);
    CErrorChain::logAndFree(knob->onMousePress(press));
    if (knob->dragMode != CKnob::kVerticalDrag) {
        state.SkipWithError("the press started no drag");
        return;
    }
    // The knob's repaint belongs to the frame figures below: hidden, it draws nothing here.
    CErrorChain::logAndFree(knob->setAttrText(CString("is-hidden"), CString("true"), true));
    rig.pump();
    int64_t steps = 0;
    int32_t round = 0;
    CAttrMap move;
    move.findOrInsertValue("button").setInt(76);
    for (auto _ : state) {
        rig.move((round++ / 50) % 2 == 0 ? -1.0 : 1.0);
        CErrorChain::logAndFree(knob->onMouseMove(move));
        rig.pump();
        brv::bench::serveBlock(rig, steps);
    }
    CAttrMap release;
    CErrorChain::logAndFree(knob->onMouseRelease(release));
    rig.pump();
}

// The knob "transgain" of the product's main window: a press, then per step one pointer pixel
// through the knob's move handler and the idle's pump serving the echo to every object bound
// to the parameter.
void BM_MainWindowKnobDragStep(benchmark::State& state)
{
    KnobEditor& editor = knobEditor();
    if (!editor.ready()) {
        state.SkipWithError("the editor was not built");
        return;
    }
    editor.press(false);
    if (editor.knob->dragMode != CKnob::kVerticalDrag) {
        state.SkipWithError("the press started no drag");
        return;
    }
    editor.pump();
    int64_t steps = 0;
    int32_t round = 0;
    for (auto _ : state) {
        editor.step(round++);
        editor.pump();
        editor.serveBlock(steps);
    }
    CAttrMap release;
    CErrorChain::logAndFree(editor.knob->runEvent(CString("mouse-release"), release));
    editor.pump();
}

void BM_FullRedraw(benchmark::State& state)
{
    KnobEditor& editor = knobEditor();
    if (!editor.ready()) {
        state.SkipWithError("the editor was not built");
        return;
    }
    for (auto _ : state) {
        editor.window->invalidateDescendants();
        editor.frame();
    }
}

void BM_FrameOneKnobChanged(benchmark::State& state)
{
    KnobEditor& editor = knobEditor();
    if (!editor.ready()) {
        state.SkipWithError("the editor was not built");
        return;
    }
    int32_t round = 0;
    for (auto _ : state) {
        editor.knob->shownValue = static_cast<double>(round++ % 84) / 84.0;
        editor.knob->invalidate();
        editor.frame();
    }
}

void BM_AltMoveOver8Groups(benchmark::State& state)
{
    KnobEditor& editor = knobEditor();
    if (!editor.ready()) {
        state.SkipWithError("the editor was not built");
        return;
    }
    auto* groups = editor.knob->findObject(CString(".active-audio-groups"));
    auto* list = dynamic_cast<CValueList*>(groups);
    if (list == nullptr) {
        state.SkipWithError("no active-group list");
        return;
    }
    list->texts.clear();
    for (int g = 1; g <= 8; ++g)
        list->texts.append(CString(("Group " + std::to_string(g) + ";" + std::to_string(g)).c_str()));
    editor.press(true);
    if (!editor.knob->isMultiChangeShown) {
        state.SkipWithError("the overlay did not show");
        return;
    }
    int32_t round = 0;
    for (auto _ : state)
        editor.step(round++);
    CAttrMap release;
    CErrorChain::logAndFree(editor.knob->runEvent(CString("mouse-release"), release));
}

// Framework allocator requests of a plain drag, after a quarter of a second of frames to warm
// up: over 200 frames (steps and drawing), and over 200 steps and 200 drawings each alone.
struct DragRequests
{
    int64_t frames = -1;
    int64_t steps = -1;
    int64_t draws = -1;
};

DragRequests dragFrameRequests()
{
    DragRequests counted;
    KnobEditor& editor = knobEditor();
    if (!editor.ready())
        return counted;
    editor.press(false);
    int32_t round = 0;
    // The pump's timers run on the real clock: frames go on until each timer of the drag has
    // ticked (a timer's first tick makes its kept event), so that none first ticks inside the
    // counted frames.
    const auto warmUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (int i = 0; i < 20 || std::chrono::steady_clock::now() < warmUntil; ++i) {
        editor.step(round++);
        editor.frame();
    }
    const auto count = [](const auto& work) { return brv::bench::countRequests(200, work); };
    counted.frames = count([&] {
        editor.step(round++);
        editor.frame();
    });
    counted.steps = count([&] { editor.step(round++); });
    (void)pumpRun();
    counted.draws = count([&] {
        CErrorChain::logAndFree(editor.renderer->update());
        (void)windowSystemPump();
    });
    CAttrMap release;
    CErrorChain::logAndFree(editor.knob->runEvent(CString("mouse-release"), release));
    return counted;
}

} // namespace

BENCHMARK(BM_BareRoundTrip);
BENCHMARK(BM_KnobDragStep);
BENCHMARK(BM_MainWindowKnobDragStep);
BENCHMARK(BM_FullRedraw);
BENCHMARK(BM_FrameOneKnobChanged);
BENCHMARK(BM_AltMoveOver8Groups);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    uiparamtest::registerTypes();
    paramcontrolstest::registerTypes();
    // Processor time: the machine is shared, and a neighbour's preemption is not the knob's cost.
    brv::bench::RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& ns = reporter.nsPerRun;
    const auto figure = [&](const char* name) {
        const auto found = ns.find(name);
        return found != ns.end() ? found->second : -1.0;
    };
    const double bare = figure("BM_BareRoundTrip");
    const double drag = figure("BM_KnobDragStep");
    const double mainDrag = figure("BM_MainWindowKnobDragStep");
    const double full = figure("BM_FullRedraw");
    const double one = figure("BM_FrameOneKnobChanged");
    const double alt = figure("BM_AltMoveOver8Groups");
    std::printf("\n%-36s %12s %12s %8s %8s\n", "figure", "ns", "against", "ratio", "target");
    if (bare > 0 && drag > 0)
        std::printf("%-36s %12.1f %12.1f %8.2f %8.2f\n", "knob drag step / bare round trip", drag, bare, drag / bare, 1.3);
    if (bare > 0 && mainDrag > 0)
        std::printf("%-36s %12.1f %12.1f %8.2f %8.2f\n", "main-window drag step / bare trip", mainDrag, bare,
                    mainDrag / bare, 1.3);
    if (full > 0 && one > 0)
        std::printf("%-36s %12.1f %12.1f %8.3f %8.2f\n", "one knob changed / full redraw", one, full, one / full, 0.1);
    if (alt > 0)
        std::printf("%-36s %12.1f %12.1f %7.3f%% %7.1f%%\n", "ALT move over 8 groups / 30 fps frame", alt, kFrameNs,
                    100.0 * alt / kFrameNs, 2.0);
    const DragRequests requests = dragFrameRequests();
    std::printf("%-36s %12lld %12s %8s %8d\n", "allocations in 200 drag frames", static_cast<long long>(requests.frames),
                "", "", 0);
    std::printf("%-36s %12lld\n", "  in 200 drag steps alone", static_cast<long long>(requests.steps));
    std::printf("%-36s %12lld\n", "  in 200 drawings alone", static_cast<long long>(requests.draws));
    benchmark::Shutdown();
    return 0;
}
