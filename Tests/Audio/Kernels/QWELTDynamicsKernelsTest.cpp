#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

constexpr double kRelative = 1e-15;   // the Part's values, printed to 16 or 17 digits

std::vector<double> compressor(double threshold, double b, double knee)
{
    std::vector<double> k(kQWELTAlphaCompElements, 0.0);
    k[0] = threshold;
    k[1] = b;
    k[2] = knee;
    callKernel(kQWELT_alphacompi, 0, 0.0, {k.data()});
    return k;
}

// The curve written from the formulas, for level x.
double refGain(const std::vector<double>& k, double x, bool below, bool reciprocal)
{
    double L = 8.685889638065037 * std::log(x);
    double o = below ? k[0] - L : L - k[0];
    double d;
    if (k[5] >= o) d = 0;
    else if (o >= k[7]) d = k[3] * o;
    else d = std::sqrt(k[8] - (o - k[5]) * (o - k[5])) + k[6];
    double g = std::exp(0.11512925464970228 * d);
    // A boost past the largest double (a gain of 0 or subnormal) stops there.
    return reciprocal ? std::min(1 / g, std::numeric_limits<double>::max()) : g;
}

} // namespace

TEST(QWELTDynamicsKernels, CompressorCoefficientsAndGainsHaveThePartsValues)
{
    std::vector<double> k = compressor(-12.0, 0.05, 6.0);
    EXPECT_NEAR(k[3], -0.95, 1e-15);
    EXPECT_EQ(k[5], -3.0);
    EXPECT_NEAR(k[6], -7.513615018147487, 7.6 * kRelative);
    EXPECT_NEAR(k[7], 2.1749983007832405, 2.2 * kRelative);
    double level = std::pow(10.0, -12.0 / 20.0), g;
    callKernel(kQWELT_alphacomp, 1, 0.0, {&g, k.data(), &level});
    EXPECT_NEAR(g, 0.9305828793271341, 2 * kRelative);
    level = std::pow(10.0, -2.0 / 20.0);
    callKernel(kQWELT_alphacomp, 1, 0.0, {&g, k.data(), &level});
    EXPECT_NEAR(20 * std::log10(g), -9.5, 1e-12);

    struct S { double b, c; };
    for (const S& s : {S{1.0, 0.9999 - 1.0}, S{0.001, -1.0}, S{0.0021, -0.9979}})
        EXPECT_NEAR(compressor(0, s.b, 0)[3], s.c, 1e-15) << s.b;
    std::vector<double> hard = compressor(-20, 0.5, 0.0);
    EXPECT_EQ(hard[5], 0.0);
    EXPECT_EQ(hard[7], 0.0);
    EXPECT_EQ(hard[8], 0.0);
}

TEST(QWELTDynamicsKernels, CompressorsMatchTheCurveFrameByFrame)
{
    const std::vector<double> k = compressor(-18.0, 0.25, 10.0);
    std::vector<double> level = noise(3000, 1.0, 41);
    for (double& v : level) v = std::fabs(v) * 2;
    level[0] = 0.0;
    struct R { const QWELTKernelDesc* d; bool below, reciprocal; };
    for (const R& r : {R{&kQWELT_alphacomp, false, false}, R{&kQWELT_alphacompe, false, true},
                       R{&kQWELT_alphacompd, true, false}, R{&kQWELT_alphacompde, true, true}}) {
        SCOPED_TRACE(r.d->name);
        std::vector<double> out(level.size()), ref(level.size());
        for (size_t i = 0; i < level.size(); ++i)
            ref[i] = refGain(k, level[i], r.below, r.reciprocal);
        callKernel(*r.d, static_cast<int32_t>(level.size()), 0.0, {out.data(), const_cast<double*>(k.data()), level.data()});
        EXPECT_TRUE(sameBits(out, ref));
    }
    // Far below the knee the plain gain is exactly 1; silence gives 1 and 0.
    double x = 1e-6, g;
    callKernel(kQWELT_alphacomp, 1, 0.0, {&g, const_cast<double*>(k.data()), &x});
    EXPECT_EQ(g, 1.0);
    x = 0.0;
    callKernel(kQWELT_alphacompd, 1, 0.0, {&g, const_cast<double*>(k.data()), &x});
    EXPECT_EQ(g, 0.0);
}

TEST(QWELTDynamicsKernels, NegativeLevelsCountAsSilence)
{
    // The detector's decibels go negative while its second envelope leads: a NaN here would
    // stay in the damper behind it for good.
    const std::vector<double> k = compressor(-12.0, 0.05, 6.0);
    double x = -3.0, g;
    callKernel(kQWELT_alphacomp, 1, 0.0, {&g, const_cast<double*>(k.data()), &x});
    EXPECT_EQ(g, 1.0);
    callKernel(kQWELT_alphacompe, 1, 0.0, {&g, const_cast<double*>(k.data()), &x});
    EXPECT_EQ(g, 1.0);
    callKernel(kQWELT_alphacompd, 1, 0.0, {&g, const_cast<double*>(k.data()), &x});
    EXPECT_EQ(g, 0.0);
}

TEST(QWELTDynamicsKernels, TransientAmountHasThePartsValues)
{
    struct C { double n, d, db; };
    for (const C& c : {C{0, 1, -300.0}, C{1, 0, 300.0}, C{2, 1, 6.020599913279618}, C{0, 0, 0.0}, C{0.7, 0.7, 0.0}}) {
        double n = c.n, d = c.d, out;
        callKernel(kQWELT_alphatr, 1, 0.0, {&out, &n, &d});
        EXPECT_NEAR(out, c.db, std::fabs(c.db) * 1e-13) << c.n << " over " << c.d;
    }
    std::vector<double> a = noise(999, 1.0, 1), b = noise(999, 1.0, 2), out(999), ref(999);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = std::fabs(a[i]);
        b[i] = std::fabs(b[i]);
        ref[i] = 8.685889638065037 * std::log((a[i] + 1e-15) / (b[i] + 1e-15));
    }
    callKernel(kQWELT_alphatr, 999, 0.0, {out.data(), a.data(), b.data()});
    EXPECT_TRUE(sameBits(out, ref));
    callKernel(kQWELT_alphatr, 999, 0.0, {a.data(), a.data(), b.data()});
    EXPECT_TRUE(sameBits(a, ref)) << "in place";
}

TEST(QWELTDynamicsKernels, DamperFollowsTheFourthPower)
{
    std::vector<double> s(kQWELTDamperStateElements, 5.0);
    s[0] = 0.0001;
    s[1] = 0.001;
    callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
    EXPECT_NEAR(s[3], 0.7072807146637248, kRelative);
    EXPECT_NEAR(s[4], 0.13258300293690084, kRelative);
    EXPECT_NEAR(s[5], -2.0205463924261466, 2 * kRelative * 2.03);
    EXPECT_NEAR(s[6], 1.6742187509806548, 2 * kRelative * 1.68);
    EXPECT_EQ(s[2], 0.0);

    double one = 1.0, out;
    callKernel(kQWELT_alphatrdamper, 1, 0.0, {&out, s.data(), &one});
    EXPECT_NEAR(out, s[3], kRelative) << "a constant 1 rises with r0";
    double small = -0.5;
    callKernel(kQWELT_alphatrdamper, 1, 0.0, {&out, s.data(), &small});
    EXPECT_EQ(out, 0.0625) << "falls at once to the fourth power, sign ignored";

    // Frame by frame against the formulas, over random splits.
    constexpr int32_t kFrames = 5000;
    std::vector<double> in = noise(kFrames, 1.2, 77), ref(kFrames);
    double e = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
        double p = (in[i] * in[i]) * (in[i] * in[i]);
        if (e > p) e = p; else e = (p - e) * std::exp(s[6] * p + s[5]) + e;
        ASSERT_TRUE(std::isfinite(e)) << "the reference stays where every step is finite";
        ref[i] = e;
    }
    for (uint32_t seed : {0u, 8u, 9u}) {
        callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
        std::vector<double> got(kFrames);
        int32_t at = 0;
        for (int32_t len : seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed)) {
            callKernel(kQWELT_alphatrdamper, len, 0.0, {got.data() + at, s.data(), in.data() + at});
            at += len;
        }
        EXPECT_TRUE(sameBits(got, ref));
        EXPECT_EQ(bitsOf(s[2]), bitsOf(ref.back()));
    }
}

TEST(QWELTDynamicsKernels, ReciprocalCurvesStopAtTheLargestFiniteBoost)
{
    // Below about -6165 dB of gain change exp gives 0 or a subnormal, whose reciprocal is
    // infinite; every finite boost stays 1 / g exactly. The slope 0.001 limits (c = -1).
    constexpr double kLargest = std::numeric_limits<double>::max();
    const std::vector<double> k = compressor(-12.0, 0.001, 6.0);
    struct Case { const char* what; const QWELTKernelDesc* d; bool below; double level; bool overflows; };
    const Case cases[] = {
        {"expander at a level of 0", &kQWELT_alphacompde, true, 0.0, true},
        {"expander at the smallest level", &kQWELT_alphacompde, true, 4.9e-324, true},
        {"expander at 1e-300, a finite boost", &kQWELT_alphacompde, true, 1e-300, false},
        {"compressor at the largest level", &kQWELT_alphacompe, false, kLargest, true},
        {"compressor at 1e300, a finite boost", &kQWELT_alphacompe, false, 1e300, false},
        {"compressor at a level of 0", &kQWELT_alphacompe, false, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double x = c.level, g = -1.0;
        callKernel(*c.d, 1, 0.0, {&g, const_cast<double*>(k.data()), &x});
        const double literal = 1 / refGain(k, c.level, c.below, false);
        ASSERT_EQ(std::isinf(literal), c.overflows);
        EXPECT_EQ(bitsOf(g), bitsOf(c.overflows ? kLargest : literal));
    }
}

TEST(QWELTDynamicsKernels, DamperStepThatWouldOverflowTakesTheInput)
{
    // The rise coefficient r1 · (r0 / r1)^p grows without bound past p = 1. Where the step
    // stays finite it is taken as it is (overshooting the input when the coefficient passes
    // 1); where it overflows, or multiplies 0 by an infinite coefficient, the envelope takes
    // the input's fourth power, itself stopped at the largest double.
    constexpr double kLargest = std::numeric_limits<double>::max();
    struct Case { const char* what; std::vector<double> in; std::vector<double> out; };
    std::vector<double> s(kQWELTDamperStateElements, 0.0);
    s[0] = 0.0001;
    s[1] = 0.05;
    callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
    const double p12 = (1.2 * 1.2) * (1.2 * 1.2);
    const double step12 = p12 * std::exp(s[6] * p12 + s[5]);
    const Case cases[] = {
        {"+12 dB: the step overflows", {4.0}, {256.0}},
        {"+12 dB held: 0 times an infinite coefficient", {4.0, 4.0}, {256.0, 256.0}},
        {"beyond the fourth power's range", {1e100, -1e100}, {kLargest, kLargest}},
        {"+1.6 dB: a finite overshoot is kept", {1.2}, {step12}},
    };
    ASSERT_GT(step12, p12) << "the case must overshoot";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
        std::vector<double> in = c.in, out(in.size(), -1.0);
        callKernel(kQWELT_alphatrdamper, static_cast<int32_t>(in.size()), 0.0, {out.data(), s.data(), in.data()});
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(bitsOf(out[i]), bitsOf(c.out[i])) << "frame " << i;
        EXPECT_EQ(bitsOf(s[2]), bitsOf(c.out.back()));
    }
}

TEST(QWELTDynamicsKernels, DamperRiseCoefficientsAreMinus3DbAtTheirCorner)
{
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0}) {
        for (double t : {0.0001, 0.001, 0.05, 1.0}) {
            std::vector<double> s(kQWELTDamperStateElements, 0.0);
            s[0] = t;
            s[1] = t * 3;
            callKernel(kQWELT_alphatrdamperi, 0, fs, {s.data()});
            const double w = 6.283185307179586 / fs / t;
            if (w < 3.0) {
                EXPECT_NEAR(onePoleDb(s[3], w), kMinus3Db, kCornerToleranceDb) << fs << " " << t;
            }
        }
    }
}
