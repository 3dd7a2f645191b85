// The blocks that rebuild part of the graph on the audio thread, at 48000 Hz in blocks of
// 512 frames:
//  - multiband: a band count change 1 -> 64 and 64 -> 1 (63 rising split frequencies,
//    crossovers and band modules of a pass-through module);
//  - stack: 32 channels, 16 on each of two ports, regrouped from one group to eight (and back);
//  - bypass: a container's automatic chain of four modules whose second one a bypass state
//    takes out and puts back.
// Each measured block carries the change (manual time: the set-up block before it is not
// timed). Beside it the same graph's steady block (no change) runs, and the table gives each
// in ns, as a share of the block's real-time budget (512 / 48000 s) and as a ratio to the
// steady block. Then the allocations of 64 further blocks after each change are counted:
// the C library's and the framework allocator's requests (target: 0 each).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioBypassState.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTypeRegistry.h"
#include "GraphBenchSupport.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr double kBudgetNs = kBlock / kRate * 1e9;

/// Copies each channel of its main port to its output; "channels" output channels.
class Copy : public CAudioProcessBase
{
public:
    CErrorChain* init() override
    {
        const CString& text = def->getAttrString(CString("channels"));
        outputChannelCount = text.isEmpty() ? 1 : def->getAttrInt(CString("channels"));
        for (int32_t c = 0; c < outputChannelCount; ++c)
            outputChannels[c].tag = c;
        return nullptr;
    }
    void process() override
    {
        while (nextStep()) {
            for (int32_t k = 0; k < outputChannelCount; ++k) {
                const QWELTBufferHandle out = context->acquireBuffer(stepFrames * 8);
                if (k < mainPort->channelCount)
                    context->run(kQWELT_copy, stepFrames, 0.0, out, mainPort->channelSources[k]->buffer);
                else
                    context->run(kQWELT_fill0, stepFrames, 0.0, out);
                appendOutput(k, out, stepFrames);
            }
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
};

class CopyDef : public CAudioProcessDefBase
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CopyDef(), handlers); }
    CAudioProcessBase* newProcess() override { return new Copy; }
};

using bench::Sink;

void registerTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const CTypeRegistryRow rows[] = {
        {"audio:modBenchCopy", &CopyDef::create, &CObject::buildHandlerMap},
        {"audio:process-def", &CAudioProcessDef::create, &CObject::buildHandlerMap},
        {"audio:process-link", &CAudioProcessLinkDef::create, &CObject::buildHandlerMap},
        {"audio:process-bypass-state", &CAudioProcessBypassStateDef::create, &CObject::buildHandlerMap},
    };
    for (const CTypeRegistryRow& row : rows)
        CErrorChain::logAndFree(CObject::registerCreator(CString(row.typeName), row.factory, row.builder));
}

struct NodeDesc
{
    std::string tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<NodeDesc> children;
};

/// Builds desc under parent as the document builder does.
CObject* build(CObject* parent, const NodeDesc& desc)
{
    CObject* child = nullptr;
    CErrorChain::logAndFree(parent->addChild(&child, CString(desc.tag.c_str()), CString(desc.name.c_str()), false));
    if (child == nullptr)
        return nullptr;
    for (const auto& [name, value] : desc.attributes)
        CErrorChain::logAndFree(child->setAttrText(CString(name.c_str()), CString(value.c_str()), false));
    CErrorChain::logAndFree(child->init());
    CErrorChain::logAndFree(child->initContent());
    for (const NodeDesc& grandchild : desc.children)
        build(child, grandchild);
    CErrorChain::logAndFree(child->initChilds());
    return child;
}

/// A reset change of one real, as the collector delivers one to a container.
struct Change
{
    explicit Change(double v) : value(v)
    {
        change.groupIndex = CAudioParamChange::kResetGroup;
        change.elementCount = 1;
        change.layout.elementSize = 1;
        change.values = &value;
    }
    double value;
    CAudioParamChange change;
};

/// A top process of a definition, its external inputs and a sink.
class Graph
{
public:
    Graph(const NodeDesc& desc, int ports, int channelsPerPort)
    {
        registerTypes();
        root = new CObject();
        root->makeRoot();
        def = dynamic_cast<CAudioProcessDefBase*>(build(root, desc));
        env.context = &context;
        CErrorChain::logAndFree(def->createProcess(&top, &name, &env, 0.0, 0, 0, false, false, false));
        for (int p = 0; p < ports; ++p)
            inputs.push_back(top->openExternalInput(p, 0, 0.0));
        channels = channelsPerPort;
        layOut(std::vector<int>(static_cast<size_t>(channels), 0));
        sink.context = &context;
        top->connectOutput(&sink, 0, 0);
    }
    ~Graph()
    {
        delete top;
        destroyObject(root);
    }
    /// Opens new streams on every input whose channels have the given groups.
    void layOut(const std::vector<int>& groups)
    {
        CAudioChannelRec layout[32];
        for (int c = 0; c < channels; ++c) {
            layout[c].tag = c;
            layout[c].group = groups[static_cast<size_t>(c)];
        }
        streams.clear();
        for (CAudioPortInput* input : inputs) {
            CAudioStream* stream = input->appendStream(kRate);
            stream->layOut(layout, channels);
            streams.push_back(stream);
        }
    }
    void block()
    {
        for (CAudioStream* stream : streams)
            for (int q = 0; q < stream->queueCount; ++q) {
                const QWELTBufferHandle b = context.acquireBuffer(kBlock * 8);
                context.run(kQWELT_fillc, kBlock, 0.25, b);
                if (!stream->queues[q]->append(b, kBlock))
                    context.releaseBuffer(b);
            }
        top->run();
        sink.run();
    }
    /// Queues a change of the parameter key at the top process's current time.
    void queue(CAudioParam* key, double value)
    {
        Change c(value);
        top->changeQueue.append(key, c.change, top->time);
        top->changesPending = true;
    }

    QWELTContext context;
    CAudioProcessEnv env;
    CString name{"plugin.modMain"};
    CObject* root = nullptr;
    CAudioProcessDefBase* def = nullptr;
    CAudioProcessBase* top = nullptr;
    Sink sink;
    std::vector<CAudioPortInput*> inputs;
    std::vector<CAudioStream*> streams;
    int channels = 0;
};

// --- the three graphs and their changes

int paramKey = 0;
CAudioParam* const kKey = reinterpret_cast<CAudioParam*>(&paramKey);

Graph* multiband()
{
    std::string freqs;
    double f = 100.0;
    for (int k = 0; k < 63; ++k, f *= 1.08)
        freqs += (k ? "," : "") + std::to_string(static_cast<int>(f));
    NodeDesc desc{"audio:modBenchCopy", "modMB",
              {{"name", "modMB"}, {"is-multiband", "true"}, {"multiband-freq-param", "freqs"},
               {"multiband-count-param", "bandcount"}, {"multiband-lp", ".lp"}, {"multiband-hp", ".hp"}},
              {{"audio:modBenchCopy", "lp", {{"name", "lp"}}, {}}, {"audio:modBenchCopy", "hp", {{"name", "hp"}}, {}}}};
    auto* graph = new Graph(desc, 1, 1);
    auto* mb = static_cast<CAudioProcessMB*>(graph->top);
    std::vector<double> splits;
    f = 100.0;
    for (int k = 0; k < 63; ++k, f *= 1.08)
        splits.push_back(static_cast<int>(f));
    CAudioParamChange change;
    change.groupIndex = CAudioParamChange::kResetGroup;
    change.elementCount = static_cast<int32_t>(splits.size());
    change.layout.elementSize = 1;
    change.values = splits.data();
    mb->freqValues.storage.storeValues(change);
    mb->countValues.param = kKey;
    return graph;
}

void setBands(Graph* graph, int bands)
{
    graph->queue(kKey, bands);
}

Graph* stack()
{
    NodeDesc desc{"audio:modBenchCopy", "modStack", {{"name", "modStack"}, {"is-stacked", "true"}, {"channels", "2"}}, {}};
    return new Graph(desc, 2, 16);
}

void setGroups(Graph* graph, int groups)
{
    std::vector<int> layout;
    for (int c = 0; c < 16; ++c)
        layout.push_back(c * groups / 16);
    graph->layOut(layout);
}

Graph* bypass()
{
    NodeDesc state{"audio:process-bypass-state", "state", {{"id", "1"}, {"param", "enable"}, {"value", "0"}}, {}};
    NodeDesc desc{"audio:process-def", "modMain", {{"name", "modMain"}, {"is-auto-links", "true"}},
              {{"audio:modBenchCopy", "a", {{"name", "a"}, {"channels", "2"}}, {}},
               {"audio:modBenchCopy", "b", {{"name", "b"}, {"channels", "2"}, {"bypass-state-id", "1"}}, {}},
               {"audio:modBenchCopy", "c", {{"name", "c"}, {"channels", "2"}}, {}},
               {"audio:modBenchCopy", "d", {{"name", "d"}, {"channels", "2"}}, {}},
               state}};
    auto* graph = new Graph(desc, 1, 2);
    static_cast<CAudioProcess*>(graph->top)->bypassStateRecords[0]->valueCopy.param = kKey;
    return graph;
}

void setBypass(Graph* graph, int on)
{
    graph->queue(kKey, on ? 0.0 : 1.0);
}

struct Case
{
    const char* name;
    Graph* (*make)();
    void (*change)(Graph*, int);
    int from;
    int to;
};

const Case kCases[] = {
    {"multiband/bands 1->64", multiband, setBands, 1, 64},
    {"multiband/bands 64->1", multiband, setBands, 64, 1},
    {"stack/groups 1->8", stack, setGroups, 1, 8},
    {"stack/groups 8->1", stack, setGroups, 8, 1},
    {"bypass/rewire off->on", bypass, setBypass, 0, 1},
    {"bypass/rewire on->off", bypass, setBypass, 1, 0},
};

void changeBench(benchmark::State& state, const Case* c)
{
    Graph* graph = c->make();
    for (auto _ : state) {
        c->change(graph, c->from);
        graph->block();
        graph->block();
        c->change(graph, c->to);
        const auto start = std::chrono::steady_clock::now();
        graph->block();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    benchmark::DoNotOptimize(graph->sink.checksum);
    delete graph;
}

void steadyBench(benchmark::State& state, const Case* c)
{
    Graph* graph = c->make();
    c->change(graph, c->to);
    graph->block();
    graph->block();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        graph->block();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    benchmark::DoNotOptimize(graph->sink.checksum);
    delete graph;
}

std::string changeName(const Case& c)
{
    return std::string("change/") + c.name;
}

std::string steadyName(const Case& c)
{
    return std::string("steady/") + c.name;
}

} // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(changeName(c).c_str(), changeBench, &c)->UseManualTime()->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(steadyName(c).c_str(), steadyBench, &c)->UseManualTime()->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\nbudget of one block: %.0f ns (512 frames at 48000 Hz)\n", kBudgetNs);
    std::printf("%-24s %14s %10s %14s %10s\n", "change", "ns/block", "% budget", "steady ns", "ratio");
    for (const Case& c : kCases) {
        // Benchmarks on manual time carry the suffix in their run names.
        auto changed = reporter.nsPerRun.find(changeName(c) + "/manual_time");
        auto steady = reporter.nsPerRun.find(steadyName(c) + "/manual_time");
        if (changed == reporter.nsPerRun.end() || steady == reporter.nsPerRun.end())
            continue;
        std::printf("%-24s %14.0f %10.2f %14.0f %10.2f\n", c.name, changed->second, 100.0 * changed->second / kBudgetNs,
                    steady->second, changed->second / steady->second);
    }

    std::printf("\n%-24s %18s %22s\n", "after the change", "libc allocations", "framework requests");
    for (const Case& c : kCases) {
        Graph* graph = c.make();
        c.change(graph, c.from);
        graph->block();
        graph->block();
        c.change(graph, c.to);
        graph->block();   // the block that rebuilds
        graph->block();   // the first block after it sizes slots and call records
        pwtest::libcAllocations = 0;
        pwtest::libcCounting = true;
        CAllocationProbe::start();
        for (int b = 0; b < 64; ++b)
            graph->block();
        CAllocationProbe::stop();
        pwtest::libcCounting = false;
        std::printf("%-24s %18d %22lld\n", c.name, pwtest::libcAllocations.load(),
                    static_cast<long long>(CAllocationProbe::requestCount()));
        delete graph;
    }
    return 0;
}
