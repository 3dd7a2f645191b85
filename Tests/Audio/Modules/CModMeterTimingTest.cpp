#include "Audio/Modules/CModMeterTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Core/Base/CString.h"

using namespace brv;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Readings worked out by hand are given to six significant digits.
constexpr double kSixDigits = 5e-7;

/// The one-pole factor of a meter time, written from its definition: the −3 dB point of
/// y += (x − y)·k lies at 1 / (1.3643161 t) Hz.
double meterCoefficient(double t, double rate)
{
    const double w = 2.0 * M_PI / (rate * t * 1.3643161);
    const double c = std::cos(w);
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

/// A meter state and ring run through the kernels a packet at a time, as the meter does.
struct KernelMeter
{
    KernelMeter(double rate, int32_t ring, int32_t packet, double rmsTime, double release)
        : frames(packet)
    {
        state = context.acquireBuffer(kQWELTMeterStateElements * 8);
        history = context.acquireBuffer(ring * 8);
        readings = context.acquireBuffer(2 * 8);
        input = context.acquireBuffer(packet * 8);
        CModMeterTiming::configureState(context.resolve(state), 0.0, ring, packet, rmsTime, release, 1.0, false);
        context.run(kQWELT_meteri, 0, rate, history, state);
    }
    /// One packet of the constant x; readings 0 and 1 at its end.
    std::pair<double, double> packet(double x)
    {
        std::fill(context.resolve(input), context.resolve(input) + frames, x);
        context.run(kQWELT_metersub, frames, 1.0, history, state, readings, input);
        return {context.resolve(readings)[0], context.resolve(readings)[1]};
    }
    QWELTContext context;
    QWELTBufferHandle state, history, readings, input;
    int32_t frames;
};

} // namespace

TEST(CModMeterTiming, PacketRateComesFromTheDefinitionTheEnvironmentOrThirty)
{
    struct Case
    {
        const char* fps;
        double envFps;
        double rate;
    };
    const Case cases[] = {
        {"", 30.0, 30.0},        {"60", 30.0, 60.0},     {"60.5", 30.0, 60.5},  {"60,5", 30.0, 60.5},
        {"29.97", 30.0, 29.97},  {"12.", 30.0, 12.0},    {".5", 30.0, 0.5},     {"60 ", 30.0, 30.0},
        {" 60", 30.0, 30.0},     {"6e1", 30.0, 30.0},    {"1.2.3", 30.0, 30.0}, {"fast", 30.0, 30.0},
        {"", 25.0, 25.0},
        // No positive finite rate: a packet would never end, or end before it began.
        {"0", 30.0, 30.0},       {"-", 30.0, 30.0},      {"-5", 30.0, 30.0},    {".", 30.0, 30.0},
        {"", 0.0, 30.0},         {"", -4.0, 30.0},       {"", kNaN, 30.0},      {"", kInf, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.fps + "\" env " + std::to_string(c.envFps));
        EXPECT_EQ(CModMeterTiming::packetRate(CString(c.fps), c.envFps), c.rate);
    }
}

TEST(CModMeterTiming, PacketReadingAndRingLengthsFollowRateAndPeakTime)
{
    struct Case
    {
        const char* what;
        double rate, fps, peakTime;
        int32_t packet, reading, ring;
    };
    const Case cases[] = {
        {"44100 Hz, 30 a second, 1 s", 44100, 30, 1.0, 1470, 1470, 30},
        {"48000 Hz, 30 a second, 1 s", 48000, 30, 1.0, 1600, 1600, 30},
        {"44100 Hz, 0.1 s peak: round(3.0)", 44100, 30, 0.1, 1470, 1470, 3},
        {"60 a second", 44100, 60, 1.0, 735, 735, 60},
        {"60.5 a second: 728.9 frames", 44100, 60.5, 1.0, 729, 729, 60},
        {"packets shorter than 32 frames", 44100, 2000, 0.01, 22, 32, 20},
        {"above twice the rate: P stays 1", 44100, 100000, 0.001, 1, 32, 44},
        {"a tiny peak time still holds one", 44100, 30, 0.0, 1470, 1470, 1},
        {"a sample rate of 0", 0, 30, 1.0, 1, 32, 1},
        {"an endless packet is cut", 44100, 1e-9, 1.0, CModMeterTiming::kMaxFrames, CModMeterTiming::kMaxFrames, 1},
        {"an endless hold is cut", 44100, 30, 1e300, 1470, 1470, CModMeterTiming::kMaxRing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t packet = CModMeterTiming::packetLength(c.rate, c.fps);
        EXPECT_EQ(packet, c.packet);
        EXPECT_EQ(CModMeterTiming::readingPeriod(packet), c.reading);
        EXPECT_EQ(CModMeterTiming::ringLength(c.peakTime, c.rate, packet), c.ring);
    }
}

TEST(CModMeterTiming, ConfiguredStateGivesTheMeterTimesCoefficients)
{
    struct Case
    {
        double time;
        double coefficient;   // worked out by hand, to six significant digits
        double halfDigit;     // half a unit of its sixth digit
    };
    // 0.1 s: −3 dB at 7.3297 Hz; 0.002 s (the default integration time): at 366.48 Hz.
    const Case cases[] = {{0.1, 0.00104376, 5e-9}, {0.002, 0.0508641, 5e-8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        QWELTContext context;
        const QWELTBufferHandle state = context.acquireBuffer(kQWELTMeterStateElements * 8);
        const QWELTBufferHandle ring = context.acquireBuffer(8);
        CModMeterTiming::configureState(context.resolve(state), 0.0, 1, 1470, c.time, c.time, c.time, false);
        context.run(kQWELT_meteri, 0, 44100.0, ring, state);
        const double* s = context.resolve(state);
        EXPECT_NEAR(s[11], c.coefficient, c.halfDigit);
        // The same formula, within rounding: the kernel groups its terms another way.
        EXPECT_NEAR(s[11], meterCoefficient(c.time, 44100.0), 1e-15);
        EXPECT_EQ(s[12], s[11]);
        EXPECT_EQ(s[13], s[11]);
    }
}

TEST(CModMeterTiming, PlainReadingsOfOnePacketThenSilenceHoldForThePeakTime)
{
    // 44100 Hz, 30 packets a second (P = 1470), "rms-time" and "peak-time" 0.1 s (N = 3),
    // "release" 0: the follower is the mean square itself.
    KernelMeter meter(44100.0, 3, 1470, 0.1, 0.0);
    const double k = meterCoefficient(0.1, 44100.0);
    const double afterTone = std::sqrt(0.25 * (1.0 - std::pow(1.0 - k, 1470)));
    EXPECT_NEAR(afterTone, 0.442880, kSixDigits);
    std::vector<double> reading0, reading1;
    for (double x : {0.5, 0.0, 0.0, 0.0}) {
        const auto [r0, r1] = meter.packet(x);
        reading0.push_back(r0);
        reading1.push_back(r1);
    }
    // The held peak stays at the tone's peak for N packets, then drops to the largest value
    // still in the ring: the follower's value where the first silent packet began.
    EXPECT_EQ(reading1[0], 0.5);
    EXPECT_EQ(reading1[1], 0.5);
    EXPECT_EQ(reading1[2], 0.5);
    EXPECT_NEAR(reading1[3], afterTone, 1e-12);
    const double expected0[] = {0.442880, 0.205560, 0.095409};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(reading0[static_cast<size_t>(i)], expected0[i], kSixDigits);
        // A silent packet scales the mean square by (1 − k)^1470, the reading by its root.
        EXPECT_NEAR(reading0[static_cast<size_t>(i)], afterTone * std::pow(1.0 - k, 735.0 * i), 1e-12);
    }
}

TEST(CModMeterTiming, ReleasedFollowerFallsWithTheReleaseTime)
{
    // "release" 0.75 s, "rms-time" 0.1 ms: after a held 1.0, one packet of silence.
    KernelMeter meter(44100.0, 30, 1470, 0.0001, 0.75);
    for (int i = 0; i < 30; ++i)
        meter.packet(1.0);
    EXPECT_NEAR(meter.packet(0.0).first, 0.902760, kSixDigits);
}
