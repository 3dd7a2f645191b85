// The IIR filter module: the generator its "index" picks designs the sections it runs;
// input changes reach the running sections as coefficient updates, a generator change, a
// restart or a reset starts them afresh; without a usable design the input passes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "FilterModuleRig.h"
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;
using filtermodtest::kRate;
using filtermodtest::RefChain;

namespace {

constexpr int kFrames = 3000;

/// Runs the rig over kFrames in blocks of 512 (or the blocks given).
void runBlocks(envtest::Rig& rig, const std::vector<int>& blocks = {})
{
    if (blocks.empty()) {
        for (int done = 0; done < kFrames; done += 512)
            rig.run(std::min(512, kFrames - done), filtermodtest::twoTones);
        return;
    }
    for (int n : blocks)
        rig.run(n, filtermodtest::twoTones);
}

void expectSameFrames(const std::vector<double>& got, const std::vector<double>& want, size_t from = 0)
{
    ASSERT_GE(got.size(), from + want.size());
    for (size_t t = 0; t < want.size(); ++t)
        ASSERT_EQ(got[from + t], want[t]) << "frame " << from + t;
}

CModFilterIIRModule* moduleOf(envtest::Rig& rig)
{
    return rig.moduleOf<CModFilterIIRModule>(0);
}

} // namespace

TEST(ModFilterIIR, IndexRoundsToAGeneratorAndWithoutADesignTheInputPassesThrough)
{
    struct Case
    {
        const char* index;
        int generator;      // -1: the input passes through
    };
    const Case cases[] = {
        {"1", 1},       // low-pass
        {"1.5", 2},     // halves round away from zero: high-pass
        {"0", -1},      // the bypass generator designs no stage
        {"2.5", -1},    // 3: a FIR coefficient set is not run by this module
        {"-0.5", -1},   // -1: outside the array
        {"7", -1},      // past the array
    };
    const std::vector<double> in = filtermodtest::inputOf(kFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        envtest::Rig rig(filtermodtest::iirNode(c.index));
        const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}});
        runBlocks(rig);
        if (c.generator < 0) {
            expectSameFrames(rig.out(), in);
            EXPECT_TRUE(moduleOf(rig)->sections.isEmpty());
            continue;
        }
        RefChain ref;
        ref.build(*gens[static_cast<size_t>(c.generator)], 500.0);
        ASSERT_EQ(moduleOf(rig)->sections.count(), 1);
        expectSameFrames(rig.out(), ref.run(in, 0, kFrames));
        // The filter did something: the loud high tone is changed.
        double largest = 0.0;
        for (int t = 0; t < kFrames; ++t)
            largest = std::max(largest, std::fabs(rig.out()[static_cast<size_t>(t)] - in[static_cast<size_t>(t)]));
        EXPECT_GT(largest, 0.3);
    }
}

TEST(ModFilterIIR, WithoutGeneratorArrayItLogsOnceAndPassesThrough)
{
    struct Case
    {
        const char* genArray;
        const char* lookup;     // how the lookup's failure, logged first, begins; "": none
    };
    const Case cases[] = {
        {"", ""},
        {"shared::audio.nothing-here", "Name attribute 'gen-array' refers to a non-existent object"},
        {"shared::audio.paramcvt", "Name attribute 'gen-array' refers to object 'shared::audio.paramcvt'"},
    };
    const std::vector<double> in = filtermodtest::inputOf(kFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.genArray);
        envtest::Rig rig(filtermodtest::iirNode("1", {}, c.genArray));
        filtermodtest::makeGenArray(rig);
        pwtest::LogCapture log;
        rig.wire({{0, 0}});
        runBlocks(rig);
        rig.change("freq", 900.0);
        runBlocks(rig, {100});
        expectSameFrames(rig.out(), in);
        const std::string line = std::string("The 'gen-array' '") + c.genArray + "' not found in 'plugin.mod'.";
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), line);
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), line), 1);
        if (*c.lookup == 0)
            EXPECT_EQ(log.lines.size(), 1u);
        else
            EXPECT_EQ(log.lines.front().rfind(c.lookup, 0), 0u) << log.lines.front();
    }
}

TEST(ModFilterIIR, TwoFrequencyChangesUpdateTheRunningSectionWithoutReset)
{
    envtest::Rig rig(filtermodtest::iirNode("1"));
    const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
    rig.wire({{0, 0}});
    rig.changeAtFrame("freq", 800.0, 1000);
    rig.changeAtFrame("freq", 300.0, 2000);
    rig.run(512, filtermodtest::twoTones);
    CModFilterIIRModule* module = moduleOf(rig);
    ASSERT_EQ(module->sections.count(), 1);
    const QWELTBufferHandle state = module->sections[0].state;
    runBlocks(rig, {512, 512, 512, 512, kFrames - 5 * 512});

    // The same module and the same state memory: updated in place, never rebuilt.
    EXPECT_EQ(moduleOf(rig), module);
    ASSERT_EQ(module->sections.count(), 1);
    EXPECT_EQ(module->sections[0].state, state);
    EXPECT_EQ(module->snapshot[0], 300.0);

    const std::vector<double> in = filtermodtest::inputOf(kFrames);
    RefChain updated;
    updated.build(*gens[1], 500.0);
    std::vector<double> want = updated.run(in, 0, 1000);
    updated.update(*gens[1], 800.0);
    std::vector<double> part = updated.run(in, 1000, 2000);
    want.insert(want.end(), part.begin(), part.end());
    updated.update(*gens[1], 300.0);
    part = updated.run(in, 2000, kFrames);
    want.insert(want.end(), part.begin(), part.end());
    expectSameFrames(rig.out(), want);

    // A chain restarted at each change instead sounds different from frame 1000 on.
    RefChain restarted;
    restarted.build(*gens[1], 500.0);
    restarted.run(in, 0, 1000);
    restarted.build(*gens[1], 800.0);
    part = restarted.run(in, 1000, 2000);
    EXPECT_NE(std::memcmp(part.data(), rig.out().data() + 1000, part.size() * sizeof(double)), 0);
}

TEST(ModFilterIIR, AGeneratorChangeOrAResetStartsTheNewChainFromFreshState)
{
    const std::vector<double> in = filtermodtest::inputOf(kFrames);
    {
        SCOPED_TRACE("index 1 -> 2 at frame 1000");
        envtest::Rig rig(filtermodtest::iirNode("1"));
        const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}});
        rig.changeAtFrame("index", 2.0, 1000);
        runBlocks(rig);
        RefChain fresh;
        fresh.build(*gens[2], 500.0);
        expectSameFrames(rig.out(), fresh.run(in, 1000, kFrames), 1000);
    }
    {
        SCOPED_TRACE("reset after 1536 frames");
        envtest::Rig rig(filtermodtest::iirNode("1"));
        const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}});
        runBlocks(rig, {512, 512, 512});
        rig.terminal->reset();
        rig.dropOutput();
        runBlocks(rig, {512, 512});
        RefChain fresh;
        fresh.build(*gens[1], 500.0);
        ASSERT_EQ(rig.out().size(), 1024u);
        expectSameFrames(rig.out(), fresh.run(in, 1536, 2560));
    }
}

TEST(ModFilterIIR, ASmoothIndexChangeCrossfadesFromTheOldChainToAFreshOne)
{
    envtest::Rig rig(filtermodtest::iirNode("1", {{"smooth-update-params", "index"}, {"xfade-length", "0.015"}}));
    const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
    rig.wire({{0, 0}});
    rig.changeAtFrame("index", 2.0, 1000);
    runBlocks(rig);
    const std::vector<double> in = filtermodtest::inputOf(kFrames);
    RefChain oldChain;
    oldChain.build(*gens[1], 500.0);
    const std::vector<double> old = oldChain.run(in, 0, kFrames);
    RefChain newChain;
    newChain.build(*gens[2], 500.0);
    const std::vector<double> fresh = newChain.run(in, 1000, kFrames);
    const std::vector<double>& out = rig.out();
    constexpr int kFade = 662;  // 0.015 s at 44100 Hz, halves away from zero
    for (int t = 0; t < kFrames; ++t) {
        double want = old[static_cast<size_t>(t)];
        if (t >= 1000 + kFade) {
            want = fresh[static_cast<size_t>(t - 1000)];
        } else if (t >= 1000) {
            const double c = 0.5 * std::cos(M_PI * (t - 1000) / kFade);
            want = fresh[static_cast<size_t>(t - 1000)] * (0.5 - c) + old[static_cast<size_t>(t)] * (0.5 + c);
        }
        ASSERT_NEAR(out[static_cast<size_t>(t)], want, 1e-12) << "frame " << t;
    }
    EXPECT_FALSE(rig.terminal->items[0]->crossfading);
}

namespace {

struct SplitCase
{
    const char* what;
    graphtest::AttrList attributes;
};

std::vector<SplitCase> splitCases()
{
    return {{"direct", {}}, {"smooth index", {{"smooth-update-params", "index"}, {"xfade-length", "0.015"}}}};
}

std::vector<double> runSplit(const SplitCase& c, const std::vector<int>& blocks)
{
    envtest::Rig rig(filtermodtest::iirNode("1", c.attributes));
    filtermodtest::makeGenArray(rig);
    rig.wire({{0, 0}, {1, 0}});
    rig.changeAtFrame("freq", 900.0, 700);
    rig.changeAtFrame("index", 2.0, 2100);
    rig.changeAtFrame("freq", 250.0, 2300);     // during the crossfade of the smooth case
    rig.changeAtFrame("index", 1.0, 4000);
    for (int n : blocks)
        rig.run(n, filtermodtest::twoTones);
    return filtermodtest::bothChannels(rig);
}

} // namespace

TEST(ModFilterIIR, RandomBlockSplitsGiveTheOutputOfOneBlockBitForBit)
{
    for (const SplitCase& c : splitCases()) {
        SCOPED_TRACE(c.what);
        filtermodtest::expectSplitsGiveTheWhole([&](const std::vector<int>& blocks) { return runSplit(c, blocks); },
                                                6000, {1u, 2u, 3u});
    }
}

TEST(ModFilterIIR, RunningBlocksAllocateAndLockNothing)
{
    if (!PW_COUNTS_LIBC)
        GTEST_SKIP() << "the sanitizer build brings its own malloc";
    // Two channels, and eight: the steady ones share one lanes call of their sections.
    for (int channels : {2, 8})
    for (const SplitCase& c : splitCases()) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(channels) + " channels");
        envtest::Rig rig(filtermodtest::iirNode("1", c.attributes));
        filtermodtest::makeGenArray(rig);
        std::vector<envtest::Channel> layout;
        for (int k = 0; k < channels; ++k)
            layout.push_back({k, 0});
        rig.wire(layout);
        int allocations = 0;
        int locks = 0;
        for (int block = 0; block < 80; ++block) {
            // Automation: the frequency moves every block, the generator every 20th.
            rig.change("freq", block % 2 == 0 ? 700.0 : 400.0);
            if (block % 20 == 10)
                rig.change("index", block % 40 == 10 ? 2.0 : 1.0);
            rig.feed(512, filtermodtest::twoTones);
            pwtest::libcAllocations = 0;
            pwtest::libcLocks = 0;
            pwtest::libcCounting = true;
            rig.process();
            pwtest::libcCounting = false;
            rig.dropOutput();
            if (block >= 16) {
                allocations += pwtest::libcAllocations.load();
                locks += pwtest::libcLocks.load();
            }
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(locks, 0);
    }
}

TEST(ModFilterIIR, RedesignsTakeNothingFromEitherAllocatorOnceSetUp)
{
    if (!PW_COUNTS_LIBC)
        GTEST_SKIP() << "the sanitizer build brings its own malloc";
    // Every block after the first ones is counted, the ones that redesign first of all:
    // frequency changes inside blocks, and generator changes that go round the array (none,
    // one section of another kind, a FIR set, three sections with a half-band). The first
    // blocks go round the array both ways, with the frequency moving: that sizes the slots of
    // the context's buffer pool for the longest chains and their crossfades (the pool's own
    // warm-up) and lets the smooth terminal make the spare module of a crossfade.
    for (const SplitCase& c : splitCases()) {
        SCOPED_TRACE(c.what);
        envtest::Rig rig(filtermodtest::iirNode("1", c.attributes));
        filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}, {1, 0}});
        constexpr int kWarmUp = 72;
        int64_t requests = 0;
        int allocations = 0;
        int locks = 0;
        for (int block = 0; block < 220; ++block) {
            const int start = rig.position;
            if (block < kWarmUp) {
                rig.changeAtFrame("freq", 650.0 + block, start + 100, kRate);
                if (block % 3 == 0) {
                    const int step = block / 3 % 12;   // 0, 1, ..., 5, 5, 4, ..., 0
                    rig.changeAtFrame("index", static_cast<double>(step < 6 ? step : 11 - step), start + 300, kRate);
                }
            } else {
                rig.changeAtFrame("freq", block % 2 == 0 ? 700.0 + block : 400.0, start + 37 + block % 400, kRate);
                if (block % 9 == 0) {
                    const double index = static_cast<double>(5 - (block / 9) % 6);   // 5, 4, ..., 0, 5, ...
                    rig.changeAtFrame("index", index, start + 211, kRate);
                }
            }
            rig.feed(512, filtermodtest::twoTones);
            const bool counted = block >= kWarmUp;
            pwtest::libcAllocations = 0;
            pwtest::libcLocks = 0;
            CAllocationProbe::start();
            pwtest::libcCounting = counted;
            rig.process();
            pwtest::libcCounting = false;
            CAllocationProbe::stop();
            rig.dropOutput();
            if (counted) {
                requests += CAllocationProbe::requestCount();
                allocations += pwtest::libcAllocations.load();
                locks += pwtest::libcLocks.load();
            }
        }
        EXPECT_EQ(requests, 0) << "framework allocator requests";
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(locks, 0) << "a lock the audio thread had to wait for";
    }
}

TEST(ModFilterIIR, GeneratorInputsAreTheAllocationsBeyondTheOwnNamesAndALaterNameWins)
{
    // "index" at key 0, then "count" and "points" (own names, never inputs), "freq" twice
    // and "bw".
    graphtest::Node node = filtermodtest::iirNode("1");
    node.children.clear();
    envtest::bind(node.children, "index", 0, "1");
    envtest::bind(node.children, "count", 1, "1");
    envtest::bind(node.children, "freq", 2, "500");
    node.children.push_back({"audio:param-alloc", "alloc-freq-again", {{"param-name", "freq"}, {"index", "3"}}, {}});
    envtest::bind(node.children, "points", 4, "0");
    envtest::bind(node.children, "bw", 5, "1");
    envtest::Rig rig(node);
    filtermodtest::makeGenArray(rig);
    rig.wire({{0, 0}});
    rig.run(64, filtermodtest::twoTones);
    CModFilterIIRModule* module = moduleOf(rig);
    ASSERT_EQ(module->inputSlots.count(), 3);
    for (const CAudioParamValue* slot : module->inputSlots)
        EXPECT_NE(slot, nullptr);
    const auto* freq = module->inputMap.find(CString("freq"));
    const auto* bw = module->inputMap.find(CString("bw"));
    ASSERT_NE(freq, nullptr);
    ASSERT_NE(bw, nullptr);
    EXPECT_EQ(freq->value, 1);
    EXPECT_EQ(bw->value, 2);
    EXPECT_EQ(module->inputMap.find(CString("count")), nullptr);
    EXPECT_EQ(module->inputMap.find(CString("points")), nullptr);
    EXPECT_EQ(module->inputMap.find(CString("index")), nullptr);
}

TEST(ModFilterIIR, ChannelsSharingOneCallGetTheBitsOfTheirOwnChain)
{
    // A terminal runs the sections of its steady items in one call of the lanes form of their
    // kernel; a terminal of one channel runs each channel's own. Each channel of the first
    // must put out, bit for bit, what the second gives for that channel alone: over random
    // blocks, through frequency changes (the sections' transitions, which run as calls of
    // their own) and smooth generator changes (items crossfading, which run alone).
    // The chain of three kinds shares a call at each of its sections, the half-band one among
    // them.
    struct Case { const char* what; int channels; const char* index; double other; int sections; };
    const Case cases[] = {
        {"two low-pass channels", 2, "1", 2.0, 1},
        {"three high-pass channels", 3, "2", 1.0, 1},
        {"eight low-pass channels", 8, "1", 2.0, 1},
        {"eight first-order high-pass channels", 8, "4", 2.0, 1},
        {"eight channels through three kinds of section", 8, "5", 1.0, 3},
        {"two channels through three kinds of section", 2, "5", 1.0, 3},
    };
    std::vector<int> blocks;
    {
        std::mt19937 rng(5);
        for (int left = 6000; left > 0; left -= blocks.back())
            blocks.push_back(std::min(static_cast<int>(rng() % 700) + 1, left));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto runRig = [&](int channels, int first) {
            auto rig = std::make_unique<envtest::Rig>(
                filtermodtest::iirNode(c.index, {{"smooth-update-params", "index"}, {"xfade-length", "0.015"}}));
            filtermodtest::makeGenArray(*rig);
            std::vector<envtest::Channel> layout;
            for (int k = 0; k < channels; ++k)
                layout.push_back({k, 0});
            rig->wire(layout);
            rig->changeAtFrame("freq", 900.0, 700);
            rig->changeAtFrame("index", c.other, 2100);
            rig->changeAtFrame("freq", 250.0, 2300);   // during the crossfade
            rig->changeAtFrame("index", std::stod(c.index), 4000);
            for (int n : blocks)
                rig->run(n, [first](int q, int t) { return filtermodtest::twoTones(first + q, t); });
            EXPECT_EQ(rig->moduleOf<CModFilterIIRModule>(0)->sections.count(), c.sections);
            return rig;
        };
        auto all = runRig(c.channels, 0);
        // A lanes call takes a record per channel at once, a call of its own one: the
        // channels did share calls.
        EXPECT_GE(all->context.callRecords, c.channels);
        for (int k = 0; k < c.channels; ++k) {
            auto one = runRig(1, k);
            ASSERT_EQ(all->out(k).size(), 6000u);
            ASSERT_EQ(one->out(0).size(), 6000u);
            EXPECT_EQ(std::memcmp(all->out(k).data(), one->out(0).data(), 6000 * sizeof(double)), 0) << "channel " << k;
        }
    }
}
