#pragma once

// The running biquad and first-order sections (their steady frames), the RMS smoothers and
// the half-band filters, written once over a vector vocabulary V and included by each
// processor-level file that builds them: the baseline kernels (QWELTBiquadKernels.cpp,
// QWELTFirstOrderKernels.cpp, QWELTLevelKernels.cpp, QWELTHalfBandKernels.cpp) with ScalarLane
// for the one-lane kernels and VecSse2 for two lanes, the AVX file with its own flags for
// four, the AVX-512 one (the half-band filters only) for eight. A half-band lane is a signal
// of a channel at one of a pair of frames (see halfband::Channels).
// Everything here sits in an anonymous namespace, so each level keeps its own copy, which the
// linker can never merge with another level's; it uses no library code for the same reason.
//
// A vector lane is one channel with its own state block and buffers. Frame after frame every
// lane runs the same operations in the same order as the one-lane kernel, so a lane's output
// and state are bit for bit those of a call of its own, whatever the vector width and
// whichever lanes share a vector. Each recursion is bound by its latency (the next frame
// needs this one's result), so the lanes of a vector, and two vectors side by side, cost
// about what one channel alone does.
//
// A group of lanes provides load(lanes, count), next(i) (frame i's output, the running values
// moved on), put(i, output) and save(); a group whose save needs more than its running values
// also provides beforeLast(), called before the last frame's next. A skewed group (kSkew > 0)
// runs frames + kSkew steps: edge(i, frames) at the first and the last kSkew, which puts what
// it has, and put(i − kSkew, next(i)) between them. A family of groups is the
// kinds one lanes call may mix (the five biquad numerators): Family::kKinds kinds,
// Family::Group<K> the group of kind K, all Family::W lanes wide.
//
// V provides: V (a vector of kLanes doubles); set1; add, sub, mul, sqrt; loadLanes(p, k) and
// storeLanes(p, k, v) of element k of the lanes' arrays p[0 .. kLanes).

#include <cstdint>
#include <utility>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

/// One channel's buffers in a lanes call: output, state block, input. The output may be the
/// input; lanes may share an input none of them writes; no other buffer of one lane may
/// overlap another lane's.
struct QWELTChannelLane
{
    double* out;
    double* state;
    const double* in;
};

/// A level's half-band runner: count lanes over 2 × pairs frames.
using QWELTHalfBandLanesFn = void (*)(const QWELTChannelLane* lanes, int32_t count, int32_t pairs);

/// A level's runners of count lanes over frames frames (< 1: nothing): the steady biquad
/// sections (every lane with no transition under way), whose lanes come ordered by numerator,
/// counts[k] of them with numerator k (common, low-pass, high-pass, band-pass, notch), the RMS
/// smoothers by stage count (one, two) and the steady first-order sections by output
/// (low-pass, high-pass, high-pass with gain; no glide under way). The half-band filters, by
/// coefficient count (halfBand[N / 2 − 1] for N coefficients), run pairs pairs of frames
/// (< 1: nothing), 2 × pairs frames (QWELTHalfBandLanesFn).
struct QWELTChannelLanesTable
{
    void (*biquad)(const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames);
    void (*rms[2])(const QWELTChannelLane* lanes, int32_t count, int32_t frames);
    void (*firstOrder[3])(const QWELTChannelLane* lanes, int32_t count, int32_t frames);
    QWELTHalfBandLanesFn halfBand[8];
};

/// The AVX level's runners (four lanes to a vector); call only where codePathLevel() is
/// kCodePathAvx or above.
const QWELTChannelLanesTable* channelLanesAvx();

/// The AVX-512 builds' half-band runners, as QWELTChannelLanesTable::halfBand (two channels
/// to a vector); call only where codePathAvx512() holds.
const QWELTHalfBandLanesFn* halfBandLanesAvx512();

namespace qwelt {
namespace {

/// One lane in a plain double: the one-lane kernels' vocabulary.
struct ScalarLane
{
    using V = double;
    static constexpr int32_t kLanes = 1;
    static V set1(double x) { return x; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static V sqrt(V a) { return __builtin_sqrt(a); }
    static V loadLanes(const double* const* p, int32_t k) { return p[0][k]; }
    static void storeLanes(double* const* p, int32_t k, V v) { p[0][k] = v; }
};

/// The buffers of kLanes lanes side by side, from lanes[0 .. count) (1 <= count <= W); a
/// vector lane beyond count repeats the last one: it computes the same bits, and its stores
/// write them where that lane does.
template <int W>
struct LaneBuffers
{
    double* out[W];
    double* state[W];
    const double* in[W];

    void point(const QWELTChannelLane* lanes, int count)
    {
        for (int l = 0; l < W; ++l) {
            const QWELTChannelLane& lane = lanes[l < count ? l : count - 1];
            out[l] = lane.out;
            state[l] = lane.state;
            in[l] = lane.in;
        }
    }
};

namespace biquad {

// State elements the running section reads or carries.
constexpr int kCurrent = 0, kW1 = 5, kW2 = 6, kO1 = 7, kO2 = 8, kTarget = 9, kCos = 15, kCosPrev = 16,
              kFactor = 17, kRemaining = 18, kPending = 19;

// The numerators, applied to a delay line (q, q1, q2) with numerator coefficients b[0 .. 3).
// kIndex is the numerator's place in QWELTChannelLanesTable::biquad.
struct Common
{
    static constexpr int kIndex = 0;
    template <class V, class T>
    static T apply(const T* b, T q, T q1, T q2)
    {
        return V::add(V::add(V::mul(b[0], q), V::mul(b[1], q1)), V::mul(b[2], q2));
    }
};
struct LowPass
{
    static constexpr int kIndex = 1;
    template <class V, class T>
    static T apply(const T* b, T q, T q1, T q2)
    {
        return V::mul(b[0], V::add(V::add(V::add(q, q1), q1), q2));
    }
};
struct HighPass
{
    static constexpr int kIndex = 2;
    template <class V, class T>
    static T apply(const T* b, T q, T q1, T q2)
    {
        return V::mul(b[0], V::add(V::sub(V::sub(q, q1), q1), q2));
    }
};
struct BandPass
{
    static constexpr int kIndex = 3;
    template <class V, class T>
    static T apply(const T* b, T q, T, T q2)
    {
        return V::mul(b[0], V::sub(q, q2));
    }
};
struct Notch
{
    static constexpr int kIndex = 4;
    template <class V, class T>
    static T apply(const T* b, T q, T q1, T q2)
    {
        return V::add(V::mul(b[0], V::add(q, q2)), V::mul(b[1], q1));
    }
};

/// One plain frame of the canonical direct form: w = x + (−a1)·w1 + (−a2)·w2, the output the
/// numerator of (w, w1, w2); then the delay line moves on. na1, na2 are the stored negated
/// feedback coefficients.
template <class V, class Numerator, class T>
T plainFrame(const T* b, T na1, T na2, T x, T& w1, T& w2)
{
    const T w = V::add(V::add(x, V::mul(na1, w1)), V::mul(na2, w2));
    const T y = Numerator::template apply<V>(b, w, w1, w2);
    w2 = w1;
    w1 = w;
    return y;
}

/// kLanes steady sections side by side: their coefficients in force, delay lines and buffers.
template <class Vec, class Numerator>
struct Steady
{
    using V = Vec;
    using T = typename V::V;
    static constexpr int W = V::kLanes;

    LaneBuffers<W> buffers;
    T b[3], na1, na2, w1, w2;

    void load(const QWELTChannelLane* lanes, int count)
    {
        buffers.point(lanes, count);
        const double* const* s = buffers.state;
        for (int j = 0; j < 3; ++j)
            b[j] = V::loadLanes(s, kCurrent + j);
        na1 = V::loadLanes(s, kCurrent + 3);
        na2 = V::loadLanes(s, kCurrent + 4);
        w1 = V::loadLanes(s, kW1);
        w2 = V::loadLanes(s, kW2);
    }
    T next(int32_t i) { return plainFrame<V, Numerator>(b, na1, na2, V::loadLanes(buffers.in, i), w1, w2); }
    void put(int32_t i, T y) const { V::storeLanes(buffers.out, i, y); }
    void save() const
    {
        V::storeLanes(buffers.state, kW1, w1);
        V::storeLanes(buffers.state, kW2, w2);
    }
};

/// The numerator of kIndex K.
template <int K>
struct NumeratorAt;
template <>
struct NumeratorAt<0> { using Type = Common; };
template <>
struct NumeratorAt<1> { using Type = LowPass; };
template <>
struct NumeratorAt<2> { using Type = HighPass; };
template <>
struct NumeratorAt<3> { using Type = BandPass; };
template <>
struct NumeratorAt<4> { using Type = Notch; };

/// The steady sections of the five numerators: the records of their lanes forms share calls.
template <class Vec>
struct Family
{
    static constexpr int kKinds = 5;
    static constexpr int W = Vec::kLanes;
    template <int K>
    using Group = Steady<Vec, typename NumeratorAt<K>::Type>;
};

} // namespace biquad

namespace rms {

constexpr int kCoefficient = 1, kStage1 = 2, kStage2 = 3;
constexpr double kFloor = 1e-15;

/// kLanes RMS smoothers of kStages one-pole stages side by side: p1 ← p1 + (x² − p1)·k,
/// p2 ← p2 + (p1 − p2)·k, out = sqrt(last stage) + 1e-15.
template <class Vec, int kStages>
struct Smoother
{
    using V = Vec;
    using T = typename V::V;
    static constexpr int W = V::kLanes;

    LaneBuffers<W> buffers;
    T k, p1, p2;

    void load(const QWELTChannelLane* lanes, int count)
    {
        buffers.point(lanes, count);
        const double* const* s = buffers.state;
        k = V::loadLanes(s, kCoefficient);
        p1 = V::loadLanes(s, kStage1);
        p2 = kStages > 1 ? V::loadLanes(s, kStage2) : p1;
    }
    T next(int32_t i)
    {
        const T x = V::loadLanes(buffers.in, i);
        p1 = V::add(p1, V::mul(V::sub(V::mul(x, x), p1), k));
        if constexpr (kStages > 1)
            p2 = V::add(p2, V::mul(V::sub(p1, p2), k));
        return V::add(V::sqrt(kStages > 1 ? p2 : p1), V::set1(kFloor));
    }
    void put(int32_t i, T y) const { V::storeLanes(buffers.out, i, y); }
    void save() const
    {
        V::storeLanes(buffers.state, kStage1, p1);
        if constexpr (kStages > 1)
            V::storeLanes(buffers.state, kStage2, p2);
    }
};

} // namespace rms

namespace firstorder {

// State elements the running section reads or carries.
constexpr int kK = 0, kG = 1, kZ = 2, kK1 = 3, kG1 = 4, kW = 6, kWPrev = 7, kFactor = 8, kLeft = 9, kK2 = 10,
              kG2 = 11;

/// The section's outputs; the value is the output's place in QWELTChannelLanesTable::firstOrder.
enum class Output { LowPass = 0, HighPass = 1, HighPassGain = 2 };

/// One frame: z ← z + (x − z)·k; the output z, x − z or (x − z)·g.
template <class V, Output kOut, class T>
T frame(T x, T& z, T k, T g)
{
    z = V::add(z, V::mul(V::sub(x, z), k));
    if constexpr (kOut == Output::LowPass)
        return z;
    else if constexpr (kOut == Output::HighPass)
        return V::sub(x, z);
    else
        return V::mul(V::sub(x, z), g);
}

/// kLanes steady sections side by side: their coefficient, gain and memory.
template <class Vec, Output kOut>
struct Steady
{
    using V = Vec;
    using T = typename V::V;
    static constexpr int W = V::kLanes;

    LaneBuffers<W> buffers;
    T k, g, z;

    void load(const QWELTChannelLane* lanes, int count)
    {
        buffers.point(lanes, count);
        const double* const* s = buffers.state;
        k = V::loadLanes(s, kK);
        g = kOut == Output::HighPassGain ? V::loadLanes(s, kG) : k;
        z = V::loadLanes(s, kZ);
    }
    T next(int32_t i) { return frame<V, kOut>(V::loadLanes(buffers.in, i), z, k, g); }
    void put(int32_t i, T y) const { V::storeLanes(buffers.out, i, y); }
    void save() const { V::storeLanes(buffers.state, kZ, z); }
};

} // namespace firstorder

namespace halfband {

/// The half-band filters of N coefficients (N / 2 all-pass sections in z⁻² per branch) of
/// P::kChannels channels, two frames at a time: frame 2i and frame 2i + 1 only read values
/// two frames old, so the pair runs side by side, and so do the two branches. Every signal of
/// a filter (the input, each section's output) is held as four lanes a channel: branch a at
/// the pair's even frame and at its odd frame, then branch b at both. Each lane does the
/// one-lane kernel's operations in its order, so the outputs and the state are that kernel's
/// bits.
///
/// P is the level's vocabulary of those lanes, a signal in P::kParts vectors P::V (each
/// signal's parts side by side; a struct of them would keep the values in memory): set(values,
/// parts) and get(parts, values) from and to values[4 × kChannels], each channel's four in the
/// order above; add, sub, mul of V; input(in, i, parts), frames 2i and 2i + 1 of each channel
/// in both branches; a Carry holding branch b's output of the frame before the pair:
/// carry(s), carried(Carry, s) from and to s[kChannels]; output(parts, Carry&), each
/// channel's pair of outputs, (a + the b output of the frame before) × 0.5, the carry moved
/// on; store(out, i, outputs).
template <class P, int N>
struct Channels
{
    using V = typename P::V;
    static constexpr int W = P::kChannels;      // channels of a group
    static constexpr int K = P::kParts;         // vectors of a signal
    static constexpr int H = N / 2;             // sections of a branch
    static constexpr int kRing = N + 1;         // the first ring element
    static constexpr int kPosition = 5 * N + 9;
    // Whether runSkewed serves: its older values are live beside the running ones and the
    // coefficients, (3H + 2) · K vectors, which only a vocabulary of 32 registers holding a
    // signal in one vector (P::kRegistersForSkew) keeps out of memory. In 16 registers stores
    // and loads join the recursions (stereo at 2 × 4 coefficients in two AVX vectors a
    // signal: 3.3 ns a frame against 2.1 in next's order; one channel in one: 1.65 against
    // 1.60).
    static constexpr bool kSectionsSkewed = requires { requires P::kRegistersForSkew; };

    LaneBuffers<W> buffers;
    V c[H][K];           // section j's coefficients: a's, a's, b's, b's
    V v[H + 1][K];       // the pair's input (0) and each section's output (1 .. H)
    V older[H + 1][K];   // the same of the pair before, for the rings at save
    typename P::Carry carry;
    int32_t p0[W];   // the ring positions at load
    int32_t pairs;   // run since load
    bool hasOlder;

    // The element of channel k's ring r that holds the value of frame f, counted from the
    // first frame of this call (frame −1 the one before it): the slot written moves back one
    // a frame.
    double& ringAt(int k, int r, int32_t f) const { return buffers.state[k][kRing + 4 * r + ((p0[k] + 2 - f) & 3)]; }

    void load(const QWELTChannelLane* lanes, int count)
    {
        buffers.point(lanes, count);
        double values[4 * W];
        double delayed[W];
        for (int k = 0; k < W; ++k) {
            __builtin_memcpy(&p0[k], buffers.state[k] + kPosition, sizeof p0[k]);
            delayed[k] = buffers.state[k][N];
        }
        for (int j = 0; j < H; ++j) {
            for (int k = 0; k < W; ++k) {
                const double* s = buffers.state[k];
                values[4 * k] = values[4 * k + 1] = s[j];
                values[4 * k + 2] = values[4 * k + 3] = s[H + j];
            }
            P::set(values, c[j]);
        }
        // Ring j holds branch a's signal j, ring H + 1 + j branch b's.
        for (int j = 0; j <= H; ++j) {
            for (int k = 0; k < W; ++k) {
                values[4 * k] = ringAt(k, j, -2);
                values[4 * k + 1] = ringAt(k, j, -1);
                values[4 * k + 2] = ringAt(k, H + 1 + j, -2);
                values[4 * k + 3] = ringAt(k, H + 1 + j, -1);
            }
            P::set(values, v[j]);
        }
        carry = P::carry(delayed);
        pairs = 0;
        hasOlder = false;
    }
    // The loops over the sections and parts are unrolled: values indexed at run time would
    // live in memory, a store and a load in every frame's recursion.
    void beforeLast()
    {
#pragma GCC unroll 16
        for (int j = 0; j <= H; ++j)
#pragma GCC unroll 4
            for (int q = 0; q < K; ++q)
                older[j][q] = v[j][q];
        hasOlder = pairs > 0;
    }
    auto next(int32_t i)
    {
        V x[K];
        P::input(buffers.in, i, x);
#pragma GCC unroll 4
        for (int q = 0; q < K; ++q) {
            V before = v[0][q];
            v[0][q] = x[q];
            V u = x[q];
#pragma GCC unroll 16
            for (int j = 1; j <= H; ++j) {
                const V y = P::add(P::mul(P::sub(u, v[j][q]), c[j - 1][q]), before);
                before = v[j][q];
                v[j][q] = y;
                u = y;
            }
        }
        ++pairs;
        return P::output(v[H], carry);
    }
    void put(int32_t i, typename P::Pair y) const { P::store(buffers.out, i, y); }

    /// Runs count pairs (count >= H) from load, in a schedule of the same operations whose
    /// steps hold no chain of sections: step i runs section j on pair i − j + 1, from the
    /// values section j − 1 left in step i − 1. In next's order a pair's output waits for all
    /// H sections of its pair one after another, and the processor must hold H pairs' work in
    /// flight for the sections of those pairs to overlap; with more than two sections that
    /// outgrows its floating-point scheduler (on AMD Zen 5, stereo at 2 × 4 coefficients in
    /// an AVX-512 vector: 1.91 ns a frame in next's order, 1.71 in this one; at two sections
    /// the same either way). Here a step's sections depend on the step before only. v[j]
    /// holds section j's (the input's, j = 0) latest pair, older[j] the pair before.
    void runSkewed(int32_t count)
    {
        // The first H − 1 steps start the sections one after another, the last H − 1 finish
        // them: a section runs in a step only on a pair of this call.
        [&]<int... P0>(std::integer_sequence<int, P0...>) { (skewStep<1, P0 + 1>(P0), ...); }(
            std::make_integer_sequence<int, H - 1>());
        for (int32_t i = H - 1; i < count; ++i) {
            skewStep<1, H>(i);
            put(i - (H - 1), P::output(v[H], carry));
        }
        [&]<int... E>(std::integer_sequence<int, E...>) {
            ((skewStep<E + 2, H>(count + E), put(count - H + E + 1, P::output(v[H], carry))), ...);
        }(std::make_integer_sequence<int, H - 1>());
        pairs = count;
        hasOlder = count > 1;
    }
    /// Step i of runSkewed with sections From .. To running (section 1 takes pair i's input).
    template <int From, int To>
    [[gnu::always_inline]] void skewStep(int32_t i)
    {
        // From the last section back: each reads its predecessor's values of the step before.
#pragma GCC unroll 16
        for (int j = To; j >= (From > 2 ? From : 2); --j)
#pragma GCC unroll 4
            for (int q = 0; q < K; ++q) {
                const V y = P::add(P::mul(P::sub(v[j - 1][q], v[j][q]), c[j - 1][q]), older[j - 1][q]);
                older[j][q] = v[j][q];
                v[j][q] = y;
            }
        if constexpr (From == 1) {
            V x[K];
            P::input(buffers.in, i, x);
#pragma GCC unroll 4
            for (int q = 0; q < K; ++q) {
                older[0][q] = v[0][q];
                v[0][q] = x[q];
                const V y = P::add(P::mul(P::sub(x[q], v[1][q]), c[0][q]), older[0][q]);
                older[1][q] = v[1][q];
                v[1][q] = y;
            }
        }
    }
    void save() const
    {
        if (pairs < 1)
            return;
        const int32_t last = 2 * pairs - 2;   // the last pair's even frame
        double values[4 * W];
        // The pair before the last first: a channel repeated in a partial group then writes
        // the same values twice, in the same order.
        for (int back = hasOlder ? 1 : 0; back >= 0; --back) {
            const int32_t f = last - 2 * back;
            for (int j = 0; j <= H; ++j) {
                P::get(back == 1 ? older[j] : v[j], values);
                for (int k = 0; k < W; ++k) {
                    ringAt(k, j, f) = values[4 * k];
                    ringAt(k, j, f + 1) = values[4 * k + 1];
                    ringAt(k, H + 1 + j, f) = values[4 * k + 2];
                    ringAt(k, H + 1 + j, f + 1) = values[4 * k + 3];
                }
            }
        }
        double delayed[W];
        P::carried(carry, delayed);
        for (int k = 0; k < W; ++k) {
            buffers.state[k][N] = delayed[k];
            const int32_t position = (p0[k] - 2 * pairs) & 3;
            __builtin_memcpy(buffers.state[k] + kPosition, &position, sizeof position);
        }
    }
};

} // namespace halfband

/// Runs frames frames of one group of lanes[0 .. count), count <= W. It and runGroupPair are
/// functions of their own with everything they call inlined: a group's load left out of line
/// (as the compiler chose once many runners called it) takes the group's address, which keeps
/// its running values in memory too, a store each frame (measured: 1.4 times slower).
/// A group's skew: 0, or a skewed group's kSkew.
template <class Group>
constexpr int32_t skewOf()
{
    if constexpr (requires { Group::kSkew; })
        return Group::kSkew;
    else
        return 0;
}

template <class Group>
[[gnu::noinline, gnu::flatten]] void runGroup(const QWELTChannelLane* lanes, int count, int32_t frames)
{
    Group a;
    a.load(lanes, count);
    // A half-band group of three sections or more whose vocabulary has the registers for it
    // (Channels::kSectionsSkewed), over at least one pair a section, runs the schedule without chains
    // of sections (Channels::runSkewed).
    if constexpr (requires { a.runSkewed(frames); }) {
        if (Group::kSectionsSkewed && Group::H >= 3 && frames >= Group::H) {
            a.runSkewed(frames);
            a.save();
            return;
        }
    }
    if constexpr (constexpr int32_t kSkew = skewOf<Group>(); kSkew > 0) {
        int32_t i = 0;
        for (; i < kSkew; ++i)
            a.edge(i, frames);
        for (; i < frames; ++i)
            a.put(i - kSkew, a.next(i));
        for (; i < frames + kSkew; ++i)
            a.edge(i, frames);
        a.save();
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        if constexpr (requires { a.beforeLast(); })
            if (i == frames - 1)
                a.beforeLast();
        a.put(i, a.next(i));
    }
    a.save();
}

/// Runs frames frames of two groups side by side, a of lanesA[0 .. countA) and b of
/// lanesB[0 .. countB) (1 <= each count <= its group's W): their recursions are independent,
/// so the processor overlaps them. Two named groups, not an array of them, so that the
/// compiler keeps every running value in a register: a value kept in memory between frames
/// puts a store and a load into the recursion. Both groups read a frame before either writes
/// it: with inputs and outputs a multiple of 4 KiB apart (blocks of 512 frames laid out one
/// after another), the second group's loads would otherwise wait for the first group's
/// stores, whose addresses match theirs in the low 12 bits the processor compares first
/// (measured: three times slower).
template <class GroupA, class GroupB>
[[gnu::noinline, gnu::flatten]] void runGroupPair(const QWELTChannelLane* lanesA, int countA,
                                                  const QWELTChannelLane* lanesB, int countB, int32_t frames)
{
    GroupA a;
    GroupB b;
    a.load(lanesA, countA);
    b.load(lanesB, countB);
    constexpr int32_t kSkew = skewOf<GroupA>();
    static_assert(skewOf<GroupB>() == kSkew, "groups side by side run with one skew");
    if constexpr (kSkew > 0) {
        int32_t i = 0;
        for (; i < kSkew; ++i) {
            a.edge(i, frames);
            b.edge(i, frames);
        }
        for (; i < frames; ++i) {
            const auto ya = a.next(i);
            const auto yb = b.next(i);
            a.put(i - kSkew, ya);
            b.put(i - kSkew, yb);
        }
        for (; i < frames + kSkew; ++i) {
            a.edge(i, frames);
            b.edge(i, frames);
        }
        a.save();
        b.save();
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        if (i == frames - 1) {
            if constexpr (requires { a.beforeLast(); })
                a.beforeLast();
            if constexpr (requires { b.beforeLast(); })
                b.beforeLast();
        }
        const auto ya = a.next(i);
        const auto yb = b.next(i);
        a.put(i, ya);
        b.put(i, yb);
    }
    a.save();
    b.save();
}

/// Calls fn.template operator()<K>() with K = k, for 0 <= k < kKinds (a kind out of range
/// gets the last).
template <int kKinds, int K = 0, class Fn>
void withKind(int k, Fn& fn)
{
    if constexpr (K + 1 < kKinds) {
        if (k != K) {
            withKind<kKinds, K + 1>(k, fn);
            return;
        }
    }
    fn.template operator()<K>();
}

/// Runs a group of kind k of Family, lanes[0 .. count).
template <class Family>
void runGroupOf(int k, const QWELTChannelLane* lanes, int count, int32_t frames)
{
    auto one = [&]<int K>() { runGroup<typename Family::template Group<K>>(lanes, count, frames); };
    withKind<Family::kKinds>(k, one);
}

/// Runs a group of kind ka beside one of kind kb (ka <= kb) of Family. Which group comes
/// first changes no bits, so the kinds' pairs make kKinds · (kKinds + 1) / 2 runners.
template <class Family>
void runGroupPairOf(int ka, const QWELTChannelLane* a, int na, int kb, const QWELTChannelLane* b, int nb,
                    int32_t frames)
{
    auto first = [&]<int A>() {
        auto second = [&]<int B>() {
            using GroupA = typename Family::template Group<A>;
            using GroupB = typename Family::template Group<B>;
            if constexpr (A <= B)
                runGroupPair<GroupA, GroupB>(a, na, b, nb, frames);
            else
                runGroupPair<GroupB, GroupA>(b, nb, a, na, frames);
        };
        withKind<Family::kKinds>(kb, second);
    };
    withKind<Family::kKinds>(ka, first);
}

/// Runs frames frames (< 1: nothing) of lanes of the kinds of Family, ordered by kind:
/// counts[k] (>= 0) of kind k. Each kind's lanes make groups of W, the last one partial, and
/// the groups run two at a time side by side, whatever their kinds, in that order.
template <class Family>
void runMixedLanes(const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames)
{
    if (frames < 1)
        return;
    constexpr int W = Family::W;
    // The group waiting for a second to run beside.
    int heldKind = -1;
    const QWELTChannelLane* held = nullptr;
    int heldCount = 0;
    const QWELTChannelLane* at = lanes;
    for (int k = 0; k < Family::kKinds; ++k) {
        for (int32_t done = 0; done < counts[k]; done += W) {
            const int n = counts[k] - done < W ? counts[k] - done : W;
            if (heldKind < 0) {
                heldKind = k;
                held = at + done;
                heldCount = n;
                continue;
            }
            runGroupPairOf<Family>(heldKind, held, heldCount, k, at + done, n, frames);
            heldKind = -1;
        }
        at += counts[k] > 0 ? counts[k] : 0;
    }
    if (heldKind >= 0)
        runGroupOf<Family>(heldKind, held, heldCount, frames);
}

/// One kind of group as a family.
template <class G>
struct OneKind
{
    static constexpr int kKinds = 1;
    static constexpr int W = G::W;
    template <int>
    using Group = G;
};

/// Runs frames frames (< 1: nothing) of every lane of lanes[0 .. count) in groups of W lanes
/// (Group::W), two groups at a time.
template <class Group>
void runChannelLanes(const QWELTChannelLane* lanes, int32_t count, int32_t frames)
{
    runMixedLanes<OneKind<Group>>(lanes, &count, frames);
}

/// Gathers the records of a lanes call (QWELTContext::runLanes: the first record, the others
/// linked through next, all with the same frame count; frames < 1 runs nothing) whose lanes
/// are of kKinds kinds, kindOf(record) each. A record for which ownCall(record) is true has
/// run as a call of its own there; the others go to run(lanes, counts, frames), 16 at a time
/// in the records' order, ordered by kind: counts[k] of kind k.
template <int kKinds, class KindOf, class OwnCall, class Run>
void forLaneChunks(const QWELTKernelCall* call, KindOf kindOf, OwnCall ownCall, Run run)
{
    constexpr int kChunk = 16;
    const int32_t frames = call->frames;
    if (frames < 1)
        return;
    QWELTChannelLane taken[kChunk];
    int kinds[kChunk];
    int count = 0;
    auto flush = [&] {
        QWELTChannelLane lanes[kChunk];
        int32_t counts[kKinds] = {};
        int placed = 0;
        for (int k = 0; k < kKinds; ++k) {
            const int before = placed;
            for (int l = 0; l < count; ++l)
                if (kinds[l] == k)
                    lanes[placed++] = taken[l];
            counts[k] = placed - before;
        }
        run(static_cast<const QWELTChannelLane*>(lanes), static_cast<const int32_t*>(counts), frames);
        count = 0;
    };
    for (const QWELTKernelCall* c = call; c != nullptr; c = c->next) {
        if (ownCall(c))
            continue;
        const int k = kindOf(c);
        kinds[count] = k >= 0 && k < kKinds ? k : kKinds - 1;
        taken[count++] = {c->pointers[0], c->pointers[1], c->pointers[2]};
        if (count == kChunk)
            flush();
    }
    if (count > 0)
        flush();
}

/// Runs the records of a lanes call whose lanes are of the kinds of Family (forLaneChunks):
/// through Family (the baseline's vector) where each kind has one or two lanes, through
/// avx(lanes, counts, frames) where the AVX level (atAvx) runs a kind of three or more.
template <class Family, class KindOf, class OwnCall, class Avx>
void runMixedLaneRecords(const QWELTKernelCall* call, bool atAvx, KindOf kindOf, OwnCall ownCall, Avx avx)
{
    forLaneChunks<Family::kKinds>(
        call, kindOf, ownCall, [&](const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames) {
            bool wide = false;
            for (int k = 0; k < Family::kKinds; ++k)
                wide = wide || counts[k] >= 3;
            if (wide && atAvx)
                avx(lanes, counts, frames);
            else
                runMixedLanes<Family>(lanes, counts, frames);
        });
}

/// Runs the records of a lanes call of one kind of group (runMixedLaneRecords with one kind):
/// avx(lanes, count, frames) where the AVX level (atAvx) runs three or more lanes.
template <class Group, class OwnCall, class Avx>
void runLaneRecords(const QWELTKernelCall* call, bool atAvx, OwnCall ownCall, Avx avx)
{
    runMixedLaneRecords<OneKind<Group>>(
        call, atAvx, [](const QWELTKernelCall*) { return 0; }, ownCall,
        [&avx](const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames) {
            avx(lanes, counts[0], frames);
        });
}

} // namespace
} // namespace qwelt
} // namespace brv
