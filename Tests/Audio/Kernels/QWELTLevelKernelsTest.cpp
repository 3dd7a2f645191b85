/*
 * Checks a family of level-meter and RMS kernels against plain scalar arithmetic, mostly demanding
 * equal bits rather than closeness. RefMeter models the meter frame by frame, while Meter owns the
 * history and state buffers that the kernels read and update across calls. A meter must be
 * initialised from its settings before a run, and its state carries on from one call to the next,
 * so a signal cut into random parts has to end exactly where one long call ends. The later tests
 * run several channels through the lanes kernels and compare each with a one-lane run of the same
 * signal, at each code path level that lanesLevels() lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// A plain reference of the meter: per frame, a block counter, and a close that rescans only
// when the held block leaves the window. Written from the formulas, not from the kernel.
enum class MeterKind { Max, Min, Diff };

// Call init() first, then frame() once per sample; frame() calls closeBlock() itself when a block
// is full. The formulas are compared bit for bit with the kernels, so regrouping an expression
// that looks equivalent can change the last bit and fail the tests.
struct RefMeter
{
    explicit RefMeter(MeterKind k) : kind(k) {}

    MeterKind kind;
    bool ratio = false;
    // N is the number of blocks in the window and B the number of frames in a block, so a held
    // value can last for N * B frames.
    int32_t N = 1, B = 1;
    // P and Q are the smoothed powers of the two inputs and E is the envelope. S is the smoothed
    // reference that ratio mode divides by. X is the extreme of the block still open, H the
    // extreme held over the window, and R the reading as of the last closed block.
    double P = 0, Q = 0, E = 0, S = 0, R = 0, X = 0, H = 0, k1 = 0, k2 = 0, k3 = 0;
    // left counts the frames until the open block closes. hold counts how many more closes the
    // held block survives before a rescan is due. w is the history slot the next close writes, and
    // it moves downwards.
    int32_t left = 0, hold = 0, w = 0;
    // A ring of N block values. Since w moves down after each write, history[w] is the oldest
    // entry and the slot above it, wrapping at N, is the newest.
    std::vector<double> history;

    void init(double V, int32_t n, int32_t b, double t1, double t2, double t3, bool flag, double fs)
    {
        N = n;
        B = b;
        ratio = flag;
        const double omega = 6.283185307179586 / fs;
        // Turns a time into the coefficient of a one-pole smoother whose corner lies at 1 / (t *
        // 1.3643161) Hz. The time must not be 0, because the cosine of the infinite quotient would
        // be NaN; only t2 is guarded against that below.
        auto coef = [omega](double t) {
            double x = std::cos(omega / (t * 1.3643161));
            double kappa = 2.0 - x;
            return (1.0 - kappa) + std::sqrt(kappa * kappa - 1.0);
        };
        k1 = coef(t1);
        k2 = t2 < 0.0001 ? 1.0 : coef(t2);
        k3 = coef(t3);
        P = Q = E = S = R = X = H = V;
        history.assign(static_cast<size_t>(N), V);
        left = B;
        // Starts at N, one more than the N - 1 set by a new extreme, because the starting value V
        // sits in no block that has been closed yet.
        hold = N;
        w = N - 1;
    }

    void closeBlock()
    {
        const bool mx = kind == MeterKind::Max;
        history[static_cast<size_t>(w)] = X;
        w = w == 0 ? N - 1 : w - 1;
        // Equality counts as a new extreme, so a repeated peak renews its hold instead of running
        // out and forcing a rescan. The difference meter takes the minimum side here, like the
        // minimum meter.
        if (mx ? X >= H : X <= H) {
            H = X; hold = N - 1; R = X;
        } else if (hold != 0) {
            // The held block is still in the window. With N = 4 a new extreme sets hold to 3, the
            // next three closes bring it to 0, and the fourth overwrites that block's slot and has
            // to rescan.
            hold -= 1; R = H;
        } else {
            // The scan runs from the oldest entry, k = 0, to the one just written, k = N - 1.
            // Because ties are taken, the newest of equal values wins. Its k is also the number of
            // closes it still survives, so it can go straight into hold: the newest gives N - 1,
            // the oldest gives 0.
            int32_t best = 0;
            double kept = history[static_cast<size_t>(w)];
            for (int32_t k = 0; k < N; ++k) {
                // w - k goes below 0 once the scan passes slot 0, and the C++ remainder keeps the
                // sign. Adding N before the second remainder brings it back into range: w = 1, k =
                // 3, N = 4 gives -2, then 2.
                const double v = history[static_cast<size_t>(((w - k) % N + N) % N)];
                if (mx ? v >= kept : v <= kept) { kept = v; best = k; }
            }
            H = kept; hold = best; R = H;
        }
        // The next block starts from the current envelope and not from 0 or an infinity, so its
        // value is already meaningful before its first frame.
        X = E;
        left = B;
    }

    void frame(double x, double b)
    {
        // The difference meter smooths both powers with k1. Without the ratio flag it stops there:
        // envelope, counters and history keep their initial values and no block ever closes.
        if (kind == MeterKind::Diff) {
            P = P + (x * x - P) * k1;
            Q = Q + (b * b - Q) * k1;
            if (!ratio)
                return;
            // A divisor of 0, or one so small the quotient overflows, gives the ratio 1.
            double r = P / Q;
            // Both tests are needed. P / Q with both at 0 is NaN, which isinf does not catch, and
            // a nonzero P over a subnormal Q can overflow although Q is not 0.
            if (Q == 0.0 || std::isinf(r)) r = 1.0;
            // S takes in the new ratio before E is divided by it. The minimum meter below does it
            // the other way round, dividing by the old S first, and swapping either order changes
            // the results.
            S = S + (r - S) * k3;
            E = r / S;
            if (S == 0.0 || std::isinf(E)) E = 1.0;
            X = E < X ? E : X;
        } else if (kind == MeterKind::Max) {
            const double x2 = x * x;
            P = P + (x2 - P) * k1;
            // The maximum envelope jumps up to P at once and falls back towards it with k2. The
            // minimum envelope mirrors this: it drops at once and rises with k2.
            if (P > E) E = P; else E = E + (P - E) * k2;
            // The block value covers the raw square as well as the envelope, so a single loud
            // sample counts in full even when P has barely moved.
            double t = x2 > X ? x2 : X;
            X = E > t ? E : t;
        } else {
            double v = x * x;
            if (ratio) {
                const double x2 = v;
                v = x2 / S;
                if (S == 0.0 || std::isinf(v)) v = 1.0;
                S = S + (x2 - S) * k3;
            }
            P = P + (v - P) * k1;
            if (E > P) E = P; else E = E + (P - E) * k2;
            double t = v < X ? v : X;
            X = E < t ? E : t;
        }
        left -= 1;
        if (left == 0)
            closeBlock();
    }
};

// Holds the two buffers a meter kernel works on and initialises them in its constructor. Both are
// vectors held by value, so copying a Meter gives an independent meter at the same point of its
// run, which the lanes tests rely on.
struct Meter
{
    std::vector<double> state = std::vector<double>(kQWELTMeterStateElements, 0.0);
    std::vector<double> history;

    // The history is filled with -7 so that a slot the initialising kernel failed to write would
    // stand out; the starting values used in these tests are never negative.
    Meter(double V, int32_t N, int32_t B, double t1, double t2, double t3, bool flag, double fs)
        : history(static_cast<size_t>(N), -7.0)
    {
        state[0] = V;
        // N and B share one element as two 32-bit halves, as do the counters that the tests read
        // back with lowOf and highOf.
        setHalves(state[1], N, B);
        state[2] = t1;
        state[3] = t2;
        state[4] = t3;
        unsigned char one = 1;   // the flag is the element's first byte
        std::memset(&state[5], 0, sizeof(double));
        if (flag)
            std::memcpy(&state[5], &one, 1);
        // The buffer order is history first, then state. The running kernels add their inputs
        // after these, and the variants that report readings put the readings buffer between state
        // and inputs. The sample rate travels as the scalar.
        callKernel(kQWELT_meteri, 0, fs, {history.data(), state.data()});
    }
};

const QWELTKernelDesc& runnerOf(MeterKind k)
{
    return k == MeterKind::Max ? kQWELT_meter : k == MeterKind::Min ? kQWELT_meterc : kQWELT_meterd;
}

} // namespace

// Pins the state layout the other tests index into. With N = 5 and B = 64, the hold counter starts
// at 5, the write index at 4 and the frames left at 64, and each envelope element and history slot
// starts at V = 0.25.
TEST(QWELTLevelKernels, MeterInitialisesCoefficientsHistoryAndCounters)
{
    Meter m(0.25, 5, 64, 0.01, 0.0, 0.3, false, 48000.0);
    RefMeter ref{MeterKind::Max};
    ref.init(0.25, 5, 64, 0.01, 0.0, 0.3, false, 48000.0);
    EXPECT_EQ(bitsOf(m.state[11]), bitsOf(ref.k1));
    EXPECT_EQ(m.state[12], 1.0) << "t2 below 0.0001 makes E follow P at once";
    EXPECT_EQ(bitsOf(m.state[13]), bitsOf(ref.k3));
    for (int e : {6, 7, 8, 9, 10, 14, 16, 17})
        EXPECT_EQ(m.state[static_cast<size_t>(e)], 0.25) << e;
    for (double h : m.history)
        EXPECT_EQ(h, 0.25);
    EXPECT_EQ(lowOf(m.state[15]), 4);
    EXPECT_EQ(highOf(m.state[15]), 64);
    EXPECT_EQ(lowOf(m.state[18]), 5);
    EXPECT_EQ(highOf(m.state[18]), 4);
    EXPECT_EQ(lowOf(m.state[19]), 5);
    EXPECT_EQ(highOf(m.state[19]), 4);
}

TEST(QWELTLevelKernels, HeldBlockLeavesTheWindowAfterNBlocks)
{
    // N 4, B 2; a very slow P keeps E far below the block values, so each block's value is
    // the square of its input: 5, 1, 1, 1, 1 read 5, 5, 5, 5, 1.
    Meter m(0.0, 4, 2, 1000.0, 1000.0, 1.0, false, 48000.0);
    // The 5 goes into slot 3 and the write index then runs 2, 1, 0 and back to 3. The fifth close
    // therefore overwrites the 5, finds the hold counter at 0 and rescans four values of 1.
    const double blocks[] = {5, 1, 1, 1, 1};
    const double readings[] = {5, 5, 5, 5, 1};
    for (int b = 0; b < 5; ++b) {
        const double in[2] = {std::sqrt(blocks[b]), std::sqrt(blocks[b])};
        callKernel(kQWELT_meter, 2, 0.0, {m.history.data(), m.state.data(), const_cast<double*>(in)});
        // The tolerance is needed because squaring a rounded square root does not give back
        // exactly 5.
        EXPECT_NEAR(m.state[10], readings[b], 1e-15 * readings[b] + 1e-9) << "block " << b;
    }
    EXPECT_EQ(lowOf(m.state[18]), 3) << "the rescan keeps the newest of equal values";
}

TEST(QWELTLevelKernels, EqualBlocksKeepRefreshingTheHold)
{
    // With one frame per block each call closes a block of the same value. Each equals or beats
    // the held one, so the hold counter returns to N - 1 = 2 every time and never counts down.
    Meter m(0.0, 3, 1, 1000.0, 1000.0, 1.0, false, 48000.0);
    for (int b = 0; b < 6; ++b) {
        double in = std::sqrt(3.0);
        callKernel(kQWELT_meter, 1, 0.0, {m.history.data(), m.state.data(), &in});
        EXPECT_EQ(lowOf(m.state[18]), 2);
    }
}

TEST(QWELTLevelKernels, MetersMatchThePlainReferenceOverRandomSplits)
{
    struct Case { const char* what; MeterKind kind; bool ratio; double V; int32_t N, B; bool silentA = false; };
    const Case cases[] = {
        {"max", MeterKind::Max, false, 0.0, 7, 33},
        {"min", MeterKind::Min, false, 1.0, 5, 17},
        {"min ratio", MeterKind::Min, true, 0.5, 4, 64},
        {"min ratio from V 0", MeterKind::Min, true, 0.0, 4, 64},
        {"diff ratio", MeterKind::Diff, true, 0.3, 6, 40},
        {"diff plain", MeterKind::Diff, false, 0.0, 3, 10},
        {"diff ratio from V 0, a silent first", MeterKind::Diff, true, 0.0, 3, 10, true},
        {"one-frame blocks, one block", MeterKind::Max, false, 0.0, 1, 1},
    };
    // The frame count need not be a multiple of the block length: for B = 33, 5000 frames make 151
    // blocks and 17 frames, so the run ends inside a block and the open block's value and counter
    // are compared as well.
    constexpr int32_t kFrames = 5000;
    const std::vector<double> a = noise(kFrames, 1.0, 3);
    std::vector<double> b = noise(kFrames, 0.5, 4);
    const std::vector<double> bFull = b;
    std::vector<double> aSilentFirst = a;
    for (int32_t i = 0; i < 300; ++i) {
        b[static_cast<size_t>(i)] = 0.0;              // Q = 0 for a while: the ratio 1 branch
        aSilentFirst[static_cast<size_t>(i)] = 0.0;   // P = 0 = S from V = 0: no 0/0
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The silent a is paired with the full b on purpose. With P = 0 and Q above 0 the ratio r
        // is 0, which leaves S at 0 and makes E = 0/0, the case to be caught. A silent b would
        // give r = 1 and move S away from 0.
        const std::vector<double>& inA = c.silentA ? aSilentFirst : a;
        const std::vector<double>& inB = c.silentA ? bFull : b;
        RefMeter ref{c.kind};
        ref.init(c.V, c.N, c.B, 0.002, 0.05, 0.2, c.ratio, 44100.0);
        for (int32_t i = 0; i < kFrames; ++i)
            ref.frame(inA[static_cast<size_t>(i)], inB[static_cast<size_t>(i)]);

        std::vector<double> whole;
        for (uint32_t seed : {0u, 1u, 2u}) {
            Meter m(c.V, c.N, c.B, 0.002, 0.05, 0.2, c.ratio, 44100.0);
            std::vector<int32_t> parts = seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed);
            int32_t at = 0;
            for (int32_t len : parts) {
                double* x = const_cast<double*>(inA.data()) + at;
                double* y = const_cast<double*>(inB.data()) + at;
                if (c.kind == MeterKind::Diff)
                    callKernel(kQWELT_meterd, len, 0.0, {m.history.data(), m.state.data(), x, y});
                else
                    callKernel(runnerOf(c.kind), len, 0.0, {m.history.data(), m.state.data(), x});
                at += len;
            }
            EXPECT_EQ(bitsOf(m.state[6]), bitsOf(ref.P));
            EXPECT_EQ(bitsOf(m.state[7]), bitsOf(ref.Q));
            // The difference meter without the ratio flag moves only P and Q, so there is no
            // envelope or block state worth comparing.
            if (c.kind != MeterKind::Diff || c.ratio) {
                EXPECT_EQ(bitsOf(m.state[8]), bitsOf(ref.E));
                EXPECT_EQ(bitsOf(m.state[10]), bitsOf(ref.R));
                EXPECT_EQ(bitsOf(m.state[14]), bitsOf(ref.X));
                EXPECT_EQ(bitsOf(m.state[17]), bitsOf(ref.H));
                EXPECT_EQ(lowOf(m.state[18]), ref.hold);
                EXPECT_EQ(highOf(m.state[18]), ref.w);
                EXPECT_EQ(highOf(m.state[15]), ref.left);
                EXPECT_TRUE(sameBits(m.history, ref.history));
            }
            EXPECT_TRUE(std::isfinite(m.state[8]) && std::isfinite(m.state[10]));
            // The unsplit run is kept as the standard for the split ones. This compares the whole
            // state, including elements the reference does not model.
            if (seed == 0)
                whole = m.state;
            else
                EXPECT_TRUE(sameBits(m.state, whole)) << "state after split " << seed;
        }
    }
}

TEST(QWELTLevelKernels, SubTwinsWriteTheirReadingsAlsoForNoFrames)
{
    Meter m(0.0, 2, 4, 0.01, 0.1, 0.1, false, 48000.0);
    std::vector<double> in = noise(10, 1.0, 9);
    // -1 cannot come out of a square root, so it shows whether the kernel wrote the readings at
    // all.
    double readings[2] = {-1, -1};
    callKernel(kQWELT_metersub, 10, 2.0, {m.history.data(), m.state.data(), readings, in.data()});
    EXPECT_EQ(readings[0], std::sqrt(m.state[8]) * 2.0);
    // The second reading joins the last closed reading with the block still open. Ten frames at B
    // = 4 close two blocks and leave two frames that so far only the open block's value has seen.
    EXPECT_EQ(readings[1], std::sqrt(std::max(m.state[14], m.state[10])) * 2.0);

    Meter c(1.0, 2, 4, 0.01, 0.1, 0.1, false, 48000.0);
    callKernel(kQWELT_metersubc, 10, 0.5, {c.history.data(), c.state.data(), readings, in.data()});
    EXPECT_EQ(readings[0], std::sqrt(c.state[8]) * 0.5);
    EXPECT_EQ(readings[1], std::sqrt(std::min(c.state[14], c.state[10])) * 0.5);

    // Flag clear, V = 0 and a silent b: Q = 0, both readings 1.
    Meter d(0.0, 2, 4, 0.01, 0.1, 0.1, false, 48000.0);
    std::vector<double> silent(10, 0.0);
    readings[0] = readings[1] = -1;
    // A call with no frames must still fill both readings from the present state. The scalar is 0
    // here and the expected value is still 1, so the difference meter does not scale its readings
    // by it.
    callKernel(kQWELT_metersubd, 0, 0.0, {d.history.data(), d.state.data(), readings, in.data(), silent.data()});
    EXPECT_EQ(readings[0], 1.0);
    EXPECT_EQ(readings[1], 1.0);
    callKernel(kQWELT_metersubd, 10, 0.0, {d.history.data(), d.state.data(), readings, in.data(), silent.data()});
    EXPECT_EQ(readings[0], 1.0);

    // Ratio mode from V = 0 while a is silent: r and S are 0, and 0/0 must not reach the
    // block value or the readings.
    Meter d0(0.0, 2, 4, 0.01, 0.1, 0.1, true, 48000.0);
    callKernel(kQWELT_metersubd, 10, 0.0, {d0.history.data(), d0.state.data(), readings, silent.data(), in.data()});
    EXPECT_TRUE(std::isfinite(readings[0]) && std::isfinite(readings[1]));
    for (double h : d0.history) EXPECT_FALSE(std::isnan(h));

    Meter dr(0.5, 2, 4, 0.01, 0.1, 0.1, true, 48000.0);
    // The scalar 9 must leave no trace, as the expected values are bare square roots. Equal inputs
    // keep P and Q equal, so the ratio is 1 and the envelope is 1 / S.
    callKernel(kQWELT_metersubd, 10, 9.0, {dr.history.data(), dr.state.data(), readings, in.data(), in.data()});
    EXPECT_EQ(readings[0], std::sqrt(dr.state[8]));
    EXPECT_EQ(readings[1], std::sqrt(std::min(dr.state[14], dr.state[10])));
}

TEST(QWELTLevelKernels, ReferenceTooSmallToDivideByGivesTheRatioOne)
{
    // A silence leaves the smoothed powers subnormal; the next hit divided by them would be
    // infinite, and the infinity minus itself a NaN in every envelope for good. Quotients
    // that stay finite are kept, however large.
    constexpr double kTiny = 1e-320;   // subnormal
    struct Case { const char* what; double reference; double ratio; };
    const Case cases[] = {
        {"reference 0", 0.0, 1.0},
        {"subnormal reference", kTiny, 1.0},
        {"small but divisible reference", 1e-300, 1.0 / 1e-300},
        {"unit reference", 0.25, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The minimum meter in ratio mode: a hit of 1 over the reference S.
        Meter m(0.0, 2, 4, 0.001, 0.0, 0.001, true, 8000.0);
        // The reference is planted directly in S after initialising. The kernel divides by S
        // before updating it, so the first frame meets exactly this value: 1 / 1e-320 overflows
        // and becomes 1, while 1 / 1e-300 is finite and stays.
        m.state[9] = c.reference;
        double hit = 1.0;
        callKernel(kQWELT_meterc, 1, 0.0, {m.history.data(), m.state.data(), &hit});
        EXPECT_EQ(m.state[6], 0.0 + (c.ratio - 0.0) * m.state[11]) << "P smooths the ratio";
        EXPECT_TRUE(std::isfinite(m.state[8]) && std::isfinite(m.state[14]));

        // The difference meter's readings with the flag clear: the root of P over Q.
        Meter d(0.0, 2, 4, 0.01, 0.1, 0.1, false, 48000.0);
        // P and Q are planted and no frame is run, so no smoothing disturbs them before the
        // readings are taken. With P = 1 and Q = 0.25 both readings are the root of 4, which is 2.
        d.state[6] = 1.0;
        d.state[7] = c.reference;
        double readings[2] = {-1, -1}, none = 0.0;
        callKernel(kQWELT_metersubd, 0, 0.0, {d.history.data(), d.state.data(), readings, &none, &none});
        EXPECT_EQ(readings[0], std::sqrt(c.ratio));
        EXPECT_EQ(readings[1], std::sqrt(c.ratio));
    }
}

TEST(QWELTLevelKernels, RmsMatchesTheReferenceAndSettles)
{
    // Element 0 is the cutoff in Hz and element 1 receives the coefficient from kQWELT_rmsi.
    std::vector<double> s(kQWELTRmsStateElements, 0.0);
    s[0] = 10.0;
    callKernel(kQWELT_rmsi, 0, 48000.0, {s.data()});
    const double x = std::cos(6.283185307179586 * 10.0 / 48000.0);
    const double kappa = 2.0 - x;
    EXPECT_EQ(bitsOf(s[1]), bitsOf((std::sqrt(kappa * kappa - 1.0) + 1.0) - kappa));

    constexpr int32_t kFrames = 5000;
    const std::vector<double> in = noise(kFrames, 1.0, 11);
    for (const QWELTKernelDesc* d : {&kQWELT_rms, &kQWELT_rms2}) {
        SCOPED_TRACE(d->name);
        std::vector<double> ref(kFrames);
        double p1 = 0, p2 = 0;
        for (int32_t i = 0; i < kFrames; ++i) {
            p1 = p1 + (in[i] * in[i] - p1) * s[1];
            // The second stage takes in the first stage's value of the same frame, not that of the
            // frame before.
            p2 = p2 + (p1 - p2) * s[1];
            ref[i] = std::sqrt(d == &kQWELT_rms ? p1 : p2) + 1e-15;
        }
        std::vector<double> whole;
        for (uint32_t seed : {0u, 5u, 6u}) {
            // Clearing resets the powers but must keep the coefficient, because each run has to
            // start from zero powers, as the reference does, with the same s[1].
            callKernel(kQWELT_rmsc, 0, 0.0, {s.data()});
            std::vector<double> out(kFrames);
            int32_t at = 0;
            for (int32_t len : seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed)) {
                callKernel(*d, len, 0.0, {out.data() + at, s.data(), const_cast<double*>(in.data()) + at});
                at += len;
            }
            EXPECT_TRUE(sameBits(out, ref));
            if (seed == 0) whole = s; else EXPECT_TRUE(sameBits(s, whole));
        }
    }
    // Silence from a cleared state gives exactly the floor; cutoff 0 Hz freezes p.
    callKernel(kQWELT_rmsc, 0, 0.0, {s.data()});
    double zero = 0.0, out = -1;
    callKernel(kQWELT_rms, 1, 0.0, {&out, s.data(), &zero});
    EXPECT_EQ(out, 1e-15);
    // At 0 Hz the cosine is 1 and kappa is 1, so the coefficient is (0 + 1) - 1 = 0 and the
    // smoother no longer takes in its input.
    s[0] = 0.0;
    callKernel(kQWELT_rmsi, 0, 48000.0, {s.data()});
    EXPECT_EQ(s[1], 0.0);
}

TEST(QWELTLevelKernels, SmoothingCoefficientsAreMinus3DbAtTheirCorner)
{
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0}) {
        for (double f : {1.0, 20.0, 1000.0, 3000.0}) {
            SCOPED_TRACE(std::to_string(fs) + " Hz rate, corner " + std::to_string(f));
            std::vector<double> s(kQWELTRmsStateElements, 0.0);
            s[0] = f;
            callKernel(kQWELT_rmsi, 0, fs, {s.data()});
            EXPECT_NEAR(onePoleDb(s[1], 6.283185307179586 * f / fs), kMinus3Db, kCornerToleranceDb);
            // The meter's corner sits at 1 / (t · 1.3643161) Hz.
            const double t = 1.0 / f;
            // The meter is given the time 1 / f, but its corner is lower than f by the factor
            // 1.3643161: for f = 20 it lies near 14.66 Hz. That is why the check below works out
            // its own angle.
            Meter m(0.0, 1, 1, t, t, t, false, fs);
            EXPECT_NEAR(onePoleDb(m.state[11], 6.283185307179586 / fs / (t * 1.3643161)), kMinus3Db, kCornerToleranceDb);
        }
    }
}

TEST(QWELTLevelKernels, FramesBelowOneChangeNoState)
{
    Meter m(0.1, 3, 4, 0.01, 0.1, 0.1, false, 48000.0);
    const std::vector<double> before = m.state;
    double in = 1.0;
    // A negative count has to behave like 0. One meter can serve all three kernels because none of
    // them may change its state.
    for (int32_t n : {0, -3}) {
        callKernel(kQWELT_meter, n, 0.0, {m.history.data(), m.state.data(), &in});
        callKernel(kQWELT_meterc, n, 0.0, {m.history.data(), m.state.data(), &in});
        callKernel(kQWELT_meterd, n, 0.0, {m.history.data(), m.state.data(), &in, &in});
    }
    EXPECT_TRUE(sameBits(m.state, before));
}

TEST(QWELTLevelKernels, RmsLanesGiveEachChannelTheBitsOfItsOwnSmoother)
{
    // Lanes whose number leaves a remainder on two and four vector lanes, and more than one
    // pass of the kernel takes (16); each lane with a corner and a signal of its own (one
    // with a silence that decays to the floor, one at 0 Hz: k = 0 holds the power).
    struct Case { const char* what; const QWELTKernelDesc* one; const QWELTKernelDesc* lanes; int count; bool inPlace; };
    const Case cases[] = {
        {"one lane", &kQWELT_rms, &kQWELT_rmslanes, 1, false},
        {"two lanes", &kQWELT_rms, &kQWELT_rmslanes, 2, false},
        {"three lanes", &kQWELT_rms, &kQWELT_rmslanes, 3, false},
        {"five lanes in place", &kQWELT_rms, &kQWELT_rmslanes, 5, true},
        {"seventeen lanes", &kQWELT_rms, &kQWELT_rmslanes, 17, false},
        {"two two-stage lanes", &kQWELT_rms2, &kQWELT_rms2lanes, 2, false},
        {"eight two-stage lanes in place", &kQWELT_rms2, &kQWELT_rms2lanes, 8, true},
    };
    constexpr int32_t kFrames = 3000;
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + levelName(level));
        // The level is set before the one-lane runs, so they and the lanes runs compared with them
        // share it.
        CodePathLevelScope scope(level);
        const size_t lanes = static_cast<size_t>(c.count);
        std::vector<std::vector<double>> in(lanes), fresh(lanes), expected(lanes), settled(lanes);
        for (size_t l = 0; l < lanes; ++l) {
            in[l] = noise(kFrames, 1.0 + 0.1 * static_cast<double>(l), 400 + static_cast<uint32_t>(l));
            if (l % 3 == 2)
                std::fill(in[l].begin() + 200, in[l].begin() + 2800, 0.0);
            fresh[l] = {l == 4 ? 0.0 : 50.0 + 700.0 * static_cast<double>(l), 0.0, 0.0, 0.0};
            callKernel(kQWELT_rmsi, 0, 44100.0, {fresh[l].data()});
            // Set after kQWELT_rmsi has run, so that initialising cannot replace it. It differs
            // from lane to lane, so a mix-up of lane states would show.
            fresh[l][2] = 0.01 * static_cast<double>(l);   // a running start
            settled[l] = fresh[l];
            expected[l].resize(kFrames);
            callKernel(*c.one, kFrames, 0.0, {expected[l].data(), settled[l].data(), in[l].data()});
        }
        for (uint32_t seed : {0u, 11u}) {
            SCOPED_TRACE(seed == 0 ? "one call" : "random splits");
            std::vector<std::vector<double>> out(lanes), state = fresh;
            for (size_t l = 0; l < lanes; ++l)
                out[l] = c.inPlace ? in[l] : std::vector<double>(kFrames);
            callLanesOver(*c.lanes, 0, seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed), lanes,
                          [&](size_t l, int32_t at) -> LaneBuffers {
                              // In place, input and output are the same buffer, filled beforehand
                              // with a copy of the input. Each sample must be read before its
                              // result is written over it.
                              return {out[l].data() + at, state[l].data(), (c.inPlace ? out[l].data() : in[l].data()) + at};
                          });
            for (size_t l = 0; l < lanes; ++l) {
                EXPECT_TRUE(sameBits(out[l], expected[l])) << "lane " << l;
                EXPECT_TRUE(sameBits(state[l], settled[l])) << "lane " << l;
            }
        }
    }
}

namespace {

// One meter lane of the lanes tests: its settings, inputs and a run of its own ahead of the
// lanes call, so that the lanes' block counters stand at other places.
struct MeterLaneSetup
{
    Meter meter;
    std::vector<double> a, b;
    double gain;
};

MeterLaneSetup meterLane(const QWELTKernelDesc& plain, size_t l, bool ratio, bool diff, int32_t frames)
{
    // The remainders spread the settings: lanes 0, 1 and 2 get N = 1, 4, 7 and B = 6, 38, 19, so
    // blocks close and windows wrap on different frames within one call.
    const int32_t N = 1 + static_cast<int32_t>((l * 3) % 7);
    const int32_t B = 1 + static_cast<int32_t>((l * 37) % 61) + (l % 2 == 0 ? 5 : 0);
    // V = 0 starts the ratio references at 0; a zero t2 makes k2 = 1.
    const double V = l % 4 == 1 ? 0.0 : 0.25 + 0.25 * static_cast<double>(l % 3);
    const double t2 = l % 6 == 5 ? 0.0 : 0.05;
    // The lanes with a long silence have short times, which let the powers and references
    // decay through the subnormals to 0.
    const bool silence = l % 3 == 2;
    // At 44100 Hz a time of 0.0001 gives a coefficient near 0.62, so each silent frame keeps about
    // 38 percent of a power. Falling from 1 to 1e-312 takes some 750 frames, which fits in the
    // silence of 1500.
    const double t1 = silence ? 0.0001 : 0.001 + 0.0005 * static_cast<double>(l);
    const double t3 = silence ? 0.0001 : 0.0005 + 0.01 * static_cast<double>(l % 3);
    MeterLaneSetup s{Meter(V, N, B, t1, t2, t3, ratio, 44100.0),
                     noise(frames, 1.0 + 0.1 * static_cast<double>(l), 900 + static_cast<uint32_t>(l)),
                     noise(frames, 0.5, 950 + static_cast<uint32_t>(l)), 1.0 + 0.25 * static_cast<double>(l)};
    if (diff && l % 4 == 1)   // input b silent for a while: Q = 0
        std::fill(s.b.begin(), s.b.begin() + frames / 3, 0.0);
    // A run of its own first: the lanes' counters and write indices part. Silent where V = 0,
    // so that the references are still 0 when the lanes start.
    const int32_t ahead = static_cast<int32_t>((l * 13) % 50);
    std::vector<double> warm = noise(ahead, V == 0.0 ? 0.0 : 0.7, 990 + static_cast<uint32_t>(l));
    callKernel(plain, ahead, 0.0, {s.meter.history.data(), s.meter.state.data(), warm.data(), warm.data()});
    if (silence) {
        // In even lanes the silence ends, with a full-scale hit, on the first frame whose
        // reference S is so deep in the subnormals that the hit divided by it overflows;
        // otherwise (or with S unused) it runs to 4/5 of the frames, and S reaches 0.
        const int32_t from = frames / 5;
        int32_t to = 4 * frames / 5;
        std::vector<double> silent = s.a;
        std::fill(silent.begin() + from, silent.end(), 0.0);
        // The probe is a copy that runs ahead to find the right frame, so the meter that is
        // returned does not advance.
        Meter probe = s.meter;
        for (int32_t i = 0; l % 2 == 0 && i < frames; ++i) {
            const size_t at = static_cast<size_t>(i);
            callKernel(plain, 1, 0.0, {probe.history.data(), probe.state.data(), &silent[at], &s.b[at]});
            // The lower bound matters because an S of 0 is a different case from one that
            // overflows. Below 1e-312, a hit of 1 divided by S exceeds the largest double, near
            // 1.8e308.
            if (i > from && probe.state[9] > 0.0 && probe.state[9] < 1e-312) {
                to = i + 1;
                // The hit lands on frame `to`, which the fill below leaves out, so the silence
                // ends just before it.
                s.a[static_cast<size_t>(to)] = 1.0;
                break;
            }
        }
        // In a difference meter's lane 3 mod 4 input b falls silent instead: Q decays through
        // the subnormals, where P / Q overflows, to 0.
        std::vector<double>& quiet = diff && l % 4 == 3 ? s.b : s.a;
        std::fill(quiet.begin() + from, quiet.begin() + to, 0.0);
    }
    // A factor of 1e-160 becomes 1e-320 when squared, which is in the subnormal range.
    if (l % 5 == 3)   // powers in the subnormals
        for (double& x : s.a)
            x *= 1e-160;
    // This has to come after the other changes to a, so that b receives them too: lane 13 has its
    // samples scaled and then copied. Equal inputs keep P and Q equal.
    if (diff && l % 7 == 6)   // both inputs one buffer
        s.b = s.a;
    return s;
}

} // namespace

TEST(QWELTLevelKernels, MeterLanesGiveEachChannelTheBitsOfItsOwnMeter)
{
    struct Kind { const char* what; const QWELTKernelDesc* one; const QWELTKernelDesc* lanes; bool sub, diff; };
    const Kind kinds[] = {
        {"max", &kQWELT_meter, &kQWELT_meterlanes, false, false},
        {"max with readings", &kQWELT_metersub, &kQWELT_metersublanes, true, false},
        {"min", &kQWELT_meterc, &kQWELT_meterclanes, false, false},
        {"min with readings", &kQWELT_metersubc, &kQWELT_metersubclanes, true, false},
        {"difference", &kQWELT_meterd, &kQWELT_meterdlanes, false, true},
        {"difference with readings", &kQWELT_metersubd, &kQWELT_metersubdlanes, true, true},
    };
    // Ratio flags: all clear, all set, and every other lane (two rules in one call).
    enum class Flags { Clear, Set, Mixed };
    const Flags flagCases[] = {Flags::Clear, Flags::Set, Flags::Mixed};
    const int laneCounts[] = {1, 2, 3, 4, 5, 9, 17};
    constexpr int32_t kFrames = 2500;
    for (int32_t level : lanesLevels())
    for (const Kind& kind : kinds)
    for (Flags flags : flagCases)
    for (int count : laneCounts) {
        const char* flagName = flags == Flags::Clear ? ", ratio clear"
                               : flags == Flags::Set ? ", ratio set"
                                                     : ", ratio mixed";
        SCOPED_TRACE(std::string(kind.what) + flagName + ", " + std::to_string(count) + " lanes" + levelName(level));
        CodePathLevelScope scope(level);
        const size_t lanes = static_cast<size_t>(count);
        // The one-lane kernel without readings, which runs each lane ahead.
        const QWELTKernelDesc& plain = kind.diff ? kQWELT_meterd
                                       : kind.one == &kQWELT_meter || kind.one == &kQWELT_metersub ? kQWELT_meter
                                                                                                   : kQWELT_meterc;
        for (uint32_t seed : {0u, 5u}) {
            SCOPED_TRACE(seed == 0 ? "one call" : "random splits");
            const std::vector<int32_t> parts = seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed);
            std::vector<MeterLaneSetup> own, shared;
            for (size_t l = 0; l < lanes; ++l) {
                const bool ratio = flags == Flags::Set || (flags == Flags::Mixed && l % 2 == 1);
                own.push_back(meterLane(plain, l, ratio, kind.diff, kFrames));
                // A full copy: both meters have the same warm start and separate buffers, so
                // neither run can touch the other's state.
                shared.push_back(own.back());
            }
            std::vector<std::array<double, 2>> ownReadings(lanes), sharedReadings(lanes);
            int32_t at = 0;
            int mismatches = 0;
            for (int32_t len : parts) {
                // Sized up front because the calls are linked by pointers to each other; growing
                // the vector later would leave those links dangling.
                std::vector<QWELTKernelCall> calls(lanes);
                for (size_t l = 0; l < lanes; ++l) {
                    MeterLaneSetup& o = own[l];
                    MeterLaneSetup& s = shared[l];
                    // The two sides start from different marks, so a reading that either kernel or
                    // both leave unwritten shows up as a mismatch.
                    ownReadings[l] = {-1.0, -1.0};
                    sharedReadings[l] = {-2.0, -2.0};
                    std::vector<double*> ob = {o.meter.history.data(), o.meter.state.data()};
                    std::vector<double*> sb = {s.meter.history.data(), s.meter.state.data()};
                    if (kind.sub) {
                        ob.push_back(ownReadings[l].data());
                        sb.push_back(sharedReadings[l].data());
                    }
                    ob.push_back(o.a.data() + at);
                    sb.push_back(s.a.data() + at);
                    if (kind.diff) {
                        ob.push_back(o.b.data() + at);
                        sb.push_back(s.b.data() + at);
                    }
                    QWELTKernelCall one;
                    one.desc = kind.one;
                    one.frames = len;
                    one.scalar = o.gain;
                    for (size_t k = 0; k < ob.size(); ++k)
                        one.pointers[k] = ob[k];
                    kind.one->kernel(&one);
                    calls[l].desc = kind.lanes;
                    calls[l].frames = len;
                    calls[l].scalar = s.gain;
                    for (size_t k = 0; k < sb.size(); ++k)
                        calls[l].pointers[k] = sb[k];
                    calls[l].next = l + 1 < lanes ? &calls[l + 1] : nullptr;
                }
                kind.lanes->kernel(calls.data());
                for (size_t l = 0; l < lanes; ++l) {
                    // Compared after each part and not only at the end, so the first failure names
                    // the part in which a lane went astray. Later mismatches are only counted, to
                    // keep the log short.
                    const bool same = sameBits(own[l].meter.state, shared[l].meter.state)
                                      && sameBits(own[l].meter.history, shared[l].meter.history)
                                      && (!kind.sub
                                          || (bitsOf(ownReadings[l][0]) == bitsOf(sharedReadings[l][0])
                                              && bitsOf(ownReadings[l][1]) == bitsOf(sharedReadings[l][1])));
                    if (!same && mismatches++ == 0)
                        ADD_FAILURE() << "lane " << l << " differs after frame " << at + len;
                }
                at += len;
            }
            EXPECT_EQ(mismatches, 0);
            // The lanes really ran: the meters moved from their start, and blocks closed.
            for (size_t l = 0; l < lanes; ++l)
                EXPECT_NE(bitsOf(shared[l].meter.state[6]), bitsOf(shared[l].meter.state[0])) << "lane " << l;
        }
    }
}
