#include "Audio/FilterDesign/CAudioFilterFIRLPGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"

using namespace brv;
using filtertest::Shape;
using filtertest::Tree;
using filtertest::Values;

namespace {

// The product's oversampling filter at 44.1 kHz: 253 samples of design length.
constexpr double kLength = 0.005736961451247165;
constexpr double kFreq = 10788.0;
constexpr double kRate = 44100.0;

struct Fir
{
    Tree tree;
    CAudioFilterFIRLPGen* gen = tree.make<CAudioFilterFIRLPGen>(nullptr, "audio:fltgen-firlp", "fir", {});

    std::vector<double> taps(const Values& values, double rate, int32_t* delay = nullptr)
    {
        CAudioFilterDesign design;
        values.design(*gen, design, rate);
        if (delay != nullptr)
            *delay = design.delay;
        EXPECT_LE(design.sections.count(), 1);
        if (design.sections.count() == 0)
            return {};
        const CAudioFilterSection& section = *design.sections[0];
        EXPECT_EQ(section.kernels, nullptr);
        EXPECT_TRUE(section.feedback.isEmpty());
        return filtertest::listOf(section.forward);
    }
};

// The windowed sinc of the definition, one library sine and cosine per tap: the oracle for
// the recurrences.
std::vector<double> directTaps(double length, double fc, double fs)
{
    double omega = fc * 2.0 * M_PI / fs;
    double X = fs * fs * length / fc * 0.125;
    int v = static_cast<int>(std::floor(X));
    double theta = 2.0 * M_PI / (2.0 * X);
    std::vector<double> taps;
    for (int k = -v; k <= v; ++k) {
        double w = (0.5 * std::cos(k * theta) + 0.42) + 0.08 * std::cos(2.0 * k * theta);
        taps.push_back(k == 0 ? omega * w / M_PI : std::sin(omega * k) * w / (M_PI * k));
    }
    return taps;
}

double largest(const std::vector<double>& taps)
{
    double m = 0.0;
    for (double t : taps)
        m = std::max(m, std::fabs(t));
    return m;
}

TEST(CAudioFilterFIRLPGen, TapCountsAndLatencyFollowLengthAndPower)
{
    struct Case
    {
        const char* what;
        double power;       // NAN: no "power" value
        size_t taps;
        int32_t delay;
    };
    const Case cases[] = {
        {"no power", NAN, 259, 129},   {"power 0", 0.0, 259, 129},    {"power 0.4", 0.4, 259, 129},
        {"power -3", -3.0, 259, 129},  {"power 0.5", 0.5, 518, 258},  {"power 1", 1.0, 518, 258},
        {"power 1.49", 1.49, 518, 258}, {"power 2", 2.0, 1036, 516},  {"power 4", 4.0, 4144, 2064},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fir fir;
        Values values{{"length", kLength}, {"freq", kFreq}};
        if (!std::isnan(c.power))
            values.add("power", c.power);
        int32_t delay = -1;
        std::vector<double> taps = fir.taps(values, kRate, &delay);
        EXPECT_EQ(taps.size(), c.taps);
        EXPECT_EQ(delay, c.delay);
        // Linear phase: symmetric about the centre (the trailing zeros of a power set aside).
        // A transform of 2^13 values rounds each tap to some 1e-12 of the largest.
        const double tolerance = 1e-11 * largest(taps);
        size_t used = 2 * static_cast<size_t>(c.delay) + 1;
        for (size_t i = 0; i < used / 2; ++i)
            ASSERT_NEAR(taps[i], taps[used - 1 - i], tolerance) << "tap " << i;
        for (size_t i = used; i < taps.size(); ++i)
            EXPECT_NEAR(taps[i], 0.0, tolerance) << "tap " << i;
    }
}

TEST(CAudioFilterFIRLPGen, RecurrencesGiveTheWindowedSinc)
{
    struct Case
    {
        double length;
        double fc;
        double fs;
    };
    // Short and long filters, a cut-off near half the rate and a low one.
    const Case cases[] = {{kLength, kFreq, kRate}, {0.5, 1000.0, 48000.0}, {0.0001, 20000.0, 44100.0},
                          {0.02, 200.0, 96000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " s " << c.fc << " Hz " << c.fs << " Hz");
        Fir fir;
        std::vector<double> taps = fir.taps(Values{{"length", c.length}, {"freq", c.fc}}, c.fs);
        std::vector<double> oracle = directTaps(c.length, c.fc, c.fs);
        ASSERT_EQ(taps.size(), oracle.size());
        // Every step of a three-term recurrence adds a rounding that the recurrence carries on
        // and grows, so the drift grows with the square of the tap count: 2e-13 of the largest
        // tap over the 259 taps of the product filter, 2e-7 (−134 dB) over the 288001 taps
        // of 0.5 s at 1 kHz, still far below the window's own stop band.
        const double n = static_cast<double>(taps.size());
        const double tolerance = largest(oracle) * (1e-12 + 4e-18 * n * n);
        for (size_t i = 0; i < taps.size(); ++i)
            ASSERT_NEAR(taps[i], oracle[i], tolerance) << "tap " << i;
    }
}

TEST(CAudioFilterFIRLPGen, PowerOneIsTheDirectSelfConvolution)
{
    Fir fir;
    std::vector<double> plain = fir.taps(Values{{"length", kLength}, {"freq", kFreq}}, kRate);
    std::vector<double> squared = fir.taps(Values{{"length", kLength}, {"freq", kFreq}, {"power", 1.0}}, kRate);
    ASSERT_EQ(squared.size(), 2 * plain.size());
    std::vector<double> direct(2 * plain.size(), 0.0);
    for (size_t i = 0; i < plain.size(); ++i)
        for (size_t j = 0; j < plain.size(); ++j)
            direct[i + j] += plain[i] * plain[j];
    for (size_t i = 0; i < direct.size(); ++i)
        ASSERT_NEAR(squared[i], direct[i], 1e-12 * largest(direct)) << "tap " << i;
    double sum = 0.0;
    double sumSquared = 0.0;
    for (double t : plain)
        sum += t;
    for (double t : squared)
        sumSquared += t;
    EXPECT_NEAR(sumSquared, sum * sum, 1e-12);
}

TEST(CAudioFilterFIRLPGen, ProductFilterMagnitudes)
{
    struct Case
    {
        double power;
        double atCutOff;    // dB at 10788 Hz
        double stopBand;    // at least this far down from 12 kHz on
    };
    const Case cases[] = {{0.0, -6.0206, 87.0}, {1.0, -12.041, 174.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power);
        Fir fir;
        CAudioFilterDesign design;
        Values{{"length", kLength}, {"freq", kFreq}, {"power", c.power}}.design(*fir.gen, design, kRate);
        ASSERT_EQ(design.sections.count(), 1);
        EXPECT_NEAR(filtertest::decibels(filtertest::response(design, Shape::Fir, kFreq, kRate)), c.atCutOff, 0.001);
        double worst = -1000.0;
        for (double f = 12000.0; f <= kRate / 2.0; f += 5.0)
            worst = std::max(worst, filtertest::decibels(filtertest::response(design, Shape::Fir, f, kRate)));
        EXPECT_LE(worst, -c.stopBand);
    }
}

TEST(CAudioFilterFIRLPGen, EdgesOfTheDesign)
{
    Fir fir;
    // X < 1: one tap, 2·fc/fs, no latency; a length of 0 included.
    for (double length : {0.0, 1e-6}) {
        SCOPED_TRACE(length);
        int32_t delay = -1;
        std::vector<double> taps = fir.taps(Values{{"length", length}, {"freq", 1000.0}}, kRate, &delay);
        ASSERT_EQ(taps.size(), 1u);
        EXPECT_NEAR(taps[0], 2.0 * 1000.0 / kRate, 1e-15);
        EXPECT_EQ(delay, 0);
    }
    // At half the rate: a centre tap of 1 and zeros.
    std::vector<double> half = fir.taps(Values{{"length", kLength}, {"freq", kRate / 2.0}}, kRate);
    ASSERT_EQ(half.size() % 2, 1u);
    size_t centre = half.size() / 2;
    EXPECT_NEAR(half[centre], 1.0, 1e-12);
    for (size_t i = 0; i < half.size(); ++i) {
        if (i != centre) {
            ASSERT_NEAR(half[i], 0.0, 1e-12) << "tap " << i;
        }
    }
    // Two designs into one design: two sections, twice the latency.
    CAudioFilterDesign design;
    Values values{{"length", kLength}, {"freq", kFreq}};
    values.design(*fir.gen, design, kRate);
    values.design(*fir.gen, design, kRate);
    EXPECT_EQ(design.sections.count(), 2);
    EXPECT_EQ(design.delay, 258);
}

TEST(CAudioFilterFIRLPGen, BadValuesAppendNothingBeforeAllocating)
{
    struct Case
    {
        const char* what;
        double length;
        double fc;
        double power;
        double fs;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"freq 0", kLength, 0.0, 0.0, kRate},
        {"negative freq", kLength, -100.0, 0.0, kRate},
        {"negative length", -0.001, kFreq, 0.0, kRate},
        {"NaN length", nan, kFreq, 0.0, kRate},
        {"NaN freq", kLength, nan, 0.0, kRate},
        {"infinite length", INFINITY, kFreq, 0.0, kRate},
        {"NaN power", kLength, kFreq, nan, kRate},
        {"infinite power", kLength, kFreq, INFINITY, kRate},
        {"NaN sample rate", kLength, kFreq, 0.0, nan},
        {"zero sample rate", kLength, kFreq, 0.0, 0.0},
        {"X beyond 32 bits", 1000.0, 1.0, 0.0, 192000.0},
        {"the product's extreme: 194 million taps", 0.5, 20.0, 4.0, 44100.0},
        {"just over 2^20 taps", 2.2, 1000.0, 0.0, 44100.0},
        {"power 12 passes 2^20 taps", kLength, kFreq, 12.0, kRate},
        {"power 31", kLength, kFreq, 31.0, kRate},
        {"power 2^40", kLength, kFreq, 1099511627776.0, kRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fir fir;
        CAudioFilterDesign design;
        design.delay = 3;
        Values values{{"length", c.length}, {"freq", c.fc}, {"power", c.power}};
        CAllocationProbe::start();
        values.design(*fir.gen, design, c.fs);
        CAllocationProbe::stop();
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(design.sections.count(), 0);
        EXPECT_EQ(design.delay, 3);
    }
    // Missing length or freq: nothing.
    Fir fir;
    EXPECT_TRUE(fir.taps(Values{{"freq", kFreq}}, kRate).empty());
    EXPECT_TRUE(fir.taps(Values{{"length", kLength}}, kRate).empty());
    // Designs just under the limit of 2^20 taps are made.
    EXPECT_EQ(fir.taps(Values{{"length", kLength}, {"freq", kFreq}, {"power", 11.0}}, kRate).size(), 259u << 11);
    double X = kRate * kRate * 2.1 / 1000.0 * 0.125;
    EXPECT_EQ(fir.taps(Values{{"length", 2.1}, {"freq", 1000.0}}, kRate).size(), 2 * static_cast<size_t>(X) + 1);
}

} // namespace
