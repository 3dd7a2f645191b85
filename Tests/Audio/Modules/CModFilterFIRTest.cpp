// The FIR filter module: the generators its "count" and "index" pick design one coefficient
// set, which runs as a partitioned convolution one base block late; without a usable set
// the input passes through with the base latency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Audio/FFT/QWELTConvolution.h"
#include "Audio/Modules/QWELTConvolutionHolder.h"
#include "FilterModuleRig.h"
#include "Support/TestSupport.h"
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;
using filtermodtest::FirSettings;
using filtermodtest::kRate;

namespace {

/// A low tone, a loud high one and a step: what a low-pass changes and priming must meet.
double firInput(int c, int t)
{
    return filtermodtest::twoTones(c, t) + (t >= 700 ? 0.25 : 0.0);
}

std::vector<double> inputOf(int frames, int c = 0)
{
    std::vector<double> x(static_cast<size_t>(frames));
    for (int t = 0; t < frames; ++t)
        x[static_cast<size_t>(t)] = firInput(c, t);
    return x;
}

void runFrames(envtest::Rig& rig, int frames, int block = 512)
{
    for (int done = 0; done < frames; done += block)
        rig.run(std::min(block, frames - done), firInput);
}

CModFilterFIRModule* moduleOf(envtest::Rig& rig)
{
    return rig.moduleOf<CModFilterFIRModule>(0);
}

double sumOfMagnitudes(const std::vector<double>& v)
{
    double sum = 0.0;
    for (double x : v)
        sum += std::fabs(x);
    return sum;
}

} // namespace

TEST(ModFilterFIR, BlockOrderIsTheRoundedLatencyWithinTheConvolutionsOrders)
{
    struct Case
    {
        double latency;
        int32_t order;
    };
    const Case cases[] = {
        {7.0, 7},   {6.5, 7},   {7.49, 7},  {5.0, 5},   {14.0, 14}, {4.5, 5},  // 4.5 rounds to 5
        {4.49, 5},  {0.0, 5},   {-3.0, 5},  {14.5, 14}, {1e12, 14}, {-1e12, 5},
        {std::numeric_limits<double>::quiet_NaN(), 7}, {std::numeric_limits<double>::infinity(), 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        EXPECT_EQ(CModFilterFIRModule::blockOrderOf(c.latency), c.order);
    }
}

TEST(ModFilterFIR, OutputIsTheGeneratorsTapsConvolvedOneBaseBlockLate)
{
    struct Case
    {
        const char* what;
        FirSettings settings;
        double rate;
        double designRate;  // the rate the taps must have been designed at
        int inputLatency;
        int baseBlock;
        int frames;
    };
    auto settings = [](int v, const char* latency, const char* power = "0", const char* fixsr = "0") {
        FirSettings s;
        s.length = filtermodtest::firLength(v, s.freq);
        s.latency = latency;
        s.power = power;
        s.fixsr = fixsr;
        return s;
    };
    const Case cases[] = {
        {"53 taps, latency 7", settings(26, "7"), kRate, kRate, 0, 128, 3000},
        {"one tap, latency 3 is brought to 5", settings(0, "3"), kRate, kRate, 0, 32, 1000},
        {"517 taps, latency 5", settings(258, "5"), kRate, kRate, 0, 32, 3000},
        {"106 taps (power 1), latency 9.5 rounds to 10, base latency 37", settings(26, "9.5", "1"), kRate, kRate, 37,
         1024, 4000},
        {"53 taps, latency 30 is brought to 14", settings(26, "30"), kRate, kRate, 0, 16384, 20000},
        {"fixsr 1 at 88200 Hz: the 44100 Hz taps", settings(26, "7", "0", "1"), 88200.0, kRate, 0, 128, 3000},
        {"fixsr 0 at 88200 Hz: designed at 88200 Hz", settings(26, "7"), 88200.0, 88200.0, 0, 128, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        envtest::Rig rig(filtermodtest::firNode(c.settings));
        const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}}, c.rate, {}, c.inputLatency);
        runFrames(rig, c.frames);

        const filtermodtest::FirTaps taps =
            filtermodtest::firTaps(*gens[3], c.settings.freq, c.settings.length, std::stod(c.settings.power), c.designRate);
        CModFilterFIRModule* module = moduleOf(rig);
        ASSERT_NE(module->convolution(), nullptr);
        EXPECT_EQ(module->convolution()->baseBlock(), c.baseBlock);
        EXPECT_EQ(module->outputs[0].latency, c.inputLatency + taps.delay + c.baseBlock);
        EXPECT_EQ(rig.sink->mainPort->channels[0].latency, c.inputLatency + taps.delay + c.baseBlock);

        const std::vector<double> x = inputOf(c.frames);
        const std::vector<double> want = filtermodtest::directConvolution(taps.h, x, c.baseBlock);
        // Each output frame sums the products of the taps in transforms of at most 2^15
        // points: rounding stays far below 1e-12 of the largest sum the taps can make.
        const double tolerance = 1e-12 * sumOfMagnitudes(taps.h) * 1.75;
        const std::vector<double>& out = rig.out();
        ASSERT_EQ(out.size(), want.size());
        double worst = 0.0;
        for (size_t t = 0; t < want.size(); ++t)
            worst = std::max(worst, std::fabs(out[t] - want[t]));
        EXPECT_LE(worst, tolerance);
        // The filter did something: the step and tones come out changed.
        double change = 0.0;
        for (size_t t = 0; t < want.size(); ++t)
            change = std::max(change, std::fabs(out[t] - x[t]));
        EXPECT_GT(change, 0.1);
    }
}

TEST(ModFilterFIR, ACoefficientSetLongerThanOneBufferAddressesRunsWhole)
{
    // 100,001 taps: more than the 65,535 frames a buffer handle reaches, in the blocks of the
    // largest base block.
    FirSettings s;
    s.length = filtermodtest::firLength(50000, s.freq);
    s.latency = "14";
    envtest::Rig rig(filtermodtest::firNode(s));
    const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
    rig.wire({{0, 0}});
    const filtermodtest::FirTaps taps = filtermodtest::firTaps(*gens[3], s.freq, s.length, 0.0, kRate);
    ASSERT_EQ(taps.h.size(), 100001u);
    constexpr int kBlock = 16384;
    const int frames = 9 * kBlock;  // the base block's latency, the taps and two blocks more
    runFrames(rig, frames, kBlock);

    CModFilterFIRModule* module = moduleOf(rig);
    ASSERT_NE(module->convolution(), nullptr);
    EXPECT_EQ(module->convolution()->baseBlock(), kBlock);
    EXPECT_EQ(module->outputs[0].latency, taps.delay + kBlock);
    const std::vector<double> x = inputOf(frames);
    const std::vector<double>& out = rig.out();
    ASSERT_EQ(out.size(), x.size());
    // A comb of frames against the direct sum: every frame past the base block hears taps of
    // both chunks once the response is under way.
    const double tolerance = 1e-12 * sumOfMagnitudes(taps.h) * 1.75;
    double worst = 0.0;
    for (size_t t = 0; t < out.size(); t += 113)
        worst = std::max(worst, std::fabs(out[t] - filtermodtest::directConvolutionAt(taps.h, x, kBlock, t)));
    EXPECT_LE(worst, tolerance);
}

TEST(ModFilterFIR, WithoutOneUsableCoefficientSetTheInputPassesThroughWithTheBaseLatency)
{
    struct Case
    {
        const char* what;
        FirSettings settings;
        std::string genArray;
        const char* logLine;    // "": none expected
    };
    auto with = [](std::string FirSettings::*field, const char* value) {
        FirSettings s;
        s.*field = value;
        return s;
    };
    const Case cases[] = {
        {"count 0", with(&FirSettings::count, "0"), filtermodtest::kArrayPath, ""},
        {"count -2", with(&FirSettings::count, "-2"), filtermodtest::kArrayPath, ""},
        {"index outside the array", with(&FirSettings::index, "7"), filtermodtest::kArrayPath, ""},
        {"the bypass generator designs nothing", with(&FirSettings::index, "0"), filtermodtest::kArrayPath, ""},
        {"a recursive section is no coefficient set", with(&FirSettings::index, "1"), filtermodtest::kArrayPath, ""},
        {"two coefficient sets are not combined", with(&FirSettings::count, "2"), filtermodtest::kArrayPath,
         "FIR filter combining was not implemented yet!"},
        {"no generator array", FirSettings{}, "", "The 'gen-array' '' not found in 'plugin.mod'."},
    };
    constexpr int kFrames = 2000;
    constexpr int kBaseLatency = 37;
    const std::vector<double> x = inputOf(kFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        envtest::Rig rig(filtermodtest::firNode(c.settings, {}, c.genArray));
        filtermodtest::makeGenArray(rig);
        pwtest::LogCapture log;
        rig.wire({{0, 0}}, kRate, {}, kBaseLatency);
        runFrames(rig, kFrames);
        EXPECT_EQ(moduleOf(rig)->convolution(), nullptr);
        EXPECT_EQ(moduleOf(rig)->outputs[0].latency, kBaseLatency);
        ASSERT_EQ(rig.out().size(), x.size());
        EXPECT_EQ(std::memcmp(rig.out().data(), x.data(), x.size() * sizeof(double)), 0);
        if (*c.logLine == 0)
            EXPECT_TRUE(log.lines.empty());
        else
            EXPECT_EQ(log.lines, std::vector<std::string>{c.logLine});
    }
}

TEST(ModFilterFIR, AResetPrimesTheConvolutionFromTheNextInputWithoutTransient)
{
    envtest::Rig rig(filtermodtest::firNode(FirSettings{}));
    const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
    rig.wire({{0, 0}});
    runFrames(rig, 1500);
    rig.terminal->reset();
    rig.dropOutput();
    constexpr double kLevel = -0.625;
    for (int block : {100, 412, 512})
        rig.run(block, [](int, int) { return kLevel; });

    const FirSettings s;
    const filtermodtest::FirTaps taps = filtermodtest::firTaps(*gens[3], s.freq, s.length, 0.0, kRate);
    double sum = 0.0;
    for (double h : taps.h)
        sum += h;
    // The segments sum the taps' spectra in another order than this loop does.
    const double tolerance = 1e-13 * sumOfMagnitudes(taps.h);
    ASSERT_EQ(rig.out().size(), 1024u);
    for (size_t t = 0; t < rig.out().size(); ++t)
        ASSERT_NEAR(rig.out()[t], kLevel * sum, tolerance) << "frame " << t;
}

TEST(ModFilterFIR, PointInputsAreJoinedForTheGeneratorWithTheirSizesAndCounts)
{
    // "points" holds 2 elements of size 2, "points2" 3: the generator sees 10 values.
    graphtest::Node node = filtermodtest::firNode(FirSettings{});
    auto pointParam = [&](const char* name, const char* values, int index) {
        node.children.push_back({"audio:param", name,
                                 {{"element-size", "2"}, {"converter", "shared::audio.paramcvt.real"},
                                  {"converter2", "shared::audio.paramcvt.real"}, {"min-values", "-1000 -1000"},
                                  {"max-values", "1000 1000"}, {"def-values", values},
                                  {"is-global", "true"}},
                                 {}});
        node.children.push_back({"audio:param-alloc", std::string("alloc-") + name,
                                 {{"param-name", name}, {"index", std::to_string(index)}}, {}});
    };
    pointParam("points", "1 2,3 4", 7);
    pointParam("points2", "5 6,7 8,9 10", 8);
    envtest::Rig rig(node);
    filtermodtest::makeGenArray(rig);
    rig.wire({{0, 0}});
    rig.run(64, firInput);

    CModFilterFIRModule* module = moduleOf(rig);
    // Seven inputs: freq, length, power, points, points2, then the entries added for them.
    ASSERT_EQ(module->inputSlots.count(), 5);
    EXPECT_EQ(module->extraCount, 3);
    const auto* size = module->inputMap.find(CString("element-size"));
    const auto* count = module->inputMap.find(CString("element-count"));
    const auto* count2 = module->inputMap.find(CString("element-count2"));
    ASSERT_NE(size, nullptr);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(count2, nullptr);
    EXPECT_EQ(size->value, 5);
    EXPECT_EQ(count->value, 6);
    EXPECT_EQ(count2->value, 7);
    EXPECT_EQ(module->inputMap.find(CString("element-count3")), nullptr);

    std::vector<double> values(8, -1.0);
    const double* points = module->gatherPoints(values.data());
    ASSERT_NE(points, nullptr);
    const std::vector<double> joined(points, points + 10);
    EXPECT_EQ(joined, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(values[5], 2.0);
    EXPECT_EQ(values[6], 2.0);
    EXPECT_EQ(values[7], 3.0);
    // The generator still designs its filter: the points are inputs it does not read.
    EXPECT_NE(module->convolution(), nullptr);
}

namespace {

struct SplitCase
{
    const char* what;
    graphtest::AttrList attributes;
};

std::vector<SplitCase> splitCases()
{
    return {{"direct", {}},
            {"smooth", {{"smooth-update-params", "freq,index,latency"}, {"xfade-length", "0.015"}}}};
}

/// Two channels through a module whose filter changes four times, in the blocks given.
std::vector<double> runSplit(const SplitCase& c, const std::vector<int>& blocks)
{
    envtest::Rig rig(filtermodtest::firNode(FirSettings{}, c.attributes));
    filtermodtest::makeGenArray(rig);
    rig.wire({{0, 0}, {1, 0}});
    rig.changeAtFrame("freq", 800.0, 700);
    rig.changeAtFrame("latency", 5.0, 2100);
    rig.changeAtFrame("freq", 600.0, 2300);    // during the crossfade of the smooth case
    rig.changeAtFrame("index", 0.0, 4000);     // the bypass generator: the input passes through
    rig.changeAtFrame("index", 3.0, 5000);
    for (int n : blocks)
        rig.run(n, firInput);
    return filtermodtest::bothChannels(rig);
}

} // namespace

TEST(ModFilterFIR, RandomBlockSplitsGiveTheOutputOfOneBlockBitForBit)
{
    // Pieces of 1 frame up to 4 base blocks, across designs, fades and a pass-through.
    for (const SplitCase& c : splitCases()) {
        SCOPED_TRACE(c.what);
        filtermodtest::expectSplitsGiveTheWhole([&](const std::vector<int>& blocks) { return runSplit(c, blocks); },
                                                7000, {1u, 2u, 3u, 4u});
    }
}

TEST(ModFilterFIR, RunningBlocksAllocateAndLockNothingAlsoWhileTheFilterChangesEveryBlock)
{
    if (!PW_COUNTS_LIBC)
        GTEST_SKIP() << "the sanitizer build brings its own malloc";
    struct Case
    {
        const char* what;
        graphtest::AttrList attributes;
        FirSettings settings;
        bool automate;
        int firstCounted;   // blocks before it may still allocate
    };
    FirSettings long517;
    long517.length = filtermodtest::firLength(258, long517.freq);
    const std::vector<SplitCase> changing = splitCases();
    // Each design takes its convolution's buffers from the context's slots, last freed first:
    // a slot grows when a larger buffer is asked of it than it ever held, and only up to the
    // largest one asked. The slots in circulation are the first few of the free list, so the
    // growth ends; with a new design every block it has ended long before block 200 (the
    // last growth came at block 127). Without changes only the first blocks allocate.
    const Case cases[] = {
        {"direct, a design every block", changing[0].attributes, FirSettings{}, true, 200},
        {"smooth, a design every block", changing[1].attributes, FirSettings{}, true, 200},
        {"517 taps, no changes", {}, long517, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        envtest::Rig rig(filtermodtest::firNode(c.settings, c.attributes));
        filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}, {1, 0}});
        int allocations = 0;
        int locks = 0;
        for (int block = 0; block < c.firstCounted + 200; ++block) {
            // Automation: the cut-off moves every block, the block order every 20th.
            if (c.automate) {
                rig.change("freq", block % 2 == 0 ? 700.0 : 400.0);
                if (block % 20 == 10)
                    rig.change("latency", block % 40 == 10 ? 6.0 : 7.0);
            }
            rig.feed(512, firInput);
            pwtest::libcAllocations = 0;
            pwtest::libcLocks = 0;
            pwtest::libcCounting = true;
            rig.process();
            pwtest::libcCounting = false;
            rig.dropOutput();
            if (block >= c.firstCounted) {
                allocations += pwtest::libcAllocations.load();
                locks += pwtest::libcLocks.load();
            }
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(locks, 0);
    }
}
