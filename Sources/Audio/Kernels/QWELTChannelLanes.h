#pragma once

// The running biquad and first-order sections (their steady frames) and the RMS smoothers,
// written once over a vector vocabulary V and included by each processor-level file that
// builds them: the baseline kernels (QWELTBiquadKernels.cpp, QWELTFirstOrderKernels.cpp,
// QWELTLevelKernels.cpp) with ScalarLane for the one-lane kernels and VecSse2 for two lanes,
// the AVX file with its own flags for four.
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
// V provides: V (a vector of kLanes doubles); set1; add, sub, mul, sqrt; loadLanes(p, k) and
// storeLanes(p, k, v) of element k of the lanes' arrays p[0 .. kLanes).

#include <cstdint>

namespace brv {

/// One channel's buffers in a lanes call: output, state block, input. The output may be the
/// input; no other buffer of one lane may overlap another lane's.
struct QWELTChannelLane
{
    double* out;
    double* state;
    const double* in;
};

/// A level's runners of count lanes over frames frames (< 1: nothing): the steady biquad
/// sections by numerator (common, low-pass, high-pass, band-pass, notch; every lane with no
/// transition under way), the RMS smoothers by stage count (one, two) and the steady
/// first-order sections by output (low-pass, high-pass, high-pass with gain; no glide under
/// way).
struct QWELTChannelLanesTable
{
    void (*biquad[5])(const QWELTChannelLane* lanes, int32_t count, int32_t frames);
    void (*rms[2])(const QWELTChannelLane* lanes, int32_t count, int32_t frames);
    void (*firstOrder[3])(const QWELTChannelLane* lanes, int32_t count, int32_t frames);
};

/// The AVX level's runners (four lanes to a vector); call only where codePathLevel() is
/// kCodePathAvx or above.
const QWELTChannelLanesTable* channelLanesAvx();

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

    T b[3], na1, na2, w1, w2;
    double* out[W];
    double* state[W];
    const double* in[W];

    /// Lanes from lanes[0 .. count) (1 <= count <= W); a vector lane beyond count repeats the
    /// last one: it computes the same bits, and its stores write them where that lane does.
    void load(const QWELTChannelLane* lanes, int count)
    {
        for (int l = 0; l < W; ++l) {
            const QWELTChannelLane& lane = lanes[l < count ? l : count - 1];
            out[l] = lane.out;
            state[l] = lane.state;
            in[l] = lane.in;
        }
        const double* const* s = state;
        for (int j = 0; j < 3; ++j)
            b[j] = V::loadLanes(s, kCurrent + j);
        na1 = V::loadLanes(s, kCurrent + 3);
        na2 = V::loadLanes(s, kCurrent + 4);
        w1 = V::loadLanes(s, kW1);
        w2 = V::loadLanes(s, kW2);
    }
    void step(int32_t i) { V::storeLanes(out, i, plainFrame<V, Numerator>(b, na1, na2, V::loadLanes(in, i), w1, w2)); }
    void save() const
    {
        V::storeLanes(state, kW1, w1);
        V::storeLanes(state, kW2, w2);
    }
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

    T k, p1, p2;
    double* out[W];
    double* state[W];
    const double* in[W];

    /// As biquad::Steady::load.
    void load(const QWELTChannelLane* lanes, int count)
    {
        for (int l = 0; l < W; ++l) {
            const QWELTChannelLane& lane = lanes[l < count ? l : count - 1];
            out[l] = lane.out;
            state[l] = lane.state;
            in[l] = lane.in;
        }
        const double* const* s = state;
        k = V::loadLanes(s, kCoefficient);
        p1 = V::loadLanes(s, kStage1);
        p2 = kStages > 1 ? V::loadLanes(s, kStage2) : p1;
    }
    void step(int32_t i)
    {
        const T x = V::loadLanes(in, i);
        p1 = V::add(p1, V::mul(V::sub(V::mul(x, x), p1), k));
        if constexpr (kStages > 1)
            p2 = V::add(p2, V::mul(V::sub(p1, p2), k));
        V::storeLanes(out, i, V::add(V::sqrt(kStages > 1 ? p2 : p1), V::set1(kFloor)));
    }
    void save() const
    {
        V::storeLanes(state, kStage1, p1);
        if constexpr (kStages > 1)
            V::storeLanes(state, kStage2, p2);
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

    T k, g, z;
    double* out[W];
    double* state[W];
    const double* in[W];

    /// As biquad::Steady::load.
    void load(const QWELTChannelLane* lanes, int count)
    {
        for (int l = 0; l < W; ++l) {
            const QWELTChannelLane& lane = lanes[l < count ? l : count - 1];
            out[l] = lane.out;
            state[l] = lane.state;
            in[l] = lane.in;
        }
        const double* const* s = state;
        k = V::loadLanes(s, kK);
        g = kOut == Output::HighPassGain ? V::loadLanes(s, kG) : k;
        z = V::loadLanes(s, kZ);
    }
    void step(int32_t i) { V::storeLanes(out, i, frame<V, kOut>(V::loadLanes(in, i), z, k, g)); }
    void save() const { V::storeLanes(state, kZ, z); }
};

} // namespace firstorder

/// Runs frames frames of one group of lanes[0 .. count), count <= W.
template <class Group>
void runGroup(const QWELTChannelLane* lanes, int count, int32_t frames)
{
    Group a;
    a.load(lanes, count);
    for (int32_t i = 0; i < frames; ++i)
        a.step(i);
    a.save();
}

/// Runs frames frames of two groups side by side, lanes[0 .. W) and lanes[W .. count),
/// W < count <= 2 · W: their recursions are independent, so the processor overlaps them.
/// Two named groups, not an array of them, so that the compiler keeps every running value in
/// a register: a value kept in memory between frames puts a store and a load into the
/// recursion.
template <class Group>
void runGroupPair(const QWELTChannelLane* lanes, int count, int32_t frames)
{
    Group a, b;
    a.load(lanes, Group::W);
    b.load(lanes + Group::W, count - Group::W);
    for (int32_t i = 0; i < frames; ++i) {
        a.step(i);
        b.step(i);
    }
    a.save();
    b.save();
}

/// Runs frames frames (< 1: nothing) of every lane of lanes[0 .. count) in groups of W lanes
/// (Group::W), two groups at a time.
template <class Group>
void runChannelLanes(const QWELTChannelLane* lanes, int32_t count, int32_t frames)
{
    if (frames < 1 || count < 1)
        return;
    constexpr int W = Group::W;
    int32_t done = 0;
    for (; count - done > W; done += 2 * W) {
        const int32_t left = count - done;
        runGroupPair<Group>(lanes + done, left < 2 * W ? left : 2 * W, frames);
    }
    if (done < count)
        runGroup<Group>(lanes + done, count - done, frames);
}

} // namespace
} // namespace qwelt
} // namespace brv
