#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTAlphaEnvFollower.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// A plain reference of the follower, written from the formulas in their order.
struct RefFollower
{
    double y[4] = {0, 0, 0, 0};
    double z = 0;
    double att[4], rel[4], w1, w2, w3, n, a0, a1, r0, r1, m;
    bool fb, inv;

    void setUp(double attack, double release, int32_t am, int32_t rm, bool inverse, double minRate, double p,
               bool feedback, double fs)
    {
        fb = feedback;
        inv = inverse;
        m = minRate;
        double e = feedback ? 2 : 1, fa, fr;
        if (am == 0) { a0 = 1; a1 = 0; fa = e; } else if (am == 1) { a0 = 0; a1 = 1; fa = e; } else { a0 = 1; a1 = -1; fa = e / 2; }
        if (rm == 0) { r0 = 1; r1 = 0; fr = e; } else if (rm == 1) { r0 = 0; r1 = 1; fr = e; } else { r0 = 1; r1 = -1; fr = e / 2; }
        double A = attack / 2, R = release / 2;
        double delta = 6.283185307179586 / fs;
        const double q[4] = {0.25, 0.5, 1, 2};
        for (int j = 0; j < 4; ++j) {
            double wa = std::min(3.141592653589793, delta / (fa * q[j] * A));
            double wr = delta / (fr * q[j] * R);
            att[j] = std::cos(wa) - 1 + std::sqrt((2 - std::cos(wa)) * (2 - std::cos(wa)) - 1);
            rel[j] = std::cos(wr) - 1 + std::sqrt((2 - std::cos(wr)) * (2 - std::cos(wr)) - 1);
        }
        double P = 6 * p - 0.5;
        int i = static_cast<int>(std::floor(P));
        double t = P - i;
        const int table[3][6] = {{1, 1, 1, 0, 0, 0}, {0, 1, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 0}};
        double w[3];
        for (int r = 0; r < 3; ++r) {
            if (i < 0) w[r] = r == 0 ? 1 : 0;
            else if (i >= 5) w[r] = 0;
            else if (table[r][i] == table[r][i + 1]) w[r] = table[r][i];
            else {
                double c = 0.5 + 0.5 * std::cos(3.141592653589793 * t);
                w[r] = table[r][i] == 1 ? c : 1 - c;
            }
        }
        w1 = w[0]; w2 = w[1]; w3 = w[2];
        n = 1 / (w1 + 1 + w2 + w3);
        for (double& v : y) v = inverse ? 1 : 0;
        z = inverse ? 1 : 0;
    }

    double stage(int j, double yv, double v, bool inverse) const
    {
        bool attackBranch = inverse ? yv >= v : v >= yv;
        double r;
        if (!inverse)
            r = attackBranch ? a1 * yv / (1e-15 + v) + a0 : r1 * v / yv + r0;
        else
            r = attackBranch ? a1 * v / (1e-15 + yv) + a0 : r1 * yv / v + r0;
        return yv + (v - yv) * (m > r ? m : r) * (attackBranch ? att[j] : rel[j]);
    }

    int floored = 0;   // frames whose inverse divisor stopped at the guard

    double frame(double x, int variant, double limit)
    {
        bool inverse = variant != 0;
        // The inverse followers divide by the sum itself, but never by less than 1e-15.
        const double d = z < 1e-15 ? 1e-15 : z;
        if (inverse && fb && z < 1e-15) ++floored;
        double u = fb ? (inverse ? x / d : x / (1e-15 + z)) : x;
        if (variant == 2) {
            double L = fb ? limit / d : limit;
            if (y[0] >= u || y[0] <= L) y[0] = stage(0, y[0], u, true);
        } else {
            y[0] = stage(0, y[0], u, inverse);
        }
        for (int j = 1; j < 4; ++j) y[j] = stage(j, y[j], y[j - 1], inverse);
        double s = n * (w1 * y[0] + w2 * y[1] + w3 * y[2] + y[3]);
        double out = fb ? z * s : s;
        z = s;
        return out;
    }
};

std::vector<double> makeState(double attack, double release, int32_t am, int32_t rm, bool inverse, double minRate,
                              double p, bool feedback)
{
    std::vector<double> s(kQWELTAlphaEnvStateElements, -9.0);
    s[0] = attack;
    s[1] = release;
    setHalves(s[2], am, rm);
    std::memset(&s[3], 0, 8);
    std::memset(&s[6], 0, 8);
    if (inverse) std::memset(&s[3], 1, 1);
    if (feedback) std::memset(&s[6], 1, 1);
    s[4] = minRate;
    s[5] = p;
    return s;
}

const QWELTKernelDesc* const kRunners[3] = {&kQWELT_alphaenv, &kQWELT_alphaenvinv, &kQWELT_alphaenvinv2};

} // namespace

TEST(QWELTAlphaEnvKernels, FollowersMatchThePlainReferenceOverRandomSplits)
{
    struct Case { const char* what; double a, r; int32_t am, rm; bool inv; double m, p; bool fb; int variant;
                  bool silence = false; };
    const Case cases[] = {
        {"plain one-poles", 0.001, 0.05, 0, 0, false, 0.0, 0.0, false, 0},
        {"ratio modes, weighting 0.3", 0.002, 0.1, 1, 1, false, 0.05, 0.3, false, 0},
        {"fast modes, feedback", 0.0005, 0.02, 2, 7, false, 0.1, 0.6, true, 0},
        {"instant attack", 0.0, 0.2, 0, 2, false, 0.0, 1.0, false, 0},
        {"inverse", 0.003, 0.03, 1, 2, true, 0.02, 0.5, false, 1},
        {"inverse feedback", 0.003, 0.03, 0, 1, true, 0.02, 0.9, true, 1},
        {"inverse held", 0.001, 0.01, 2, 0, true, 0.0, 0.2, false, 2},
        {"inverse held feedback", 0.001, 0.01, 1, 1, true, 0.01, 0.7, true, 2},
        // A silence lets every stage decay to 0: the divisor then stops at the guard.
        {"inverse feedback through silence", 0.0005, 0.25, 2, 2, true, 0.2, 1.0, true, 1, true},
        {"inverse held feedback through silence", 0.0005, 0.25, 2, 2, true, 0.2, 0.4, true, 2, true},
    };
    constexpr int32_t kFrames = 5000;
    std::vector<double> in = noise(kFrames, 1.0, 21), limit = noise(kFrames, 0.5, 22);
    for (double& v : in) v = std::fabs(v) + 0.01;      // levels, as the module feeds them
    for (double& v : limit) v = std::fabs(v) + 0.2;
    std::vector<double> silenced = in;
    for (int32_t i = 1000; i < 4000; ++i)
        silenced[static_cast<size_t>(i)] = 0.0;
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + levelName(level));
        const CodePathLevelScope atLevel(level);
        const std::vector<double>& x = c.silence ? silenced : in;
        RefFollower ref;
        ref.setUp(c.a, c.r, c.am, c.rm, c.inv, c.m, c.p, c.fb, 44100.0);
        std::vector<double> expected(kFrames);
        for (int32_t i = 0; i < kFrames; ++i)
            expected[i] = ref.frame(x[i], c.variant, limit[i]);
        if (c.silence) {
            EXPECT_GT(ref.floored, 0) << "the silence must reach the guard";
        }
        for (double v : expected)
            ASSERT_TRUE(std::isfinite(v));
        std::vector<double> whole;
        for (uint32_t seed : {0u, 31u, 32u}) {
            std::vector<double> s = makeState(c.a, c.r, c.am, c.rm, c.inv, c.m, c.p, c.fb);
            callKernel(kQWELT_alphaenvi, 0, 44100.0, {s.data()});
            EXPECT_EQ(s[0], c.a / 2);
            std::vector<double> out(kFrames);
            int32_t at = 0;
            for (int32_t len : seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed)) {
                callKernel(*kRunners[c.variant], len, 0.0,
                           {out.data() + at, s.data(), const_cast<double*>(x.data()) + at, limit.data() + at});
                at += len;
            }
            EXPECT_TRUE(sameBits(out, expected));
            if (seed == 0) whole = s; else EXPECT_TRUE(sameBits(s, whole));
        }
    }
}

TEST(QWELTAlphaEnvKernels, SetUpGivesThePartsValues)
{
    // Attack 0: angle π, coefficient 2√2 − 2.
    std::vector<double> s = makeState(0.0, 0.1, 0, 0, false, 0.0, 0.25, false);
    callKernel(kQWELT_alphaenvi, 0, 48000.0, {s.data()});
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(s[11 + 2 * j], 0.8284271247461903, 1e-15 * 0.83);
    // Weighting 0.25: P = 1, t = 0: w1 1, w2 1, w3 0, n 1/3.
    EXPECT_EQ(s[19], 1.0);
    EXPECT_EQ(s[20], 1.0);
    EXPECT_EQ(s[21], 0.0);
    EXPECT_EQ(s[22], 1.0 / 3.0);
    // A second set-up halves the times again.
    callKernel(kQWELT_alphaenvi, 0, 48000.0, {s.data()});
    EXPECT_EQ(s[1], 0.025);

    struct W { double p, w1, w2, w3, n; };
    for (const W& w : {W{0.0, 1, 0, 0, 0.5}, W{1.0, 0, 0, 0, 1.0}}) {
        std::vector<double> t = makeState(0.01, 0.1, 0, 0, false, 0.0, w.p, false);
        callKernel(kQWELT_alphaenvi, 0, 48000.0, {t.data()});
        EXPECT_EQ(t[19], w.w1);
        EXPECT_EQ(t[20], w.w2);
        EXPECT_EQ(t[21], w.w3);
        EXPECT_EQ(t[22], w.n);
    }
}

TEST(QWELTAlphaEnvKernels, UpdateTakesOverTheRunningStagesAndClearStartsFromUnityWhenInverse)
{
    std::vector<double> running = makeState(0.01, 0.1, 1, 1, true, 0.0, 0.5, false);
    callKernel(kQWELT_alphaenvi, 0, 48000.0, {running.data()});
    for (int j = 7; j <= 10; ++j) EXPECT_EQ(running[j], 1.0);
    EXPECT_EQ(running[23], 1.0);
    std::vector<double> in = noise(100, 1.0, 5), out(100);
    callKernel(kQWELT_alphaenvinv, 100, 0.0, {out.data(), running.data(), in.data()});

    std::vector<double> fresh = makeState(0.02, 0.2, 0, 0, true, 0.0, 0.1, false);
    callKernel(kQWELT_alphaenvu, 0, 48000.0, {fresh.data(), running.data()});
    for (int j : {7, 8, 9, 10, 23}) EXPECT_EQ(bitsOf(fresh[j]), bitsOf(running[j]));
    EXPECT_EQ(fresh[0], 0.01);

    const std::vector<double> before = fresh;
    callKernel(kQWELT_alphaenvc, 0, 0.0, {fresh.data()});
    for (int j : {7, 8, 9, 10, 23}) EXPECT_EQ(fresh[j], 1.0);
    for (int j = 0; j < kQWELTAlphaEnvStateElements; ++j)
        if (j < 7 || (j > 10 && j != 23)) {
            EXPECT_EQ(bitsOf(fresh[j]), bitsOf(before[j])) << j;
        }
}

TEST(QWELTAlphaEnvKernels, FeedbackSettlesNearTheInput)
{
    std::vector<double> s = makeState(0.001, 0.001, 0, 0, false, 0.0, 1.0, true);
    callKernel(kQWELT_alphaenvi, 0, 48000.0, {s.data()});
    std::vector<double> in(48000, 0.25), out(48000);
    callKernel(kQWELT_alphaenv, 48000, 0.0, {out.data(), s.data(), in.data()});
    EXPECT_NEAR(s[23], 0.5, 1e-9) << "z·(z + 1e-15) = x";
    EXPECT_NEAR(out.back(), 0.25, 1e-9);
}

TEST(QWELTAlphaEnvKernels, HeldStageOneWaitsAboveTheLimit)
{
    std::vector<double> s = makeState(0.001, 0.001, 0, 0, true, 0.0, 0.0, false);
    callKernel(kQWELT_alphaenvi, 0, 48000.0, {s.data()});
    s[7] = 0.5;   // stage 1 above the limit, target above stage 1
    double x = 2.0, limit = 0.25, out;
    const double y2 = s[8];
    callKernel(kQWELT_alphaenvinv2, 1, 0.0, {&out, s.data(), &x, &limit});
    EXPECT_EQ(s[7], 0.5);
    EXPECT_NE(s[8], y2) << "the later stages keep following";
}

TEST(QWELTAlphaEnvKernels, ReleaseCoefficientIsMinus3DbAtItsCorner)
{
    // The release angle of stage j is 2π / (fs · e · q · R/2); its one-pole is −3 dB there.
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0}) {
        for (double t : {0.001, 0.05, 2.0}) {
            SCOPED_TRACE(std::to_string(fs) + " " + std::to_string(t));
            std::vector<double> s = makeState(t, t, 0, 0, false, 0.0, 0.0, false);
            callKernel(kQWELT_alphaenvi, 0, fs, {s.data()});
            const double q[4] = {0.25, 0.5, 1, 2};
            for (int j = 0; j < 4; ++j) {
                const double w = 6.283185307179586 / fs / (q[j] * t / 2);
                if (w < 3.141592653589793) {
                    EXPECT_NEAR(onePoleDb(s[12 + 2 * j], w), kMinus3Db, kCornerToleranceDb);
                }
            }
        }
    }
}

TEST(QWELTAlphaEnvKernels, NoFramesChangeNothing)
{
    std::vector<double> s = makeState(0.01, 0.1, 0, 0, false, 0.0, 0.5, false);
    callKernel(kQWELT_alphaenvi, 0, 48000.0, {s.data()});
    const std::vector<double> before = s;
    double x = 1.0, out = -3.0;
    for (const QWELTKernelDesc* d : kRunners)
        callKernel(*d, 0, 0.0, {&out, s.data(), &x, &x});
    EXPECT_TRUE(sameBits(s, before));
    EXPECT_EQ(out, -3.0);
}

TEST(QWELTAlphaEnvKernels, NegativeLevelsCountAsZero)
{
    // A fresh plain follower fed -0.5 stays at 0: the falling branch would otherwise divide
    // the level by the stage's 0.
    {
        std::vector<double> s = makeState(0.001, 0.05, 0, 0, false, 0.0, 0.5, false);
        callKernel(kQWELT_alphaenvi, 0, 48000.0, {s.data()});
        double x = -0.5, out = -3.0;
        callKernel(kQWELT_alphaenv, 1, 0.0, {&out, s.data(), &x});
        EXPECT_EQ(bitsOf(out), bitsOf(0.0));
        for (int j : {7, 8, 9, 10, 23}) EXPECT_EQ(bitsOf(s[j]), bitsOf(0.0)) << j;
    }

    // Every mode, direction and feedback setting: a signal with negative values gives, output
    // and state bit for bit, what the plain reference gives for the same signal with each
    // negative value replaced by 0.
    struct Case { const char* what; int32_t am, rm; bool inv; double m, p; bool fb; int variant; };
    const Case cases[] = {
        {"plain one-poles", 0, 0, false, 0.0, 0.0, false, 0},
        {"ratio modes", 1, 1, false, 0.05, 0.3, false, 0},
        {"fast modes", 2, 2, false, 0.1, 0.6, false, 0},
        {"plain one-poles, feedback", 0, 0, false, 0.0, 1.0, true, 0},
        {"fast modes, feedback", 2, 7, false, 0.1, 0.6, true, 0},
        {"inverse, plain", 0, 0, true, 0.0, 0.5, false, 1},
        {"inverse, fast", 2, 2, true, 0.02, 0.5, false, 1},
        {"inverse feedback", 0, 1, true, 0.02, 0.9, true, 1},
        {"inverse held", 2, 0, true, 0.0, 0.2, false, 2},
        {"inverse held feedback", 1, 1, true, 0.01, 0.7, true, 2},
    };
    constexpr int32_t kFrames = 3000;
    std::vector<double> in = noise(kFrames, 1.0, 23), limit = noise(kFrames, 0.5, 24);
    in[0] = -0.5;
    in[1] = -1e-300;   // falls below a stage at 0 by less than any guard
    in[2] = -std::numeric_limits<double>::min() / 4;
    for (int32_t i = 1500; i < 2000; ++i) in[static_cast<size_t>(i)] = -std::fabs(in[static_cast<size_t>(i)]);
    for (double& v : limit) v = std::fabs(v) + 0.2;
    std::vector<double> zeroed = in;
    for (double& v : zeroed) if (v < 0.0) v = 0.0;
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + levelName(level));
        const CodePathLevelScope atLevel(level);
        RefFollower ref;
        ref.setUp(0.002, 0.05, c.am, c.rm, c.inv, c.m, c.p, c.fb, 48000.0);
        std::vector<double> expected(kFrames);
        for (int32_t i = 0; i < kFrames; ++i) expected[i] = ref.frame(zeroed[i], c.variant, limit[i]);

        std::vector<double> s = makeState(0.002, 0.05, c.am, c.rm, c.inv, c.m, c.p, c.fb);
        callKernel(kQWELT_alphaenvi, 0, 48000.0, {s.data()});
        std::vector<double> out(kFrames);
        callKernel(*kRunners[c.variant], kFrames, 0.0, {out.data(), s.data(), in.data(), limit.data()});
        EXPECT_TRUE(sameBits(out, expected));
        for (int j = 0; j < 4; ++j) EXPECT_EQ(bitsOf(s[7 + j]), bitsOf(ref.y[j])) << "stage " << j + 1;
        EXPECT_EQ(bitsOf(s[23]), bitsOf(ref.z));
        for (double v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

namespace {

const QWELTKernelDesc* const kLanesForms[3] = {&kQWELT_alphaenvlanes, &kQWELT_alphaenvinvlanes,
                                               &kQWELT_alphaenvinv2lanes};

} // namespace

TEST(QWELTAlphaEnvKernels, LanesGiveEachChannelTheBitsOfItsOwnFollower)
{
    // Every lane has settings of its own (times, modes, minimum rate, weighting, feedback on
    // every other lane unless a row says all or none) and a signal of its own; lanes whose
    // number leaves a remainder on two, four and eight vector lanes, each vector width the
    // AVX-512 build picks by the count (up to 2, 4, 8 and two vectors of 8), and more lanes
    // than one pass of the kernel takes (16).
    enum Feedback { kEveryOther, kAll, kNone };
    struct Case { const char* what; int variant; int lanes; bool inPlace; Feedback feedback = kEveryOther; };
    std::vector<Case> cases = {
        {"one plain lane", 0, 1, false},
        {"one plain lane with feedback", 0, 1, false, kAll},
        {"two plain lanes", 0, 2, false},
        {"three plain lanes", 0, 3, false},
        {"four plain lanes with feedback", 0, 4, false, kAll},
        {"five plain lanes in place", 0, 5, true},
        {"eight plain lanes", 0, 8, false},
        {"eight plain lanes without feedback", 0, 8, false, kNone},
        {"seventeen plain lanes", 0, 17, false},
        {"three inverse lanes", 1, 3, false},
        {"eight inverse lanes", 1, 8, false},
        {"nine inverse lanes with feedback", 1, 9, false, kAll},
        {"two held lanes", 2, 2, false},
        {"three held lanes", 2, 3, false},
        {"eight held lanes in place", 2, 8, true},
        {"sixteen held lanes without feedback", 2, 16, false, kNone},
    };
    // Every count from 1 to 17 in the directions with the most selects.
    for (int n = 1; n <= 17; ++n) {
        cases.push_back({"inverse lanes", 1, n, false});
        cases.push_back({"held lanes", 2, n, false});
    }
    constexpr int32_t kFrames = 3000;
    // The baseline level, and the AVX and AVX-512 levels where this processor runs them; the
    // expected bits come from the one-lane follower at the baseline level.
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.lanes) + " lanes" + levelName(level));
        const size_t lanes = static_cast<size_t>(c.lanes);
        std::vector<std::vector<double>> in(lanes), limit(lanes), expected(lanes), settled(lanes), fresh(lanes);
        for (size_t l = 0; l < lanes; ++l) {
            const int i = static_cast<int>(l);
            in[l] = noise(kFrames, 1.0, 100 + static_cast<uint32_t>(l));
            for (double& v : in[l]) v = std::fabs(v) + 0.01;
            if (l % 3 == 2)   // a silence that lets the stages decay to the inverse guard
                std::fill(in[l].begin() + 500, in[l].begin() + 2500, 0.0);
            if (l % 4 == 1)
                in[l][7] = -0.25;
            // Special values: subnormal levels, and near the end a NaN and an infinity, which
            // every level must carry through its stages as the baseline does.
            in[l][50 + l] = std::numeric_limits<double>::denorm_min();
            in[l][60] = 1e-310;
            if (l % 5 == 4) {
                in[l][kFrames - 9] = std::numeric_limits<double>::quiet_NaN();
                in[l][kFrames - 5] = std::numeric_limits<double>::infinity();
            }
            limit[l] = noise(kFrames, 0.5, 200 + static_cast<uint32_t>(l));
            for (double& v : limit[l]) v = std::fabs(v) + 0.2;
            const bool feedback = c.feedback == kAll || (c.feedback == kEveryOther && i % 2 == 1);
            fresh[l] = makeState(0.0003 * (i + 1), 0.01 + 0.007 * i, i % 3, (i / 3 + 1) % 3, c.variant != 0,
                                 0.02 * (i % 4), 0.13 * (i % 8), feedback);
            callKernel(kQWELT_alphaenvi, 0, 44100.0, {fresh[l].data()});
            settled[l] = fresh[l];
            expected[l].resize(kFrames);
            const CodePathLevelScope atBaseline(kCodePathGeneric);
            callKernel(*kRunners[c.variant], kFrames, 0.0,
                       {expected[l].data(), settled[l].data(), in[l].data(), limit[l].data()});
        }
        const CodePathLevelScope atLevel(level);
        for (uint32_t seed : {0u, 7u}) {
            SCOPED_TRACE(seed == 0 ? "one call" : "random splits");
            std::vector<std::vector<double>> out(lanes), state = fresh;
            for (size_t l = 0; l < lanes; ++l)
                out[l] = c.inPlace ? in[l] : std::vector<double>(kFrames);
            callLanesOver(*kLanesForms[c.variant], 0,
                          seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed), lanes,
                          [&](size_t l, int32_t at) -> LaneBuffers {
                              return {out[l].data() + at, state[l].data(),
                                      (c.inPlace ? out[l].data() : in[l].data()) + at, limit[l].data() + at, nullptr};
                          });
            for (size_t l = 0; l < lanes; ++l) {
                EXPECT_TRUE(sameBits(out[l], expected[l])) << "lane " << l;
                EXPECT_TRUE(sameBits(state[l], settled[l])) << "lane " << l;
            }
        }
    }
}

namespace {

// A chained lanes call's lanes: buffers by number, so that a fed lane's input can be its
// source's output and an in-place lane's output its input.
struct ChainLane
{
    int parent;          // the lane whose output this lane reads, or -1
    size_t in, out;      // buffer numbers
    std::vector<double> limit, state;
};

// The lanes' chain levels: 0 without a parent, one more than the parent's.
int levelOf(const std::vector<ChainLane>& lanes, size_t l)
{
    return lanes[l].parent < 0 ? 0 : 1 + levelOf(lanes, static_cast<size_t>(lanes[l].parent));
}

} // namespace

TEST(QWELTAlphaEnvKernels, ChainedLanesGiveTheBitsOfTheirCallsOneAfterAnother)
{
    // A lanes call whose later lanes read earlier lanes' outputs (the leveler envelopes
    // feeding the bands' two envelopes each, as the product chains them) must leave every
    // buffer and state as the feeding lanes' call followed by the fed lanes' call does. The
    // oracle runs the one-lane follower at the baseline level chain level by chain level,
    // every lane of a level reading its input as the levels before left it. Fed lane j reads source j % sources; "in place" writes each fed lane
    // over its input, its source's output (one fed lane to a source: a second one would, in
    // record order, read the first one's output); "interleaved" puts each fed lane right after its
    // source's lanes in the call; "two deep" makes the last fed lane read the first fed
    // lane's output.
    enum Feedback { kNone, kAll, kEveryOther, kFedOnly };
    struct Case { const char* what; int variant, sources, fed; Feedback feedback; bool inPlace = false;
                  bool interleaved = false; bool twoDeep = false; };
    std::vector<Case> cases = {
        {"plain, the product's chain", 0, 2, 4, kNone},
        {"plain, feedback on the fed lanes", 0, 2, 4, kFedOnly},
        {"plain, feedback everywhere, in place", 0, 2, 2, kAll, true},
        {"inverse, mixed feedback, interleaved", 1, 2, 4, kEveryOther, false, true},
        {"held, in place", 2, 4, 4, kNone, true},
        {"held, mixed feedback", 2, 2, 6, kEveryOther},
        {"inverse, two deep", 1, 2, 3, kNone, false, false, true},
        {"plain, two deep, mixed feedback", 0, 1, 2, kEveryOther, false, false, true},
        {"plain, eight feeding eight", 0, 8, 8, kNone},
        {"inverse, eight feeding eight in place", 1, 8, 8, kEveryOther, true},
        {"held, eight feeding eight interleaved", 2, 8, 8, kAll, false, true},
        {"plain, nine feeding nine across two kernel passes", 0, 9, 9, kEveryOther},
        {"inverse, three feeding five interleaved", 1, 3, 5, kNone, false, true},
    };
    for (int variant = 0; variant < 3; ++variant)
        for (int sources = 1; sources <= 2; ++sources)
            for (int fed = 1; fed <= 6; ++fed)
                cases.push_back({"counts", variant, sources, fed, fed % 2 == 0 ? kNone : kEveryOther});
    constexpr int32_t kFrames = 3000;
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.sources) + " + " + std::to_string(c.fed) + " lanes"
                     + levelName(level));
        // The lanes in call order, and the buffers they start with.
        std::vector<ChainLane> lanes;
        std::vector<std::vector<double>> buffers;
        std::vector<size_t> sourceLane(static_cast<size_t>(c.sources));
        auto addLane = [&](int parent, bool inPlace) {
            const size_t l = lanes.size();
            const int i = static_cast<int>(l);
            ChainLane lane;
            lane.parent = parent;
            if (parent < 0) {
                std::vector<double> in = noise(kFrames, 1.0, 400 + static_cast<uint32_t>(l));
                for (double& v : in) v = std::fabs(v) + 0.01;
                if (l % 3 == 2)   // a silence that lets the stages decay to the inverse guard
                    std::fill(in.begin() + 700, in.begin() + 2200, 0.0);
                in[11] = -0.25;
                in[40 + l] = std::numeric_limits<double>::denorm_min();
                in[90] = 1e-310;
                if (l == 1) {     // carried through both links of the chain as the baseline does
                    in[kFrames - 12] = std::numeric_limits<double>::quiet_NaN();
                    in[kFrames - 6] = std::numeric_limits<double>::infinity();
                }
                buffers.push_back(in);
                lane.in = buffers.size() - 1;
            } else {
                lane.in = lanes[static_cast<size_t>(parent)].out;
            }
            if (inPlace) {
                lane.out = lane.in;
            } else {
                buffers.emplace_back(kFrames, -7.0);
                lane.out = buffers.size() - 1;
            }
            lane.limit = noise(kFrames, 0.5, 500 + static_cast<uint32_t>(l));
            for (double& v : lane.limit) v = std::fabs(v) + 0.2;
            const bool fed = parent >= 0;
            const bool feedback = c.feedback == kAll || (c.feedback == kEveryOther && i % 2 == 1)
                                  || (c.feedback == kFedOnly && fed);
            lane.state = makeState(0.0004 * (i + 1), 0.012 + 0.005 * i, i % 3, (i / 3 + 1) % 3, c.variant != 0,
                                   0.02 * (i % 4), 0.11 * (i % 9), feedback);
            callKernel(kQWELT_alphaenvi, 0, 44100.0, {lane.state.data()});
            lanes.push_back(lane);
            return l;
        };
        auto addFed = [&](int j) {
            const bool deep = c.twoDeep && j == c.fed - 1 && j > 0;
            size_t parent = sourceLane[static_cast<size_t>(j % c.sources)];
            if (deep) {
                for (size_t l = 0; l < lanes.size(); ++l)
                    if (lanes[l].parent >= 0) { parent = l; break; }
            }
            addLane(static_cast<int>(parent), c.inPlace && !deep);
        };
        for (int s = 0; s < c.sources; ++s) {
            sourceLane[static_cast<size_t>(s)] = addLane(-1, false);
            if (c.interleaved)
                for (int j = s; j < c.fed; j += c.sources)
                    addFed(j);
        }
        if (!c.interleaved)
            for (int j = 0; j < c.fed; ++j)
                addFed(j);

        // The oracle: chain level after chain level, one lane at a time at the baseline.
        std::vector<std::vector<double>> expected = buffers;
        std::vector<std::vector<double>> settled(lanes.size());
        {
            const CodePathLevelScope atBaseline(kCodePathGeneric);
            int deepest = 0;
            for (size_t l = 0; l < lanes.size(); ++l) deepest = std::max(deepest, levelOf(lanes, l));
            for (int chainLevel = 0; chainLevel <= deepest; ++chainLevel) {
                const std::vector<std::vector<double>> before = expected;
                for (size_t l = 0; l < lanes.size(); ++l) {
                    if (levelOf(lanes, l) != chainLevel) continue;
                    settled[l] = lanes[l].state;
                    std::vector<double> in = before[lanes[l].in];
                    callKernel(*kRunners[c.variant], kFrames, 0.0,
                               {expected[lanes[l].out].data(), settled[l].data(), in.data(), lanes[l].limit.data()});
                }
            }
        }
        const CodePathLevelScope atLevel(level);
        for (uint32_t seed : {0u, 13u, 14u}) {
            SCOPED_TRACE(seed == 0 ? "one call" : "random splits " + std::to_string(seed));
            std::vector<std::vector<double>> got = buffers;
            std::vector<std::vector<double>> state(lanes.size());
            for (size_t l = 0; l < lanes.size(); ++l) state[l] = lanes[l].state;
            callLanesOver(*kLanesForms[c.variant], 0,
                          seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed), lanes.size(),
                          [&](size_t l, int32_t at) -> LaneBuffers {
                              return {got[lanes[l].out].data() + at, state[l].data(), got[lanes[l].in].data() + at,
                                      lanes[l].limit.data() + at, nullptr};
                          });
            for (size_t b = 0; b < buffers.size(); ++b)
                EXPECT_TRUE(sameBits(got[b], expected[b])) << "buffer " << b;
            for (size_t l = 0; l < lanes.size(); ++l)
                EXPECT_TRUE(sameBits(state[l], settled[l])) << "lane " << l;
        }
    }
}

TEST(QWELTAlphaEnvKernels, LanesWhoseSourcesGoRoundRunSideBySideAfterTheOthers)
{
    // Lane 0 feeds lane 1; lanes 2 and 3 name each other as sources (lane 4 names itself,
    // which is no source): a circle has no order, so the call neither refuses nor skips them
    // but runs them, on inputs of their own, after the others. The level builds take lanes
    // with their sources; the baseline has no table of its own.
    constexpr int32_t kFrames = 1000;
    constexpr int kLanes = 5;
    const int sources[kLanes] = {-1, 0, 3, 2, 4};
    for (int32_t level : lanesLevels()) {
        if (level == kCodePathGeneric)
            continue;
        SCOPED_TRACE(levelName(level));
        const QWELTAlphaEnvLanesTable* table = level == kTestLevelAvx512 ? alphaEnvLanesAvx512() : alphaEnvLanesAvx();
        std::vector<std::vector<double>> out(kLanes, std::vector<double>(kFrames, -7.0)), state(kLanes), in(kLanes);
        for (int l = 0; l < kLanes; ++l) {
            in[l] = noise(kFrames, 1.0, 600 + static_cast<uint32_t>(l));
            for (double& v : in[l]) v = std::fabs(v);
            state[l] = makeState(0.001 * (l + 1), 0.03, l % 3, 1, false, 0.01, 0.2 * l, l == 3);
            callKernel(kQWELT_alphaenvi, 0, 48000.0, {state[l].data()});
        }
        // The oracle, one lane at a time at the baseline.
        std::vector<std::vector<double>> expected = out, settled = state;
        {
            const CodePathLevelScope atBaseline(kCodePathGeneric);
            const double* inputs[kLanes] = {in[0].data(), expected[0].data(), in[2].data(), in[3].data(), in[4].data()};
            for (int l : {0, 4, 1, 2, 3})
                callKernel(kQWELT_alphaenv, kFrames, 0.0,
                           {expected[l].data(), settled[l].data(), const_cast<double*>(inputs[l])});
        }
        QWELTAlphaEnvLane lanes[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            const int source = sources[l];
            lanes[l] = {out[l].data(), state[l].data(), l == 1 ? out[0].data() : in[l].data(), nullptr, source};
        }
        const CodePathLevelScope atLevel(level);
        table->run[0](lanes, kLanes, kFrames);
        for (int l = 0; l < kLanes; ++l) {
            EXPECT_TRUE(sameBits(out[l], expected[l])) << "lane " << l;
            EXPECT_TRUE(sameBits(state[l], settled[l])) << "lane " << l;
        }
    }
}
