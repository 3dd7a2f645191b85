#pragma once

// The product's graph in one instance, driven the way the host wrapper drives it: the
// "plugin" object made from the shared document's template, the main process
// "plugin.modMain" and the output terminal "plugin.modOutput" made from their definitions,
// an external input on port 0 of the main process, and a block loop that hands the
// pending parameter changes to the graph, runs it and reads its output. The output is read
// by a sink of the rig's own instead of the wrapper's copy into host buffers.
//
// Used by the product graph tests and by its benchmark; everything runs on the calling
// thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioBlockReplay.h"
#include "Audio/Graph/CAudioPort.h"
#include "Audio/Graph/GraphRunTestSupport.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CAudioPortInput.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioStream.h"
#include "Audio/Kernels/CQWELTContextObject.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Modules/CModProcessSwitch.h"
#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Platform/CCriticalSection.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"

namespace productgraph {

/// Reads what reaches its main port: keeps every frame of every channel in storage sized up
/// front (so that keeping allocates nothing while the room lasts), and counts the frames
/// that are not finite.
class Sink : public brv::CAudioProcessBase, public brv::QWELTTapeHook
{
public:
    Sink(brv::QWELTContext* ctx, int64_t room) : capacity(room)
    {
        context = ctx;
        for (std::vector<double>& channel : frames)
            channel.reserve(static_cast<size_t>(room));
    }
    void process() override
    {
        while (nextStep()) {
            channels = mainPort->channelCount;
            for (int k = 0; k < mainPort->channelCount && k < kMaxChannels; ++k) {
                double* data = context->resolve(mainPort->channelSources[k]->buffer);
                readChannel(k, data, stepFrames);
                if (context->tape != nullptr)
                    context->tape->recordHook(this, k, stepFrames, 0, data);
            }
            received += stepFrames;
            if (context->tape != nullptr)
                context->tape->recordHook(this, -1, stepFrames, channels, nullptr);
            advanceTime();
            if (stepDone())
                break;
        }
    }
    /// Reads as a step does; nothing else.
    bool replaysSteadily() const override { return true; }
    /// A replayed block's read: channel a's b frames at data, or (a = -1) the step's end.
    void replayTapeEntry(int32_t a, int32_t b, int32_t c, double* data) override
    {
        if (a < 0) {
            channels = c;
            received += b;
            return;
        }
        readChannel(a, data, b);
    }

    /// Reads n frames of channel k as a host's copy would: no library call per frame, and no
    /// chain from frame to frame (four running peaks, which the compiler can keep apart).
    void readChannel(int k, const double* data, int n)
    {
        // A magnitude that is not at most the largest double is an infinity or a NaN; a NaN
        // fails the comparison with a peak too, so it never becomes the peak (as with fmax).
        int64_t bad = 0;
        auto read = [&bad](double& top, double x) {
            const double a = std::fabs(x);
            bad += a <= kLargest ? 0 : 1;
            top = a > top ? a : top;
        };
        double top0 = peak, top1 = peak, top2 = peak, top3 = peak;
        int t = 0;
        for (; t + 4 <= n; t += 4) {
            read(top0, data[t]);
            read(top1, data[t + 1]);
            read(top2, data[t + 2]);
            read(top3, data[t + 3]);
        }
        for (; t < n; ++t)
            read(top0, data[t]);
        for (double other : {top1, top2, top3})
            top0 = other > top0 ? other : top0;
        peak = top0;
        nonFinite += bad;
        std::vector<double>& out = frames[static_cast<size_t>(k)];
        if (keep && static_cast<int64_t>(out.size()) < capacity) {
            const int64_t room = capacity - static_cast<int64_t>(out.size());
            out.insert(out.end(), data, data + std::min<int64_t>(room, n));
        }
    }

    static constexpr int kMaxChannels = 32;
    static constexpr double kLargest = std::numeric_limits<double>::max();
    int64_t capacity;
    bool keep = true;
    int channels = 0;
    int64_t received = 0;
    int64_t nonFinite = 0;
    double peak = 0.0;
    std::vector<double> frames[kMaxChannels];
};

/// Calls visit(process) for top and every process running below it (containers, stacks,
/// bands and switches are looked into), parents first.
template <typename F>
void forEachProcess(brv::CAudioProcessBase* top, const F& visit)
{
    if (top == nullptr)
        return;
    visit(top);
    auto into = [&](const auto& children) {
        for (brv::CAudioProcessBase* child : children)
            if (child != top)
                forEachProcess(child, visit);
    };
    if (auto* c = dynamic_cast<brv::CAudioProcess*>(top))
        into(c->sequence);
    if (auto* c = dynamic_cast<brv::CAudioProcessMB*>(top))
        into(c->children);
    if (auto* c = dynamic_cast<brv::CAudioProcessStack*>(top))
        into(c->children);
    if (auto* c = dynamic_cast<brv::CModProcessSwitch*>(top))
        into(c->children);
}

/// How many processes of the full name below top run now.
inline int countProcesses(brv::CAudioProcessBase* top, const std::string& name)
{
    int found = 0;
    forEachProcess(top, [&](brv::CAudioProcessBase* p) {
        found += p->name != nullptr && pwtest::str(*p->name) == name ? 1 : 0;
    });
    return found;
}

/// One plug-in instance with its graph. A failure of any set-up step leaves `error` set
/// (its first line) and `main` null.
class Graph
{
public:
    /// rate in Hz; channels host inputs and outputs (routed one to one, grouped in pairs);
    /// room: frames per channel the sink keeps.
    Graph(double rate, int channels, int64_t room = 0) : sampleRate(rate), channelCount(channels)
    {
        brv::CApplication& application = producttest::productApplication();
        if (fail(application.initRootObject(&root, brv::CString::emptyString)))
            return;
        brv::CObject* plugin = nullptr;
        if (fail(root->createChild(&plugin, brv::CString("plugin"), brv::CString("plugin"), true, nullptr, nullptr)))
            return;
        brv::CQWELTContextObject* contextObject = nullptr;
        if (fail(root->findObjectChecked(&contextObject, brv::CString("plugin.qwelt-context"))) ||
            fail(root->findObjectChecked(&env, brv::CString("plugin.audio-env"))) ||
            fail(root->findObjectChecked(&collector, brv::CString("plugin.param-collector"))) ||
            fail(root->findObjectChecked(&viz, brv::CString("plugin.viz-collector"))) ||
            fail(brv::sharedRootObject()->findObjectChecked(&mainDef, brv::CString("shared::audio.modMain"))) ||
            fail(brv::sharedRootObject()->findObjectChecked(&outputDef, brv::CString("shared::audio.modOutput"))))
            return;
        context = contextObject->context;
        setup.audioEnv = env;
        setup.context = context;
        setup.collector = collector;
        brv::CAudioProcessBase* made = nullptr;
        if (fail(mainDef->createProcess(&made, &mainName, &setup, 0.0, 0, 0, false, false, false))) {
            delete made;
            return;
        }
        if (fail(outputDef->createProcess(&output, &outputName, &setup, 0.0, 0, 0, false, false, false)))
            return;
        // As the wrapper does once the graph has made its parameters: the registries take
        // them and the master activates its initial preset.
        collector->attachRegistries();
        {
            brv::CLockScope hold(env->lock);
            env->isActive = true;
        }
        env->sampleRate = rate;
        env->audioTime = 0.0;
        sink = new Sink(context, room);
        sink->keep = room > 0;
        made->connectOutput(sink, 0, 0);
        writer = new brv::test::ExternalWriter(context, made->openExternalInput(0, 0, 0.0), channels, rate);
        writer->tapeHook = &inputHook;
        inputHook.writer = writer;
        replay = new brv::CAudioBlockReplay(context);
        if (channels > 2) {
            std::vector<double> oneToOne;
            for (int c = 0; c < 8; ++c)
                oneToOne.push_back(c < channels ? c + 1 : 0);
            set("io-params.in-routing", 0, oneToOne);
            set("io-params.out-routing", 0, oneToOne);
        }
        main = made;
    }
    ~Graph()
    {
        delete replay;
        delete main;
        delete output;
        delete sink;
        delete writer;
        if (root != nullptr)
            brv::destroyObject(root);
    }

    /// The parameter plugin.modMain.<local>.
    brv::CAudioParam* param(const std::string& local)
    {
        return collector->acquireParam(brv::CString(("plugin.modMain." + local).c_str()));
    }
    /// Writes values (stored units: seconds, linear gains) into group from element 0, as a
    /// host or editor write: deferred to the next block, at its start.
    void set(const std::string& local, int32_t group, const std::vector<double>& values)
    {
        valuestest::write(param(local), group, 0, values);
    }
    /// The stored value of (group, element), NaN when there is none.
    double value(const std::string& local, int32_t group, int32_t element = 0)
    {
        brv::CAudioParam* p = param(local);
        brv::CLockScope hold(p->lock);
        return p->values.elementValue(group, element);
    }

    /// Gives the visualisation source of that full name a listener, as an editor that
    /// shows it does; the meter feeding it runs from the next block.
    void watch(const std::string& source)
    {
        viz->incSourceListeners(viz->acquireSource(brv::CString(source.c_str())));
    }

    /// Appends n frames of signal(channel, frame) to the input (the host's buffers), every
    /// channel converted: the changes of the coming process() are not in yet.
    template <typename F>
    void feed(int n, F signal)
    {
        writer->append(n, signal);
    }
    /// The wrapper's share of one block once its input is in: the listener changes of the
    /// visualisation sources become enable values, the pending changes go to the graph,
    /// stamped with the block's start; the graph runs; the output is read.
    void process(int n)
    {
        // The input came in apart from the block: no tape stands for such a block.
        if (replay != nullptr)
            replay->disarm();
        beginBlock();
        runBlock(n);
    }
    /// One block in the wrapper's order: the changes go to the graph before the input is
    /// written, so that the channels the graph says it will not read get silence by reference.
    template <typename F>
    void block(int n, F signal)
    {
        beginBlock();
        if (replay != nullptr && replay->beginBlock(n, collector->handedOutChanges)) {
            inputHook.signal = &signal;
            inputHook.value = [](const void* f, int channel, int frame) -> double {
                return static_cast<double>((*static_cast<const F*>(f))(channel, frame));
            };
            replay->replay();
            writer->position += n;
            env->audioTime += n / sampleRate;
            return;
        }
        uint32_t read = ~0u;
        uint32_t settled = 0;
        if (main->settledInputReads(0, settled))
            read = settled;
        writer->append(n, signal, read);
        runBlock(n);
        if (replay != nullptr)
            replay->endBlock(collector->handedOutChanges);
    }

    /// Lets steady blocks run from their recorded calls (CAudioBlockReplay), or not (the
    /// default: every block runs the step loop). False when the replay's room cannot be had.
    bool allowReplay(bool allowed)
    {
        if (allowed && !replay->reserve())
            return false;
        replay->setAllowed(allowed);
        return true;
    }

    double sampleRate;
    int channelCount;
    std::string error;
    brv::CObject* root = nullptr;
    brv::CAudioEnv* env = nullptr;
    brv::CAudioParamCollector* collector = nullptr;
    brv::CAudioVizCollector* viz = nullptr;
    brv::QWELTContext* context = nullptr;
    brv::CAudioProcessDefBase* mainDef = nullptr;
    brv::CAudioProcessDefBase* outputDef = nullptr;
    brv::CAudioProcessEnv setup;
    brv::CString mainName{"plugin.modMain"};
    brv::CString outputName{"plugin.modOutput"};
    brv::CAudioProcessBase* main = nullptr;
    brv::CAudioProcessBase* output = nullptr;
    Sink* sink = nullptr;
    brv::test::ExternalWriter* writer = nullptr;
    brv::CAudioBlockReplay* replay = nullptr;

private:
    /// Writes a replayed block's input: the block's signal for the channel, from the
    /// writer's position on, into the buffer the recorded block filled.
    struct InputHook : brv::QWELTTapeHook
    {
        void replayTapeEntry(int32_t q, int32_t n, int32_t, double* data) override
        {
            for (int t = 0; t < n; ++t)
                data[t] = value(signal, q, writer->position + t);
        }
        brv::test::ExternalWriter* writer = nullptr;
        const void* signal = nullptr;
        double (*value)(const void* signal, int channel, int frame) = nullptr;
    };
    InputHook inputHook;

public:

private:
    void beginBlock()
    {
        viz->processBlock();
        collector->dispatchPendingChanges(env->audioTime);
    }
    void runBlock(int n)
    {
        main->run();
        sink->run();
        env->audioTime += n / sampleRate;
    }
    bool fail(brv::CErrorChain* chain)
    {
        if (chain == nullptr)
            return false;
        std::vector<std::string> lines = pwtest::takeLines(chain);
        error = lines.empty() ? "failed" : lines.front();
        return true;
    }

    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
};

} // namespace productgraph
