#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTGlideLevels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Platform/CpuFeatures.h"
#include "SignalKernelSupport.h"
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;
using namespace brv::test;

namespace {

constexpr double kRelative = 1e-15;
constexpr double kTwoPi = 6.283185307179586;

double curve(double d) { return 24 / (d * (((3 + d) * d + 6) * d + 12) + 24); }
double floorOf(double v) { return 1e-15 > v ? 1e-15 : v; }

std::vector<double> glideState(double t0, double t1, double k, int32_t mode, double t4, double t5, double fs)
{
    std::vector<double> s(kQWELTGlideStateElements, 0.0);
    s[0] = t0; s[1] = t1; s[2] = k; setHalves(s[3], mode, 0); s[4] = t4; s[5] = t5;
    callKernel(kQWELT_glissenvi, 0, fs, {s.data()});
    return s;
}

// Reference glide frames from the formulas; returns the outputs and leaves S as the kernel should.
std::vector<double> refGlide(std::vector<double> S, const std::vector<double>& B, const std::vector<double>& A, bool biased,
                             std::vector<double>& endState)
{
    const bool soft = lowOf(S[3]) != 0;
    std::vector<double> out(B.size());
    for (size_t i = 0; i < B.size(); ++i) {
        double b = B[i] * B[i], a = A[i] * A[i];
        S[6] = S[6] + (b - S[6]) * S[11];
        S[8] = S[8] + (b - S[8]) * (b > S[8] ? S[10] : S[11]);
        S[7] = S[7] + (a - S[7]) * S[11];
        S[9] = S[9] + (a - S[9]) * (a > S[9] ? S[10] : S[11]);
        double r = S[6] > S[7] ? std::sqrt((S[7] / (S[6] + 1e-10)) * S[9] / (S[8] + 1e-10))
                               : std::sqrt((S[8] * (S[6] / (S[7] + 1e-10))) / (S[9] + 1e-10));
        if (!biased) {
            out[i] = soft ? curve((S[2] + S[2]) * (1 - r)) : floorOf(1 - (1 - r) * S[2]);
        } else {
            S[12] = S[12] + (r - S[12]) * (r > S[12] ? S[14] : S[13]);
            out[i] = soft ? curve((S[2] + S[2]) * (1 - ((r + 1) - S[12]))) : floorOf(1 - ((-r) + S[12]) * S[2]);
        }
    }
    endState = S;
    return out;
}

template <class Call>
void overParts(const std::vector<int32_t>& parts, Call call)
{
    int32_t at = 0;
    for (int32_t len : parts) {
        call(at, len);
        at += len;
    }
}

template <class Call>
void overSplits(int32_t frames, uint32_t seed, Call call)
{
    overParts(seed == 0 ? std::vector<int32_t>{frames} : randomSplit(frames, seed), call);
}

// frames in calls of 1, 2, 3 ... 130 frames, then again from 1: every short call ends at
// every place of the stages of a call before it.
std::vector<int32_t> risingSplit(int32_t frames)
{
    std::vector<int32_t> parts;
    for (int32_t left = frames, len = 1; left > 0; len = len % 130 + 1) {
        parts.push_back(len < left ? len : left);
        left -= parts.back();
    }
    return parts;
}

} // namespace

TEST(QWELTGlideKernels, SetUpGivesThePartsValues)
{
    std::vector<double> s = glideState(0.01, 0.1, 1, 0, 0.2, 0.0025, 44100.0);
    EXPECT_NEAR(s[10], 0.014146331598634562, 0.0142 * kRelative);
    EXPECT_NEAR(s[11], 0.0014237438457114428, 0.0015 * kRelative * 4);
    EXPECT_NEAR(s[13], 0.0007121255743964094, 0.0008 * kRelative * 8);
    EXPECT_NEAR(s[14], 0.05538224395385846, 0.056 * kRelative);
    for (int e : {6, 7, 8, 9}) EXPECT_EQ(s[e], 0.01);
    EXPECT_EQ(s[12], 1.0);

    std::vector<double> r(kQWELTGlideReleaseStateElements, 0.0);
    r[0] = 0.001; r[1] = 0.1; r[2] = 1.0;
    callKernel(kQWELT_glissenvrlsi, 0, 44100.0, {r.data()});
    EXPECT_NEAR(r[3], 0.13258300293690084, 0.14 * kRelative);
    EXPECT_NEAR(r[4], 0.0014237438457114428, 0.0015 * kRelative * 4);
    for (int e = 5; e <= 8; ++e) EXPECT_EQ(r[e], 1.0);

    std::vector<double> u(kQWELTGlideSustainStateElements, 0.0);
    u[0] = 1.0; u[2] = 500.0;
    callKernel(kQWELT_glissenvsusi, 0, 44100.0, {u.data()});
    EXPECT_NEAR(u[4], 0.06873166507627482, 0.07 * kRelative);
    EXPECT_EQ(u[3], 1.0);
    EXPECT_EQ(u[5], 0.0);
}

TEST(QWELTGlideKernels, CurvesHaveThePartsValues)
{
    // Frozen envelopes (coefficients 0) with sB 1, sA 0.25, pB = pA = 1 give r = 0.5 (to ε).
    struct C { int32_t mode; double r0Out, r05Out; };
    for (const C& c : {C{0, 1e-15, 0.5}, C{1, 24.0 / 112.0, 24.0 / 46.0}}) {
        std::vector<double> s = glideState(0.01, 0.1, 1.0, c.mode, 0.2, 0.0025, 44100.0);
        s[10] = s[11] = 0.0;
        s[6] = 1.0; s[7] = 0.25; s[8] = 1.0; s[9] = 1.0;
        double x = 0.0, out;
        callKernel(kQWELT_glissenv, 1, 0.0, {&out, s.data(), &x, &x});
        EXPECT_NEAR(out, c.r05Out, 1e-9) << "mode " << c.mode;   // ε = 1e-10 shifts r slightly
        s[7] = 0.0;   // r = 0
        callKernel(kQWELT_glissenv, 1, 0.0, {&out, s.data(), &x, &x});
        EXPECT_NEAR(out, c.r0Out, c.r0Out * kRelative) << "mode " << c.mode;
    }
}

TEST(QWELTGlideKernels, KernelsMatchThePlainReferenceOverSplits)
{
    constexpr int32_t kFrames = 5000;
    std::vector<double> B = noise(kFrames, 1.0, 201), A = noise(kFrames, 0.6, 202);
    for (int32_t i = 2000; i < 2600; ++i) A[i] = B[i] = 0.0;   // silence: envelopes fall below ε
    for (bool biased : {false, true})
        for (int32_t mode : {0, 3}) {
            SCOPED_TRACE(std::string(biased ? "biased" : "plain") + (mode ? " soft" : " hard"));
            const std::vector<double> start = glideState(0.003, 0.08, 0.7, mode, 0.2, 0.01, 48000.0);
            std::vector<double> refState;
            const std::vector<double> ref = refGlide(start, B, A, biased, refState);
            for (uint32_t seed : {0u, 203u, 204u}) {
                std::vector<double> s = start, out(kFrames);
                overSplits(kFrames, seed, [&](int32_t at, int32_t len) {
                    callKernel(biased ? kQWELT_glissenvb : kQWELT_glissenv, len, 0.0, {out.data() + at, s.data(), B.data() + at, A.data() + at});
                });
                EXPECT_TRUE(sameBits(out, ref));
                EXPECT_TRUE(sameBits(s, refState));
            }
        }

    // Release and sustain.
    std::vector<double> ctl = noise(kFrames, 0.5, 205);
    for (double& v : ctl) v += 0.5;
    for (bool inverted : {false, true}) {
        std::vector<double> r(kQWELTGlideReleaseStateElements, 0.0);
        r[0] = 0.002; r[1] = 0.05; r[2] = 1.5;
        callKernel(kQWELT_glissenvrlsi, 0, 96000.0, {r.data()});
        std::vector<double> ref(kFrames);
        double y[4] = {1, 1, 1, 1};
        for (int32_t i = 0; i < kFrames; ++i) {
            double x = ctl[i];
            if (y[0] >= x) y[0] = x; else y[0] = y[0] + (x - y[0]) * r[4];
            y[1] = y[1] + (y[0] - y[1]) * r[3];
            if (y[2] >= y[1]) y[2] = y[1]; else y[2] = y[2] + (y[1] - y[2]) * r[4];
            y[3] = y[3] + (y[2] - y[3]) * r[3];
            ref[i] = inverted ? 1 - y[3] : y[3];
        }
        const std::vector<double> start = r;
        for (uint32_t seed : {0u, 206u}) {
            r = start;
            std::vector<double> out(kFrames);
            overSplits(kFrames, seed, [&](int32_t at, int32_t len) {
                callKernel(inverted ? kQWELT_glissenvrls2 : kQWELT_glissenvrls, len, 0.0, {out.data() + at, r.data(), ctl.data() + at});
            });
            EXPECT_TRUE(sameBits(out, ref)) << "release " << inverted;
            EXPECT_EQ(bitsOf(r[8]), bitsOf(y[3]));
        }
    }
    for (bool inverted : {false, true})
        for (int32_t mode : {0, 1}) {
            std::vector<double> u(kQWELTGlideSustainStateElements, 0.0);
            u[0] = 0.8; setHalves(u[1], mode, 0); u[2] = 200.0;
            callKernel(kQWELT_glissenvsusi, 0, 44100.0, {u.data()});
            std::vector<double> ref(kFrames);
            double y = 1, p = 0;
            for (int32_t i = 0; i < kFrames; ++i) {
                double x = inverted ? 1 - ctl[i] : ctl[i];
                double q = x * (1 - std::fabs(p - x));
                if (mode) q = q * q;
                double g = floorOf(1 - (1 - q) * u[0]);
                p = x;
                y = y + (g - y) * u[4];
                ref[i] = inverted ? 1 - y : y;
            }
            const std::vector<double> start = u;
            for (uint32_t seed : {0u, 207u}) {
                u = start;
                std::vector<double> out(kFrames);
                overSplits(kFrames, seed, [&](int32_t at, int32_t len) {
                    callKernel(inverted ? kQWELT_glissenvsus2 : kQWELT_glissenvsus, len, 0.0, {out.data() + at, u.data(), ctl.data() + at});
                });
                EXPECT_TRUE(sameBits(out, ref)) << "sustain " << inverted << mode;
                EXPECT_EQ(bitsOf(u[3]), bitsOf(y));
            }
        }
}

// Each level's glide loop against the plain reference, bit for bit: vector lanes, the one-frame
// tail and the chunk ends must all run a frame's operations alike, so that neither the
// processor nor the host's block split changes a bit. The inputs swap which side is louder
// often (the ratio's branch), fall silent (envelopes below ε), jump by 200 dB and decay into
// subnormals; blocks of 1 to 700 frames end anywhere in a stage and in a vector step, and
// blocks of every length from 1 to 130 in turn cross from the short calls' stagger to the
// long one.
TEST(QWELTGlideKernels, EveryLevelGivesThePlainLoopsBitsOverSplits)
{
    std::vector<const qwelt::GlideKernels*> levels = {&qwelt::glideKernelsSse2()};
    uint64_t mask = 0;
    if (getCpuFeatures(&mask) == statusOk && (mask & kCpuAvx) && (mask & kCpuOsAvxState))
        levels.push_back(&qwelt::glideKernelsAvx());

    constexpr int32_t kFrames = 4001;
    std::vector<double> B = noise(kFrames, 1.0, 301), A = noise(kFrames, 1.0, 302);
    for (int32_t i = 0; i < kFrames; ++i) {
        if ((i / 37) % 2) A[i] *= 0.3; else B[i] *= 0.3;   // the louder side swaps every 37 frames
        if (i >= 1200 && i < 1900) A[i] = B[i] = 0.0;
        if (i >= 1900 && i < 2000) { A[i] *= 1e100; B[i] *= 1e-100; }
        if (i >= 2000 && i < 2600) { A[i] *= 1e-160; B[i] *= 1e-158; }   // powers subnormal or zero
    }
    struct Setting { const char* what; double t0, t1, k, t4, t5; };
    const Setting settings[] = {
        {"product defaults", 0.01, 0.1, 1.0, 0.2, 0.0025},
        {"fast, deep, quick bias", 0.0001, 0.04, 10.0, 0.0001, 0.0001},
        {"slow, no amount", 0.04, 1.0, 0.0, 1.0, 1.0},
    };
    pwtest::libcAllocations = 0;
    pwtest::libcLocks = 0;
    for (const qwelt::GlideKernels* level : levels)
        for (const Setting& c : settings)
            for (bool biased : {false, true})
                for (int32_t mode : {0, 1}) {
                    SCOPED_TRACE(std::string(level->level) + " " + c.what + (biased ? " biased" : " plain") + (mode ? " soft" : " hard"));
                    const std::vector<double> start = glideState(c.t0, c.t1, c.k, mode, c.t4, c.t5, 44100.0);
                    std::vector<double> refState;
                    const std::vector<double> ref = refGlide(start, B, A, biased, refState);
                    for (uint32_t seed : {0u, 303u, 304u, 305u}) {
                        std::vector<double> s = start, out(kFrames);
                        overSplits(kFrames, seed, [&](int32_t at, int32_t len) {
                            if (len == 0)
                                return;
                            pwtest::libcCounting = true;
                            level->frames[biased][mode](out.data() + at, s.data(), B.data() + at, A.data() + at, len);
                            pwtest::libcCounting = false;
                        });
                        EXPECT_TRUE(sameBits(out, ref)) << "split " << seed;
                        EXPECT_TRUE(sameBits(s, refState)) << "split " << seed;
                    }
                    // Calls shorter than the loop's stagger run a stagger of their own.
                    std::vector<double> s = start, out(kFrames);
                    overParts(risingSplit(kFrames), [&](int32_t at, int32_t len) {
                        pwtest::libcCounting = true;
                        level->frames[biased][mode](out.data() + at, s.data(), B.data() + at, A.data() + at, len);
                        pwtest::libcCounting = false;
                    });
                    EXPECT_TRUE(sameBits(out, ref)) << "rising split";
                    EXPECT_TRUE(sameBits(s, refState)) << "rising split";
                }
    // The stages' rings live on the stack: no level allocates or locks.
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);
}

TEST(QWELTGlideKernels, UpdatesKeepTheRunningValuesAndClearsRestartThem)
{
    std::vector<double> s = glideState(0.003, 0.08, 0.7, 0, 0.2, 0.01, 48000.0);
    std::vector<double> x = noise(300, 1.0, 5), out(300);
    callKernel(kQWELT_glissenvb, 300, 0.0, {out.data(), s.data(), x.data(), x.data()});
    std::vector<double> n = glideState(0.003, 0.08, 0.7, 0, 0.2, 0.01, 48000.0);
    const std::vector<double> fresh = n;
    callKernel(kQWELT_glissenvu, 0, 48000.0, {n.data(), s.data()});
    for (int e : {6, 7, 8, 9, 12}) EXPECT_EQ(bitsOf(n[e]), bitsOf(s[e]));
    for (int e : {10, 11, 13, 14}) EXPECT_EQ(bitsOf(n[e]), bitsOf(fresh[e]));
    callKernel(kQWELT_glissenvc, 0, 0.0, {n.data()});
    for (int e : {6, 7, 8, 9}) EXPECT_EQ(n[e], 0.01);
    EXPECT_EQ(n[12], 1.0);
    callKernel(kQWELT_glissenvu, 0, 48000.0, {s.data(), s.data()});   // in place keeps them too
    EXPECT_NE(s[6], 0.01);
}

TEST(QWELTGlideKernels, SustainSettlesAtItsMappedLevel)
{
    struct C { int32_t mode; double x, settled; };
    for (const C& c : {C{0, 1.0, 1.0}, C{0, 0.5, 0.5}, C{1, 0.5, 0.25}}) {
        std::vector<double> u(kQWELTGlideSustainStateElements, 0.0);
        u[0] = 1.0; setHalves(u[1], c.mode, 0); u[2] = 50.0;
        callKernel(kQWELT_glissenvsusi, 0, 48000.0, {u.data()});
        std::vector<double> in(48000, c.x), out(48000);
        callKernel(kQWELT_glissenvsus, 48000, 0.0, {out.data(), u.data(), in.data()});
        EXPECT_NEAR(out.back(), c.settled, 1e-12);
    }
}

TEST(QWELTGlideKernels, CoefficientsAreMinus3DbAtTheirCorners)
{
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
        for (double t : {0.0005, 0.01, 1.0, 10.0}) {
            SCOPED_TRACE(std::to_string(fs) + " " + std::to_string(t));
            std::vector<double> s = glideState(t, t, 1, 0, t, t, fs);
            const double w = (kTwoPi / t) / fs;
            if (w < 3.0) {
                EXPECT_NEAR(onePoleDb(s[10], w), kMinus3Db, kCornerToleranceDb);
            }
            std::vector<double> r(kQWELTGlideReleaseStateElements, 0.0);
            r[0] = t; r[1] = t; r[2] = 0.5;
            callKernel(kQWELT_glissenvrlsi, 0, fs, {r.data()});
            const double wr = (kTwoPi / (t * 0.5)) / fs;
            if (wr < 3.0) {
                EXPECT_NEAR(onePoleDb(r[3], wr), kMinus3Db, kCornerToleranceDb);
            }
            std::vector<double> u(kQWELTGlideSustainStateElements, 0.0);
            u[2] = 1.0 / t;
            callKernel(kQWELT_glissenvsusi, 0, fs, {u.data()});
            const double wu = (kTwoPi * u[2]) / fs;
            if (wu < 3.0) {
                EXPECT_NEAR(onePoleDb(u[4], wu), kMinus3Db, kCornerToleranceDb);
            }
        }
}

// The release and sustain lanes forms against their one-lane kernels, bit for bit at every
// level: lane counts that leave a remainder on two and four vector lanes and more than one
// pass of the kernel takes (16), in place and apart, in one call, over random splits and over
// calls of rising length, and calls whose records mix the plain and the inverted form, also
// within a vector. Each lane has settings and a
// control of its own; lanes 3, 8 and 13 carry special values (NaN, infinities, denormals,
// values beyond 0 .. 1) so that the selects are shown to pick what the one-lane branches
// pick, and sustain lanes alternate the two modes.
TEST(QWELTGlideKernels, ReleaseAndSustainLanesGiveEachChannelTheBitsOfItsOwnCall)
{
    struct Form { const QWELTKernelDesc* one; const QWELTKernelDesc* lanes; };
    const Form release = {&kQWELT_glissenvrls, &kQWELT_glissenvrlslanes};
    const Form releaseInverted = {&kQWELT_glissenvrls2, &kQWELT_glissenvrls2lanes};
    const Form sustain = {&kQWELT_glissenvsus, &kQWELT_glissenvsuslanes};
    const Form sustainInverted = {&kQWELT_glissenvsus2, &kQWELT_glissenvsus2lanes};
    // Lane l runs forms[l % 2] (forms[0] where the second is null).
    struct Case { const char* what; Form forms[2]; bool sustain; int count; bool inPlace; };
    const Case cases[] = {
        {"one release lane", {release, {}}, false, 1, false},
        {"three release lanes", {release, {}}, false, 3, false},
        {"six inverted release lanes in place", {releaseInverted, {}}, false, 6, true},
        {"four release lanes, plain and inverted", {release, releaseInverted}, false, 4, false},
        // A band's pair, and three plain lanes before four inverted ones: vectors that mix the
        // two forms, one of them partly filled.
        {"two release lanes, plain and inverted", {release, releaseInverted}, false, 2, false},
        {"seven release lanes, inverted and plain", {releaseInverted, release}, false, 7, false},
        {"seventeen release lanes, inverted and plain", {releaseInverted, release}, false, 17, false},
        {"two sustain lanes", {sustain, {}}, true, 2, false},
        {"five inverted sustain lanes in place", {sustainInverted, {}}, true, 5, true},
        {"eleven sustain lanes, plain and inverted", {sustain, sustainInverted}, true, 11, false},
    };
    constexpr int32_t kFrames = 2000;
    const double specials[] = {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 4.9e-324, -2.2e-308, 3.0, -1.0, 0.0, -0.0};
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + levelName(level));
        CodePathLevelScope scope(level);
        const size_t lanes = static_cast<size_t>(c.count);
        auto formOf = [&c](size_t l) { return c.forms[1].one != nullptr ? c.forms[l % 2] : c.forms[0]; };
        std::vector<const QWELTKernelDesc*> laneDescs;
        std::vector<std::vector<double>> in(lanes), fresh(lanes), expected(lanes), settled(lanes);
        for (size_t l = 0; l < lanes; ++l) {
            laneDescs.push_back(formOf(l).lanes);
            const double dl = static_cast<double>(l);
            in[l] = noise(kFrames, 0.5, 300 + static_cast<uint32_t>(l));
            for (double& v : in[l])
                v = v * v * (1.0 + 0.2 * dl);   // an envelope-like control, some lanes above 1
            if (l % 5 == 3)
                for (size_t i = 0; i < std::size(specials); ++i)
                    in[l][100 + 37 * i] = specials[i];
            if (c.sustain) {
                fresh[l].assign(kQWELTGlideSustainStateElements, 0.0);
                fresh[l][0] = 0.2 + 0.05 * dl;
                setHalves(fresh[l][1], static_cast<int32_t>(l / 2 % 2), 0);
                fresh[l][2] = 50.0 + 40.0 * dl;
                callKernel(kQWELT_glissenvsusi, 0, 44100.0, {fresh[l].data()});
                fresh[l][3] = 0.3 + 0.01 * dl;   // a running start
                fresh[l][5] = 0.1 * dl;
            } else {
                fresh[l].assign(kQWELTGlideReleaseStateElements, 0.0);
                fresh[l][0] = 0.001 + 0.0005 * dl;
                fresh[l][1] = 0.02 + 0.01 * dl;
                fresh[l][2] = 1.0 + 0.1 * dl;
                callKernel(kQWELT_glissenvrlsi, 0, 48000.0, {fresh[l].data()});
                for (size_t e = 5; e <= 8; ++e)
                    fresh[l][e] = 0.1 * static_cast<double>(e) + 0.02 * dl;
            }
            settled[l] = fresh[l];
            expected[l].resize(kFrames);
            callKernel(*formOf(l).one, kFrames, 0.0, {expected[l].data(), settled[l].data(), in[l].data()});
        }
        // Calls of 1, 2, 3, ... frames start and end the release stages' stagger in every
        // place; the random splits mix long calls with empty and one-frame ones.
        struct Split { const char* what; std::vector<int32_t> lengths; };
        const Split splits[] = {{"one call", {kFrames}}, {"random splits", randomSplit(kFrames, 19u)},
                                {"rising splits", risingSplit(kFrames)}};
        for (const Split& split : splits) {
            SCOPED_TRACE(split.what);
            std::vector<std::vector<double>> out(lanes), state = fresh;
            for (size_t l = 0; l < lanes; ++l)
                out[l] = c.inPlace ? in[l] : std::vector<double>(kFrames);
            callLanesOver(*laneDescs[0], 0, split.lengths, lanes,
                          [&](size_t l, int32_t at) -> LaneBuffers {
                              return {out[l].data() + at, state[l].data(), (c.inPlace ? out[l].data() : in[l].data()) + at};
                          }, laneDescs);
            // A stage or an output a NaN has reached may hold a NaN of another sign: which
            // operand's NaN a sum passes on depends on the order the compiler gives the one-lane
            // kernel's commutative operations (the unoptimised build orders them otherwise).
            // Every other value keeps its bits.
            auto expectSameUpToNaNs = [](const std::vector<double>& got, const std::vector<double>& want,
                                         const char* what, size_t l) {
                ASSERT_EQ(got.size(), want.size());
                for (size_t e = 0; e < got.size(); ++e)
                    if (!(std::isnan(got[e]) && std::isnan(want[e]))) {
                        EXPECT_EQ(bitsOf(got[e]), bitsOf(want[e])) << what << ", lane " << l << ", element " << e;
                    }
            };
            for (size_t l = 0; l < lanes; ++l) {
                expectSameUpToNaNs(out[l], expected[l], "output", l);
                expectSameUpToNaNs(state[l], settled[l], "state", l);
            }
        }
    }
}
