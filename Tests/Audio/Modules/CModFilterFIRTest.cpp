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
#include "ModuleRunTestSupport.h"
#include "Support/TestSupport.h"
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;
using filtermodtest::FirSettings;
using filtermodtest::kRate;

namespace {

/// A low tone, a loud high one and a step: what a low-pass changes and priming must meet.
double signal(int c, int t)
{
    return filtermodtest::twoTones(c, t) + (t >= 700 ? 0.25 : 0.0);
}

std::vector<double> inputOf(int frames, int c = 0)
{
    std::vector<double> x(static_cast<size_t>(frames));
    for (int t = 0; t < frames; ++t)
        x[static_cast<size_t>(t)] = signal(c, t);
    return x;
}

void runFrames(envtest::Rig& rig, int frames, int block = 512)
{
    for (int done = 0; done < frames; done += block)
        rig.run(std::min(block, frames - done), signal);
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
