#pragma once

// Helpers of the process tree tests: module definitions of the tests' own whose processes
// compute out = in x "gain" + "offset" on one channel, a node type, a type whose init fails,
// and a rig that feeds a top process from outside and records what reaches a sink.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/GraphDefTestSupport.h"
#include "Audio/Graph/GraphRunTestSupport.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Core/Base/CErrorChain.h"

namespace graphtest {

/// Every process the test definitions made and has not destroyed yet, by full name.
inline std::vector<brv::CAudioProcessBase*>& liveProcesses()
{
    static std::vector<brv::CAudioProcessBase*> live;
    return live;
}

/// out = in x gain + offset, per channel of the main port, with as many output channels
/// (tags 0..n-1, group of the input's channel) as "channels" says (1 when absent). "fail-init"
/// makes init fail.
class GainProcess : public brv::CAudioProcessBase
{
public:
    GainProcess() { liveProcesses().push_back(this); }
    ~GainProcess() override
    {
        auto& live = liveProcesses();
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i] == this) {
                live.erase(live.begin() + static_cast<long>(i));
                break;
            }
    }
    brv::CErrorChain* init() override
    {
        brv::CObject* object = def;
        gain = object->getAttrString(brv::CString("gain")).isEmpty() ? 1.0 : object->getAttrReal(brv::CString("gain"));
        offset = object->getAttrReal(brv::CString("offset"));
        const int32_t channels = object->getAttrString(brv::CString("channels")).isEmpty()
                                     ? 1
                                     : object->getAttrInt(brv::CString("channels"));
        outputChannelCount = channels;
        for (int32_t c = 0; c < channels; ++c) {
            outputChannels[c].tag = c;
            outputChannels[c].group = 0;
            outputChannels[c].latency = 0;
        }
        ++initCount();
        if (object->getAttrBool(brv::CString("fail-init")))
            return BRV_ERROR(*name, "test init failure");
        return nullptr;
    }
    void process() override
    {
        while (nextStep()) {
            ++steps;
            frames += stepFrames;
            for (int32_t k = 0; k < outputChannelCount; ++k) {
                const brv::QWELTBufferHandle out = context->acquireBuffer(stepFrames * 8);
                if (k < mainPort->channelCount) {
                    const brv::QWELTBufferHandle shift = context->acquireBuffer(stepFrames * 8);
                    context->run(brv::kQWELT_fillc, stepFrames, offset, shift);
                    context->run(brv::kQWELT_add2mul1c, stepFrames, gain, out, mainPort->channelSources[k]->buffer,
                                 shift);
                    context->releaseBuffer(shift);
                } else {
                    context->run(brv::kQWELT_fillc, stepFrames, offset, out);
                }
                appendOutput(k, out, stepFrames);
            }
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
    static int& initCount()
    {
        static int count = 0;
        return count;
    }

    double gain = 1.0;
    double offset = 0.0;
    int steps = 0;
    int64_t frames = 0;   // run in all its steps

};

/// "audio:modTestGain": a GainProcess.
class GainDef : public brv::CAudioProcessDefBase
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers) { return withTypeHandlers(new GainDef(), handlers); }
    brv::CAudioProcessBase* newProcess() override { return new GainProcess; }

private:
    GainDef() = default;
};

/// "audio:modNode": a junction; the container never asks it for a process.
class NodeDef : public brv::CAudioProcessDefBase
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers) { return withTypeHandlers(new NodeDef(), handlers); }
    brv::CAudioProcessBase* newProcess() override { return nullptr; }

private:
    NodeDef() = default;
};

inline void registerTreeTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerGraphTypes();
        const brv::CTypeRegistryRow rows[] = {
            {"audio:modTestGain", &GainDef::create, &brv::CObject::buildHandlerMap},
            {"audio:modNode", &NodeDef::create, &brv::CObject::buildHandlerMap},
        };
        for (const brv::CTypeRegistryRow& row : rows)
            delete brv::CObject::registerCreator(brv::CString(row.typeName), row.factory, row.builder);
    });
}

inline Node gainNode(const std::string& name, AttrList attributes = {})
{
    attributes.insert(attributes.begin(), {"name", name});
    return Node{"audio:modTestGain", name, attributes, {}};
}

inline Node linkNode(const std::string& src, const std::string& dst, AttrList more = {})
{
    AttrList attributes{{"src", src}, {"dst", dst}};
    attributes.insert(attributes.end(), more.begin(), more.end());
    return Node{"audio:process-link", "link", attributes, {}};
}

/// A change that lays a copy out with the given reals (one per element) in every group, as
/// the collector's first change of a parameter does. The values live as long as it does.
struct ResetChange
{
    explicit ResetChange(std::vector<double> v) : values(std::move(v))
    {
        change.groupIndex = brv::CAudioParamChange::kResetGroup;
        change.elementStart = 0;
        change.elementCount = static_cast<int32_t>(values.size());
        change.layout.elementSize = 1;
        change.values = values.data();
    }
    std::vector<double> values;
    brv::CAudioParamChange change;

private:
    ResetChange(const ResetChange&) = delete;
    ResetChange& operator=(const ResetChange&) = delete;
};

/// Stores split frequencies and a band count into a multiband process's records, as its
/// first prepare (which every first step runs) reads them.
inline void setBandParams(brv::CAudioProcessMB* mb, std::vector<double> freqs, double count)
{
    ResetChange f(std::move(freqs));
    ResetChange n({count});
    mb->freqValues.storage.storeValues(f.change);
    mb->countValues.storage.storeValues(n.change);
}

/// Three small graphs over gain modules: a container chaining A (x2) and B (+1), a stack
/// of two-channel cells (x3), and a multiband process with x2 low-pass and x3 high-pass
/// crossovers (its band parameters set with setBandParams).
struct SampleGraphs
{
    SampleGraphs()
    {
        registerTreeTypes();
        container = make<brv::CAudioProcessDefBase>(
            tree.root, {"audio:process-def", "modMain", {{"name", "modMain"}, {"is-auto-links", "true"}},
                        {gainNode("A", {{"gain", "2"}}), gainNode("B", {{"offset", "1"}})}});
        stacked = make<brv::CAudioProcessDefBase>(
            tree.root, {"audio:modTestGain", "modStack",
                        {{"name", "modStack"}, {"is-stacked", "true"}, {"gain", "3"}, {"channels", "2"}}, {}});
        multiband = make<brv::CAudioProcessDefBase>(
            tree.root, {"audio:modTestGain", "modMB",
                        {{"name", "modMB"}, {"is-multiband", "true"}, {"multiband-freq-param", "freqs"},
                         {"multiband-count-param", "bandcount"}, {"multiband-lp", ".lp"}, {"multiband-hp", ".hp"}},
                        {gainNode("lp", {{"gain", "2"}}), gainNode("hp", {{"gain", "3"}})}});
    }
    Tree tree;
    brv::CAudioProcessDefBase* container = nullptr;
    brv::CAudioProcessDefBase* stacked = nullptr;
    brv::CAudioProcessDefBase* multiband = nullptr;
};

/// A process made from def without a collector, for what its creation reports.
struct Creation
{
    Creation(brv::CAudioProcessDefBase* def, const char* fullName) : name(fullName)
    {
        env.context = &context;
        lines = pwtest::takeLines(def->createProcess(&process, &name, &env, 0.0, 0, 0, false, false, false));
    }
    ~Creation() { delete process; }

    brv::QWELTContext context;
    brv::CAudioProcessEnv env;
    brv::CString name;
    brv::CAudioProcessBase* process = nullptr;
    std::vector<std::string> lines;
};

/// A top process made from a definition, fed on its port 0 by an external writer of
/// `channels` channels and connected to a sink, the way the host wrapper builds the top of
/// the tree.
struct Rig
{
    explicit Rig(brv::CAudioProcessDefBase* def, int channels = 1, const std::vector<int>& groups = {},
                 double rate = 44100.0, brv::CAudioParamCollector* collector = nullptr)
    {
        env.context = &context;
        env.collector = collector;
        brv::CErrorChain* chain = def->createProcess(&top, &name, &env, 0.0, 0, 0, false, false, false);
        std::vector<std::string> lines = pwtest::takeLines(chain);
        EXPECT_TRUE(lines.empty()) << lines.front();
        if (top == nullptr)
            return;
        writer = new brv::test::ExternalWriter(&context, top->openExternalInput(0, 0, 0.0), channels, rate, 0, 0,
                                               groups);
        top->connectOutput(&sink, 0, 0);
    }
    ~Rig()
    {
        delete top;
        delete writer;
    }
    /// Feeds n frames of value(channel, position) and runs the top process and the sink.
    template <typename F>
    void feed(int n, F value)
    {
        writer->append(n, value);
        top->run();
        sink.run();
    }
    brv::CAudioProcess* container() const { return dynamic_cast<brv::CAudioProcess*>(top); }
    brv::CAudioProcessSlot* slot(const char* child) const
    {
        auto* entry = container()->slotsByName.find(brv::CString(child));
        return entry != nullptr ? entry->value : nullptr;
    }

    brv::QWELTContext context;
    brv::CAudioProcessEnv env;
    brv::CString name{"plugin.modMain"};
    brv::CAudioProcessBase* top = nullptr;
    brv::test::SinkProcess sink{&context};
    brv::test::ExternalWriter* writer = nullptr;
};

} // namespace graphtest
