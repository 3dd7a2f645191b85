// The product's graph running steady host blocks from their recorded kernel calls
// (CAudioBlockReplay) against the same graph running every block through the step loop: the
// same output to the bit, the same process times to the bit, over thousands of blocks of
// changing lengths with the host's changes, algorithm switches, bypass, oversampling changes
// and resets between the steady stretches.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioBlockReplay.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Audio/Viz/CAudioVizSource.h"
#include "Core/Base/CAllocator.h"
#include "ProductGraphRig.h"
#include "Support/TestSupport.h"

using namespace brv;
using productgraph::Graph;

namespace {

constexpr double kRate = 48000.0;

/// A kick-like tone restarted every 0.3 s with some noise on top, different per channel.
double drumAndNoise(int channel, int frame)
{
    const double t = std::fmod(frame / kRate, 0.3);
    uint32_t x = static_cast<uint32_t>(frame) * 2654435761u + static_cast<uint32_t>(channel) * 40503u + 1u;
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    const double noise = static_cast<double>(x) / 4294967296.0 - 0.5;
    return std::sin(2.0 * M_PI * (55.0 + 30.0 * channel) * t) * std::exp(-t * 9.0) + 0.05 * noise;
}

/// One thing the host does: a block, or a change before the next block.
struct Step
{
    enum Kind { kBlock, kChange, kTimedChange, kReset };
    Kind kind = kBlock;
    int frames = 0;         // kBlock
    std::string param;      // kChange, kTimedChange
    double value = 0.0;
    double at = 0.0;        // kTimedChange: seconds into the next block
};

/// Runs of equal blocks, each long enough to arm the replay and then replay a stretch, with
/// a change now and then after such a stretch: host changes at a block's start and inside a
/// block (where a drifted process time would put them on another frame), algorithm and
/// oversampling switches, bypass and resets.
std::vector<Step> script(unsigned seed, int blocks, double oversampling)
{
    static const int kSizes[] = {1, 2, 17, 32, 64, 100, 256, 512, 700, 1500};
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Step> steps;
    double algorithm = 1.0;
    bool bypass = false;
    double os = oversampling;
    for (int made = 0; made < blocks;) {
        const int frames = kSizes[pick(10)];
        const int run = 4 + pick(40);
        const int eventAt = pick(3) == 0 ? -1 : run / 2 + pick(run / 2);
        for (int b = 0; b < run; ++b, ++made) {
            if (b == eventAt) {
                Step change;
                change.kind = Step::kChange;
                switch (pick(7)) {
                case 0:
                case 1:
                    change.kind = frames > 1 ? Step::kTimedChange : Step::kChange;
                    change.param = "modPunchwright.transgain";
                    change.value = std::pow(10.0, (-12.0 + pick(25)) / 20.0);
                    change.at = pick(frames) / kRate;
                    break;
                case 2:
                    change.param = "modPunchwright.susgain";
                    change.value = std::pow(10.0, (-12.0 + pick(25)) / 20.0);
                    break;
                case 3:
                    algorithm = 1.0 - algorithm;
                    change.param = "modPunchwright.mainalgo";
                    change.value = algorithm;
                    break;
                case 4:
                    bypass = !bypass;
                    change.param = "bypass-enable";
                    change.value = bypass ? 1.0 : 0.0;
                    break;
                case 5:
                    os = os == oversampling ? 2.0 : oversampling;
                    change.param = "oversampling";
                    change.value = os;
                    break;
                default:
                    change.kind = Step::kReset;
                    break;
                }
                steps.push_back(change);
            }
            Step block;
            block.frames = frames;
            steps.push_back(block);
        }
    }
    return steps;
}

struct Outcome
{
    std::vector<std::vector<double>> output;
    std::vector<std::vector<double>> packets;   // the watched meter's: values, channel, group, band, time
    std::vector<double> times;      // every process's time, in walk order, then the sink's
    int64_t replayed = 0;
    int64_t frames = 0;
};

Outcome render(const std::vector<Step>& steps, bool replay, double algorithm, double oversampling, int channels,
               const char* watched)
{
    int64_t total = 0;
    for (const Step& s : steps)
        total += s.frames;
    Graph graph(kRate, channels, total);
    EXPECT_TRUE(graph.error.empty()) << graph.error;
    Outcome outcome;
    if (!graph.error.empty())
        return outcome;
    EXPECT_TRUE(graph.allowReplay(replay));
    graph.set("modPunchwright.mainalgo", 0, {algorithm});
    graph.set("oversampling", 0, {oversampling});
    CAudioVizSource* source = nullptr;
    if (*watched != '\0') {
        graph.watch(watched);
        source = graph.viz->acquireSource(CString(watched));
    }
    std::vector<CAudioVizData*> taken(CAudioVizSource::kQueueCapacity);
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::kBlock:
            graph.block(s.frames, drumAndNoise);
            // What an editor showing the meter receives, taken before the queue could fill.
            for (int32_t i = 0, n = source != nullptr ? source->takeQueued(taken.data()) : 0; i < n; ++i) {
                if (const auto* m = dynamic_cast<const CAudioVizDataMeter*>(taken[static_cast<size_t>(i)]))
                    outcome.packets.push_back({m->value1, m->value2, static_cast<double>(m->channel),
                                               static_cast<double>(m->group), static_cast<double>(m->band), m->time});
                taken[static_cast<size_t>(i)]->release();
            }
            break;
        case Step::kChange:
            graph.set(s.param, 0, {s.value});
            break;
        case Step::kTimedChange:
            valuestest::write(graph.param(s.param), 0, 0, {s.value}, false, s.at);
            break;
        case Step::kReset:
            graph.main->reset();
            break;
        }
    }
    for (int c = 0; c < graph.sink->channels; ++c)
        outcome.output.push_back(graph.sink->frames[c]);
    productgraph::forEachProcess(graph.main, [&](CAudioProcessBase* p) { outcome.times.push_back(p->time); });
    outcome.times.push_back(graph.sink->time);
    outcome.replayed = graph.replay->replayedBlocks;
    outcome.frames = total;
    EXPECT_EQ(graph.sink->nonFinite, 0);
    return outcome;
}

/// The first frame where two outputs differ in their bits, or -1.
int64_t firstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t t = 0; t < n; ++t)
        if (std::memcmp(&a[t], &b[t], sizeof(double)) != 0)
            return static_cast<int64_t>(t);
    return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

} // namespace

TEST(ProductGraphReplay, ReplayedBlocksGiveTheBitsAndTimesOfTheStepLoop)
{
    struct Case
    {
        const char* name;
        double algorithm;
        double oversampling;    // "Auto;1x;2x;4x;8x"
        int channels;
        unsigned seed;
        const char* watched;    // a meter an editor shows, "" for none
        int blocks = 2500;
    };
    const Case cases[] = {
        {"Precise", 1.0, 1.0, 2, 3, ""},
        {"Legacy", 0.0, 1.0, 2, 5, ""},
        {"Precise at 4x", 1.0, 3.0, 2, 7, ""},
        {"Legacy at 4x", 0.0, 3.0, 2, 11, ""},
        {"Precise, eight channels", 1.0, 1.0, 8, 13, ""},
        // A meter counts frames to its next reading and sends its packets outside its kernel
        // calls: a replay runs its step again, and the editor must receive the same packets.
        {"Precise, the output meter watched", 1.0, 1.0, 2, 17, "plugin.modMain.modMeterOut"},
        {"Legacy, the transient meters watched", 0.0, 1.0, 2, 19, "plugin.modMain.modPunchwright.modPW.mod.modMeter"},
        {"Precise at 4x, the difference meter watched", 1.0, 3.0, 2, 23, "plugin.modMain.modMeterIODiff"},
        {"Legacy at 8x, eight channels", 0.0, 4.0, 8, 29, "", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Step> steps = script(c.seed, c.blocks, c.oversampling);
        const Outcome loop = render(steps, false, c.algorithm, c.oversampling, c.channels, c.watched);
        const Outcome replayed = render(steps, true, c.algorithm, c.oversampling, c.channels, c.watched);
        ASSERT_EQ(loop.output.size(), static_cast<size_t>(c.channels));
        ASSERT_EQ(replayed.output.size(), loop.output.size());
        for (size_t k = 0; k < loop.output.size(); ++k) {
            // Every frame came out, but for the few a chain of half-band stages keeps at 8x.
            EXPECT_GE(static_cast<int64_t>(loop.output[k].size()), loop.frames - 16);
            EXPECT_EQ(firstDifference(loop.output[k], replayed.output[k]), -1) << "channel " << k;
        }
        ASSERT_EQ(replayed.times.size(), loop.times.size());
        for (size_t i = 0; i < loop.times.size(); ++i)
            EXPECT_EQ(std::memcmp(&loop.times[i], &replayed.times[i], sizeof(double)), 0)
                << "process " << i << ": " << loop.times[i] << " against " << replayed.times[i];
        // The comparison means something only where most blocks did replay.
        EXPECT_EQ(loop.packets.empty(), *c.watched == '\0');
        ASSERT_EQ(replayed.packets.size(), loop.packets.size());
        for (size_t i = 0; i < loop.packets.size(); ++i)
            ASSERT_EQ(std::memcmp(loop.packets[i].data(), replayed.packets[i].data(), 6 * sizeof(double)), 0)
                << "packet " << i << " of " << loop.packets.size() << " at " << loop.packets[i][5] << " s";
        EXPECT_EQ(loop.replayed, 0);
        EXPECT_GT(replayed.replayed, c.blocks / 2);
    }
}

TEST(ProductGraphReplay, AReplayedBlockAllocatesAndWaitsForNothing)
{
    for (double oversampling : {1.0, 3.0, 4.0})
        for (int channels : {2, 8})
            for (double algorithm : {0.0, 1.0}) {
                SCOPED_TRACE(std::to_string(channels) + " channels, algorithm " + std::to_string(algorithm) +
                             ", oversampling " + std::to_string(oversampling));
                Graph graph(kRate, channels);
                ASSERT_TRUE(graph.error.empty()) << graph.error;
                ASSERT_TRUE(graph.allowReplay(true));
                graph.set("modPunchwright.mainalgo", 0, {algorithm});
                graph.set("oversampling", 0, {oversampling});
                for (int b = 0; b < 100; ++b)
                    graph.block(64, drumAndNoise);
                const int64_t before = graph.replay->replayedBlocks;
                pwtest::libcAllocations = 0;
                pwtest::libcLocks = 0;
                int64_t requests = 0;
                for (int b = 0; b < 200; ++b) {
                    CAllocationProbe::start();
                    pwtest::libcCounting = true;
                    graph.block(64, drumAndNoise);
                    pwtest::libcCounting = false;
                    CAllocationProbe::stop();
                    requests += CAllocationProbe::requestCount();
                }
                EXPECT_EQ(graph.replay->replayedBlocks - before, 200);
                EXPECT_EQ(requests, 0);
                EXPECT_EQ(pwtest::libcAllocations.load(), 0);
                EXPECT_EQ(pwtest::libcLocks.load(), 0);
            }
}
