// Buttons on the editor's main window (540 × 338: 5 × 3 tiles), drawn headless: the product's
// user-interface document with 60 of its standard buttons on the framed panels, each panel
// overlaid with its texture, gradient and light. Timed: one button gaining and losing the
// hover with the frame that shows it; a full redraw of the window; the title strip made 1 and
// 2 pixels taller and back (every panel below it moves, the knob panel changes its height and
// with it its gradient), each with its frame.
//
// The table after the runs gives ns per run and the targets: a hover change under a tenth of
// a full redraw; a 1-pixel resize rebuilds no gradient ramp (a 2-pixel one does: the ramp
// follows a height that moved by more than one row) and allocates nothing; no allocation per
// frame after the first (the framework's allocator and the C library, counted).
// The main window's small views, each with the frame that shows it, against a tenth of a
// 30-fps frame (3.33 ms): "history-change", the undo history of 1,000 steps reported again
// with the position moved (the change log rebuilt, the buttons set); "group-label/8-channels",
// the routing list of 8 channel names rebuilt into the group label's title. Each beside a
// plain loop doing the copying alone, for the ratio.
// Run with --benchmark_repetitions=5 on a shared machine: the fastest repetition is kept.

#include "Support/LibcCountingHooks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AllocationCounts.h"
#include "BenchEditor.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CSectorMap.h"
#include "EditorTree.h"
#include "RatioReporter.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CHistory.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;

namespace {

constexpr double kWidth = 540;
constexpr double kHeight = 338;
constexpr int kButtons = 60;

using bench::check;

void collectGradients(CObject* object, std::vector<CGradient*>& out)
{
    if (auto* gradient = dynamic_cast<CGradient*>(object))
        out.push_back(gradient);
    for (CObject* child : object->children)
        collectGradients(child, out);
}

bool nameStartsWith(CObject* object, const char* prefix)
{
    const std::string name = object->getAttrString(CString("name")).narrowed().text8();
    return name.rfind(prefix, 0) == 0;
}

struct Editor
{
    Editor()
    {
        if (editor.built != nullptr || editor.renderer() == nullptr)
            check(editor.built != nullptr ? editor.built
                                          : BRV_ERROR(CString::emptyString, "the editor has no main window"));
        renderer = editor.renderer();
        // The buttons go where the editor puts its controls: most on the knob panel, a row on
        // the status strip and a column on the meters.
        const struct
        {
            const char* panel;
            int count;
            int perRow;
        } places[] = {{"ui.main-window.knobs", 44, 7}, {"ui.main-window.bottom-frame", 8, 8}, {"ui.main-window.meters", 8, 1}};
        int made = 0;
        for (const auto& place : places) {
            CObject* panel = editor.root->findObject(CString(place.panel));
            if (panel == nullptr)
                check(BRV_ERROR(CString::emptyString, "no panel"));
            // The panel's own controls (knobs, meters) make room: the buttons stand in for them.
            for (CObject* child : panel->children)
                if (dynamic_cast<CView*>(child) != nullptr && !nameStartsWith(child, "overlay-"))
                    check(child->setAttrText(CString("is-hidden"), CString("true"), true));
            for (int i = 0; i < place.count; ++i, ++made) {
                CAttrMap attributes;
                attributes.findOrInsertValue("placement").setText(CString("inline"));
                attributes.findOrInsertValue("outer-border").setText(CString("L4 T5"));
                if (i > 0 && i % place.perRow == 0)
                    attributes.findOrInsertValue("is-new-inline-row").setText(CString("true"));
                CObject* created = nullptr;
                const std::string name = "button" + std::to_string(made);
                check(panel->createChild(&created, CString("ui:button"), CString(name.c_str()), true, &attributes,
                                         nullptr));
                const std::string title = "Item " + std::to_string(made);
                check(created->setAttrText(CString("title"), CString(title.c_str()), true));
                buttons.push_back(static_cast<CButton*>(created));
            }
        }
        if (static_cast<int>(buttons.size()) != kButtons)
            std::abort();
        // It and its shadows lie across the corner of four tiles: the dearest hover there is.
        hovered = buttons[17];
        titleStrip = editor.root->findObject(CString("ui.main-window.title-strip"));
        if (titleStrip == nullptr)
            check(BRV_ERROR(CString::emptyString, "no title strip"));
        collectGradients(editor.root->findObject(CString("ui.main-window")), gradients);
        for (int frame = 0; frame < 4; ++frame)
            editor.frame();
        for (CButton* button : buttons) {
            const CRealRect& r = button->area->clipRect;
            if (r.x < 0 || r.y < 0 || r.x + r.width > kWidth || r.y + r.height > kHeight || r.width < 20 ||
                r.height < 20) {
                std::fprintf(stderr, "%s lies outside the window: %g, %g, %g x %g\n",
                             button->fullName.narrowed().text8(), r.x, r.y, r.width, r.height);
                std::abort();
            }
        }
    }

    /// Each gradient's built height, to see which were rebuilt.
    std::vector<int32_t> rampRows() const
    {
        std::vector<int32_t> rows;
        for (const CGradient* gradient : gradients)
            rows.push_back(gradient->gradientRows);
        return rows;
    }

    producttest::EditorTree editor;
    CWindowRenderer* renderer = nullptr;
    std::vector<CButton*> buttons;
    CButton* hovered = nullptr;
    CObject* titleStrip = nullptr;
    std::vector<CGradient*> gradients;
};

Editor& editor()
{
    static Editor instance;
    return instance;
}

/// The allocations counted in a timed run, and the gradient ramps it rebuilt.
struct Counts : bench::AllocationCounts
{
    int64_t rampRebuilds = 0;
};
Counts g_hoverCounts;
int64_t g_hoverEventRequests = 0;     // the state changes' own, not their frames'
Counts g_redrawCounts;
Counts g_resize1Counts;
Counts g_resize2Counts;

void startCounting()
{
    Counts::start();
}

void stopCounting(Counts& counts, int64_t runs)
{
    counts.stop(runs);
}

void frame(Editor& e)
{
    check(e.renderer->update());
}

void BM_Hover(benchmark::State& state)
{
    Editor& e = editor();
    // The first change of a kind may still grow its lists.
    check(e.hovered->runEvent(CString("mouse-enter")));
    frame(e);
    check(e.hovered->runEvent(CString("mouse-exit")));
    frame(e);
    bool inside = false;
    // The requests of the state change and of the frame that shows it, apart.
    int64_t eventRequests = 0;
    int64_t frameRequests = 0;
    startCounting();
    for (auto _ : state) {
        inside = !inside;
        const int64_t before = CAllocationProbe::requestCount();
        check(e.hovered->runEvent(CString(inside ? "mouse-enter" : "mouse-exit")));
        const int64_t between = CAllocationProbe::requestCount();
        frame(e);
        eventRequests += between - before;
        frameRequests += CAllocationProbe::requestCount() - between;
    }
    stopCounting(g_hoverCounts, static_cast<int64_t>(state.iterations()));
    g_hoverCounts.frameworkRequests -= eventRequests;
    g_hoverEventRequests += eventRequests;
    if (inside) {
        check(e.hovered->runEvent(CString("mouse-exit")));
        frame(e);
    }
}
BENCHMARK(BM_Hover)->Name("frame/hover-change");

void BM_FullRedraw(benchmark::State& state)
{
    Editor& e = editor();
    CSectorMap* grid = e.renderer->sectorMap;
    grid->invalidateRect(CRealRect{0, 0, kWidth, kHeight});
    frame(e);
    startCounting();
    for (auto _ : state) {
        grid->invalidateRect(CRealRect{0, 0, kWidth, kHeight});
        frame(e);
    }
    stopCounting(g_redrawCounts, static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FullRedraw)->Name("frame/full-redraw");

/// The title strip made by pixels taller and back, each with its frame; the ramps rebuilt
/// are counted from their heights after every step.
template <int Pixels>
void BM_Resize(benchmark::State& state)
{
    Editor& e = editor();
    Counts& counts = Pixels == 1 ? g_resize1Counts : g_resize2Counts;
    const int32_t base = 26;
    int32_t height = base;
    auto step = [&] {
        height = height == base ? base + Pixels : base;
        check(e.titleStrip->setAttrInt(CString("height"), height, true));
        frame(e);
    };
    step();
    step();
    std::vector<int32_t> rows = e.rampRows();
    startCounting();
    for (auto _ : state)
        step();
    stopCounting(counts, static_cast<int64_t>(state.iterations()));
    // Outside the timing: the ramps rebuilt over as many steps again.
    const int64_t iterations = static_cast<int64_t>(state.iterations());
    for (int64_t i = 0; i < iterations; ++i) {
        step();
        const std::vector<int32_t> now = e.rampRows();
        for (size_t g = 0; g < now.size(); ++g)
            counts.rampRebuilds += now[g] != rows[g] ? 1 : 0;
        rows = now;
    }
    if (height != base)
        step();
}
BENCHMARK(BM_Resize<1>)->Name("frame/resize-1px");
BENCHMARK(BM_Resize<2>)->Name("frame/resize-2px");

constexpr int kHistorySteps = 1000;
constexpr int kChannels = 8;

/// The product's main window as it opens, without the sample buttons: the small views' own.
struct ViewsEditor
{
    ViewsEditor()
    {
        if (editor.built != nullptr || editor.renderer() == nullptr)
            check(editor.built != nullptr ? editor.built
                                          : BRV_ERROR(CString::emptyString, "the editor has no main window"));
        renderer = editor.renderer();
        for (int frame = 0; frame < 4; ++frame)
            editor.frame();
    }
    producttest::EditorTree editor;
    CWindowRenderer* renderer = nullptr;
};

ViewsEditor& viewsEditor()
{
    static ViewsEditor instance;
    return instance;
}

/// The client's history: "Undo history start" and kHistorySteps changes.
void fillHistory(CAudioInterfaceClient& client)
{
    client.undoHistoryNames.clear();
    client.undoHistoryNames.append(CString("Undo history start"));
    for (int i = 1; i <= kHistorySteps; ++i)
        client.undoHistoryNames.append(CString(("Transient gain " + std::to_string(i)).c_str()));
}

void BM_HistoryChange(benchmark::State& state)
{
    ViewsEditor& e = viewsEditor();
    auto* client = dynamic_cast<CAudioInterfaceClient*>(e.editor.root->findObject(CString("ui.interface-client")));
    auto* history = dynamic_cast<CHistory*>(e.editor.root->findObject(CString("ui.main-window.bottom-frame.history")));
    if (client == nullptr || history == nullptr)
        check(BRV_ERROR(CString::emptyString, "no history or client"));
    fillHistory(*client);
    uint32_t position = kHistorySteps;
    for (auto _ : state) {
        position = position == kHistorySteps ? kHistorySteps - 1 : kHistorySteps;
        client->undoHistoryPosition = position;
        check(client->sendEvent(CString("undo-history-changed")));
        check(e.renderer->update());
    }
    if (history->historyList->values.count() != kHistorySteps + 1)
        std::abort();
}
BENCHMARK(BM_HistoryChange)->Name("history-change");

/// The reference: the names copied into a list's two lists, as the view does, alone.
void BM_HistoryCopy(benchmark::State& state)
{
    CStringList names;
    names.append(CString("Undo history start"));
    for (int i = 1; i <= kHistorySteps; ++i)
        names.append(CString(("Transient gain " + std::to_string(i)).c_str()));
    CStringList values, texts;
    for (auto _ : state) {
        values.clear();
        texts.clear();
        for (int i = 0; i < names.count(); ++i) {
            values.append(names[i]);
            texts.append(names[i]);
        }
        benchmark::DoNotOptimize(values.count());
    }
}
BENCHMARK(BM_HistoryCopy)->Name("history-change/reference-copy");

const char* const kChannelNames[kChannels] = {"In 1", "In 2", "In 3", "In 4", "Side L", "Side R", "Aux 1", "Aux 2"};

void BM_GroupLabel(benchmark::State& state)
{
    ViewsEditor& e = viewsEditor();
    auto* list = dynamic_cast<CValueList*>(
        e.editor.root->findObject(CString("ui.main-window.bottom-frame.group-label.audio-routing-labels")));
    auto* label = dynamic_cast<CGroupLabel*>(e.editor.root->findObject(CString("ui.main-window.bottom-frame.group-label")));
    if (list == nullptr || label == nullptr)
        check(BRV_ERROR(CString::emptyString, "no group label or list"));
    list->values.clear();
    for (const char* name : kChannelNames)
        list->values.append(CString(name));
    for (auto _ : state) {
        check(list->sendEvent(CString("values-changed")));
        check(e.renderer->update());
    }
    if (label->getAttrString(CString("title")).length() < 40)
        std::abort();
}
BENCHMARK(BM_GroupLabel)->Name("group-label/8-channels");

/// The reference: the eight names joined, alone.
void BM_GroupLabelJoin(benchmark::State& state)
{
    CStringList values;
    for (const char* name : kChannelNames)
        values.append(CString(name));
    for (auto _ : state) {
        CString text = CGroupLabel::labelOf(values);
        benchmark::DoNotOptimize(text.length());
    }
}
BENCHMARK(BM_GroupLabelJoin)->Name("group-label/reference-join");

// Room for the control arrays' refresh of their clones, timed against a 30-fps frame
// (33.3 ms), when the arrays come: "refresh/32-clones".

} // namespace

int main(int argc, char** argv)
{
    // Drawn on the headless window system, whatever display the shell has.
    unsetenv("DISPLAY");
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s\n", "path", "ns");
    const char* names[] = {"frame/hover-change", "frame/full-redraw", "frame/resize-1px", "frame/resize-2px"};
    for (const char* name : names)
        std::printf("%-22s %12.1f\n", name, reporter.nsPerRun[name]);
    const double full = reporter.nsPerRun["frame/full-redraw"];
    if (full > 0)
        std::printf("hover change / full redraw: %.3f (target < 0.1)\n", reporter.nsPerRun["frame/hover-change"] / full);
    struct Row
    {
        const char* what;
        Counts& counts;
        const char* target;
    };
    const Row rows[] = {{"hover frame", g_hoverCounts, "target 0"},
                        {"full redraw", g_redrawCounts, "target 0"},
                        {"1-pixel resize", g_resize1Counts, "target 0"},
                        {"2-pixel resize", g_resize2Counts, "its ramp rebuild allocates"}};
    for (const Row& row : rows)
        if (row.counts.runs > 0)
            std::printf("allocations per %s: framework %.3f, C library %.3f (%s)%s\n", row.what,
                        double(row.counts.frameworkRequests) / double(row.counts.runs),
                        double(row.counts.libcAllocations) / double(row.counts.runs), row.target,
                        PW_COUNTS_LIBC ? "" : " (C library not counted in this build)");
    if (g_hoverCounts.runs > 0)
        std::printf("framework allocations per hover state change (the event, not its frame): %.3f\n",
                    double(g_hoverEventRequests) / double(g_hoverCounts.runs));
    if (g_resize1Counts.runs > 0)
        std::printf("ramps rebuilt per 1-pixel resize: %.3f (target 0); per 2-pixel resize: %.3f (a rebuild each)\n",
                    double(g_resize1Counts.rampRebuilds) / double(g_resize1Counts.runs),
                    g_resize2Counts.runs > 0 ? double(g_resize2Counts.rampRebuilds) / double(g_resize2Counts.runs)
                                             : 0.0);
    constexpr double kTenthOfAFrame = 1e9 / 30.0 / 10.0;
    const struct
    {
        const char* path;
        const char* reference;
    } views[] = {{"history-change", "history-change/reference-copy"},
                 {"group-label/8-channels", "group-label/reference-join"}};
    for (const auto& view : views) {
        const double ns = reporter.nsPerRun[view.path];
        const double reference = reporter.nsPerRun[view.reference];
        if (ns > 0)
            std::printf("%s with its frame: %.1f ns, %.3f of a tenth of a 30-fps frame (target < 1), "
                        "%.1f x the copying alone\n",
                        view.path, ns, ns / kTenthOfAFrame, reference > 0 ? ns / reference : 0.0);
    }
    std::printf("(figures from a shared, loaded machine: the fastest of the repetitions)\n");
    benchmark::Shutdown();
    return 0;
}
