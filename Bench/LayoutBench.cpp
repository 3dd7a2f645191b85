// The layout engine on view trees of 500 and 2,000 views that use every placement: the first
// layout of a new tree (building its views included, and its first drain alone beside it),
// one change of the window's width, and an idle frame (nothing queued). Targets: a width
// change costs under a tenth of the first layout; 500 views are laid out within a twentieth
// of a 30 fps frame (1.67 ms); frames after the first allocate nothing (counted through the
// allocator's probe). Figures are from a shared, loaded machine: each benchmark keeps its
// fastest repetition.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "RatioReporter.h"
#include "UI/Views/CView.h"

using namespace brv;

namespace {

constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr int kColumns = 10;

void check(CErrorChain* error)
{
    if (error == nullptr)
        return;
    CString text;
    CErrorChain::toText(error, text, true);
    std::fprintf(stderr, "%s\n", text.narrowed().text8());
    std::abort();
}

void registerTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    check(CObject::registerCreator(CString("ui:view"), &CView::create, &CView::buildHandlerMap));
}

/// A window's view tree: a root of 800 × 600 holding ten balanced columns of panels, each
/// panel a top strip with children placed left, right, inline (three, the last on a new
/// row), full, overlay, window-overlay, bottom and in a scrollable box with a scroller bar.
/// Siblings' slots form chains, and the value table follows a chain for 200 steps: the
/// columns keep every chain short, as real windows do.
class Tree
{
public:
    explicit Tree(int views)
    {
        registerTypes();
        shared = new CObject();
        shared->makeRoot();
        setSharedRootObject(shared);
        top = new CObject();
        top->makeRoot();
        CAttrMap rootAttrs;
        set(rootAttrs, "is-root-view", "true");
        set(rootAttrs, "width", "800");
        set(rootAttrs, "height", "600");
        root = make(top, "win", rootAttrs);
        int made = 1;
        CView* columns[kColumns];
        for (int c = 0; c < kColumns; ++c) {
            CAttrMap columnAttrs;
            set(columnAttrs, "placement", "left");
            set(columnAttrs, "width", "balanced");
            set(columnAttrs, "height", "full");
            columns[c] = make(root, ("column" + std::to_string(c)).c_str(), columnAttrs);
            ++made;
        }
        for (int p = 0; made < views; ++p) {
            CAttrMap panelAttrs;
            set(panelAttrs, "placement", "top");
            set(panelAttrs, "width", "full");
            set(panelAttrs, "height", "compact");
            set(panelAttrs, "inner-border", "LR4 TB2");
            CView* panel = make(columns[p % kColumns], ("panel" + std::to_string(p)).c_str(), panelAttrs);
            ++made;
            static const char* const kChildren[][4] = {
                {"left", "40", "20", ""},       {"right", "30", "20", ""},
                {"inline", "15", "10", ""},     {"inline", "15", "12", ""},
                {"inline", "25", "10", "row"},  {"full", "balanced", "10", ""},
                {"overlay", "full", "full", ""}, {"window-overlay", "10", "10", ""},
                {"bottom", "50%", "8", ""},     {"scroll", "60", "18", ""},
            };
            for (int c = 0; c < 10 && made < views; ++c) {
                CAttrMap attrs;
                const bool scroll = std::string(kChildren[c][0]) == "scroll";
                set(attrs, "placement", scroll ? "left" : kChildren[c][0]);
                set(attrs, "width", kChildren[c][1]);
                set(attrs, "height", kChildren[c][2]);
                set(attrs, "outer-border", "L1 R1");
                if (kChildren[c][3][0] != 0)
                    set(attrs, "is-new-inline-row", "true");
                if (scroll) {
                    set(attrs, "is-scrollable", "true");
                    set(attrs, "is-auto-ratio", "true");
                    set(attrs, "scroller-width", "6");
                }
                CView* child = make(panel, ("c" + std::to_string(c)).c_str(), attrs);
                ++made;
                if (scroll && made < views) {
                    CAttrMap bar;
                    set(bar, "placement", "scroller-v");
                    set(bar, "width", "6");
                    set(bar, "height", "full");
                    make(child, "bar", bar);
                    ++made;
                }
            }
        }
    }
    ~Tree()
    {
        destroyObject(top);
        setSharedRootObject(nullptr);
        destroyObject(shared);
    }
    void layout() { check(root->performLayout()); }
    /// Each call gives the window the other of two widths.
    void changeWidth()
    {
        wide = !wide;
        check(root->setAttrReal(CString("width"), wide ? 850.0 : 800.0, true));
        layout();
    }

    CView* root = nullptr;

private:
    static void set(CAttrMap& attrs, const char* name, const char* value)
    {
        attrs.findOrInsertValue(name).setText(CString(value));
    }
    CView* make(CObject* parent, const char* name, CAttrMap& attrs)
    {
        CView* child = nullptr;
        check(parent->createChild(&child, CString("ui:view"), CString(name), false, nullptr, &attrs));
        return child;
    }

    CObject* shared = nullptr;
    CObject* top = nullptr;
    bool wide = false;
};

/// The fastest first drain seen per tree size, in microseconds.
std::map<int64_t, double> g_firstDrainUs;

void BM_FirstLayout(benchmark::State& state)
{
    // From nothing to a laid-out window: the views are built (their attribute handlers
    // install the size programs) and the first drain places them. The drain alone, once
    // the views stand, is kept as well.
    double fastestDrain = 0.0;
    for (auto _ : state) {
        auto* tree = new Tree(static_cast<int>(state.range(0)));
        const auto start = std::chrono::steady_clock::now();
        tree->layout();
        const double drain = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (fastestDrain == 0.0 || drain < fastestDrain)
            fastestDrain = drain;
        state.PauseTiming();
        delete tree;
        state.ResumeTiming();
    }
    double& kept = g_firstDrainUs[state.range(0)];
    if (kept == 0.0 || fastestDrain < kept)
        kept = fastestDrain;
}

void BM_WidthChange(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    tree.layout();
    for (auto _ : state)
        tree.changeWidth();
}

void BM_IdleFrame(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    tree.layout();
    for (auto _ : state)
        tree.layout();
}

BENCHMARK(BM_FirstLayout)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_WidthChange)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrame)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

/// Allocator requests over frames after the first: idle frames and width changes.
void countAllocations(int views)
{
    Tree tree(views);
    tree.layout();
    tree.changeWidth();
    tree.changeWidth();
    CAllocationProbe::start();
    for (int i = 0; i < 10; ++i)
        tree.layout();
    const int64_t idle = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    CAllocationProbe::start();
    for (int i = 0; i < 10; ++i)
        tree.changeWidth();
    const int64_t changes = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    // The same changes made on the area directly: what the attribute's way through the
    // object model adds is not the layout's.
    CAllocationProbe::start();
    for (int i = 0; i < 10; ++i) {
        tree.root->area->setFixedWidth(i % 2 == 0 ? 850.0 : 800.0);
        tree.layout();
    }
    const int64_t direct = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    std::printf("%d views: allocator requests in 10 width changes set on the area %lld\n", views,
                static_cast<long long>(direct));
    std::printf("%d views: allocator requests in 10 idle frames %lld, in 10 width changes %lld\n", views,
                static_cast<long long>(idle), static_cast<long long>(changes));
}

} // namespace

int main(int argc, char** argv)
{
    bench::RatioReporter reporter;
    if (!bench::runBenchmarks(argc, argv, reporter))
        return 1;
    for (int views : {500, 2000}) {
        const std::string n = std::to_string(views);
        // Every benchmark here reports in microseconds.
        const double first = reporter.nsPerRun["BM_FirstLayout/" + n + "/iterations:20"];
        const double change = reporter.nsPerRun["BM_WidthChange/" + n];
        const double idle = reporter.nsPerRun["BM_IdleFrame/" + n];
        if (first > 0.0) {
            std::printf("%s views: first layout %.1f us (%.3f of a 30 fps frame; target for 500: 0.05), width "
                        "change %.1f us = %.3f of the first layout (target < 0.1), idle frame %.3f us\n",
                        n.c_str(), first, first * 1e-6 / kFrameSeconds, change, change / first, idle);
            const double drain = g_firstDrainUs[views];
            std::printf("%s views: of the first layout, the first drain once the views stand %.1f us (%.3f of a "
                        "30 fps frame)\n",
                        n.c_str(), drain, drain * 1e-6 / kFrameSeconds);
        }
        countAllocations(views);
    }
    return 0;
}
