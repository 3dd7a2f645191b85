#pragma once

// A module type of the tests' own on the terminal template, and a rig that makes its
// terminal as the process tree does (definition, name, environment, global parameters,
// parameter filters, bindParams, init) and runs it between an external input and a sink.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Graph/GraphDefTestSupport.h"
#include "Audio/Graph/GraphRunTestSupport.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Support/ParamValuesTestSupport.h"

namespace termtest {

/// Multiplies each channel by "gain" (index 0), adds "latency" (index 1) frames to its
/// outputs' latency and, with "mono" (index 2) above 0.5, keeps only its first output.
class TestModule : public brv::CAudioModule
{
public:
    void init(brv::QWELTContext*, brv::CAudioProcessDefBase*, brv::CAudioProcessEnv*) override
    {
        bindParam(0, &gain, &gainChanged);
        bindParam(1, &extraLatency, &latencyChanged);
        bindParam(2, &mono, &monoChanged);
    }
    void update()
    {
        ++updates;
        if (needsInit || gainChanged)
            factor = paramValue(gain, 1.0);
        if (needsInit || latencyChanged) {
            const int extra = static_cast<int>(paramValue(extraLatency, 0.0));
            for (int k = 0; k < outputCount; ++k)
                outputs[k].latency = latency + extra;
            if (!needsInit)
                terminal->outputsDirty = 1;
        }
        if ((needsInit || monoChanged) && paramValue(mono, 0.0) > 0.5)
            outputCount = 1;
    }
    void processStep()
    {
        for (int k = 0; k < outputCount; ++k)
            context->run(brv::kQWELT_mulc, stepFrames, factor, takeOutputBuffer(k), inputBuffer(k));
    }
    void setUp() { ++setUps; }

    const brv::CAudioParamValue* gain = nullptr;
    const brv::CAudioParamValue* extraLatency = nullptr;
    const brv::CAudioParamValue* mono = nullptr;
    uint8_t gainChanged = 0;
    uint8_t latencyChanged = 0;
    uint8_t monoChanged = 0;
    double factor = 1.0;
    int updates = 0;
    int setUps = 0;
};

class TestTerminal : public brv::CAudioProcessTerminal<TestModule>
{
public:
    int arranged = 0;

protected:
    void newItemsArranged(TestModule* const*, int32_t count) override { arranged += count; }
};

/// "audio:modTemplateTest": makes a TestTerminal.
class CTestModuleDef : public brv::CAudioProcessDefBase
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers)
    {
        return withTypeHandlers(new CTestModuleDef(), handlers);
    }
    brv::CAudioProcessBase* newProcess() override { return new TestTerminal(); }

private:
    CTestModuleDef() = default;
};

inline void registerTerminalTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        graphtest::registerGraphTypes();
        delete brv::CObject::registerCreator(brv::CString("audio:modTemplateTest"), &CTestModuleDef::create,
                                             &brv::CObject::buildHandlerMap);
    });
}

/// A real parameter definition of one element, default def, range -1000 .. 1000.
inline graphtest::Node param(const std::string& name, const std::string& def, graphtest::AttrList extra = {})
{
    graphtest::AttrList attributes = {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
                                      {"min-values", "-1000"}, {"max-values", "1000"}, {"def-values", def}};
    attributes.insert(attributes.end(), extra.begin(), extra.end());
    return {"audio:param", name, attributes, {}};
}

inline graphtest::Node alloc(const std::string& paramName, int index)
{
    return {"audio:param-alloc", "alloc-" + paramName, {{"param-name", paramName}, {"index", std::to_string(index)}},
            {}};
}

/// One channel of a test input: tag and group.
struct Channel
{
    int tag;
    int group;
};

/// An instance (environment, collector, kernel context) with a definition under the shared
/// converters' tree; terminals made from it; an external input into a terminal and a sink
/// after it.
class Rig
{
public:
    explicit Rig(const graphtest::Node& defNode)
    {
        registerTerminalTypes();
        def = graphtest::make<CTestModuleDef>(shared.paramcvt->parent, defNode);
        env.audioEnv = instance.env;
        env.context = &context;
        env.collector = instance.collector;
    }
    ~Rig()
    {
        terminal.reset();
        sink.reset();
    }

    /// Makes the terminal as the process tree does; failures of its parameter filters come
    /// back (the terminal is then not made).
    brv::CErrorChain* create(int group = 0, int element = 0, bool hasGroupIndex = true)
    {
        auto* made = static_cast<TestTerminal*>(def->newProcess());
        made->name = &name;
        made->def = def;
        made->env = &env;
        made->context = env.context;
        made->audioEnv = env.audioEnv;
        made->groupIndex = group;
        made->hasGroupIndex = hasGroupIndex ? 1 : 0;
        made->elementIndex = element + def->stackIndexShift;
        made->useAllParamGroups = def->useAllParamGroups;
        made->useAllParamElements = def->useAllParamElements;
        made->useTimeShift = def->useTimeShift;
        for (brv::CAudioParamRemapDef* remap : def->remapDefs)
            for (const brv::CAudioParamNameRemap* pair : remap->remaps)
                made->addAlias(brv::CAudioProcessDefBase::resolveName(pair->from, name),
                               brv::CAudioProcessDefBase::resolveName(pair->to, name));
        def->acquireGlobalParams(name, instance.collector, 0.0);
        for (brv::CAudioParamFilterDef* filterDef : def->filterDefs) {
            if (brv::CErrorChain* chain = made->addParamFilter(filterDef)) {
                delete made;
                return chain;
            }
        }
        made->bindParams();
        terminal.reset(made);
        return terminal->init();
    }

    /// create, a sink on the terminal's output and an input carrying channels at rate.
    void wire(const std::vector<Channel>& channels, double rate = 44100.0, bool hasGroupIndex = true)
    {
        EXPECT_EQ(create(0, 0, hasGroupIndex), nullptr);
        sink = std::make_unique<brv::test::SinkProcess>(&context);
        terminal->connectOutput(sink.get(), 0, 0);
        input = terminal->openExternalInput(0, 0, 0.0);
        layOut(channels, rate);
    }

    /// Opens a new stream on the input with channels (the producer changed its layout).
    void layOut(const std::vector<Channel>& channels, double rate = 44100.0)
    {
        brv::CAudioChannelRec layout[32];
        for (size_t c = 0; c < channels.size(); ++c) {
            layout[c].tag = channels[c].tag;
            layout[c].group = channels[c].group;
            layout[c].latency = 0;
        }
        stream = input->appendStream(rate);
        stream->layOut(layout, static_cast<int32_t>(channels.size()));
    }

    /// Appends n frames of value on every channel, then runs the terminal and the sink.
    void run(int n, double value = 1.0)
    {
        feed(n, value);
        process();
    }
    /// Runs the terminal and the sink over what the input holds.
    void process()
    {
        terminal->run();
        sink->run();
    }
    /// Appends n frames of value on every channel.
    void feed(int n, double value = 1.0)
    {
        for (int q = 0; q < stream->queueCount; ++q) {
            const brv::QWELTBufferHandle b = context.acquireBuffer(n * 8);
            double* data = context.resolve(b);
            for (int t = 0; t < n; ++t)
                data[t] = value;
            if (!stream->queues[q]->append(b, n))
                context.releaseBuffer(b);
        }
    }

    /// The collector's parameter of the terminal's local name.
    brv::CAudioParam* param(const char* local)
    {
        std::string full = "plugin.mod.";
        full += local;
        return instance.collector->acquireParam(brv::CString(full.c_str()));
    }

    /// Writes value into group of the terminal's parameter local, due at the terminal's
    /// current time.
    void change(const char* local, double value, int group = 0) { changeAt(local, value, terminal->time, group); }
    /// The same, due at seconds.
    void changeAt(const char* local, double value, double seconds, int group = 0)
    {
        valuestest::write(param(local), group, 0, {value}, false, seconds, true);
    }

    TestModule* moduleOf(int item) { return static_cast<TestModule*>(terminal->items[item]->module); }

    paramtest::SharedConverters shared;
    valuestest::Instance instance;
    brv::QWELTContext context;
    brv::CAudioProcessEnv env;
    brv::CString name{"plugin.mod"};
    CTestModuleDef* def = nullptr;
    std::unique_ptr<TestTerminal> terminal;
    std::unique_ptr<brv::test::SinkProcess> sink;
    brv::CAudioPortInput* input = nullptr;
    brv::CAudioStream* stream = nullptr;
};

} // namespace termtest
