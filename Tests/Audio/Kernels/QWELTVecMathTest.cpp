#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTDynamicsLevels.h"
#include "Platform/CpuFeatures.h"
#include "SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

using Frames = void (*)(double* out, const double* in, int32_t n);

// Bounds against the exact value (long double, whose own error is about 2^-11 of a double's
// ulp). The analyses in QWELTVecMath.h give below 0.52 ulp for the logarithm and for normal
// exponentials; a subnormal exponential rounds twice, so 1 ulp. Whatever the bound, a result
// is never more than 1 ulp from the correctly rounded value.
constexpr long double kLogBoundUlp = 0.52L;
constexpr long double kExpBoundUlp = 0.52L;
constexpr long double kSubnormalExpBoundUlp = 1.0L;

// The unit in the last place at the correctly rounded value y (of y's own binade; the
// smallest subnormal below the normal range).
long double ulpAt(double y)
{
    const double a = std::fabs(y);
    if (a < std::numeric_limits<double>::min())
        return std::numeric_limits<double>::denorm_min();
    return static_cast<long double>(std::nextafter(a, std::numeric_limits<double>::infinity()) - a);
}

double fromBits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

struct Accuracy
{
    long double worstUlp = 0;        // against the exact value
    long double worstRoundedUlp = 0; // against the correctly rounded value
    double worstInput = 0;
};

Accuracy measure(Frames f, const std::vector<double>& in, long double (*exact)(long double))
{
    std::vector<double> out(in.size());
    f(out.data(), in.data(), static_cast<int32_t>(in.size()));
    Accuracy a;
    for (size_t i = 0; i < in.size(); ++i) {
        const long double e = exact(in[i]);
        const double rounded = static_cast<double>(e);
        const long double u = ulpAt(rounded);
        const long double err = std::fabs(static_cast<long double>(out[i]) - e) / u;
        const long double roundedErr = std::fabs(static_cast<long double>(out[i]) - rounded) / u;
        if (err > a.worstUlp) {
            a.worstUlp = err;
            a.worstInput = in[i];
        }
        if (roundedErr > a.worstRoundedUlp)
            a.worstRoundedUlp = roundedErr;
    }
    return a;
}

std::vector<double> uniform(double from, double to, size_t n, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(from, to);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(rng);
    return v;
}

// Random bit patterns with the biased exponent in [lowest, highest] and a positive sign:
// every binade equally often.
std::vector<double> binades(uint64_t lowest, uint64_t highest, size_t n, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<double> v(n);
    for (double& x : v) {
        const uint64_t exponent = lowest + rng() % (highest - lowest + 1);
        x = fromBits((exponent << 52) | (rng() & 0x000FFFFFFFFFFFFFull));
    }
    return v;
}

long double exactLog(long double x) { return std::log(x); }
long double exactExp(long double x) { return std::exp(x); }

constexpr size_t kSamples = 100000;

} // namespace

TEST(QWELTVecMath, LogarithmIsWithinItsBoundOverEveryRange)
{
    // Next to 1 the result is r and its polynomial alone, from either side (the table's first
    // and last rows); from 0.69 to 0.72 the exponent's −ln 2 cancels most of the table's
    // −ln q; the binade sweeps cover the whole range, subnormals included.
    struct Range { const char* what; std::vector<double> in; };
    const Range ranges[] = {
        {"within 2^-10 of 1", uniform(1.0 - 0x1p-10, 1.0 + 0x1p-10, kSamples, 1)},
        {"0.5 to 2", uniform(0.5, 2.0, kSamples, 2)},
        {"0.98 to 1.02", uniform(0.98, 1.02, kSamples, 3)},
        {"0.69 to 0.72", uniform(0.69, 0.72, kSamples, 4)},
        {"every normal binade", binades(1, 2046, kSamples, 5)},
        {"subnormals", binades(0, 0, kSamples, 6)},
    };
    for (const qwelt::DynamicsKernels* level : dynamicsLevels()) {
        for (const Range& r : ranges) {
            SCOPED_TRACE(std::string(level->level) + ": " + r.what);
            const Accuracy a = measure(level->logFrames, r.in, exactLog);
            EXPECT_LE(a.worstUlp, kLogBoundUlp) << "at " << a.worstInput;
            EXPECT_LE(a.worstRoundedUlp, 1.0L);
        }
    }
}

TEST(QWELTVecMath, ExponentialIsWithinItsBoundOverEveryRange)
{
    struct Range { const char* what; std::vector<double> in; long double bound; };
    const Range ranges[] = {
        {"within 1e-3 of 0", uniform(-1e-3, 1e-3, kSamples, 11), kExpBoundUlp},
        {"-1 to 1", uniform(-1.0, 1.0, kSamples, 12), kExpBoundUlp},
        {"-40 to 40", uniform(-40.0, 40.0, kSamples, 13), kExpBoundUlp},
        {"every normal result", uniform(-708.39, 709.78, kSamples, 14), kExpBoundUlp},
        {"tiny arguments", binades(1, 1000, kSamples, 15), kExpBoundUlp},
        {"subnormal results", uniform(-745.13, -708.4, kSamples, 16), kSubnormalExpBoundUlp},
    };
    for (const qwelt::DynamicsKernels* level : dynamicsLevels()) {
        for (const Range& r : ranges) {
            SCOPED_TRACE(std::string(level->level) + ": " + r.what);
            const Accuracy a = measure(level->expFrames, r.in, exactExp);
            EXPECT_LE(a.worstUlp, r.bound) << "at " << a.worstInput;
            EXPECT_LE(a.worstRoundedUlp, 1.0L);
        }
    }
}

TEST(QWELTVecMath, SpecialValuesGiveTheLibrarysAnswers)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kMinNormal = std::numeric_limits<double>::min();
    constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
    // Exact cases compare bits; the rest must be the correctly rounded value within 1 ulp.
    struct Case { const char* what; bool isLog; double x; double want; bool exact; };
    const Case cases[] = {
        {"ln 1 is +0", true, 1.0, 0.0, true},
        {"ln 0 is -inf", true, 0.0, -kInf, true},
        {"ln -0 is -inf", true, -0.0, -kInf, true},
        {"ln of a negative is NaN", true, -1.0, kNan, true},
        {"ln -inf is NaN", true, -kInf, kNan, true},
        {"ln +inf is +inf", true, kInf, kInf, true},
        {"ln NaN is NaN", true, kNan, kNan, true},
        {"ln 2", true, 2.0, static_cast<double>(std::log(2.0L)), false},
        {"ln of the largest double", true, kMax, static_cast<double>(std::log(static_cast<long double>(kMax))), false},
        {"ln of the smallest normal", true, kMinNormal, static_cast<double>(std::log(static_cast<long double>(kMinNormal))), false},
        {"ln of the smallest subnormal", true, kDenormMin, static_cast<double>(std::log(static_cast<long double>(kDenormMin))), false},
        {"e^0 is 1", false, 0.0, 1.0, true},
        {"e^-0 is 1", false, -0.0, 1.0, true},
        {"e^+inf is +inf", false, kInf, kInf, true},
        {"e^-inf is +0", false, -kInf, 0.0, true},
        {"e^NaN is NaN", false, kNan, kNan, true},
        {"e^1000 overflows", false, 1000.0, kInf, true},
        {"e^709.79 overflows", false, 709.79, kInf, true},
        {"e^-746 underflows to +0", false, -746.0, 0.0, true},
        {"e^-1000 underflows to +0", false, -1000.0, 0.0, true},
        {"e^-745.1 is the smallest subnormal", false, -745.1, kDenormMin, true},
        {"e^709.78 is finite", false, 709.78, static_cast<double>(std::exp(static_cast<long double>(709.78))), false},
        {"e^1", false, 1.0, static_cast<double>(std::exp(1.0L)), false},
        {"e^subnormal is 1", false, kDenormMin, 1.0, true},
    };
    for (const qwelt::DynamicsKernels* level : dynamicsLevels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(level->level) + ": " + c.what);
            // In every lane position of a vector and in a padded tail alike.
            for (int32_t n : {1, 2, 3, 4, 5, 7, 8}) {
                std::vector<double> in(static_cast<size_t>(n), c.x), out(static_cast<size_t>(n));
                (c.isLog ? level->logFrames : level->expFrames)(out.data(), in.data(), n);
                for (double y : out) {
                    if (std::isnan(c.want))
                        EXPECT_TRUE(std::isnan(y)) << y;
                    else if (c.exact)
                        EXPECT_EQ(bitsOf(y), bitsOf(c.want)) << y;
                    else
                        EXPECT_LE(std::fabs(static_cast<long double>(y) - c.want) / ulpAt(c.want), 1.0L) << y;
                }
            }
        }
    }
}

TEST(QWELTVecMath, EveryLaneAndLevelGivesTheSameBits)
{
    // Frames in a vector's lanes, in a padded tail, at any offset and in any build give one
    // answer: the input mixes ordinary values with the special ones.
    std::vector<double> in = binades(0, 2047, 4099, 21);
    std::vector<double> tail = uniform(-800.0, 800.0, 4099, 22);
    for (size_t i = 0; i < in.size(); i += 7)
        in[i] = tail[i];
    const double specials[] = {0.0, -0.0, 1.0, -1.0, std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::denorm_min()};
    for (size_t i = 0; i < std::size(specials); ++i)
        in[i * 13] = specials[i];
    for (bool isLog : {true, false}) {
        SCOPED_TRACE(isLog ? "log" : "exp");
        const qwelt::DynamicsKernels& base = qwelt::dynamicsKernelsSse2();
        Frames baseF = isLog ? base.logFrames : base.expFrames;
        // One frame at a time: every frame in lane 0 of a padded vector.
        std::vector<double> single(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            baseF(&single[i], &in[i], 1);
        for (const qwelt::DynamicsKernels* level : dynamicsLevels()) {
            SCOPED_TRACE(level->level);
            Frames f = isLog ? level->logFrames : level->expFrames;
            for (uint32_t seed : {0u, 3u, 4u}) {
                std::vector<double> out(in.size());
                int32_t at = seed;    // a misaligned start shifts every frame's lane
                std::copy(single.begin(), single.begin() + at, out.begin());
                for (int32_t len : randomSplit(static_cast<int32_t>(in.size()) - at, seed + 1)) {
                    f(out.data() + at, in.data() + at, len);
                    at += len;
                }
                EXPECT_TRUE(sameBits(out, single)) << "seed " << seed;
            }
            std::vector<double> inPlace = in;
            f(inPlace.data(), inPlace.data(), static_cast<int32_t>(inPlace.size()));
            EXPECT_TRUE(sameBits(inPlace, single)) << "in place";
        }
    }
}
