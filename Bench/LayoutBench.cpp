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
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CDynamicColor.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "RatioReporter.h"
#include "UI/Views/CColorSlotTable.h"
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
    check(CObject::registerCreator(CString("ui:window-shared-data"), &CWindowSharedData::create,
                                   &CWindowSharedData::buildHandlerMap));
    check(CObject::registerCreator(CString("bench:object"), &CObject::create, &CObject::buildHandlerMap));
    check(CObject::registerCreator(CString("bench:dynamic-palette"), &CDynamicPalette::create,
                                   &CObject::buildHandlerMap));
}

/// The shared root (made the process's) and a tree root top holding "ui" with the instance's
/// shared window data, which views draw through, and the dynamic palette "ui.palette", which
/// root views without "palette" resolve their colours against; returns the palette.
CDynamicPalette* makeRoots(CObject*& shared, CObject*& top)
{
    shared = new CObject();
    shared->makeRoot();
    setSharedRootObject(shared);
    top = new CObject();
    top->makeRoot();
    CObject* ui = nullptr;
    CObject* palette = nullptr;
    check(top->addChild(&ui, CString("bench:object"), CString("ui"), false));
    check(ui->addChild(&palette, CString("bench:dynamic-palette"), CString("palette"), false));
    CObject* windowShared = nullptr;
    check(ui->createChild(&windowShared, CString("ui:window-shared-data"), CString("window-shared-data"), false,
                          nullptr, nullptr));
    return static_cast<CDynamicPalette*>(palette);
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
        makeRoots(shared, top);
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

void reportDrawingServices(const bench::RatioReporter& reporter);
void countDrawingAllocations();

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
    reportDrawingServices(reporter);
    countDrawingAllocations();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Drawing services beside the bare bitmap operation they end in: a fill, an image of two
// layers and a highlight of one view's slot in one tile, against the same fill, layers and
// XOR on the same tile. Target: each service within 1.2 × its bare operation; no allocation
// per frame after the first (counted through the allocator's probe).

namespace {

void registerDrawingTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerTypes();
    check(CObject::registerCreator(CString("bench:dynamic-color"), &CDynamicColor::create, &CObject::buildHandlerMap));
}

/// One window (root view over the dynamic palette "ui.palette") with a view whose slot 2
/// covers (10, 10, 100, 60) of tile 0 and whose image 0 has two 40 × 40 layers tinted by
/// slots 0 and 1.
class DrawFixture
{
public:
    DrawFixture()
    {
        registerDrawingTypes();
        CDynamicPalette* palette = makeRoots(shared, top);
        CObject* ui = palette->parent;
        CObject* created = nullptr;
        uint8_t ramp[CColor::kRampBytes];
        for (int i = 0; i < CColor::kRampBytes; ++i)
            ramp[i] = static_cast<uint8_t>(i * 7);
        if (!palette->defaultColor.setOwned(1.0, ramp))
            std::abort();
        for (const char* name : {"Panel", "PanelOuter", "Disabled", "DisabledText"}) {
            check(palette->createChild(&created, CString("bench:dynamic-color"), CString("c"), false, nullptr,
                                       nullptr));
            auto* color = static_cast<CDynamicColor*>(created);
            if (!color->appendGradientColor(0.9, ramp) || !palette->setColor(CString(name), color, false))
                std::abort();
        }
        CAttrMap rootAttrs;
        rootAttrs.findOrInsertValue("is-root-view").setText(CString("true"));
        rootAttrs.findOrInsertValue("width").setText(CString("256"));
        rootAttrs.findOrInsertValue("height").setText(CString("128"));
        CView* root = nullptr;
        check(ui->createChild(&root, CString("ui:view"), CString("win"), false, nullptr, &rootAttrs));
        CAttrMap attrs;
        attrs.findOrInsertValue("placement").setText(CString("left"));
        attrs.findOrInsertValue("width").setText(CString("256"));
        attrs.findOrInsertValue("height").setText(CString("128"));
        attrs.findOrInsertValue("color-slots").setText(CString(".|Outer"));
        check(root->createChild(&view, CString("ui:view"), CString("v"), false, nullptr, &attrs));
        check(root->performLayout());
        slot = view->addDrawSlot();
        view->setDrawSlotRect(slot, 10, 10, 100, 60);

        uint8_t pixels[40 * 40 * 4];
        for (int i = 0; i < 40 * 40; ++i) {
            pixels[4 * i] = static_cast<uint8_t>(i);
            pixels[4 * i + 3] = static_cast<uint8_t>(i % 3 == 0 ? 128 : 255);
        }
        auto* image = new CImage();
        for (uint32_t s = 0; s < 2; ++s) {
            auto* layer = new CImageLayer();
            layer->encodePixels(1.0, s, pixels, 40, 40, 32, 0, 0, 0, 0, 0.0, 2, false);
            if (image->layers.append(layer) == nullptr)
                std::abort();
        }
        if (!images.setImage(0, image))
            std::abort();
        view->imageSet = &images;

        if (tile.resize(128, 128) != nullptr)
            std::abort();
        view->drawTarget = &tile;
        view->drawClip = CPixelRect{0, 0, 128, 128};
        colour = view->colorSlots->getColor(0);
        part = CPixelRect{10, 10, 100, 60};
        if (view->drawSlots[slot]->tileColumns != 1)
            std::abort();   // the slot must lie in tile 0, or the services would draw nothing
    }
    ~DrawFixture()
    {
        view->imageSet = nullptr;
        destroyObject(top);
        setSharedRootObject(nullptr);
        destroyObject(shared);
    }

    CView* view = nullptr;
    int32_t slot = 0;
    const CColor* colour = nullptr;
    CPixelRect part;
    CImageSet images;
    CLinearBitmap tile;

private:
    CObject* shared = nullptr;
    CObject* top = nullptr;
};

void BM_ServiceFill(benchmark::State& state)
{
    DrawFixture f;
    for (auto _ : state)
        f.view->fillDrawSlot(f.slot, f.colour, 200);
}

void BM_BareFill(benchmark::State& state)
{
    DrawFixture f;
    for (auto _ : state)
        f.tile.fillRect(f.part, *f.colour, 200, 1.0);
}

void BM_ServiceImage(benchmark::State& state)
{
    DrawFixture f;
    for (auto _ : state)
        f.view->drawImage(0, false, 30, 20, f.slot, 0.8, false, false, false);
}

void BM_BareImage(benchmark::State& state)
{
    DrawFixture f;
    CImage* image = f.images.imageAt(0);
    const CColor* colours[2] = {f.view->colorSlots->getSlotColor(0), f.view->colorSlots->getSlotColor(1)};
    for (auto _ : state)
        for (int i = 0; i < 2; ++i)
            f.tile.drawImageLayer(*image->layers[i], 30, 20, f.part, *colours[i], 0.8, false);
}

void BM_ServiceHighlight(benchmark::State& state)
{
    DrawFixture f;
    for (auto _ : state)
        f.view->highlightDrawSlot(f.slot);
}

void BM_BareHighlight(benchmark::State& state)
{
    DrawFixture f;
    for (auto _ : state)
        f.tile.xorRect(f.part, 255, 255, 255, 64);
}

BENCHMARK(BM_ServiceFill);
BENCHMARK(BM_BareFill);
BENCHMARK(BM_ServiceImage);
BENCHMARK(BM_BareImage);
BENCHMARK(BM_ServiceHighlight);
BENCHMARK(BM_BareHighlight);

} // namespace

void reportDrawingServices(const bench::RatioReporter& reporter)
{
    for (const char* what : {"Fill", "Image", "Highlight"}) {
        const auto service = reporter.nsPerRun.find(std::string("BM_Service") + what);
        const auto bare = reporter.nsPerRun.find(std::string("BM_Bare") + what);
        if (service == reporter.nsPerRun.end() || bare == reporter.nsPerRun.end() || bare->second <= 0.0)
            continue;
        std::printf("drawing service %s: %.1f ns, bare bitmap operation %.1f ns, ratio %.3f (target <= 1.2)\n", what,
                    service->second, bare->second, service->second / bare->second);
    }
}

void countDrawingAllocations()
{
    DrawFixture f;
    CBrush brush;
    brush.width = 2.0;
    brush.stampSize = 2;
    std::memset(brush.stampBuffer.allocate(4), 255, 4);
    f.view->brush = &brush;
    CPointD curve[3] = {{12.0, 12.0}, {40.0, 30.0}, {90.0, 20.0}};
    auto frame = [&] {
        f.view->colorSlots->isChanged = false;
        f.view->fillDrawSlot(f.slot, f.colour, 100);
        f.view->drawImage(0, true, 30, 20, f.slot, 0.8, true, true, false);
        f.view->highlightDrawSlot(f.slot);
        f.view->drawCurve(curve, 3, 1.0, f.colour, 255, false);
        const CColor* unused = nullptr;
        int32_t shade = 0;
        f.view->getImageColor(0, false, unused, shade);
    };
    frame();
    CAllocationProbe::start();
    for (int i = 0; i < 100; ++i)
        frame();
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    std::printf("drawing services: allocator requests in 100 frames after the first %lld (target 0)\n",
                static_cast<long long>(requests));
}
