// An editor that opens or closes while the host's audio runs starts or stops watching the
// meters: the blocks that turn the output, difference and transient meters on and off wait
// on no lock and take nothing from the framework's allocator nor from the C heap, on a fresh
// instance as on one whose meters have come and gone before, in either algorithm.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Base/CAllocator.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

constexpr int kChannels = 2;
constexpr int kFrames = 512;

/// The meters an open editor watches, by the names of their sources: the output meter, the
/// difference meter and the transient meter (of the Precise algorithm).
const char* const kMeters[] = {
    "plugin.modMain.modMeterOut",
    "plugin.modMain.modMeterIODiff",
    "plugin.modMain.modPunchwright.modPW.mod.modMeter",
};

/// One instance resumed at 44.1 kHz for two 32-bit channels, fed a decaying tone.
class WatchedInstance
{
public:
    WatchedInstance()
    {
        wrappertest::create(wrapper);
        wrappertest::resume(wrapper, 44100.0, kChannels, kChannels);
        for (int c = 0; c < kChannels; ++c) {
            in[c].assign(kFrames, 0.0f);
            out[c].assign(kFrames, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        for (const char* name : kMeters)
            sources.push_back(wrapper.vizCollector->acquireSource(CString(name)));
    }
    bool block()
    {
        for (int c = 0; c < kChannels; ++c)
            for (int t = 0; t < kFrames; ++t) {
                const int frame = at + t;
                in[c][static_cast<size_t>(t)] = static_cast<float>(
                    0.6 * std::exp(-(frame % 5000) / 700.0) * std::sin(0.03 * frame * (c + 1)));
            }
        at += kFrames;
        return wrapper.processBlock(inputs, outputs, kFrames);
    }
    /// What an editor's subscriptions do when it opens (+1) or closes (-1): every meter's
    /// listener count changes at once, on the editor's thread.
    void watch(int change)
    {
        for (CAudioVizSource* source : sources) {
            if (change > 0)
                wrapper.vizCollector->incSourceListeners(source);
            else
                wrapper.vizCollector->decSourceListeners(source);
        }
    }
    void write(const char* local, double value)
    {
        wrappertest::writeValue(
            wrapper.paramCollector->acquireParam(CString((std::string("plugin.modMain.") + local).c_str())), value,
            this);
    }

    RecordingWrapper wrapper;
    std::vector<CAudioVizSource*> sources;
    std::vector<float> in[kChannels];
    std::vector<float> out[kChannels];
    const void* inputs[kChannels] = {};
    void* outputs[kChannels] = {};
    int at = 0;
};

/// What the blocks after a change of the watchers did on the audio thread.
struct Counted
{
    int waits = 0;
    int64_t requests = 0;
    int heapCalls = 0;
};

/// Changes the watchers, then counts the blocks that take the change (the collector's
/// block step writes the enable parameters, the graph turns the meters on or off).
Counted watchAndCount(WatchedInstance& instance, int change)
{
    instance.watch(change);
    bool ran = true;
    CAllocationProbe::start();
    pwtest::startCountingThread(pthread_self());
    for (int k = 0; k < 4; ++k)
        ran = instance.block() && ran;
    pwtest::stopCountingThread();
    CAllocationProbe::stop();
    EXPECT_TRUE(ran);
    Counted counted;
    counted.waits = pwtest::libcLocks.load();
    counted.requests = CAllocationProbe::requestCount();
    counted.heapCalls = pwtest::libcAllocations.load();
    return counted;
}

void expectNothingTaken(const Counted& counted)
{
    EXPECT_EQ(counted.waits, 0) << "the audio thread took a lock";
    EXPECT_EQ(counted.requests, 0) << "the audio thread took from the framework's allocator";
    EXPECT_EQ(counted.heapCalls, 0) << "the audio thread took from the C heap";
}

} // namespace

TEST(CAudioWrapperMeterWatch, MetersTurningOnAndOffWhileAudioRunsAllocateNothingAndWaitForNothing)
{
    struct Row
    {
        const char* what;
        double algorithm;   // "mainalgo": 0 Legacy, 1 Precise
    };
    for (const Row& row : {Row{"Precise", 1.0}, Row{"Legacy", 0.0}}) {
        SCOPED_TRACE(row.what);
        WatchedInstance instance;
        instance.write("modPunchwright.mainalgo", row.algorithm);
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(instance.block());
        // The first editor of a fresh instance opens long after the first blocks, then
        // editors close and open again.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            for (CAudioVizSource* source : instance.sources)
                source->dropQueued();
            {
                SCOPED_TRACE("opening");
                expectNothingTaken(watchAndCount(instance, +1));
            }
            // The meters of the graph in use run.
            EXPECT_GT(instance.sources[0]->queuedCount(), 0);
            EXPECT_GT(instance.sources[1]->queuedCount(), 0);
            if (row.algorithm > 0.5) {
                EXPECT_GT(instance.sources[2]->queuedCount(), 0);
            }
            {
                SCOPED_TRACE("closing");
                expectNothingTaken(watchAndCount(instance, -1));
            }
            EXPECT_EQ(instance.wrapper.kernelContext->failedAcquires.load(), 0);
        }
    }
}
