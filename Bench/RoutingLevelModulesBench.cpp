// The routing and level modules at block 512 with 2 and 8 channels: ns per block and per
// frame of each module in a small graph (external input, the module, a sink), beside a plain
// loop doing the module's arithmetic over the same frames, and the ratio. Then the cost of
// one algorithm switch (a process switch destroying its child and making the other, with the
// block it falls in). Last, the allocations and locks counted over 64 blocks after the first
// (target: 0 each; a switch's rebuild and the meter's packet hand-over are the exceptions the
// design allows).

#include <benchmark/benchmark.h>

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
#include "Audio/Values/CAudioParamChange.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTypeRegistry.h"
#include "RatioReporter.h"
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
    Rig(CAudioProcessBase* module, int channels) : process(module), sink(&context)
    {
        process->context = &context;
        CAudioChannelRec layout[32];
        for (int c = 0; c < channels; ++c)
            layout[c].tag = c;
        stream = process->openExternalInput(0, 0, 0.0)->appendStream(44100.0);
        stream->layOut(layout, channels);
        process->connectOutput(&sink, 0, 0);
    }
    void block()
    {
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
    std::unique_ptr<CAudioProcessBase> process;
    Sink sink;
    CAudioStream* stream = nullptr;
    CAudioParamValue values[3];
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    brv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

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
            rig->block();   // the first block sizes slots and call records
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
