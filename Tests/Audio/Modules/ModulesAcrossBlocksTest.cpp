// Every module of the envelope, transient and utility family keeps its state across blocks:
// one block and random splits of 1 to 512 frames, with parameter changes due at fixed frames,
// give the same output bit for bit; and once running it neither allocates nor locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "EnvModuleRig.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;
using envtest::moduleNode;
using envtest::Rig;

namespace {

constexpr int kFrames = 6000;
constexpr double kRate = 44100.0;

// A level with a hit every 2205 frames, never negative: the kind of signal the envelope
// and detector modules are fed (the utility modules take it as well as audio).
double drums(int c, int t)
{
    const int beat = t % 2205;
    return (c + 1) * 0.4 * std::exp(-beat / 300.0) * std::fabs(std::sin(t * (0.03 + 0.01 * c))) + 0.01;
}

double drumsLater(int c, int t)
{
    return 0.7 * drums(c, t + 500);
}

struct Change
{
    const char* param;
    double value;
    int frame;
};

struct Case
{
    const char* what;
    graphtest::Node def;
    bool side;
    std::vector<Change> changes;
};

std::vector<Case> cases()
{
    return {
        {"gain, smooth", moduleNode("audio:modGain", {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}},
         {{"gain", "0.5"}, {"mute", "0"}, {"phaseinvert", "0"}}), false,
         {{"gain", 2.0, 700}, {"mute", 1.0, 1000}, {"mute", 0.0, 3000}, {"phaseinvert", 1.0, 4500}}},
        {"alpha envelope", moduleNode("audio:modAlphaEnv", {}, {{"attack", "0.0005"}, {"release", "0.02"}, {"attackmode", "0"}}),
         false, {{"release", 0.05, 1000}, {"attackmode", 2.0, 3001}}},
        {"alpha envelope, inverse holding", moduleNode("audio:modAlphaEnv", {}, {{"attack", "0.001"}, {"release", "0.03"},
         {"attackmode", "1"}, {"releasemode", "1"}, {"inverse", "1"}}), true, {{"attack", 0.002, 2500}}},
        {"alpha compressor", moduleNode("audio:modAlphaComp", {}, {{"threshold", "-20"}, {"ratio", "0.25"}, {"knee", "6"}}),
         false, {{"ratio", 0.05, 1200}, {"threshold", -30.0, 4000}}},
        {"transient detector", moduleNode("audio:modAlphaTR", {}, {}), true, {}},
        {"transient damper", moduleNode("audio:modAlphaTRDamper", {}, {{"minattack", "0.0001"}, {"maxattack", "0.05"}}),
         false, {{"maxattack", 0.01, 2000}}},
        {"glide envelope", moduleNode("audio:modGlissEnv", {}, {{"attack", "0.01"}, {"release", "0.1"}, {"dyn", "0.5"},
         {"type", "1"}, {"usebias", "1"}}), true, {{"dyn", 0.9, 1700}, {"type", 0.0, 3500}}},
        {"glide release envelope", moduleNode("audio:modGlissEnvRls", {}, {{"invert", "1"}, {"attack", "0.002"},
         {"release", "0.1"}, {"timemult", "1"}}), false, {{"timemult", 2.0, 2222}}},
        {"glide sustain envelope", moduleNode("audio:modGlissEnvSus", {}, {{"invert", "0"}, {"dyn", "0.6"}, {"type", "1"},
         {"lpfreq", "300"}}), false, {{"lpfreq", 900.0, 2900}}},
        {"absolute value", moduleNode("audio:modAbs", {}, {}), false, {}},
        {"denormal guard", moduleNode("audio:modDenorm", {}, {}), false, {}},
        {"bypass, smooth", moduleNode("audio:modBypass", {{"is-smooth-update", "true"}, {"xfade-length", "0.015"},
         {"use-all-param-groups", "true"}}, {{"enable", "0"}, {"group-solo", "0"}}), true,
         {{"enable", 1.0, 900}, {"enable", 0.0, 4000}}},
        {"latency uniformer", moduleNode("audio:modLatencyUniformer", {{"latencies", "44100=700"}}, {}), false, {}},
    };
}

/// Block lengths of 1 to 512 frames adding up to kFrames.
std::vector<int> randomBlocks(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(1, 512);
    std::vector<int> blocks;
    for (int left = kFrames; left > 0;) {
        blocks.push_back(std::min(length(rng), left));
        left -= blocks.back();
    }
    return blocks;
}

std::vector<std::vector<double>> runCase(const Case& c, const std::vector<int>& blocks)
{
    Rig rig(c.def);
    rig.wire({{0, 0}, {1, 0}}, kRate, c.side ? std::vector<envtest::Channel>{{0, 0}, {1, 0}} : std::vector<envtest::Channel>{});
    for (const Change& change : c.changes)
        rig.changeAtFrame(change.param, change.value, change.frame, kRate);
    for (int n : blocks)
        rig.run(n, drums, drumsLater);
    return rig.sink->frames;
}

struct Counts
{
    int allocations = 0;
    int locks = 0;
};

/// Runs blocks blocks of 512 frames, calling beforeBlock(block) before each, and counts the
/// C-heap allocations and lock waits of the process calls after the first 16 blocks (those
/// size the slots, call records and modules).
Counts countWhileRunning(Rig& rig, int blocks, const std::function<void(int)>& beforeBlock)
{
    Counts counts;
    for (int block = 0; block < blocks; ++block) {
        beforeBlock(block);
        rig.feed(512, drums, drumsLater);
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        pwtest::libcCounting = true;
        rig.process();
        pwtest::libcCounting = false;
        rig.dropOutput();
        if (block >= 16) {
            counts.allocations += pwtest::libcAllocations.load();
            counts.locks += pwtest::libcLocks.load();
        }
    }
    return counts;
}

} // namespace

TEST(EnvelopeUtilityModules, RandomBlockSplitsGiveTheOutputOfOneBlockBitForBit)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<std::vector<double>> whole = runCase(c, {kFrames});
        ASSERT_EQ(whole.size(), 2u);
        ASSERT_EQ(whole[0].size(), static_cast<size_t>(kFrames));
        for (const std::vector<double>& channel : whole)
            for (double v : channel)
                ASSERT_TRUE(std::isfinite(v));
        for (unsigned seed : {1u, 2u, 3u}) {
            const std::vector<std::vector<double>> split = runCase(c, randomBlocks(seed));
            ASSERT_EQ(split.size(), whole.size()) << "seed " << seed;
            for (size_t ch = 0; ch < whole.size(); ++ch)
                ASSERT_EQ(std::memcmp(split[ch].data(), whole[ch].data(), whole[ch].size() * sizeof(double)), 0)
                    << "seed " << seed << " channel " << ch;
        }
    }
}

TEST(EnvelopeUtilityModules, RunningBlocksAllocateAndLockNothing)
{
    if (!PW_COUNTS_LIBC)
        GTEST_SKIP() << "the sanitizer build brings its own malloc";
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        Rig rig(c.def);
        rig.wire({{0, 0}, {1, 0}}, kRate, c.side ? std::vector<envtest::Channel>{{0, 0}, {1, 0}} : std::vector<envtest::Channel>{});
        // A module's first parameter changes before every block, as automation would.
        const Counts counts = countWhileRunning(rig, 80, [&](int block) {
            if (!c.changes.empty())
                rig.change(c.changes[0].param, block % 2 == 0 ? c.changes[0].value : c.changes[0].value * 0.5);
        });
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.locks, 0);
    }
}

TEST(EnvelopeUtilityModules, AlphaEnvelopeChannelsSharingOneCallAllocateAndLockNothing)
{
    // Eight inverse channels with a hold input share one call of the held lanes form; a
    // parameter change before every block sends them through their update.
    if (!PW_COUNTS_LIBC)
        GTEST_SKIP() << "the sanitizer build brings its own malloc";
    std::vector<envtest::Channel> channels;
    for (int k = 0; k < 8; ++k)
        channels.push_back({k, 0});
    Rig rig(moduleNode("audio:modAlphaEnv", {}, {{"attack", "0.0005"}, {"release", "0.02"}, {"attackmode", "2"},
                                                 {"releasemode", "1"}, {"inverse", "1"}}));
    rig.wire(channels, kRate, channels);
    const Counts counts =
        countWhileRunning(rig, 60, [&](int block) { rig.change("release", block % 2 == 0 ? 0.03 : 0.02); });
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.locks, 0);
    EXPECT_STREQ(rig.moduleOf<CModAlphaEnvModule>(7)->kernel->name, "QWELT_alphaenvinv2");
}
