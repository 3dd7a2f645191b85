// What a control's drag costs the editor, and what a routing-label rebuild costs a frame.
//
// A drag step: a ui-param inside an open change writes one value (the bridge sends
// "change-param", the undo record of the drag collects it), and the editor's idle serves the
// echo to every ui-param on the bridge. Beside it, the bare round trip: the editor's client
// sends the same write with no undo and serves its echo to a listener that keeps nothing.
// Target: a drag step at most 1.5 times the bare round trip.
//
// A routing-label rebuild: the labels of 8 internal channels fed by 8 inputs, in 4 groups,
// rebuilt from the routing parameters. Target: under 1 % of a frame at 30 frames a second.
//
// The figures come from a machine shared with other work: each is the fastest of the
// repetitions (--benchmark_repetitions), and only the ratios of one run mean anything.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "RatioReporter.h"
#include "UI/Params/CElementValue.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueListAudio.h"
#include "UIParamRoundTrip.h"
#include "UIParamTestSupport.h"

namespace {

using namespace brv;

constexpr double kFrameNs = 1e9 / 30.0;

void BM_DragStep(benchmark::State& state)
{
    uiparamtest::ParamEditor editor;
    clienttest::defineGrouped(editor.instance);
    editor.bridge("grouped", "plugin.test.grouped");
    uiparamtest::Owner* owner = editor.owner("knob");
    // The dragged ui-param and a second one on the bridge, as a knob and its value text.
    CUIParam* dragged = editor.uiParam(owner, "p", {{"bridge", "ui.grouped"}});
    editor.uiParam(owner, "text", {{"bridge", "ui.grouped"}});
    editor.pump();
    if (!dragged->isActive()) {
        state.SkipWithError("the ui-param found no parameter");
        return;
    }
    dragged->beginChange(0, -1);
    int64_t steps = 0;
    int32_t round = 0;
    for (auto _ : state) {
        CElementValue value;
        value.v[0] = static_cast<double>(round++ % 100) / 100.0;
        dragged->setNormalizedValue(0, value);
        editor.pump();
        brv::bench::serveBlock(editor, steps);
        owner->calls.clear();
    }
    dragged->endChange();
    editor.pump();
}

void BM_BareRoundTrip(benchmark::State& state)
{
    brv::bench::bareRoundTrip(state);
}

// Input names, group names and the routing tables of 8 channels: input n feeds channel n,
// channels paired into 4 groups, every group's labels shown.
struct RoutingEditor : uiparamtest::ParamEditor
{
    RoutingEditor()
    {
        lists = child(ui, "core:object", "lists", {});
        loadUIParamTemplate(lists);
        child(ui, "ui:param-group-selector", "groupsel", {{"interface-client", "ui.interface-client"}});
        texts("in-channel-names-bridge", "in-names", {"L", "R", "C", "LFE", "Ls", "Rs", "Lb", "Rb"});
        texts("group-names-bridge", "group-names", {"Front", "Centre", "Sides", "Back"});
        real("in-routing-bridge", "in-routing", {1, 2, 3, 4, 5, 6, 7, 8});
        real("grouping-bridge", "grouping", {0, 0, 1, 1, 2, 2, 3, 3});
        real("ms-pairs-bridge", "ms-pairs", {1, 1, 0, 0, 1, 1, 0, 0});
        client->inputChannelCount = 8;
        client->internalChannelCount = 8;
        client->groupCount = 4;
        CAttrMap set;
        set.findOrInsertValue("mode").setText(CString("audio-routing-labels"));
        set.findOrInsertValue("routing-label-mode").setText(CString("full"));
        set.findOrInsertValue("group-selector").setText(CString("ui.groupsel"));
        set.findOrInsertValue("routing-label-show-all-groups").setText(CString("true"));
        set.findOrInsertValue("ui-param-tag").setText(CString("ui:ui-param"));
        CObject* made = nullptr;
        CErrorChain::logAndFree(
            lists->createChild(&made, CString("ui:value-list"), CString("list"), false, nullptr, &set));
        list = dynamic_cast<CValueListAudio*>(made);
        pump();
    }
    CObject* lists = nullptr;
    CValueListAudio* list = nullptr;
};

void BM_RoutingLabelRebuild8(benchmark::State& state)
{
    RoutingEditor editor;
    if (editor.list == nullptr || editor.list->texts.count() < 8) {
        state.SkipWithError("the routing labels were not built");
        return;
    }
    for (auto _ : state) {
        CStringList items;
        CErrorChain* error = editor.list->collectValues(items);
        if (error != nullptr) {
            CErrorChain::logAndFree(error);
            state.SkipWithError("the rebuild failed");
            break;
        }
        benchmark::DoNotOptimize(items.count());
    }
}

} // namespace

BENCHMARK(BM_BareRoundTrip);
BENCHMARK(BM_DragStep);
BENCHMARK(BM_RoutingLabelRebuild8);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    uiparamtest::registerTypes();
    brv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& ns = reporter.nsPerRun;
    const auto bare = ns.find("BM_BareRoundTrip");
    const auto drag = ns.find("BM_DragStep");
    const auto rebuild = ns.find("BM_RoutingLabelRebuild8");
    std::printf("\n%-34s %12s %12s %8s %8s\n", "figure", "ns", "against", "ratio", "target");
    if (bare != ns.end() && drag != ns.end())
        std::printf("%-34s %12.1f %12.1f %8.2f %8.2f\n", "drag step / bare round trip", drag->second, bare->second,
                    drag->second / bare->second, 1.5);
    if (rebuild != ns.end())
        std::printf("%-34s %12.1f %12.1f %7.3f%% %7.1f%%\n", "routing labels (8) / 30 fps frame", rebuild->second,
                    kFrameNs, 100.0 * rebuild->second / kFrameNs, 1.0);
    benchmark::Shutdown();
    return 0;
}
