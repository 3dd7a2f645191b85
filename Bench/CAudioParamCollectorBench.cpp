// What one audio block pays to deliver the parameter changes written since the block
// before: 1 change (a knob moved), 43 (every host parameter automated at once), 300 (a
// preset applied), and an empty block, which only looks at the pending queue. Each change
// goes to one bound module. Only the dispatch is timed (manual time: pausing the benchmark
// clock around the writes would cost more than a one-change dispatch itself).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTypeRegistry.h"

namespace {

using namespace brv;

constexpr int kParams = 300;

struct Module
{
    CAudioParamChangeQueue queue;
    CAudioParamStorage values;
    bool changed = false;
};

// An instance with kParams defined parameters, each bound to one module, its environment
// active as while the host processes.
class Bench
{
public:
    Bench()
    {
        static bool registered = false;
        if (!registered) {
            delete CObject::registerCreator(CString("audio:audio-env"), &CAudioEnv::create, &CObject::buildHandlerMap);
            delete CObject::registerCreator(CString("audio:param-collector"), &CAudioParamCollector::create,
                                            &CObject::buildHandlerMap);
            registered = true;
        }
        root = new CObject();
        root->makeRoot();
        CAudioEnv* envChild = nullptr;
        delete root->createChild(&envChild, CString("audio:audio-env"), CString("env"), false, nullptr, nullptr);
        env = envChild;
        CAttrMap attributes;
        attributes.findOrInsertValue("env").setText(CString("env"));
        delete root->createChild(&collector, CString("audio:param-collector"), CString("param-collector"), false,
                                 nullptr, &attributes);
        modules = new Module[kParams];
        for (int k = 0; k < kParams; ++k) {
            CAudioParamInfo info;
            info.paramName = CString(("plugin.param" + std::to_string(k)).c_str());
            info.elementSize = 1;
            info.minValues.append(0.0);
            info.maxValues.append(1.0);
            info.appendDefGroup()->values.append(0.5);
            CAudioParam* param = collector->acquireParam(info.paramName);
            CAudioParamChangeContext context;
            param->setValuesByName(&info, nullptr, &context);
            collector->allocModuleParam(param, &modules[k].queue, &modules[k].values, &modules[k].changed, -1, -1);
            params.push_back(param);
        }
        {
            CLockScope hold(env->lock);
            env->isActive = true;
        }
        collector->dispatchPendingChanges(0.0);
        drain();
    }
    ~Bench()
    {
        delete[] modules;
        destroyObject(root);
    }

    // Host automation of the first n parameters, between two blocks.
    void write(int n, double value)
    {
        for (int k = 0; k < n; ++k) {
            CAudioParamChange change;
            change.elementCount = 1;
            change.layout = params[k]->infoLayout();
            change.values = &value;
            params[k]->setValues(&change, nullptr, nullptr);
        }
    }

    // The modules apply what they received.
    void drain()
    {
        for (int k = 0; k < kParams; ++k) {
            modules[k].queue.clear();
            modules[k].changed = false;
        }
    }

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    Module* modules = nullptr;
    std::vector<CAudioParam*> params;
};

void BM_DispatchPendingChanges(benchmark::State& state)
{
    Bench bench;
    const int n = static_cast<int>(state.range(0));
    double time = 0.0;
    double value = 0.0;
    for (auto _ : state) {
        value = value < 0.5 ? 0.75 : 0.25;
        bench.write(n, value);
        const auto start = std::chrono::steady_clock::now();
        bench.collector->dispatchPendingChanges(time);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        bench.drain();
        time += 512.0 / 48000.0;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_DispatchEmptyBlock(benchmark::State& state)
{
    Bench bench;
    double time = 0.0;
    for (auto _ : state) {
        bench.collector->dispatchPendingChanges(time);
        time += 512.0 / 48000.0;
    }
}

} // namespace

BENCHMARK(BM_DispatchPendingChanges)->Arg(1)->Arg(43)->Arg(300)->UseManualTime();
BENCHMARK(BM_DispatchEmptyBlock);

BENCHMARK_MAIN();
