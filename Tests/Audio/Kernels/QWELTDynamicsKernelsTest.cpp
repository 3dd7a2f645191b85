#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTDynamicsLevels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Platform/CpuFeatures.h"
#include "SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

constexpr double kRelative = 1e-15;   // the Part's values, printed to 16 or 17 digits
constexpr double kEpsilon = 0x1p-52;

// The kernels' logarithm and exponential, like the C library's, stay within 1 ulp of the
// correctly rounded value, so a kernel and the formula written with std::log and std::exp may
// differ in the last bits. For a curve: the two logarithms differ by up to 1 ulp of ln x,
// which L, the distance and the knee (whose slope is at most 1) carry into the exponent of
// the gain unscaled (8.69 dB per neper in, 1/8.69 out); L, the distance and d each round once
// more (|o| / 8.69 ulp of the exponent), and the two exponentials and a reciprocal add about
// 1 ulp each.
double curveTolerance(double x, double o, double g)
{
    return std::fabs(g) * kEpsilon * (5.0 + 2.0 * std::fabs(std::log(x)) + 2.0 * std::fabs(o) / 8.685889638065037);
}

// Two logarithms 1 ulp apart, scaled by 8.69 and rounded: at most 2 ulp of the decibels.
bool withinTwoUlp(double got, double want)
{
    const double a = std::fabs(want);
    const double ulp = std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
    return std::fabs(got - want) <= 2.0 * ulp;
}

std::vector<double> compressor(double threshold, double b, double knee)
{
    std::vector<double> k(kQWELTAlphaCompElements, 0.0);
    k[0] = threshold;
    k[1] = b;
    k[2] = knee;
    callKernel(kQWELT_alphacompi, 0, 0.0, {k.data()});
    return k;
}

// The curve written from the formulas, for level x; its distance o into *distance.
double refGain(const std::vector<double>& k, double x, bool below, bool reciprocal, double* distance = nullptr)
{
    double L = 8.685889638065037 * std::log(x);
    double o = below ? k[0] - L : L - k[0];
    if (distance)
        *distance = o;
    double d;
    if (k[5] >= o) d = 0;
    else if (o >= k[7]) d = k[3] * o;
    else d = std::sqrt(k[8] - (o - k[5]) * (o - k[5])) + k[6];
    double g = std::exp(0.11512925464970228 * d);
    // A boost past the largest double (a gain of 0 or subnormal) stops there.
    return reciprocal ? std::min(1 / g, std::numeric_limits<double>::max()) : g;
}

// A damper state with rise times t0 and t1 at 44100 Hz, the envelope at 0.
std::vector<double> damperState(double t0, double t1)
{
    std::vector<double> s(kQWELTDamperStateElements, 0.0);
    s[0] = t0;
    s[1] = t1;
    callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
    return s;
}

// The damper frame by frame as its formulas read, on state s: p = min(largest, x⁴) (a NaN
// stays), a fall to p where the envelope lies above, else (p − e)·g + e, or p where that is
// not at most the largest double. Each frame's g comes from the level's own vector
// exponential on that frame alone (a vector lane depends on its own frame only), so a kernel
// that computes some frames' exponentials together, or skips those it does not need, must
// give these bits exactly.
std::vector<double> plainDamper(const qwelt::DynamicsKernels& level, std::vector<double>& s, const std::vector<double>& in)
{
    constexpr double kLargest = std::numeric_limits<double>::max();
    std::vector<double> out(in.size());
    double e = s[2];
    for (size_t i = 0; i < in.size(); ++i) {
        const double x4 = (in[i] * in[i]) * (in[i] * in[i]);
        const double p = kLargest < x4 ? kLargest : x4;
        if (e > p) {
            e = p;
        } else {
            const double exponent = s[6] * p + s[5];
            double g;
            level.expFrames(&g, &exponent, 1);
            const double next = (p - e) * g + e;
            e = next <= kLargest ? next : p;
        }
        out[i] = e;
    }
    s[2] = e;
    return out;
}

// Damper inputs of n frames by kind: 0 a drum's compressor gain (falling after each hit,
// coming back between, with a ripple: long stretches of one direction), 1 noise that crosses
// 1 (rises past r0 and a coefficient above 1), 2 noise with special values strewn in (NaN,
// infinities, values whose fourth power or step overflows, zeros of both signs, subnormals).
std::vector<double> damperInput(int kind, int32_t n, uint32_t seed)
{
    std::vector<double> v = noise(n, kind == 1 ? 1.3 : 1.0, seed);
    if (kind == 0) {
        for (int32_t i = 0; i < n; ++i) {
            const double since = static_cast<double>((i + static_cast<int32_t>(seed) * 37) % 1500);
            const double hit = since < 40.0 ? since / 40.0 : std::exp(-(since - 40.0) / 300.0);
            v[static_cast<size_t>(i)] = 1.0 - 0.7 * hit + 0.002 * v[static_cast<size_t>(i)];
        }
    }
    if (kind == 2) {
        const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), 1e100, 4.0, 4.0, 0.0, -0.0, 1e-310,
                                   std::numeric_limits<double>::max()};
        std::mt19937 rng(seed);
        for (double x : specials)
            for (int k = 0; k < 3; ++k)
                v[rng() % static_cast<size_t>(n)] = x;
    }
    return v;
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
        std::vector<double> out(level.size()), ref(level.size()), tolerance(level.size());
        for (size_t i = 0; i < level.size(); ++i) {
            double o;
            ref[i] = refGain(k, level[i], r.below, r.reciprocal, &o);
            tolerance[i] = curveTolerance(level[i], o, ref[i]);
        }
        callKernel(*r.d, static_cast<int32_t>(level.size()), 0.0, {out.data(), const_cast<double*>(k.data()), level.data()});
        int32_t outside = 0;
        for (size_t i = 0; i < level.size(); ++i) {
            if (!(std::fabs(out[i] - ref[i]) <= tolerance[i]) && bitsOf(out[i]) != bitsOf(ref[i]) && outside++ < 5)
                ADD_FAILURE() << "level " << level[i] << ": " << out[i] << " against " << ref[i];
        }
        // However the frames are split, each one gives the same bits: the last frames of a
        // call run padded into a whole vector.
        for (uint32_t seed : {5u, 6u}) {
            std::vector<double> split(level.size());
            int32_t at = 0;
            for (int32_t len : randomSplit(static_cast<int32_t>(level.size()), seed)) {
                callKernel(*r.d, len, 0.0, {split.data() + at, const_cast<double*>(k.data()), level.data() + at});
                at += len;
            }
            EXPECT_TRUE(sameBits(split, out)) << "split " << seed;
        }
        std::vector<double> inPlace = level;
        callKernel(*r.d, static_cast<int32_t>(inPlace.size()), 0.0, {inPlace.data(), const_cast<double*>(k.data()), inPlace.data()});
        EXPECT_TRUE(sameBits(inPlace, out)) << "in place";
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
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(withinTwoUlp(out[i], ref[i])) << a[i] << " over " << b[i] << ": " << out[i] << " against " << ref[i];
    std::vector<double> split(999);
    int32_t at = 0;
    for (int32_t len : randomSplit(999, 12)) {
        callKernel(kQWELT_alphatr, len, 0.0, {split.data() + at, a.data() + at, b.data() + at});
        at += len;
    }
    EXPECT_TRUE(sameBits(split, out)) << "split";
    callKernel(kQWELT_alphatr, 999, 0.0, {a.data(), a.data(), b.data()});
    EXPECT_TRUE(sameBits(a, out)) << "in place";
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
    // Each step's exponential may differ from std::exp by 1 ulp; a step moves the envelope by
    // the fraction g of its distance to p, and earlier differences shrink by 1 − g a frame, so
    // the envelope stays within a few ulp of the formula's (a fall to p ends any difference).
    constexpr double kDamperTolerance = 4 * kEpsilon;
    std::vector<double> whole(kFrames);
    callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
    callKernel(kQWELT_alphatrdamper, kFrames, 0.0, {whole.data(), s.data(), in.data()});
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(whole[i], ref[i], kDamperTolerance * ref[i]) << "frame " << i;
    for (uint32_t seed : {8u, 9u}) {
        callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
        std::vector<double> got(kFrames);
        int32_t at = 0;
        for (int32_t len : randomSplit(kFrames, seed)) {
            callKernel(kQWELT_alphatrdamper, len, 0.0, {got.data() + at, s.data(), in.data() + at});
            at += len;
        }
        EXPECT_TRUE(sameBits(got, whole));
        EXPECT_EQ(bitsOf(s[2]), bitsOf(whole.back()));
    }
    std::vector<double> inPlace = in;
    callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
    callKernel(kQWELT_alphatrdamper, kFrames, 0.0, {inPlace.data(), s.data(), inPlace.data()});
    EXPECT_TRUE(sameBits(inPlace, whole)) << "in place";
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
        double o;
        const double literal = 1 / refGain(k, c.level, c.below, false, &o);
        ASSERT_EQ(std::isinf(literal), c.overflows);
        if (c.overflows)
            EXPECT_EQ(bitsOf(g), bitsOf(kLargest));
        else
            EXPECT_NEAR(g, literal, curveTolerance(c.level, o, literal));
    }
}

TEST(QWELTDynamicsKernels, DamperStepThatWouldOverflowTakesTheInput)
{
    // The rise coefficient r1 · (r0 / r1)^p grows without bound past p = 1. Where the step
    // stays finite it is taken as it is (overshooting the input when the coefficient passes
    // 1); where it overflows, or multiplies 0 by an infinite coefficient, the envelope takes
    // the input's fourth power, itself stopped at the largest double.
    constexpr double kLargest = std::numeric_limits<double>::max();
    // The finite overshoot p·g is compared within 2 ulp (one exponential against std::exp,
    // then a product); the other cases involve no exponential's last bits.
    struct Case { const char* what; std::vector<double> in; std::vector<double> out; double tolerance; };
    std::vector<double> s(kQWELTDamperStateElements, 0.0);
    s[0] = 0.0001;
    s[1] = 0.05;
    callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
    const double p12 = (1.2 * 1.2) * (1.2 * 1.2);
    const double step12 = p12 * std::exp(s[6] * p12 + s[5]);
    const Case cases[] = {
        {"+12 dB: the step overflows", {4.0}, {256.0}, 0.0},
        {"+12 dB held: 0 times an infinite coefficient", {4.0, 4.0}, {256.0, 256.0}, 0.0},
        {"beyond the fourth power's range", {1e100, -1e100}, {kLargest, kLargest}, 0.0},
        {"+1.6 dB: a finite overshoot is kept", {1.2}, {step12}, 2 * kEpsilon * step12},
    };
    ASSERT_GT(step12, p12) << "the case must overshoot";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
        std::vector<double> in = c.in, out(in.size(), -1.0);
        callKernel(kQWELT_alphatrdamper, static_cast<int32_t>(in.size()), 0.0, {out.data(), s.data(), in.data()});
        for (size_t i = 0; i < out.size(); ++i) {
            if (c.tolerance > 0)
                EXPECT_NEAR(out[i], c.out[i], c.tolerance) << "frame " << i;
            else
                EXPECT_EQ(bitsOf(out[i]), bitsOf(c.out[i])) << "frame " << i;
        }
        EXPECT_EQ(bitsOf(s[2]), bitsOf(out.back()));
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

TEST(QWELTDynamicsKernels, NanStaysNanAndTheDamperRecoversOnTheNextFrame)
{
    // A NaN level fails both knee comparisons and takes the arc, whose square root keeps it;
    // the reciprocal's clamp lets it through. Ordinary frames beside it are untouched, in any
    // lane of a vector. The damper's NaN step takes the input (NaN) and the next frame's step
    // from a NaN envelope takes that frame's input again.
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> k = compressor(-12.0, 0.05, 6.0);
    for (const QWELTKernelDesc* d : {&kQWELT_alphacomp, &kQWELT_alphacompe, &kQWELT_alphacompd, &kQWELT_alphacompde}) {
        SCOPED_TRACE(d->name);
        std::vector<double> level = {0.5, kNan, 0.25, 1e-6, kNan}, out(level.size());
        callKernel(*d, static_cast<int32_t>(level.size()), 0.0, {out.data(), k.data(), level.data()});
        for (size_t i = 0; i < level.size(); ++i)
            EXPECT_EQ(std::isnan(out[i]), std::isnan(level[i])) << "frame " << i << ": " << out[i];
    }
    std::vector<double> num = {1.0, kNan, 0.5}, den = {2.0, 1.0, kNan}, db(3);
    callKernel(kQWELT_alphatr, 3, 0.0, {db.data(), num.data(), den.data()});
    EXPECT_FALSE(std::isnan(db[0]));
    EXPECT_TRUE(std::isnan(db[1]));
    EXPECT_TRUE(std::isnan(db[2]));

    std::vector<double> s(kQWELTDamperStateElements, 0.0);
    s[0] = 0.0001;
    s[1] = 0.001;
    callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
    std::vector<double> in = {kNan, 0.5, 0.25}, out(3);
    callKernel(kQWELT_alphatrdamper, 3, 0.0, {out.data(), s.data(), in.data()});
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], 0.0625);
    EXPECT_EQ(out[2], 0.25 * 0.25 * (0.25 * 0.25));
}

TEST(QWELTDynamicsKernels, EveryLevelGivesTheBaselineBits)
{
    // The AVX and AVX-512 builds round as the SSE2 build does, lane for lane: the same frames
    // give the same bits at every length from 1 to 17 (each remainder on two, four and eight
    // lanes) and at 1001 frames, from an odd offset, in one call and in random splits. Levels
    // span silence, negatives, NaN, subnormals and the largest double; the damper's input
    // crosses 1 both ways.
    std::vector<const qwelt::DynamicsKernels*> levels = dynamicsLevels();
    levels.erase(levels.begin());
    if (levels.empty())
        GTEST_SKIP() << "this processor runs the baseline build only";
    const qwelt::DynamicsKernels& base = qwelt::dynamicsKernelsSse2();
    constexpr int32_t kFrames = 1001;
    std::vector<double> a = noise(kFrames + 1, 3.0, 91), b = noise(kFrames + 1, 1.0, 92);
    a[3] = 0.0;
    a[10] = std::numeric_limits<double>::quiet_NaN();
    a[17] = std::numeric_limits<double>::max();
    a[24] = 1e-310;
    a[5] = std::numeric_limits<double>::denorm_min();
    a[12] = std::numeric_limits<double>::infinity();
    std::vector<double> k = compressor(-18.0, 0.25, 10.0);
    std::vector<double> absB(b);
    for (double& v : absB) v = std::fabs(v);
    // Buffers 1 and 2 of each kernel: the curves read coefficients and levels, the detector
    // two envelopes, the damper its state and its input.
    enum class Reads { Curve, Detector, Damper };
    struct Row { const char* what; QWELTKernelFn qwelt::DynamicsKernels::*fn; Reads reads; };
    const Row rows[] = {
        {"alphacomp", &qwelt::DynamicsKernels::alphacomp, Reads::Curve},
        {"alphacompe", &qwelt::DynamicsKernels::alphacompe, Reads::Curve},
        {"alphacompd", &qwelt::DynamicsKernels::alphacompd, Reads::Curve},
        {"alphacompde", &qwelt::DynamicsKernels::alphacompde, Reads::Curve},
        {"alphatr", &qwelt::DynamicsKernels::alphatr, Reads::Detector},
        {"alphatrdamper", &qwelt::DynamicsKernels::alphatrdamper, Reads::Damper},
    };
    // Runs r at build d over frames frames in calls of the lengths given; the damper's state
    // carries from call to call.
    auto run = [&](const qwelt::DynamicsKernels& d, const Row& r, const std::vector<int32_t>& lengths) {
        std::vector<double> s(kQWELTDamperStateElements, 0.0);
        s[0] = 0.0001;
        s[1] = 0.01;
        callKernel(kQWELT_alphatrdamperi, 0, 48000.0, {s.data()});
        int32_t frames = 0;
        for (int32_t len : lengths) frames += len;
        std::vector<double> out(static_cast<size_t>(frames), -1.0);
        int32_t at = 0;
        for (int32_t len : lengths) {
            QWELTKernelCall call;
            call.frames = len;
            call.pointers[0] = out.data() + at;
            call.pointers[1] = r.reads == Reads::Curve ? k.data() : r.reads == Reads::Damper ? s.data() : a.data() + 1 + at;
            call.pointers[2] = r.reads == Reads::Detector ? absB.data() + 1 + at : a.data() + 1 + at;
            (d.*r.fn)(&call);
            at += len;
        }
        return out;
    };
    for (const qwelt::DynamicsKernels* level : levels)
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.what) + ", " + level->level);
        for (int32_t n = 1; n <= 17; ++n)
            EXPECT_TRUE(sameBits(run(base, r, {n}), run(*level, r, {n}))) << n << " frames";
        const std::vector<double> expected = run(base, r, {kFrames});
        EXPECT_TRUE(sameBits(expected, run(*level, r, {kFrames})));
        EXPECT_TRUE(sameBits(expected, run(*level, r, randomSplit(kFrames, 5)))) << "random splits";
    }
}

TEST(QWELTDynamicsKernels, DamperGivesTheBitsOfItsFramesRunOneByOne)
{
    // The kernel computes the exponentials only for the vectors of frames where the envelope
    // rises; whichever it computes, every frame must hold the plain frame's bits, at every
    // level, over any split of the calls and in place.
    constexpr int32_t kFrames = 4001;
    const char* kinds[] = {"a drum's gain", "noise past 1", "special values"};
    for (const qwelt::DynamicsKernels* level : dynamicsLevels())
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(level->level) + ", " + kinds[kind]);
            const std::vector<double> in = damperInput(kind, kFrames, 50 + static_cast<uint32_t>(kind));
            std::vector<double> settled = damperState(0.0001, 0.01);
            const std::vector<double> fresh = settled;
            const std::vector<double> expected = plainDamper(*level, settled, in);
            for (uint32_t seed : {0u, 5u, 6u}) {
                SCOPED_TRACE(seed == 0 ? "one call, in place" : "random splits");
                std::vector<double> s = fresh, out = seed == 0 ? in : std::vector<double>(kFrames, -1.0);
                int32_t at = 0;
                for (int32_t len : seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed)) {
                    QWELTKernelCall call;
                    call.frames = len;
                    call.pointers[0] = out.data() + at;
                    call.pointers[1] = s.data();
                    call.pointers[2] = (seed == 0 ? out.data() : const_cast<double*>(in.data())) + at;
                    level->alphatrdamper(&call);
                    at += len;
                }
                EXPECT_TRUE(sameBits(out, expected));
                EXPECT_TRUE(sameBits(s, settled));
            }
        }
}

TEST(QWELTDynamicsKernels, CurvesAndDetectorGiveTheBitsOfTheirFormulasFrameByFrame)
{
    // The kernels compute a run's logarithms, knees and exponentials in separate loops, the
    // table look-ups reading values already stored (the levels, the quotients, the
    // exponentials' reductions). Whatever the order, each frame must hold the bits of its
    // formula written frame by frame with the level's own logarithm and exponential of that
    // frame alone: over several runs, from an odd offset, at levels that are negative, zero,
    // subnormal (a vector of the logarithm that takes its rows from scaled values), on the
    // knee and past it, infinite and NaN. A NaN frame must be NaN; its payload may differ.
    constexpr double kLargest = std::numeric_limits<double>::max();
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr int32_t kFrames = 1001;
    std::vector<double> level = noise(kFrames + 1, 0.6, 71), other = noise(kFrames + 1, 1.0, 72);
    for (double& v : level) v = v * v;
    for (double& v : other) v = std::fabs(v);
    // The largest double as a detector denominator gives a subnormal quotient.
    const double specials[] = {0.0, -0.0, -0.25, 1e-310, std::numeric_limits<double>::denorm_min(), 5e-324 * 3,
                               std::numeric_limits<double>::infinity(), kNan, kLargest, 1.0};
    for (size_t i = 0; i < std::size(specials); ++i) {
        level[9 * i + 3] = specials[i];
        other[11 * i + 40] = specials[i];
    }
    for (int32_t i = 200; i < 208; ++i)    // a whole vector of subnormal levels at any level
        level[static_cast<size_t>(i)] = 1e-312 * i;
    auto scalarLog = [](const qwelt::DynamicsKernels& d, double x) { double y; d.logFrames(&y, &x, 1); return y; };
    auto scalarExp = [](const qwelt::DynamicsKernels& d, double x) { double y; d.expFrames(&y, &x, 1); return y; };
    // The curve as its formulas read: x = max(0, v) (v for a NaN), L, o, the knee's three
    // branches, the gain and its reciprocal capped at the largest double.
    auto curve = [&](const qwelt::DynamicsKernels& d, const std::vector<double>& k, double v, bool below, bool reciprocal) {
        const double x = 0.0 > v ? 0.0 : v;
        const double l = 8.685889638065037 * scalarLog(d, x);
        const double o = below ? k[0] - l : l - k[0];
        const double from = o - k[5];
        const double arc = std::sqrt(k[8] - from * from) + k[6];
        const double decibels = o <= k[5] ? 0.0 : k[7] <= o ? k[3] * o : arc;
        const double g = scalarExp(d, 0.11512925464970228 * decibels);
        if (!reciprocal)
            return g;
        const double boost = 1.0 / g;
        return kLargest < boost ? kLargest : boost;
    };
    auto detector = [&](const qwelt::DynamicsKernels& d, double a, double b) {
        return 8.685889638065037 * scalarLog(d, (a + 1e-15) / (b + 1e-15));
    };
    struct Row { const char* what; QWELTKernelFn qwelt::DynamicsKernels::*fn; bool below, reciprocal, isDetector; };
    const Row rows[] = {
        {"alphacomp", &qwelt::DynamicsKernels::alphacomp, false, false, false},
        {"alphacompe", &qwelt::DynamicsKernels::alphacompe, false, true, false},
        {"alphacompd", &qwelt::DynamicsKernels::alphacompd, true, false, false},
        {"alphacompde", &qwelt::DynamicsKernels::alphacompde, true, true, false},
        {"alphatr", &qwelt::DynamicsKernels::alphatr, false, false, true},
    };
    // The product's detector curve (-12 dB, 20:1, 6 dB knee), a wide knee, and a hard one.
    const std::vector<double> curves[] = {compressor(-12.0, 0.05, 6.0), compressor(-18.0, 0.25, 30.0),
                                          compressor(-6.0, 0.5, 0.0)};
    for (const qwelt::DynamicsKernels* d : dynamicsLevels())
        for (const Row& r : rows)
            for (const std::vector<double>& k : r.isDetector ? std::vector<std::vector<double>>{curves[0]}
                                                              : std::vector<std::vector<double>>(std::begin(curves), std::end(curves))) {
                SCOPED_TRACE(std::string(d->level) + ", " + r.what + ", threshold " + std::to_string(k[0]));
                std::vector<double> out(kFrames, -1.0);
                QWELTKernelCall call;
                call.frames = kFrames;
                call.pointers[0] = out.data();
                call.pointers[1] = r.isDetector ? level.data() + 1 : const_cast<double*>(k.data());
                call.pointers[2] = r.isDetector ? other.data() + 1 : level.data() + 1;
                (d->*r.fn)(&call);
                int32_t wrong = 0;
                for (int32_t i = 0; i < kFrames; ++i) {
                    const double a = level[static_cast<size_t>(i) + 1], b = other[static_cast<size_t>(i) + 1];
                    const double want = r.isDetector ? detector(*d, a, b) : curve(*d, k, a, r.below, r.reciprocal);
                    const double got = out[static_cast<size_t>(i)];
                    const bool same = std::isnan(want) ? std::isnan(got) : bitsOf(got) == bitsOf(want);
                    if (!same && wrong++ < 5)
                        ADD_FAILURE() << "frame " << i << " (" << a << ", " << b << "): " << got << " against " << want;
                }
            }
}

TEST(QWELTDynamicsKernels, DamperLanesGiveEachChannelTheBitsOfItsOwnDamper)
{
    // Lane counts from 1 to 9 (remainders on two- and four-frame vectors alike) and more than
    // one pass of the kernel takes (16); each lane with rise times, an input and a running
    // envelope of its own.
    struct Case { int lanes; bool inPlace; };
    const Case cases[] = {{1, false}, {2, false}, {3, true}, {4, false}, {5, false},
                          {6, false}, {7, true},  {8, false}, {9, false}, {17, true}};
    constexpr int32_t kFrames = 3000;
    for (int32_t level : lanesLevels())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.lanes) + (c.inPlace ? " lanes in place" : " lanes")
                         + levelName(level));
            CodePathLevelScope scope(level);
            const size_t lanes = static_cast<size_t>(c.lanes);
            std::vector<std::vector<double>> in(lanes), fresh(lanes), expected(lanes), settled(lanes);
            for (size_t l = 0; l < lanes; ++l) {
                in[l] = damperInput(static_cast<int>(l % 3), kFrames, 600 + static_cast<uint32_t>(l));
                fresh[l] = damperState(0.0001 * static_cast<double>(l + 1), 0.002 + 0.01 * static_cast<double>(l));
                fresh[l][2] = 0.05 * static_cast<double>(l);    // a running start
                settled[l] = fresh[l];
                expected[l].resize(kFrames);
                callKernel(kQWELT_alphatrdamper, kFrames, 0.0, {expected[l].data(), settled[l].data(), in[l].data()});
            }
            for (uint32_t seed : {0u, 13u}) {
                SCOPED_TRACE(seed == 0 ? "one call" : "random splits");
                std::vector<std::vector<double>> out(lanes), state = fresh;
                for (size_t l = 0; l < lanes; ++l)
                    out[l] = c.inPlace ? in[l] : std::vector<double>(kFrames);
                callLanesOver(kQWELT_alphatrdamperlanes, 0,
                              seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed), lanes,
                              [&](size_t l, int32_t at) -> LaneBuffers {
                                  return {out[l].data() + at, state[l].data(),
                                          (c.inPlace ? out[l].data() : in[l].data()) + at};
                              });
                for (size_t l = 0; l < lanes; ++l) {
                    EXPECT_TRUE(sameBits(out[l], expected[l])) << "lane " << l;
                    EXPECT_TRUE(sameBits(state[l], settled[l])) << "lane " << l;
                }
            }
        }
}
