#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

enum class Shape { Common, Lp, Hp, Bp, Notch };

const QWELTKernelDesc& runnerOf(Shape s)
{
    switch (s) {
    case Shape::Common: return kQWELT_fltbiqcommon;
    case Shape::Lp: return kQWELT_fltbiqlp;
    case Shape::Hp: return kQWELT_fltbiqhp;
    case Shape::Bp: return kQWELT_fltbiqbp;
    case Shape::Notch: return kQWELT_fltbiqnotch;
    }
    return kQWELT_fltbiqcommon;
}

double numerator(Shape s, const double* b, double q, double q1, double q2)
{
    switch (s) {
    case Shape::Common: return b[0] * q + b[1] * q1 + b[2] * q2;
    case Shape::Lp: return b[0] * (q + q1 + q1 + q2);
    case Shape::Hp: return b[0] * (q - q1 - q1 + q2);
    case Shape::Bp: return b[0] * (q - q2);
    case Shape::Notch: return b[0] * (q + q2) + b[1] * q1;
    }
    return 0;
}

// The section written from the description: two delay lines, a target and a pending set.
struct RefBiquad
{
    explicit RefBiquad(Shape s) : shape(s) {}

    Shape shape;
    double cur[5] = {}, tgt[5] = {}, pend[5] = {};
    double w1 = 0, w2 = 0, o1 = 0, o2 = 0, c = 0, cp = 0, f = 0;
    int32_t remaining = 0, N = 0;
    bool pending = false;

    static void load(double* to, const double* k) { to[0] = k[0]; to[1] = k[1]; to[2] = k[2]; to[3] = -k[3]; to[4] = -k[4]; }

    void init(const double* k, double fs)
    {
        load(cur, k);
        w1 = w2 = 0;
        N = static_cast<int32_t>(std::round(0.025 * fs));
        remaining = 0;
        pending = false;
    }
    void start()
    {
        const double pi = 3.141592653589793;
        cp = 0.5 * std::sin(pi / 2 - pi / N);
        c = 0.5 * std::sin(pi / 2);
        f = 2 * std::cos(pi / N);
        remaining = N;
    }
    void update(const double* k)
    {
        if (remaining != 0) { pending = true; load(pend, k); return; }
        start();
        o1 = w1; o2 = w2;
        load(tgt, k);
    }
    double frame(double x)
    {
        if (remaining > 0) {
            double B = 0.5 - c, M = c + 0.5;
            double o = x + cur[3] * o1 + cur[4] * o2;
            double yo = numerator(shape, cur, o, o1, o2);
            double m[5];
            for (int k = 0; k < 5; ++k) m[k] = tgt[k] * B + cur[k] * M;
            double w = x + m[3] * w1 + m[4] * w2;
            double yn = numerator(shape, m, w, w1, w2);
            double y = B * yn + M * yo;
            w2 = w1; w1 = w; o2 = o1; o1 = o;
            double cn = f * c - cp; cp = c; c = cn;
            if (--remaining == 0) {
                std::memcpy(cur, tgt, sizeof cur);
                if (pending) {
                    std::memcpy(tgt, pend, sizeof tgt);
                    start();
                    pending = false;
                    o1 = w1; o2 = w2;
                }
            }
            return y;
        }
        double w = x + cur[3] * w1 + cur[4] * w2;
        double y = numerator(shape, cur, w, w1, w2);
        w2 = w1; w1 = w;
        return y;
    }
};

// A resonant low-pass at 48 kHz (RBJ form, computed here) and a second set to move to.
const double kSetA[5] = {0.0200833655642112, 0.0401667311284225, 0.0200833655642112, -1.5610153912536877, 0.6413488535105328};
const double kSetB[5] = {0.6389437261127494, -1.2778874522254988, 0.6389437261127494, -1.1429805025399011, 0.4127943819110964};
const double kSetC[5] = {0.9, -1.7, 0.85, -1.7, 0.8};

struct Event { int32_t at; const double* set; };

std::vector<double> runReference(Shape shape, const std::vector<double>& in, const std::vector<Event>& events, double fs)
{
    RefBiquad ref{shape};
    ref.init(kSetA, fs);
    std::vector<double> out(in.size());
    size_t e = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        while (e < events.size() && events[e].at == static_cast<int32_t>(i)) ref.update(events[e++].set);
        out[i] = ref.frame(in[i]);
    }
    return out;
}

// The kernels over blocks cut at the events and at a random split.
std::vector<double> runKernels(Shape shape, const std::vector<double>& in, const std::vector<Event>& events, double fs,
                               uint32_t seed, std::vector<double>& state)
{
    state.assign(kQWELTBiquadStateBytes / 8, 0.0);
    callKernel(kQWELT_fltbiqi, 5, fs, {state.data(), const_cast<double*>(kSetA)});
    std::vector<double> out(in.size());
    std::vector<int32_t> parts = seed == 0 ? std::vector<int32_t>{static_cast<int32_t>(in.size())}
                                           : randomSplit(static_cast<int32_t>(in.size()), seed);
    int32_t at = 0;
    size_t e = 0;
    for (int32_t len : parts) {
        const int32_t end = at + len;
        do {
            while (e < events.size() && events[e].at == at)
                callKernel(kQWELT_fltbiqu, 5, 0.0, {state.data(), const_cast<double*>(events[e++].set)});
            const int32_t stop = e < events.size() && events[e].at < end ? events[e].at : end;
            callKernel(runnerOf(shape), stop - at, 0.0, {out.data() + at, state.data(), const_cast<double*>(in.data()) + at});
            at = stop;
        } while (at < end);
    }
    return out;
}

} // namespace

TEST(QWELTBiquadKernels, SectionsMatchThePlainReferenceThroughTransitionsAndSplits)
{
    constexpr int32_t kFrames = 5000;
    const std::vector<double> in = noise(kFrames, 1.0, 51);
    // A transition at 100; two updates during it (only the second waits, then runs its own);
    // one more at the very end of a transition.
    const std::vector<Event> events = {{100, kSetB}, {300, kSetC}, {400, kSetA}, {100 + 2 * 1200, kSetB}};
    for (Shape shape : {Shape::Common, Shape::Lp, Shape::Hp, Shape::Bp, Shape::Notch}) {
        SCOPED_TRACE(runnerOf(shape).name);
        const std::vector<double> ref = runReference(shape, in, events, 48000.0);
        std::vector<double> whole;
        for (uint32_t seed : {0u, 61u, 62u, 63u}) {
            std::vector<double> state;
            const std::vector<double> out = runKernels(shape, in, events, 48000.0, seed, state);
            EXPECT_TRUE(sameBits(out, ref)) << "split " << seed;
            if (seed == 0) whole = state; else EXPECT_TRUE(sameBits(state, whole)) << "state after split " << seed;
        }
    }
}

TEST(QWELTBiquadKernels, ImpulseResponsesOfTheShapes)
{
    const double lp[5] = {0.25, 0, 0, 0, 0};
    const double bp[5] = {1, 0, 0, 0, 0};
    struct C { Shape shape; const double* set; double expected[5]; };
    for (const C& c : {C{Shape::Lp, lp, {0.25, 0.5, 0.25, 0, 0}}, C{Shape::Bp, bp, {1, 0, -1, 0, 0}}}) {
        std::vector<double> s(25, 0.0), io = {1, 0, 0, 0, 0};
        callKernel(kQWELT_fltbiqi, 5, 48000.0, {s.data(), const_cast<double*>(c.set)});
        callKernel(runnerOf(c.shape), 5, 0.0, {io.data(), s.data(), io.data()});   // in place
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(io[i], c.expected[i]) << runnerOf(c.shape).name << " frame " << i;
    }
}

TEST(QWELTBiquadKernels, SettledSineHasTheMagnitudeOfTheCoefficients)
{
    constexpr double kRelative = 1e-9;   // 20,000 settled frames; the start-up decays far below this
    for (const double* set : {kSetA, kSetB, kSetC}) {
        for (double w : {0.01, 0.2, 1.3, 2.9}) {
            std::vector<double> s(25, 0.0);
            callKernel(kQWELT_fltbiqi, 5, 48000.0, {s.data(), const_cast<double*>(set)});
            const int32_t n = 40000;
            std::vector<double> x(n), y(n);
            for (int32_t i = 0; i < n; ++i) x[i] = std::sin(w * i);
            callKernel(kQWELT_fltbiqcommon, n, 0.0, {y.data(), s.data(), x.data()});
            const std::complex<double> z = std::polar(1.0, -w);
            const double h = std::abs((set[0] + set[1] * z + set[2] * z * z) / (1.0 + set[3] * z + set[4] * z * z));
            // The amplitude of the settled half by a least-squares fit of sin and cos.
            double a = 0, b = 0;
            for (int32_t i = n / 2; i < n; ++i) { a += y[i] * std::sin(w * i); b += y[i] * std::cos(w * i); }
            double ss = 0, cc = 0, sc = 0;
            for (int32_t i = n / 2; i < n; ++i) { ss += std::sin(w * i) * std::sin(w * i); cc += std::cos(w * i) * std::cos(w * i); sc += std::sin(w * i) * std::cos(w * i); }
            const double det = ss * cc - sc * sc;
            const double p = (a * cc - b * sc) / det, q = (b * ss - a * sc) / det;
            EXPECT_NEAR(std::hypot(p, q), h, h * kRelative) << "w " << w;
        }
    }
}

TEST(QWELTBiquadKernels, TransitionLengthFollowsTheRate)
{
    struct R { double fs; int32_t frames; };
    for (const R& r : {R{8000, 200}, R{44100, 1103}, R{48000, 1200}, R{96000, 2400}, R{384000, 9600}}) {
        SCOPED_TRACE(r.fs);
        std::vector<double> s(25, 0.0);
        callKernel(kQWELT_fltbiqi, 5, r.fs, {s.data(), const_cast<double*>(kSetA)});
        EXPECT_EQ(highOf(s[24]), r.frames);
        callKernel(kQWELT_fltbiqu, 5, 0.0, {s.data(), const_cast<double*>(kSetB)});
        std::vector<double> in = noise(r.frames + 1, 1.0, 3), out(r.frames + 1);
        callKernel(kQWELT_fltbiqcommon, r.frames - 1, 0.0, {out.data(), s.data(), in.data()});
        EXPECT_EQ(lowOf(s[18]), 1);
        callKernel(kQWELT_fltbiqcommon, 1, 0.0, {out.data(), s.data(), in.data()});
        EXPECT_EQ(lowOf(s[18]), 0);
        EXPECT_EQ(s[0], kSetB[0]);
        EXPECT_EQ(s[3], -kSetB[3]);
        for (int i = 0; i < 25; ++i)
            EXPECT_TRUE(std::isfinite(s[i]) || i == 14 || i == 18 || i == 24 || (i >= 19 && i <= 23)) << i;
    }
}

TEST(QWELTBiquadKernels, RatesBelowTwentyHertzStillFade)
{
    // round(0.025 · 10) = 0 frames would divide by zero when the transition starts.
    std::vector<double> s(25, 0.0);
    callKernel(kQWELT_fltbiqi, 5, 10.0, {s.data(), const_cast<double*>(kSetA)});
    EXPECT_EQ(highOf(s[24]), 1);
    callKernel(kQWELT_fltbiqu, 5, 0.0, {s.data(), const_cast<double*>(kSetB)});
    double x[3] = {1, 0.5, 0.25}, y[3];
    callKernel(kQWELT_fltbiqcommon, 3, 0.0, {y, s.data(), x});
    for (double v : y) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(s[0], kSetB[0]) << "the new set is taken over";
}

TEST(QWELTBiquadKernels, DecayIntoSubnormalsMatchesTheReferenceAndGuardNoiseAvoidsThem)
{
    // The test runs with FTZ and DAZ clear (the process default); the reference does the same
    // arithmetic, so subnormal states must agree bit for bit.
    constexpr int32_t kFrames = 200000;
    std::vector<double> in(kFrames, 0.0);
    in[0] = 1.0;
    RefBiquad ref{Shape::Common};
    ref.init(kSetA, 48000.0);
    std::vector<double> expected(kFrames);
    bool refSubnormal = false;
    for (int32_t i = 0; i < kFrames; ++i) {
        expected[i] = ref.frame(in[i]);
        refSubnormal = refSubnormal || std::fpclassify(ref.w1) == FP_SUBNORMAL;
    }
    ASSERT_TRUE(refSubnormal) << "the decay must pass through subnormals to test anything";
    std::vector<double> s(25, 0.0), out(kFrames);
    callKernel(kQWELT_fltbiqi, 5, 48000.0, {s.data(), const_cast<double*>(kSetA)});
    bool kernelSubnormal = false;
    for (int32_t at = 0; at < kFrames; at += 1000) {
        callKernel(kQWELT_fltbiqcommon, 1000, 0.0, {out.data() + at, s.data(), in.data() + at});
        kernelSubnormal = kernelSubnormal || std::fpclassify(s[5]) == FP_SUBNORMAL;
    }
    EXPECT_TRUE(sameBits(out, expected));
    EXPECT_TRUE(kernelSubnormal);

    // With the denormal guard's noise added upstream, no state element becomes subnormal.
    std::vector<double> guarded(kFrames), generator(1, 0.0);
    uint32_t seed = 1234;
    std::memcpy(generator.data(), &seed, sizeof seed);
    callKernel(kQWELT_denorm, kFrames, 0.0, {guarded.data(), generator.data(), in.data()});
    callKernel(kQWELT_fltbiqi, 5, 48000.0, {s.data(), const_cast<double*>(kSetA)});
    for (int32_t at = 0; at < kFrames; at += 1000) {
        callKernel(kQWELT_fltbiqcommon, 1000, 0.0, {out.data() + at, s.data(), guarded.data() + at});
        for (int e : {5, 6})
            ASSERT_NE(std::fpclassify(s[e]), FP_SUBNORMAL) << "frame " << at;
    }
}

namespace {

const QWELTKernelDesc& lanesFormOf(Shape s)
{
    switch (s) {
    case Shape::Common: return kQWELT_fltbiqcommonlanes;
    case Shape::Lp: return kQWELT_fltbiqlplanes;
    case Shape::Hp: return kQWELT_fltbiqhplanes;
    case Shape::Bp: return kQWELT_fltbiqbplanes;
    case Shape::Notch: return kQWELT_fltbiqnotchlanes;
    }
    return kQWELT_fltbiqcommonlanes;
}

// A stable set of its own for lane l: poles at radius 0.9 .. 0.98, a numerator that uses
// all three coefficients.
std::vector<double> laneSet(size_t l, double shift)
{
    const double r = 0.9 + 0.02 * static_cast<double>(l % 5);
    const double theta = 0.05 + 0.07 * static_cast<double>(l) + shift;
    return {0.2 + 0.01 * static_cast<double>(l), -0.3 + shift, 0.25, -2.0 * r * std::cos(theta), r * r};
}

} // namespace

TEST(QWELTBiquadKernels, LanesGiveEachChannelTheBitsOfItsOwnSection)
{
    // Lanes whose number leaves a remainder on two and four vector lanes, and more than one
    // pass of the kernel takes (16).
    struct Case { const char* what; Shape shape; int lanes; bool inPlace; };
    const Case cases[] = {
        {"one low-pass lane", Shape::Lp, 1, false},
        {"two low-pass lanes", Shape::Lp, 2, false},
        {"three high-pass lanes", Shape::Hp, 3, false},
        {"five common lanes in place", Shape::Common, 5, true},
        {"eight band-pass lanes", Shape::Bp, 8, false},
        {"eight notch lanes in place", Shape::Notch, 8, true},
        {"seventeen low-pass lanes", Shape::Lp, 17, false},
    };
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + levelName(level));
        CodePathLevelScope scope(level);
        expectSectionLanesGiveTheirOwnBits({&runnerOf(c.shape), &lanesFormOf(c.shape), &kQWELT_fltbiqi, &kQWELT_fltbiqu,
                                            kQWELTBiquadStateBytes / 8, &laneSet},
                                           c.lanes, c.inPlace);
    }
}

TEST(QWELTBiquadKernels, LanesOfDifferentNumeratorsShareACallWithTheBitsOfTheirOwnSections)
{
    // Any numerator's lanes form takes the records of the others': each lane runs its own
    // numerator, vectors of different numerators side by side. The product's pair, a
    // high-pass and a low-pass on each channel of a stereo signal, reads each channel twice;
    // one or three lanes of a numerator leave partial vectors at both widths; more than 16
    // lanes take two passes of the kernel.
    using enum Shape;
    std::vector<Shape> interleaved;
    for (int l = 0; l < 19; ++l)
        interleaved.push_back(static_cast<Shape>((l * 3) % 5));
    struct Case { const char* what; std::vector<Shape> shapes; LaneInput input; };
    const Case cases[] = {
        {"a high-pass pair beside a low-pass pair on the same channels", {Hp, Hp, Lp, Lp}, LaneInput::Shared},
        {"a low-pass lane first, then high-pass ones, in place", {Lp, Hp, Hp, Hp}, LaneInput::InPlace},
        {"one lane of each numerator", {Notch, Common, Bp, Lp, Hp}, LaneInput::Own},
        {"nineteen lanes of interleaved numerators", interleaved, LaneInput::Own},
    };
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + levelName(level));
        CodePathLevelScope scope(level);
        std::vector<SectionLanesKind> kinds;
        for (Shape shape : c.shapes)
            kinds.push_back({&runnerOf(shape), &lanesFormOf(shape), &kQWELT_fltbiqi, &kQWELT_fltbiqu,
                             kQWELTBiquadStateBytes / 8, &laneSet});
        expectSectionLanesGiveTheirOwnBits(kinds, c.input);
    }
}
