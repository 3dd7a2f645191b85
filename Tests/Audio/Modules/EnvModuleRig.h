#pragma once

// A rig for the envelope, transient and utility modules: the module types registered under
// their type names, a definition built as a document builds it, its terminal made as the
// process tree makes it, fed on port 0 (and optionally port 1) from external inputs and
// read by a sink.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Graph/GraphDefTestSupport.h"
#include "Audio/Graph/GraphRunTestSupport.h"
#include "Audio/Modules/CModAbs.h"
#include "Audio/Modules/CModAlphaComp.h"
#include "Audio/Modules/CModAlphaEnv.h"
#include "Audio/Modules/CModAlphaTR.h"
#include "Audio/Modules/CModAlphaTRDamper.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDenorm.h"
#include "Audio/Modules/CModGain.h"
#include "Audio/Modules/CModGlissEnv.h"
#include "Audio/Modules/CModGlissEnvRls.h"
#include "Audio/Modules/CModGlissEnvSus.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Support/ParamValuesTestSupport.h"

namespace envtest {

inline void registerModuleTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        graphtest::registerGraphTypes();
        const brv::CTypeRegistryRow rows[] = {
            {"audio:modAbs", &brv::CModAbsDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modAlphaComp", &brv::CModAlphaCompDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modAlphaEnv", &brv::CModAlphaEnvDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modAlphaTR", &brv::CModAlphaTRDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modAlphaTRDamper", &brv::CModAlphaTRDamperDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modBypass", &brv::CModBypassDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modDenorm", &brv::CModDenormDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modGain", &brv::CModGainDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modGlissEnv", &brv::CModGlissEnvDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modGlissEnvRls", &brv::CModGlissEnvRlsDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modGlissEnvSus", &brv::CModGlissEnvSusDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modLatencyUniformer", &brv::CModLatencyUniformerDef::create, &brv::CObject::buildHandlerMap},
        };
        for (const brv::CTypeRegistryRow& row : rows)
            delete brv::CObject::registerCreator(brv::CString(row.typeName), row.factory, row.builder);
    });
}

/// A global real parameter of one element (so that timed changes reach the terminal),
/// default def, range -1000 .. 1000.
inline graphtest::Node param(const std::string& name, const std::string& def)
{
    return {"audio:param", name,
            {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "-1000"},
             {"max-values", "1000"}, {"def-values", def}, {"is-global", "true"}},
            {}};
}

/// A parameter and its allocation at index.
inline void bind(std::vector<graphtest::Node>& children, const std::string& name, int index, const std::string& def)
{
    children.push_back(param(name, def));
    children.push_back({"audio:param-alloc", "alloc-" + name,
                        {{"param-name", name}, {"index", std::to_string(index)}}, {}});
}

/// A definition node "mod" of type, with attributes and parameters {name, default} bound at
/// indices 0, 1, 2 ... in order.
inline graphtest::Node moduleNode(const std::string& type, graphtest::AttrList attributes,
                                  const std::vector<std::pair<std::string, std::string>>& params)
{
    graphtest::Node node{type, "mod", std::move(attributes), {}};
    for (size_t k = 0; k < params.size(); ++k)
        bind(node.children, params[k].first, static_cast<int>(k), params[k].second);
    return node;
}

/// One channel of an input: tag and group.
struct Channel
{
    int tag;
    int group;
};

/// Frame t of channel c of a port.
using Signal = std::function<double(int c, int t)>;

/// An instance with one module terminal between external inputs (port 0, optionally port 1)
/// and a sink.
class Rig
{
public:
    explicit Rig(const graphtest::Node& defNode)
    {
        registerModuleTypes();
        def = graphtest::make<brv::CAudioProcessDefBase>(shared.paramcvt->parent, defNode);
        env.audioEnv = instance.env;
        env.context = &context;
        env.collector = instance.collector;
    }
    ~Rig()
    {
        terminal.reset();
        chained.clear();
        sink.reset();
    }

    /// Makes the terminal as the process tree does, then wires port 0 with channels at rate
    /// (inputLatency frames late) and, when side is not empty, port 1 with side.
    void wire(const std::vector<Channel>& channels, double rate = 44100.0, const std::vector<Channel>& side = {},
              int inputLatency = 0)
    {
        ASSERT_NE(def, nullptr);
        terminal.reset(makeTerminal(def, name));
        ASSERT_NE(terminal, nullptr);
        sink = std::make_unique<brv::test::SinkProcess>(&context);
        terminal->connectOutput(sink.get(), 0, 0);
        mainInput = terminal->openExternalInput(0, 0, 0.0);
        main = layOut(mainInput, channels, rate, inputLatency);
        if (!side.empty())
            sideStream = layOut(terminal->openExternalInput(1, 0, 0.0), side, rate, inputLatency);
    }

    /// Puts one more module after the last one, before the sink: a terminal of the definition
    /// defNode, whose instance is named "plugin." and the node's name. After wire.
    void chain(const graphtest::Node& defNode)
    {
        auto* nextDef = graphtest::make<brv::CAudioProcessDefBase>(shared.paramcvt->parent, defNode);
        ASSERT_NE(nextDef, nullptr);
        names.push_back(std::make_unique<brv::CString>(("plugin." + defNode.name).c_str()));
        brv::CAudioProcessTerminalBase* last = chained.empty() ? terminal.get() : chained.back().get();
        chained.emplace_back(makeTerminal(nextDef, *names.back()));
        ASSERT_NE(chained.back(), nullptr);
        last->disconnectOutput(sink.get(), 0, 0);
        last->connectOutput(chained.back().get(), 0, 0);
        chained.back()->connectOutput(sink.get(), 0, 0);
    }

    /// A new stream on port 0 with channels: the producer changed its layout.
    void relayOut(const std::vector<Channel>& channels, double rate = 44100.0, int inputLatency = 0)
    {
        main = layOut(mainInput, channels, rate, inputLatency);
    }

    /// Appends n frames to each port: frame t of the port's channel c is signal(c, at + t),
    /// sideSignal (else signal) on port 1.
    void feed(int n, const Signal& signal = [](int, int) { return 1.0; }, const Signal& sideSignal = {})
    {
        feedStream(main, n, signal);
        if (sideStream != nullptr)
            feedStream(sideStream, n, sideSignal ? sideSignal : signal);
        position += n;
    }
    /// Appends block[c] (n frames) to channel c of each port, the same on port 1: the
    /// cheapest feed, for timing.
    void feedBlock(int n, const std::vector<std::vector<double>>& block)
    {
        for (brv::CAudioStream* stream : {main, sideStream}) {
            if (stream == nullptr)
                continue;
            for (int q = 0; q < stream->queueCount; ++q) {
                const brv::QWELTBufferHandle b = context.acquireBuffer(n * 8);
                std::memcpy(context.resolve(b), block[static_cast<size_t>(q) % block.size()].data(),
                            static_cast<size_t>(n) * sizeof(double));
                if (!stream->queues[q]->append(b, n))
                    context.releaseBuffer(b);
            }
        }
        position += n;
    }
    /// Runs the terminal, the modules chained after it and the sink over what was fed.
    void process()
    {
        terminal->run();
        for (auto& next : chained)
            next->run();
        sink->run();
    }
    /// feed, then process.
    void run(int n, const Signal& signal = [](int, int) { return 1.0; }, const Signal& sideSignal = {})
    {
        feed(n, signal, sideSignal);
        process();
    }
    /// Forgets what the sink received, keeping its storage (so that later blocks need none).
    void dropOutput()
    {
        for (std::vector<double>& channel : sink->frames)
            channel.clear();
        sink->stepLengths.clear();
    }

    /// The collector's parameter of the terminal's local name.
    brv::CAudioParam* param(const char* local)
    {
        std::string full = "plugin.mod.";
        full += local;
        return instance.collector->acquireParam(brv::CString(full.c_str()));
    }

    /// Writes value into group of parameter local, due at frame of the input at its rate.
    void changeAtFrame(const char* local, double value, int frame, double rate = 44100.0, int group = 0)
    {
        valuestest::write(param(local), group, 0, {value}, false, frame / rate, true);
    }
    /// The same, due now.
    void change(const char* local, double value, int group = 0)
    {
        valuestest::write(param(local), group, 0, {value}, false, terminal->time, true);
    }

    template <class T>
    T* moduleOf(int item)
    {
        return static_cast<T*>(terminal->items[item]->module);
    }

    /// What the sink received on channel c.
    const std::vector<double>& out(int c = 0) const { return sink->frames[static_cast<size_t>(c)]; }

    paramtest::SharedConverters shared;
    valuestest::Instance instance;
    brv::QWELTContext context;
    brv::CAudioProcessEnv env;
    brv::CString name{"plugin.mod"};
    brv::CAudioProcessDefBase* def = nullptr;
    std::unique_ptr<brv::CAudioProcessTerminalBase> terminal;
    std::unique_ptr<brv::test::SinkProcess> sink;
    brv::CAudioPortInput* mainInput = nullptr;
    brv::CAudioStream* main = nullptr;
    brv::CAudioStream* sideStream = nullptr;
    std::vector<std::unique_ptr<brv::CAudioProcessTerminalBase>> chained;
    std::vector<std::unique_ptr<brv::CString>> names;
    int position = 0;

private:
    /// The terminal of def named name, made as the process tree makes it; null on failure.
    brv::CAudioProcessTerminalBase* makeTerminal(brv::CAudioProcessDefBase* from, brv::CString& instanceName)
    {
        auto* made = static_cast<brv::CAudioProcessTerminalBase*>(from->newProcess());
        if (made == nullptr)
            return nullptr;
        made->name = &instanceName;
        made->def = from;
        made->env = &env;
        made->context = &context;
        made->audioEnv = env.audioEnv;
        made->hasGroupIndex = 1;
        made->useAllParamGroups = from->useAllParamGroups;
        made->useAllParamElements = from->useAllParamElements;
        EXPECT_TRUE(from->acquireGlobalParams(instanceName, instance.collector, 0.0));
        made->bindParams();
        EXPECT_EQ(made->init(), nullptr);
        return made;
    }

    static brv::CAudioStream* layOut(brv::CAudioPortInput* input, const std::vector<Channel>& channels, double rate,
                                     int latency)
    {
        brv::CAudioChannelRec layout[32];
        for (size_t c = 0; c < channels.size(); ++c) {
            layout[c].tag = channels[c].tag;
            layout[c].group = channels[c].group;
            layout[c].latency = latency;
        }
        brv::CAudioStream* stream = input->appendStream(rate);
        stream->layOut(layout, static_cast<int32_t>(channels.size()));
        return stream;
    }

    void feedStream(brv::CAudioStream* stream, int n, const Signal& signal)
    {
        for (int q = 0; q < stream->queueCount; ++q) {
            const brv::QWELTBufferHandle b = context.acquireBuffer(n * 8);
            double* data = context.resolve(b);
            for (int t = 0; t < n; ++t)
                data[t] = signal(q, position + t);
            if (!stream->queues[q]->append(b, n))
                context.releaseBuffer(b);
        }
    }
};

// --- signals and readings the module tests share

/// A level (never negative, as the envelopes and levellers feeding these modules give):
/// loud and quiet stretches of 300 frames.
inline double burst(int, int t)
{
    return (t / 300) % 2 == 0 ? 0.9 * std::fabs(std::sin(t * 0.05)) : 0.05 * std::fabs(std::sin(t * 0.11));
}

/// A sawtooth of 1000 frames from -0.3, steeper on later channels.
inline double ramp(int c, int t)
{
    return (c + 1) * 0.001 * (t % 1000) - 0.3;
}

/// Elements from .. to - 1 of a module's kernel state.
inline std::vector<double> stateElements(const brv::CModuleStateBuffer& state, int from, int to)
{
    return std::vector<double>(state.elements() + from, state.elements() + to);
}

/// What QWELT_denormn puts out: the guard noise alone.
inline bool isMutedNoise(double v)
{
    return v == -1e-11 || v == 1e-11;
}

/// What QWELT_denorm makes of silence: (0 − 1e-11) plus 0 or about 2e-11.
inline bool isGuardedSilence(double v)
{
    return v == -1e-11 || v == 1.0000000000000041e-11;
}

/// The generator value of a noise state.
inline uint32_t generatorOf(const brv::CModuleStateBuffer& noise)
{
    uint32_t x = 0;
    std::memcpy(&x, noise.elements(), sizeof x);
    return x;
}

/// Two generators x ← x·30013 + 30011 seeded s and s + 1 differ by 30013^n after n frames
/// (mod 2^32): each frame multiplies the difference of the two by 30013.
inline uint32_t seedGapAfter(int frames)
{
    uint32_t gap = 1;
    for (int i = 0; i < frames; ++i)
        gap *= 30013u;
    return gap;
}

} // namespace envtest
