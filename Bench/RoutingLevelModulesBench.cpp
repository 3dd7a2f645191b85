// The routing and level modules at block 512 with 2 and 8 channels: ns per block and per
// frame of each module in a small graph (external input, the module, a sink), beside a plain
// loop doing the module's arithmetic over the same frames, and the ratio. Then the cost of
// one algorithm switch (a process switch destroying its child and making the other, with the
// block it falls in). Last, the allocations and locks counted over 64 blocks after the first four
// (target: 0 each; a switch's rebuild and the meter's packet hand-over are the exceptions the
// design allows). The figures of a module include the graph around it: the producer's fill of
// its input, the step set-up, handing its spans on and the sink's reading.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/CModMSCoder.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModNodeDef.h"
#include "Audio/Modules/CModProcessSwitch.h"
#include "Audio/Modules/CModProcessSwitchDef.h"
#include "Audio/Modules/CModRouter.h"
#include "Audio/Params/CAudioEnv.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTypeRegistry.h"
#include "RatioReporter.h"
#include "Product/TypeRegistryTable.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

constexpr int kBlock = 512;

/// Writes values (one real an element) as group 0 of a copy.
void setValues(CAudioParamValue& value, const std::vector<double>& values)
{
    CAudioParamChange reset;
    reset.groupIndex = CAudioParamChange::kResetGroup;
    reset.layout = CAudioParamLayout::real(1);
    reset.elementCount = static_cast<int32_t>(values.size());
    reset.values = values.data();
    value.storage.clear(reset.layout);
    value.storage.storeValues(reset);
}

class Sink : public CAudioProcessBase
{
public:
    explicit Sink(QWELTContext* ctx) { context = ctx; }
    void process() override
    {
        while (nextStep()) {
            for (int k = 0; k < mainPort->channelCount; ++k)
                checksum += context->resolve(mainPort->channelSources[k]->buffer)[0];
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
    double checksum = 0.0;
};

/// A module between an external input of `channels` channels and a sink.
struct Rig
{
    Rig(CAudioProcessBase* module, int channels) : sink(&context)
    {
        module->context = &context;
        attach(module, channels);
    }
    virtual ~Rig() = default;
    /// Feeds the module's main port from a stream of channels and reads it with the sink.
    void attach(CAudioProcessBase* module, int channels)
    {
        process.reset(module);
        CAudioChannelRec layout[32];
        for (int c = 0; c < channels; ++c)
            layout[c].tag = c;
        stream = process->openExternalInput(0, 0, 0.0)->appendStream(44100.0);
        stream->layOut(layout, channels);
        process->connectOutput(&sink, 0, 0);
    }
    virtual void feedSides() {}
    void block()
    {
        feedSides();
        for (int q = 0; q < stream->queueCount; ++q) {
            const QWELTBufferHandle b = context.acquireBuffer(kBlock * 8);
            context.run(kQWELT_fillc, kBlock, 0.25 + 0.125 * q, b);
            if (!stream->queues[q]->append(b, kBlock))
                context.releaseBuffer(b);
        }
        process->run();
        sink.run();
    }
    QWELTContext context;
    Sink sink;
    std::unique_ptr<CAudioProcessBase> process;
    CAudioStream* stream = nullptr;
    CAudioParamValue values[3];

protected:
    explicit Rig(int) : sink(&context) {}
};

/// The product's start-up (types, embedded files, shared document) and one instance made
/// from its "plugin" template, whose environment and visualisation collector the terminal
/// modules use. Made once.
CObject* pluginObject()
{
    static CObject* plugin = [] {
        static CApplication application;
        CErrorChain::logAndFree(application.init({punchwright::kTypeRegistry, &registerEmbeddedFileTable}));
        CObject* root = nullptr;
        CErrorChain::logAndFree(application.initRootObject(&root, CString::emptyString));
        CObject* made = nullptr;
        CErrorChain::logAndFree(root->createChild(&made, CString("plugin"), CString("plugin"), true, nullptr, nullptr));
        return made;
    }();
    return plugin;
}

struct ParamSpec
{
    const char* name;
    const char* value;   // the definition's default: the module's private copy holds it
    int key;
};

/// A module definition under the instance, built as the document builder builds one.
CAudioProcessDefBase* buildDef(const char* tag, const std::vector<std::pair<const char*, const char*>>& attributes,
                               const std::vector<ParamSpec>& params)
{
    static int made = 0;
    const CString defName(("bench" + std::to_string(++made)).c_str());
    CObject* def = nullptr;
    CErrorChain::logAndFree(pluginObject()->addChild(&def, CString(tag), defName, false));
    for (const auto& [name, value] : attributes)
        CErrorChain::logAndFree(def->setAttrText(CString(name), CString(value), false));
    CErrorChain::logAndFree(def->init());
    CErrorChain::logAndFree(def->initContent());
    for (const ParamSpec& p : params) {
        CAttrMap param;
        param.findOrInsertValue("element-size").setText(CString("1"));
        param.findOrInsertValue("converter").setText(CString("shared::audio.paramcvt.real"));
        param.findOrInsertValue("min-values").setText(CString("-1000"));
        param.findOrInsertValue("max-values").setText(CString("1000"));
        param.findOrInsertValue("def-values").setText(CString(p.value));
        CObject* child = nullptr;
        CErrorChain::logAndFree(def->createChild(&child, CString("audio:param"), CString(p.name), false, nullptr, &param));
        CAttrMap alloc;
        alloc.findOrInsertValue("param-name").setText(CString(p.name));
        alloc.findOrInsertValue("index").setText(CString(std::to_string(p.key).c_str()));
        CErrorChain::logAndFree(def->createChild(&child, CString("audio:param-alloc"),
                                                 CString((std::string("alloc-") + p.name).c_str()), false, nullptr,
                                                 &alloc));
    }
    CErrorChain::logAndFree(def->initChilds());
    return dynamic_cast<CAudioProcessDefBase*>(def);
}

/// A terminal made from def by the process tree's creation, fed on `ports` ports.
struct TerminalRig : Rig
{
    TerminalRig(CAudioProcessDefBase* def, int channels, int ports) : Rig(channels)
    {
        auto* env = dynamic_cast<CAudioEnv*>(pluginObject()->findObject(CString(".audio-env")));
        processEnv.audioEnv = env;
        processEnv.context = &context;
        CAudioProcessBase* made = nullptr;
        CErrorChain::logAndFree(def->createProcess(&made, &name, &processEnv, 0.0, 0, 0, false, true, false));
        attach(made, channels);
        for (int p = 1; p < ports; ++p) {
            CAudioChannelRec layout[32];
            for (int c = 0; c < channels; ++c)
                layout[c].tag = c;
            CAudioStream* side = process->openExternalInput(p, 0, 0.0)->appendStream(44100.0);
            side->layOut(layout, channels);
            sideStreams.push_back(side);
        }
    }
    void feedSides() override
    {
        for (CAudioStream* side : sideStreams)
            for (int q = 0; q < side->queueCount; ++q) {
                const QWELTBufferHandle b = context.acquireBuffer(kBlock * 8);
                context.run(kQWELT_fillc, kBlock, 0.5, b);
                if (!side->queues[q]->append(b, kBlock))
                    context.releaseBuffer(b);
            }
    }
    CAudioProcessEnv processEnv;
    CString name{"plugin.modBench"};
    std::vector<CAudioStream*> sideStreams;
};

struct ModuleCase
{
    const char* name;
    std::function<std::unique_ptr<Rig>(int channels)> make;
    /// The module's arithmetic as a plain loop over channels × kBlock frames.
    std::function<void(const double* in, double* out, int channels)> loop;
};

std::vector<ModuleCase> moduleCases()
{
    return {
        {"router-shared",
         [](int channels) {
             auto* router = new CModRouter();
             auto rig = std::make_unique<Rig>(router, channels);
             std::vector<double> routing;
             for (int c = 0; c < channels; ++c)
                 routing.push_back(c + 1);
             setValues(rig->values[0], routing);
             router->routingValue = &rig->values[0];
             return rig;
         },
         // A shared route copies nothing; the loop copies once, the least a plain router does.
         [](const double* in, double* out, int channels) {
             for (int i = 0; i < channels * kBlock; ++i)
                 out[i] = in[i];
         }},
        {"router-averaged",
         [](int channels) {
             auto* router = new CModRouter();
             auto rig = std::make_unique<Rig>(router, channels);
             std::vector<double> routing;
             for (int c = 0; c < channels; ++c)
                 routing.push_back(c / 2 + 1);   // pairs of inputs into one channel
             setValues(rig->values[0], routing);
             router->routingValue = &rig->values[0];
             return rig;
         },
         [](const double* in, double* out, int channels) {
             for (int c = 0; c + 1 < channels; c += 2)
                 for (int t = 0; t < kBlock; ++t)
                     out[c / 2 * kBlock + t] = (in[c * kBlock + t] + in[(c + 1) * kBlock + t]) * 0.5;
         }},
        {"mscoder",
         [](int channels) {
             auto* coder = new CModMSCoder();
             auto rig = std::make_unique<Rig>(coder, channels);
             std::vector<double> pairs;
             for (int c = 0; c < channels; ++c)
                 pairs.push_back(c / 2 % 4 + 1);   // up to four pairs
             setValues(rig->values[0], pairs);
             coder->pairsValue = &rig->values[0];
             return rig;
         },
         [](const double* in, double* out, int channels) {
             for (int c = 0; c + 1 < channels && c < 8; c += 2)
                 for (int t = 0; t < kBlock; ++t) {
                     const double a = in[c * kBlock + t];
                     const double b = in[(c + 1) * kBlock + t];
                     const double s = (b - a) * -0.5;
                     out[c * kBlock + t] = b + s;
                     out[(c + 1) * kBlock + t] = s;
                 }
         }},
        {"node",
         [](int channels) { return std::make_unique<Rig>(new CModNode(), channels); },
         [](const double* in, double* out, int channels) {
             for (int i = 0; i < channels * kBlock; ++i)
                 out[i] = in[i];
         }},
        {"signal-mix",
         [](int channels) -> std::unique_ptr<Rig> {
             static CAudioProcessDefBase* def = buildDef(
                 "audio:modSignalMix", {}, {{"gain", "1.9952623149688795", 0}, {"dbmult", "-0.333", 1}, {"dbmult2", "-0.2", 2}});
             return std::make_unique<TerminalRig>(def, channels, 3);
         },
         [](const double* in, double* out, int channels) {
             for (int i = 0; i < channels * kBlock; ++i)
                 out[i] = ((in[i] - 0.5) * 0.5 + 0.5) * 0.69199;
         }},
        {"max",
         [](int channels) -> std::unique_ptr<Rig> {
             static CAudioProcessDefBase* def = buildDef("audio:modMax", {}, {});
             return std::make_unique<TerminalRig>(def, channels, 2);
         },
         [](const double* in, double* out, int channels) {
             for (int i = 0; i < channels * kBlock; ++i)
                 out[i] = in[i] > 0.5 ? in[i] : 0.5;
         }},
        {"leveler",
         [](int channels) -> std::unique_ptr<Rig> {
             static CAudioProcessDefBase* def = buildDef("audio:modLeveler", {{"is-terminal-whole", "true"}},
                                                         {{"mode", "0", 0}, {"mix", "0.25", 1}, {"linking", "0.5", 2}});
             return std::make_unique<TerminalRig>(def, channels, 1);
         },
         // Maximum and average over the channels, their blend, each channel halfway to it.
         [](const double* in, double* out, int channels) {
             for (int t = 0; t < kBlock; ++t) {
                 double m = in[t];
                 double sum = in[t];
                 for (int c = 1; c < channels; ++c) {
                     const double x = in[c * kBlock + t];
                     m = x > m ? x : m;
                     sum += x;
                 }
                 const double combined = (sum / channels - m) * 0.25 + m;
                 for (int c = 0; c < channels; ++c)
                     out[c * kBlock + t] = (in[c * kBlock + t] - combined) * 0.5 + combined;
             }
         }},
        {"rms",
         [](int channels) -> std::unique_ptr<Rig> {
             static CAudioProcessDefBase* def = buildDef("audio:modRMS", {}, {{"freq", "1000", 0}, {"type", "0", 1}});
             return std::make_unique<TerminalRig>(def, channels, 1);
         },
         [](const double* in, double* out, int channels) {
             for (int c = 0; c < channels; ++c) {
                 double s = 0.0;
                 for (int t = 0; t < kBlock; ++t) {
                     const double x = in[c * kBlock + t];
                     s += (x * x - s) * 0.132583;
                     out[c * kBlock + t] = std::sqrt(s) + 1e-15;
                 }
             }
         }},
        {"meter",
         [](int channels) -> std::unique_ptr<Rig> {
             static CAudioProcessDefBase* def = buildDef(
                 "audio:modMeter", {}, {{"peak-time", "1", 0}, {"rms-time", "0.1", 1}, {"release", "0.5", 5}});
             return std::make_unique<TerminalRig>(def, channels, 1);
         },
         // The plain meter's per-frame work: mean square, released follower, packet extreme.
         [](const double* in, double* out, int channels) {
             for (int c = 0; c < channels; ++c) {
                 double e = 0.0, f = 0.0, g = 0.0;
                 for (int t = 0; t < kBlock; ++t) {
                     const double x2 = in[c * kBlock + t] * in[c * kBlock + t];
                     e += (x2 - e) * 0.00104;
                     f = e > f ? e : f + (e - f) * 0.0001;
                     const double h = x2 > g ? x2 : g;
                     g = f > h ? f : h;
                 }
                 out[c] = g;
             }
         }},
    };
}

void moduleBench(benchmark::State& state, const ModuleCase* c, int channels)
{
    std::unique_ptr<Rig> rig = c->make(channels);
    rig->block();
    for (auto _ : state) {
        rig->block();
        benchmark::DoNotOptimize(rig->sink.checksum);
    }
}

void loopBench(benchmark::State& state, const ModuleCase* c, int channels)
{
    std::vector<double> in(static_cast<size_t>(kBlock * channels), 0.25);
    std::vector<double> out(static_cast<size_t>(kBlock * channels));
    for (auto _ : state) {
        c->loop(in.data(), out.data(), channels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

/// A process switch between two alternatives (nodes), made from a small document the way
/// the document builder makes one (its children exist before it reads its list), fed and read
/// like the modules.
struct SwitchRig
{
    explicit SwitchRig(int channels) : sink(&context)
    {
        static bool registered = false;
        if (!registered) {
            registered = true;
            delete CObject::registerCreator(CString("audio:modNode"), &CModNodeDef::create, &CObject::buildHandlerMap);
            delete CObject::registerCreator(CString("audio:modProcessSwitch"), &CModProcessSwitchDef::create,
                                            &CObject::buildHandlerMap);
        }
        root = new CObject();
        root->makeRoot();
        CObject* made = nullptr;
        CErrorChain::logAndFree(root->addChild(&made, CString("audio:modProcessSwitch"), CString("modPW"), false));
        def = dynamic_cast<CModProcessSwitchDef*>(made);
        CErrorChain::logAndFree(made->setAttrText(CString("process-list"), CString("0:.mod1;1:.mod2"), false));
        CErrorChain::logAndFree(made->init());
        CErrorChain::logAndFree(made->initContent());
        for (const char* child : {"mod1", "mod2"}) {
            CObject* node = nullptr;
            CErrorChain::logAndFree(made->createChild(&node, CString("audio:modNode"), CString(child), false, nullptr,
                                                      nullptr));
        }
        CErrorChain::logAndFree(made->initChilds());
        env.context = &context;
        CErrorChain::logAndFree(def->createProcess(&process, &name, &env, 0.0, 0, 0, false, false, false));
        auto* sw = dynamic_cast<CModProcessSwitch*>(process);
        setValues(index, {0.0});
        sw->indexValue = &index;
        CAudioChannelRec layout[32];
        for (int c = 0; c < channels; ++c)
            layout[c].tag = c;
        stream = process->openExternalInput(0, 0, 0.0)->appendStream(44100.0);
        stream->layOut(layout, channels);
        process->connectOutput(&sink, 0, 0);
    }
    ~SwitchRig()
    {
        delete process;
        destroyObject(root);
    }
    /// One block; with flip, the index changes to the other alternative at its start.
    void block(bool flip)
    {
        if (flip) {
            selected = 1 - selected;
            setValues(index, {static_cast<double>(selected)});
            auto* sw = static_cast<CModProcessSwitch*>(process);
            sw->indexMask = 1;
            sw->changesPending = 1;
        }
        for (int q = 0; q < stream->queueCount; ++q) {
            const QWELTBufferHandle b = context.acquireBuffer(kBlock * 8);
            context.run(kQWELT_fillc, kBlock, 0.25, b);
            if (!stream->queues[q]->append(b, kBlock))
                context.releaseBuffer(b);
        }
        process->run();
        sink.run();
    }
    CObject* root = nullptr;
    CModProcessSwitchDef* def = nullptr;
    QWELTContext context;
    CAudioProcessEnv env;
    CAudioProcessBase* process = nullptr;
    CString name{"plugin.modMain.modPW"};
    CAudioParamValue index;
    int selected = 0;
    Sink sink;
    CAudioStream* stream = nullptr;
};

void switchBench(benchmark::State& state, int channels, bool flip)
{
    SwitchRig rig(channels);
    rig.block(false);
    for (auto _ : state) {
        rig.block(flip);
        benchmark::DoNotOptimize(rig.sink.checksum);
    }
}

std::string moduleName(const char* module, int channels)
{
    return std::string("module/") + module + "/" + std::to_string(channels) + "ch";
}

std::string loopName(const char* module, int channels)
{
    return std::string("loop/") + module + "/" + std::to_string(channels) + "ch";
}

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<ModuleCase> cases = moduleCases();
    for (const ModuleCase& c : cases)
        for (int channels : {2, 8}) {
            benchmark::RegisterBenchmark(moduleName(c.name, channels).c_str(), moduleBench, &c, channels)
                ->Unit(benchmark::kNanosecond);
            benchmark::RegisterBenchmark(loopName(c.name, channels).c_str(), loopBench, &c, channels)
                ->Unit(benchmark::kNanosecond);
        }
    for (int channels : {2, 8}) {
        benchmark::RegisterBenchmark(moduleName("switch-steady", channels).c_str(), switchBench, channels, false)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(moduleName("switch-flip", channels).c_str(), switchBench, channels, true)
            ->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-18s %4s %12s %10s %12s %8s\n", "module", "ch", "ns/block", "ns/frame", "loop", "ratio");
    for (const ModuleCase& c : cases)
        for (int channels : {2, 8}) {
            auto m = reporter.nsPerRun.find(moduleName(c.name, channels));
            auto l = reporter.nsPerRun.find(loopName(c.name, channels));
            if (m == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
                continue;
            std::printf("%-18s %4d %12.1f %10.3f %12.1f %8.2f\n", c.name, channels, m->second, m->second / kBlock,
                        l->second, m->second / l->second);
        }

    std::printf("\n%-18s %4s %14s %14s %14s\n", "switch", "ch", "ns/block", "ns/flip-block", "ns/switch");
    for (int channels : {2, 8}) {
        auto steady = reporter.nsPerRun.find(moduleName("switch-steady", channels));
        auto flip = reporter.nsPerRun.find(moduleName("switch-flip", channels));
        if (steady == reporter.nsPerRun.end() || flip == reporter.nsPerRun.end())
            continue;
        std::printf("%-18s %4d %14.1f %14.1f %14.1f\n", "process switch", channels, steady->second, flip->second,
                    flip->second - steady->second);
    }

    std::printf("\n%-18s %4s %12s %6s\n", "module", "ch", "allocations", "locks");
    for (const ModuleCase& c : cases)
        for (int channels : {2, 8}) {
            std::unique_ptr<Rig> rig = c.make(channels);
            // The first blocks size slots and call records; a meter's first reading (in the
            // third block, at frame 1470) sizes the slot its reading buffers take.
            for (int b = 0; b < 4; ++b)
                rig->block();
            pwtest::libcAllocations = 0;
            pwtest::libcLocks = 0;
            pwtest::libcCounting = true;
            for (int b = 0; b < 64; ++b)
                rig->block();
            pwtest::libcCounting = false;
            std::printf("%-18s %4d %12d %6d\n", c.name, channels, pwtest::libcAllocations.load(),
                        pwtest::libcLocks.load());
        }
    for (int channels : {2, 8}) {
        SwitchRig rig(channels);
        rig.block(false);
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        pwtest::libcCounting = true;
        for (int b = 0; b < 64; ++b)
            rig.block(false);
        pwtest::libcCounting = false;
        std::printf("%-18s %4d %12d %6d\n", "switch (steady)", channels, pwtest::libcAllocations.load(),
                    pwtest::libcLocks.load());
    }
    return 0;
}
