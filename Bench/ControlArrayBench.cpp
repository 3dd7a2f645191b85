// What a control array's refresh costs a frame: 32 clones (plain views) over a list of 20
// value texts, in parameter mode (a values ui-param of 32 elements on a bridge of the
// ui-parameter tests' editor), each clone told its value and value title and its "error"
// state checked. Beside it, the bare writes a refresh ends in: the same two attributes set on
// the same 32 views, with the texts at hand.
//
// Targets: a refresh under 2 % of a frame at 30 frames a second; no allocation (of the
// framework's allocator or of the C library) in a refresh after the first, counted over 200
// refreshes.
//
// The figures come from a machine shared with other work: each is the fastest of the
// repetitions (--benchmark_repetitions), and only the ratios of one run mean anything.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Views/ViewTestTypes.h"
#include "UIParamTestSupport.h"

namespace brv {
void registerTestEmbeddedFiles();
}

namespace {

using namespace brv;

constexpr int32_t kClones = 32;
constexpr int32_t kItems = 20;
constexpr double kFrameNs = 1e9 / 30.0;
constexpr int kCountedRefreshes = 200;

/// Type "bench:items": a dynamic list of kItems texts, item i of value i.
class BenchItems : public CDynListObject
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new BenchItems(), handlers); }
    void getItems(int32_t listId, CStringList& items) override
    {
        for (int32_t i = 0; i < kItems; ++i) {
            items.append(CString(("Channel " + std::to_string(i + 1)).c_str()));
            itemEntry(listId, i).itemValue = i;
        }
    }
};

/// The editor: the control-array tests' document, a root view, a values parameter of
/// kClones elements (element i at value i modulo kItems) and the array of kClones clones.
struct ArrayBenchEditor : uiparamtest::ParamEditor
{
    ArrayBenchEditor()
    {
        viewtest::registerViewTypes();
        static std::once_flag once;
        std::call_once(once, [] {
            registerTestEmbeddedFiles();
            delete CObject::registerCreator(CString("bench:items"), &BenchItems::create, &CObject::buildHandlerMap);
        });
        delete ui->loadDocument(CString("pwtest/control-array.doc"), false);
        child(ui, "test:dynamic-palette", "palette", {});
        child(ui, "ui:window-shared-data", "window-shared-data", {});
        CObject* win = child(ui, "ui:view", "win", {{"is-root-view", "true"}, {"width", "540"}, {"height", "338"}});
        child(ui, "bench:items", "items", {});

        const std::string path = "plugin.test.values";
        CAudioParam* param = instance.params->acquireParam(CString(path.c_str()));
        CAudioParamInfo info;
        info.paramName = CString(path.c_str());
        info.elementSize = 1;
        info.dataType = CAudioParamInfo::kDataTypeNumeric;
        info.isSingleGroup = true;
        info.minValues.append(0);
        info.maxValues.append(100);
        CAudioParamInfo::CDefGroup* group = info.appendDefGroup();
        for (int32_t i = 0; i < kClones; ++i)
            group->values.append(i % kItems);
        info.converterNames.append(CString("shared::audio.paramcvt.real"));
        delete info.parseConverterNames();
        valuestest::define(param, info);
        bridge("values", path.c_str());
        pump();

        CAttrMap overrides;
        overrides.findOrInsertValue("object-count").setInt(kClones);
        overrides.findOrInsertValue("object-value-list").setText(CString("ui.items"));
        if (win != nullptr)
            delete win->createChild(&array, CString("test:values-array"), CString("array"), true, &overrides, nullptr);
    }

    CControlArray* array = nullptr;
};

ArrayBenchEditor& editor()
{
    static ArrayBenchEditor instance;
    return instance;
}

bool ready(benchmark::State& state)
{
    CControlArray* array = editor().array;
    if (array == nullptr || array->clones.count() != kClones || array->valuesParam == nullptr) {
        state.SkipWithError("the array was not built");
        return false;
    }
    return true;
}

void BM_RefreshClones32Over20Items(benchmark::State& state)
{
    if (!ready(state))
        return;
    CControlArray* array = editor().array;
    for (auto _ : state)
        delete array->updateObjectValues();
}

// The writes a refresh ends in, with the values and titles at hand.
void BM_PlainWritesTo32Views(benchmark::State& state)
{
    if (!ready(state))
        return;
    CControlArray* array = editor().array;
    std::vector<CString> titles;
    std::vector<int32_t> values;
    for (CView* clone : array->clones) {
        titles.push_back(clone->getAttrString(CString("object-value-title")));
        values.push_back(clone->getAttrInt(CString("object-value")));
    }
    for (auto _ : state)
        for (int32_t i = 0; i < kClones; ++i) {
            CView* clone = array->clones[i];
            delete clone->setAttrInt(CString("object-value"), values[static_cast<size_t>(i)], true);
            delete clone->setAttrLiteralText(CString("object-value-title"), titles[static_cast<size_t>(i)], true);
        }
}

/// Requests of the framework's allocator and of the C library in kCountedRefreshes refreshes
/// after a first one; -1 when the array was not built.
void countAllocations(int64_t& framework, int64_t& libc)
{
    CControlArray* array = editor().array;
    framework = -1;
    libc = -1;
    if (array == nullptr || array->clones.count() != kClones)
        return;
    delete array->updateObjectValues();
    CAllocationProbe::start();
    pwtest::libcAllocations = 0;
    pwtest::libcCounting = true;
    for (int i = 0; i < kCountedRefreshes; ++i)
        delete array->updateObjectValues();
    pwtest::libcCounting = false;
    CAllocationProbe::stop();
    framework = CAllocationProbe::requestCount();
    libc = pwtest::libcAllocations.load();
}

} // namespace

BENCHMARK(BM_PlainWritesTo32Views);
BENCHMARK(BM_RefreshClones32Over20Items);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    uiparamtest::registerTypes();
    brv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& ns = reporter.nsPerRun;
    const auto plain = ns.find("BM_PlainWritesTo32Views");
    const auto refresh = ns.find("BM_RefreshClones32Over20Items");
    std::printf("\n%-40s %12s %12s %9s %8s\n", "figure", "ns", "against", "ratio", "target");
    if (refresh != ns.end())
        std::printf("%-40s %12.1f %12.1f %8.3f%% %7.1f%%\n", "refresh 32 clones / 30 fps frame", refresh->second,
                    kFrameNs, 100.0 * refresh->second / kFrameNs, 2.0);
    if (refresh != ns.end() && plain != ns.end())
        std::printf("%-40s %12.1f %12.1f %9.2f %8s\n", "refresh / the bare writes", refresh->second, plain->second,
                    refresh->second / plain->second, "-");
    int64_t framework = 0;
    int64_t libc = 0;
    countAllocations(framework, libc);
    std::printf("allocations in %d refreshes after the first: framework %lld, C library %lld (target 0)%s\n",
                kCountedRefreshes, static_cast<long long>(framework), static_cast<long long>(libc),
                PW_COUNTS_LIBC ? "" : " (the C library is not counted in this build)");
    benchmark::Shutdown();
    return 0;
}
