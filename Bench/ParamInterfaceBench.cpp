// What the editors' parameter interface costs the host and the editor.
//
// A host write: the host automates an exported-style parameter (a storable real of the
// master registry, one element of group 0, written as the host's automation writes it: no
// undo, no queue, time 0) while 0, 1 or 2 editors listen to it from their own thread. The
// audio thread's block start runs after every 8 writes, on the writing thread, so the
// collector's queue comes back block after block; its share is in every figure alike.
// Target: two listening editors at most double a host write, and add no allocation.
//
// A "change-param" round trip: an editor changes the parameter and handles the
// "update-param" it gets back, before the request returns. Beside it, the plain loop: the
// same write made directly, as the host makes it with no editor listening.

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioInterfaceDataProvider.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CAllocator.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Events/CUIEventBridge.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Other/Interface/CAudioInterfaceBase.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceParamListener.h"
#include "Product/TypeRegistryTable.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

namespace {

using namespace brv;

constexpr int kWritesPerBlock = 8;

// The editors' control: keeps nothing, so the figures are the interface's own.
class NullListener : public CParamInterfaceParamListener
{
public:
    CErrorChain* readParamInfo(CInputStream& input) override { return info.load(input); }
    void applyParamChange(const CAudioParamChange&) override { ++changes; }

    CAudioParamInfo info;
    int64_t changes = 0;
};

// The host wrapper as far as the base asks it.
class Provider : public CAudioInterfaceDataProvider
{
public:
    int32_t getInternalChannelCount() override { return 8; }
    int32_t getGroupCount() override { return 8; }
    int32_t getInChannelCount() override { return 2; }
    int32_t getOutChannelCount() override { return 2; }
    int32_t getSidechainChannelCount() override { return 0; }
    double getCurrentSampleRate() override { return 48000.0; }
    void beginParamEdit(CAudioParam*, int32_t, int32_t) override {}
    void endParamEdit(CAudioParam*, int32_t, int32_t) override {}
    void importChannelLabels() override {}
};

// An editor's tree: root > "ui" > connector and client, listening to the parameter.
class Editor
{
public:
    Editor(CObject* instanceRoot, const CString& paramName)
    {
        root = new CObject();
        root->makeRoot();
        root->setNotifyServer(new CNotifyServer());
        root->attributes.findOrInsertValue("BaseConnectorRootPtr").setPointer(instanceRoot);
        delete root->createChild(&ui, CString("ui:ui-event-bridge"), CString("ui"), false, nullptr, nullptr);
        CAttrMap connector;
        connector.findOrInsertValue("base-connector").setText(CString("plugin.interface-base-connector"));
        CObject* made = nullptr;
        delete ui->createChild(&made, CString("other:param-interface-client-connector-uni"),
                               CString("interface-client-connector"), false, nullptr, &connector);
        CAttrMap attributes;
        attributes.findOrInsertValue("client-connector").setText(CString("^interface-client-connector"));
        delete ui->createChild(&client, CString("audio:interface-client"), CString("interface-client"), false, nullptr,
                               &attributes);
        id = client->listenParam(paramName, &listener);
    }
    ~Editor() { destroyObject(root); }

    CObject* root = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClient* client = nullptr;
    NullListener listener;
    int32_t id = 0;
};

// Editors on a thread of their own, as a host's editor thread holds them while another
// thread automates.
class EditorThread
{
public:
    EditorThread(CObject* instanceRoot, const CString& paramName, int count)
    {
        worker = std::thread([=, this] {
            std::vector<std::unique_ptr<Editor>> editors;
            for (int e = 0; e < count; ++e)
                editors.push_back(std::make_unique<Editor>(instanceRoot, paramName));
            std::unique_lock<std::mutex> hold(lock);
            ready = true;
            changed.notify_all();
            changed.wait(hold, [this] { return stop; });
            hold.unlock();
            editors.clear();
        });
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return ready; });
    }
    ~EditorThread()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        changed.notify_all();
        worker.join();
    }

private:
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    bool stop = false;
};

// The product's start-up as far as the object framework goes, once per process.
CApplication& application()
{
    static CApplication app;
    static const bool started = [] {
        CErrorChain::logAndFree(app.init({punchwright::kTypeRegistry, &registerEmbeddedFileTable}));
        return true;
    }();
    (void)started;
    return app;
}

// One instance of the product, wired as the host wrapper's priming leaves it, with the
// parameter defined and the environment active.
class Instance
{
public:
    Instance()
    {
        delete application().initRootObject(&root, CString::emptyString);
        CObject* plugin = nullptr;
        delete root->createChild(&plugin, CString("plugin"), CString("plugin"), true, nullptr, nullptr);
        delete root->findObjectChecked(&base, CString("plugin.interface-base"));
        delete root->findObjectChecked(&collector, CString("plugin.param-collector"));
        delete root->findObjectChecked(&env, CString("plugin.audio-env"));
        base->setDataProvider(&provider);
        param = collector->acquireParam(name);
        CAudioParamInfo info;
        info.paramName = name;
        info.elementSize = 1;
        info.isStorable = true;
        info.isGlobal = true;
        info.minValues.append(0.0);
        info.maxValues.append(1.0);
        info.appendDefGroup()->values.append(0.5);
        CAudioParamChangeContext context;
        param->setValuesByName(&info, nullptr, &context);
        {
            CLockScope hold(env->lock);
            env->isActive = true;
        }
        change.elementCount = 1;
        change.layout = param->infoLayout();
        change.values = &value;
    }
    ~Instance() { destroyObject(root); }

    // The host's automation of the parameter.
    void write(double v)
    {
        value = v;
        param->setValues(&change, nullptr, nullptr);
        if (++writes % kWritesPerBlock == 0)
            collector->dispatchPendingChanges(0.0);
    }

    const CString name{"plugin.modMain.bench-level"};
    CObject* root = nullptr;
    CAudioInterfaceBase* base = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParam* param = nullptr;
    Provider provider;
    CAudioParamChange change;
    double value = 0.0;
    int64_t writes = 0;
};

void registerBridgeClass()
{
    static const int registered = CUIEventBridge::registerWindowClass(CString("Param Interface Bench Bridge"));
    (void)registered;
}

void BM_HostWrite(benchmark::State& state)
{
    registerBridgeClass();
    Instance instance;
    EditorThread editors(instance.root, instance.name, static_cast<int>(state.range(0)));
    double v = 0.0;
    for (int k = 0; k < 64; ++k)
        instance.write(v += 1e-6);
    pwtest::libcAllocations = 0;
    pwtest::libcCountedThread = pthread_self();
    CAllocationProbe::start();
    pwtest::libcCounting = true;
    for (auto _ : state) {
        v = v < 0.5 ? v + 1e-6 : 0.0;
        instance.write(v);
    }
    pwtest::libcCounting = false;
    CAllocationProbe::stop();
    pwtest::libcCountedThread = 0;
    const double writes = static_cast<double>(state.iterations());
    state.counters["framework_allocs_per_write"] = static_cast<double>(CAllocationProbe::requestCount()) / writes;
    state.counters["libc_allocs_per_write"] = static_cast<double>(pwtest::libcAllocations.load()) / writes;
}

void BM_ChangeParamRoundTrip(benchmark::State& state)
{
    registerBridgeClass();
    Instance instance;
    Editor editor(instance.root, instance.name);
    CAudioParamChange change = instance.change;
    double v = 0.0;
    change.values = &v;
    for (auto _ : state) {
        v = v < 0.5 ? v + 1e-6 : 0.0;
        editor.client->changeParam(editor.id, change, CParamInterfaceClient::kNoUndo);
        if (++instance.writes % kWritesPerBlock == 0)
            instance.collector->dispatchPendingChanges(0.0);
    }
    benchmark::DoNotOptimize(editor.listener.changes);
}

} // namespace

BENCHMARK(BM_HostWrite)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ChangeParamRoundTrip);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    brv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto plain = reporter.nsPerRun.find("BM_HostWrite/0");
    const struct
    {
        const char* name;
        double target;
    } rows[] = {{"BM_HostWrite/1", 2.0}, {"BM_HostWrite/2", 2.0}, {"BM_ChangeParamRoundTrip", 0.0}};
    std::printf("\n%-28s %10s %10s %8s %8s\n", "against a host write alone", "ns", "alone", "ratio", "target");
    for (const auto& row : rows) {
        const auto found = reporter.nsPerRun.find(row.name);
        if (found == reporter.nsPerRun.end() || plain == reporter.nsPerRun.end())
            continue;
        if (row.target > 0.0)
            std::printf("%-28s %10.1f %10.1f %8.2f %8.2f\n", row.name, found->second, plain->second,
                        found->second / plain->second, row.target);
        else
            std::printf("%-28s %10.1f %10.1f %8.2f %8s\n", row.name, found->second, plain->second,
                        found->second / plain->second, "-");
    }
    benchmark::Shutdown();
    return 0;
}
