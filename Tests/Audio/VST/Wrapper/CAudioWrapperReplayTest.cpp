// Steady host blocks replayed from the recorded kernel calls of the blocks before them,
// through the whole wrapper: the host's input converted into the recorded buffers, the
// output written from them, against an instance that runs every block through the step
// loop, over runs of equal blocks (one frame to several slices) with the host's changes,
// switches and suspends between them; and a replayed block allocates and waits for nothing.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioBlockReplay.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Audio/Viz/CAudioVizSource.h"
#include "Core/Base/CAllocator.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

// Renders one scripted sequence of host blocks through two wrapper instances that differ only in
// whether replay is allowed, then compares the sound, the meter packets and the running time they
// leave. script() builds the sequence from a seed, play() applies each step's event ahead of its
// block, and Instance feeds the block, drains the meter queues and keeps the results. Since input
// depends only on channel and frame position, both instances hear the same signal. The second test
// warms one instance up, then counts allocations and lock waits around the bare processBlock call.
pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

constexpr double kRate = 48000.0;
// The largest size in kSizes. Each channel buffer holds twice this many doubles, so a 64-bit block
// above 8192 frames would run past its end.
constexpr int kMostFrames = 4096;

// A pure function of channel and frame, so separate instances get identical input without sharing
// a buffer. A decaying burst restarts every 7000 frames over a quiet steady tone; hit stays below
// 7000, so hit * hit fits an int.
double sampleAt(int channel, int frame)
{
    const int hit = frame % 7000;
    return 0.8 * std::exp(-hit / 600.0) * std::sin(0.31 * frame * (channel + 1) + hit * hit * 1e-4) +
           0.03 * std::sin(0.011 * frame + channel);
}

/// One instance for channels host channels of 32- or 64-bit samples.
class Instance
{
public:
    Instance(int channelCount, bool doubles, bool replay, bool meters = false) : channels(channelCount), wide(doubles)
    {
        wrappertest::create(wrapper);
        wrappertest::resume(wrapper, kRate, channels, channels, doubles);
        // Set after the resume and before the first block(), so the reference instance (replay
        // false) has no replayed block among those it renders.
        EXPECT_TRUE(wrapper.allowBlockReplay(replay));
        // An open editor's meters.
        if (meters)
            for (const char* name : {"plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff"}) {
                CAudioVizSource* source = wrapper.vizCollector->acquireSource(CString(name));
                wrapper.vizCollector->incSourceListeners(source);
                sources.push_back(source);
            }
        for (int c = 0; c < channels; ++c) {
            in[c].assign(kMostFrames * 2, 0.0);
            outBlock[c].assign(kMostFrames * 2, 0.0);
            // The pointers are taken once and handed to every processBlock call, so in and
            // outBlock must not be resized after this.
            inputs[c] = in[c].data();
            outputs[c] = outBlock[c].data();
        }
    }
    /// One host block of n frames; the output is appended to out.
    void block(int n)
    {
        for (int c = 0; c < channels; ++c) {
            // The same double storage serves both sample widths: 32-bit samples are packed as
            // floats from its start, and n floats take half the bytes of n doubles.
            float* f = reinterpret_cast<float*>(in[c].data());
            double* d = in[c].data();
            float* of = reinterpret_cast<float*>(outBlock[c].data());
            for (int t = 0; t < n; ++t) {
                const double x = sampleAt(c, at + t);
                if (wide)
                    d[t] = x;
                else
                    f[t] = static_cast<float>(x);
                // Stale output the block must overwrite.
                if (wide)
                    outBlock[c][static_cast<size_t>(t)] = -3.0;
                else
                    of[t] = -3.0f;
            }
        }
        EXPECT_TRUE(wrapper.processBlock(inputs, outputs, n));
        // Sized to the queue's capacity, so that one takeQueued call has room for a full queue.
        std::vector<CAudioVizData*> taken(CAudioVizSource::kQueueCapacity);
        for (CAudioVizSource* source : sources)
            for (int32_t i = 0, count = source->takeQueued(taken.data()); i < count; ++i) {
                // Only meter packets are recorded, with the channel widened to double so that a
                // packet compares as one vector; every packet taken is released, whatever its
                // type.
                if (const auto* m = dynamic_cast<const CAudioVizDataMeter*>(taken[static_cast<size_t>(i)]))
                    packets.push_back({m->value1, m->value2, static_cast<double>(m->channel), m->time});
                taken[static_cast<size_t>(i)]->release();
            }
        // Floats are widened to double for storage, which is exact, so a later comparison of the
        // doubles still shows any difference between the 32-bit samples.
        for (int c = 0; c < channels; ++c)
            for (int t = 0; t < n; ++t)
                out[c].push_back(wide ? outBlock[c][static_cast<size_t>(t)]
                                      : reinterpret_cast<const float*>(outBlock[c].data())[t]);
        at += n;
    }
    CAudioParam* param(const std::string& local)
    {
        return wrapper.paramCollector->acquireParam(CString(("plugin.modMain." + local).c_str()));
    }

    RecordingWrapper wrapper;
    int channels;
    bool wide;
    // Empty unless the meters are watched, in which case block() drains each source after every
    // block.
    std::vector<CAudioVizSource*> sources;
    std::vector<std::vector<double>> packets;   // the meters': values, channel, time
    std::vector<double> in[8];
    std::vector<double> outBlock[8];
    std::vector<double> out[8];
    const void* inputs[8] = {};
    void* outputs[8] = {};
    // The position of the next block's first frame. It runs on through suspends and block size
    // changes, so the signal depends only on the frames already played.
    int at = 0;
};

/// One thing the host does before a block: nothing, a parameter write, or a suspend and
/// resume.
struct Event
{
    std::string param;      // empty: none
    double value = 0.0;
    bool suspend = false;
};

struct Step
{
    int frames;
    Event before;
};

// Makes runs of equal blocks with one event in each. The last run is always completed, so the
// result may hold more than blocks steps: 699 made plus a run of 33 gives 732.
std::vector<Step> script(unsigned seed, int blocks)
{
    static const int kSizes[] = {1, 3, 32, 64, 480, 512, 513, 1000, 1536, 4096};
    std::mt19937 rng(seed);
    // Takes the remainder of the raw generator output, whose sequence the C++ standard fixes, so a
    // seed gives the same script with every standard library.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Step> steps;
    double algorithm = 1.0;
    bool bypass = false;
    for (int made = 0; made < blocks;) {
        const int frames = kSizes[pick(10)];
        const int run = 4 + pick(30);
        // Places the event in the second half of the run, after at least two equal blocks. A run
        // of 4 gives index 2 or 3, a run of 33 gives 16 to 31, so it always falls inside the run.
        const int eventAt = run / 2 + pick(run / 2);
        for (int b = 0; b < run; ++b, ++made) {
            Step step{frames, {}};
            if (b == eventAt) {
                switch (pick(6)) {
                case 0:
                case 1:
                    step.before.param = "modPunchwright.transgain";
                    // A gain from -12 to +12 dB in 1 dB steps, written as a linear factor: a pick
                    // of 0 gives about 0.251, 12 gives 1.0 and 24 about 3.98.
                    step.before.value = std::pow(10.0, (-12.0 + pick(25)) / 20.0);
                    break;
                case 2:
                    // Toggled from the script's last value, so each such event is a real change;
                    // the first writes 0.0. The oversampling below is drawn afresh and may repeat
                    // its value.
                    algorithm = 1.0 - algorithm;
                    step.before.param = "modPunchwright.mainalgo";
                    step.before.value = algorithm;
                    break;
                case 3:
                    bypass = !bypass;
                    step.before.param = "bypass-enable";
                    step.before.value = bypass ? 1.0 : 0.0;
                    break;
                case 4:
                    step.before.param = "oversampling";
                    step.before.value = 1.0 + pick(4);
                    break;
                default:
                    step.before.suspend = true;
                    break;
                }
            }
            steps.push_back(step);
        }
    }
    return steps;
}

void play(Instance& instance, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        if (!step.before.param.empty())
            wrappertest::writeValue(instance.param(step.before.param), step.before.value, &instance);
        if (step.before.suspend) {
            // The hold covers both the stop and the start, and its scope ends before the block is
            // run.
            CAudioWrapper::GraphHold hold(instance.wrapper);
            instance.wrapper.stop();
            instance.wrapper.start();
        }
        instance.block(step.frames);
    }
}

} // namespace

TEST(CAudioWrapperReplay, ReplayedBlocksWriteTheBitsOfTheStepLoop)
{
    struct Case
    {
        const char* name;
        int channels;
        bool doubles;
        unsigned seed;
        bool meters;
    };
    const Case cases[] = {
        {"stereo, 32-bit", 2, false, 1, false},
        {"stereo, 64-bit", 2, true, 2, false},
        {"eight channels, 32-bit", 8, false, 3, false},
        {"stereo, 32-bit, the meters watched", 2, false, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Step> steps = script(c.seed, 700);
        Instance loop(c.channels, c.doubles, false, c.meters);
        Instance replayed(c.channels, c.doubles, true, c.meters);
        play(loop, steps);
        play(replayed, steps);
        for (int k = 0; k < c.channels; ++k) {
            // Must be fatal: the search below indexes both outputs by the length of the first.
            ASSERT_EQ(replayed.out[k].size(), loop.out[k].size());
            size_t first = loop.out[k].size();
            // Stops at the first differing frame; first keeps the full length when there is none.
            // Comparing bytes also tells -0.0 from 0.0, which == would not.
            for (size_t t = 0; t < loop.out[k].size() && first == loop.out[k].size(); ++t)
                if (std::memcmp(&loop.out[k][t], &replayed.out[k][t], sizeof(double)) != 0)
                    first = t;
            EXPECT_EQ(first, loop.out[k].size()) << "channel " << k << " differs from frame " << first;
        }
        EXPECT_EQ(wrappertest::runningTime(replayed.wrapper), wrappertest::runningTime(loop.wrapper));
        // Guards the next comparison: with the meters watched, two empty lists would otherwise
        // count as equal.
        EXPECT_EQ(loop.packets.empty(), !c.meters);
        EXPECT_EQ(replayed.packets, loop.packets);
        // Shows that the reference was never replayed, and the next line that more than 233 blocks
        // of the other instance were, so the match is not one of two step loops.
        EXPECT_EQ(loop.wrapper.blockReplay->replayedBlocks, 0);
        EXPECT_GT(replayed.wrapper.blockReplay->replayedBlocks, 700 / 3);
    }
}

TEST(CAudioWrapperReplay, AReplayedBlockAllocatesAndWaitsForNothing)
{
    for (bool meters : {false, true})
    for (int frames : {1, 64, 1536}) {
        SCOPED_TRACE(std::to_string(frames) + (meters ? " frames, the meters watched" : " frames"));
        Instance instance(2, false, true, meters);
        // Warm-up, outside all counting: by its end the instance must be replaying, since each of
        // the 200 blocks below is expected to be a replayed one.
        for (int b = 0; b < 40; ++b)
            instance.block(frames);
        const int64_t before = instance.wrapper.blockReplay->replayedBlocks;
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        int64_t requests = 0;
        for (int b = 0; b < 200; ++b) {
            // The host's conversion into its own buffers is not counted, only the block.
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < frames; ++t)
                    reinterpret_cast<float*>(instance.in[c].data())[t] = static_cast<float>(sampleAt(c, b * frames + t));
            // The probe is started and read for each block and its counts are summed, while the C
            // library counters are zeroed once and run on. Their switch is set innermost, so the
            // probe's own start and stop are not counted.
            CAllocationProbe::start();
            pwtest::libcCounting = true;
            instance.wrapper.processBlock(instance.inputs, instance.outputs, frames);
            pwtest::libcCounting = false;
            CAllocationProbe::stop();
            requests += CAllocationProbe::requestCount();
            // As an editor takes the meters' packets (not counted).
            std::vector<CAudioVizData*> taken(CAudioVizSource::kQueueCapacity);
            for (CAudioVizSource* source : instance.sources)
                for (int32_t i = 0, count = source->takeQueued(taken.data()); i < count; ++i)
                    taken[static_cast<size_t>(i)]->release();
        }
        EXPECT_EQ(instance.wrapper.blockReplay->replayedBlocks - before, 200);
        EXPECT_EQ(requests, 0);
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        EXPECT_EQ(pwtest::libcLocks.load(), 0);
    }
}
