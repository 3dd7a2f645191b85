#pragma once

// The block-windowed meter's state in locals, its block close, and its frames of several
// channels side by side, written once over a vector vocabulary V and included by each
// processor-level file that builds them: QWELTLevelKernels.cpp (the one-lane kernels, and two
// lanes with VecSse2), QWELTChannelLanesAvx.cpp (two lanes with a one-operation select, four
// with VecAvx). Everything here sits in an anonymous namespace, so each level keeps its own
// copy.
//
// Each frame's rule is a recursion whose next step needs this one's result, so a channel runs
// at the latency of one smoothing step; the lanes of a vector cost about what one channel
// does. A lane does the one-lane kernel's operations in its order, and every choice the
// kernel makes with a comparison is made with the same comparison as a mask (max and min
// are a > b ? a : b and a < b ? a : b, as the kernel writes them), so a lane's state and
// history are bit for bit those of a call of its own. Block closes and the history rescan
// run per lane, as the one-lane kernel runs them; the frames between the nearest close of any
// lane run side by side.
//
// V provides, beside the QWELTChannelLanes.h vocabulary: load, store (kLanes consecutive
// doubles), div, max, min, cmpEq, cmpGt, select(mask, a, b) and signs(mask).

#include <cstdint>
#include <limits>

#include "Audio/Kernels/QWELTStateFields.h"

namespace brv {

/// One meter's buffers in a lanes run: history, state, input a and (difference meters)
/// input b. No buffer of one lane may overlap another lane's but the inputs, which lanes may
/// share.
struct QWELTMeterLane
{
    double* history;
    double* state;
    const double* a;
    const double* b;
};

/// The meter's per-frame rules: the largest block value, the smallest, the smallest of the
/// power relative to its smoothed copy (ratio mode), the smallest of the difference ratio
/// (ratio mode), and the difference meter's powers alone (its ratio mode off).
enum class QWELTMeterRule : int32_t { Max = 0, Min = 1, MinRatio = 2, DiffRatio = 3, DiffPowers = 4 };
inline constexpr int32_t kQWELTMeterRules = 5;

/// A level's runner of count lanes (>= 1) of one rule over frames frames (< 1: nothing).
using QWELTMeterLanesFn = void (*)(const QWELTMeterLane* lanes, int32_t count, int32_t frames);

/// The AVX level's runners (four lanes to a vector, a rest of one or two in a 128-bit one), by
/// rule; call only where codePathLevel() is kCodePathAvx or above.
const QWELTMeterLanesFn* meterLanesAvx();

namespace qwelt {
namespace {
namespace meter {

constexpr double kLargest = std::numeric_limits<double>::max();

/// The state held in locals while frames run; written back once per call.
struct Meter
{
    double* history;
    double* s;
    double P, Q, E, S, R, X, H;
    double k1, k2, k3;
    int32_t left, hold, write, count, last, block;
    bool ratio;

    Meter() = default;
    Meter(double* h, double* state)
        : history(h), s(state), P(state[6]), Q(state[7]), E(state[8]), S(state[9]), R(state[10]), X(state[14]),
          H(state[17]), k1(state[11]), k2(state[12]), k3(state[13]), left(highOf(state + 15)),
          hold(lowOf(state + 18)), write(highOf(state + 18)), count(lowOf(state + 19)), last(highOf(state + 19)),
          block(highOf(state + 1)), ratio(flagOf(state + 5))
    {
    }

    void store()
    {
        s[6] = P;
        s[7] = Q;
        s[8] = E;
        s[9] = S;
        s[10] = R;
        s[14] = X;
        s[17] = H;
        setHalves(s + 15, lowOf(s + 15), left);
        setHalves(s + 18, hold, write);
    }

    // Closes a block under the max rule (keepMax) or the min rule.
    template <bool keepMax>
    void close()
    {
        history[write] = X;
        write = write == 0 ? last : write - 1;
        if (keepMax ? X >= H : X <= H) {
            H = X;
            hold = count - 1;
            R = X;
        } else if (hold != 0) {
            --hold;
            R = H;
        } else {
            // The held block left the window: rescan from the oldest entry to the newest, ties
            // going to the newer one, so H is held exactly until its own block leaves.
            int32_t at = write;
            double kept = history[at];
            int32_t keptAt = 0;
            for (int32_t k = 1; k < count; ++k) {
                at = at == 0 ? last : at - 1;
                const double v = history[at];
                if (keepMax ? v >= kept : v <= kept) {
                    kept = v;
                    keptAt = k;
                }
            }
            H = kept;
            hold = keptAt;
            R = H;
        }
        X = E;
        left = block;
    }

    // Runs n frames of frame(i) in blocks, closing each completed block.
    template <bool keepMax, class Frame>
    void run(int32_t n, Frame frame)
    {
        int32_t i = 0;
        while (i < n) {
            const int32_t m = left < n - i ? left : n - i;
            left -= m;
            for (const int32_t end = i + m; i < end; ++i)
                frame(i);
            if (left == 0)
                close<keepMax>();
        }
    }
};

/// The envelope's step: P where jump holds, else E + (P − E)·k2. A lane jumps to P only on a
/// rise (max rule) or a fall (min rule) past the envelope, seldom and together with its
/// neighbours; the branch, taken as the one-lane kernel's is, keeps the choice out of the
/// envelope's recursion, which would otherwise wait for the select a frame longer.
template <class V, class T>
[[gnu::always_inline]] inline T follow(T jump, T P, T E, T k2)
{
    const T smoothed = V::add(E, V::mul(V::sub(P, E), k2));
    if (__builtin_expect(V::signs(jump) != 0, 0))
        return V::select(jump, P, smoothed);
    return smoothed;
}

/// a / b, or 1 where b = 0 or the quotient overflows: the one-lane kernel's two choices in
/// one select, as where b = 0 both give 1 whatever the quotient.
template <class V, class T>
[[gnu::always_inline]] inline T ratioOrOne(T a, T b, T zero, T largest)
{
    const T q = V::div(a, b);
    return V::select(V::bitOr(V::cmpEq(b, zero), V::cmpGt(q, largest)), V::set1(1.0), q);
}

/// Runs frames frames (>= 1) of lanes[0 .. count) (1 <= count <= W) under rule kRule, W
/// lanes to a vector; a vector lane beyond count repeats the last lane, and nothing of it is
/// written back.
template <class V, QWELTMeterRule kRule>
[[gnu::noinline, gnu::flatten]] void runGroup(const QWELTMeterLane* lanes, int count, int32_t frames)
{
    using T = typename V::V;
    constexpr int W = V::kLanes;
    constexpr bool keepMax = kRule == QWELTMeterRule::Max;
    Meter meters[W];
    const double* a[W];
    const double* b[W];
    for (int l = 0; l < W; ++l) {
        const QWELTMeterLane& lane = lanes[l < count ? l : count - 1];
        if (l < count)
            meters[l] = Meter(lane.history, lane.state);
        a[l] = lane.a;
        b[l] = lane.b;
    }
    const auto gather = [&meters, count](double Meter::*field) {
        double v[W];
        for (int l = 0; l < W; ++l)
            v[l] = meters[l < count ? l : count - 1].*field;
        return V::load(v);
    };
    const auto scatter = [&meters, count](double Meter::*field, T x) {
        double v[W];
        V::store(v, x);
        for (int l = 0; l < count; ++l)
            meters[l].*field = v[l];
    };
    T P = gather(&Meter::P), Q = gather(&Meter::Q), E = gather(&Meter::E), S = gather(&Meter::S),
      X = gather(&Meter::X);
    const T k1 = gather(&Meter::k1), k2 = gather(&Meter::k2), k3 = gather(&Meter::k3);
    const T zero = V::set1(0.0), largest = V::set1(kLargest);

    if constexpr (kRule == QWELTMeterRule::DiffPowers) {
        // The powers alone: no block counting, no history, no reading.
        for (int32_t i = 0; i < frames; ++i) {
            const T x = V::loadLanes(a, i);
            const T y = V::loadLanes(b, i);
            P = V::add(P, V::mul(V::sub(V::mul(x, x), P), k1));
            Q = V::add(Q, V::mul(V::sub(V::mul(y, y), Q), k1));
        }
    } else {
        int32_t i = 0;
        while (i < frames) {
            int32_t m = frames - i;
            for (int l = 0; l < count; ++l)
                m = meters[l].left < m ? meters[l].left : m;
            for (int l = 0; l < count; ++l)
                meters[l].left -= m;
            for (const int32_t end = i + m; i < end; ++i) {
                const T x = V::loadLanes(a, i);
                const T x2 = V::mul(x, x);
                if constexpr (kRule == QWELTMeterRule::Max) {
                    P = V::add(P, V::mul(V::sub(x2, P), k1));
                    E = follow<V>(V::cmpGt(P, E), P, E, k2);
                    X = V::max(E, V::max(x2, X));
                } else if constexpr (kRule == QWELTMeterRule::Min || kRule == QWELTMeterRule::MinRatio) {
                    T v = x2;
                    if constexpr (kRule == QWELTMeterRule::MinRatio) {
                        v = ratioOrOne<V>(x2, S, zero, largest);
                        S = V::add(S, V::mul(V::sub(x2, S), k3));
                    }
                    P = V::add(P, V::mul(V::sub(v, P), k1));
                    E = follow<V>(V::cmpGt(E, P), P, E, k2);
                    X = V::min(E, V::min(v, X));
                } else {
                    const T y = V::loadLanes(b, i);
                    P = V::add(P, V::mul(V::sub(x2, P), k1));
                    Q = V::add(Q, V::mul(V::sub(V::mul(y, y), Q), k1));
                    const T r = ratioOrOne<V>(P, Q, zero, largest);
                    S = V::add(S, V::mul(V::sub(r, S), k3));
                    E = ratioOrOne<V>(r, S, zero, largest);
                    X = V::min(E, X);
                }
            }
            bool closing = false;
            for (int l = 0; l < count; ++l)
                closing = closing || meters[l].left == 0;
            if (closing) {
                scatter(&Meter::X, X);
                scatter(&Meter::E, E);
                for (int l = 0; l < count; ++l)
                    if (meters[l].left == 0)
                        meters[l].template close<keepMax>();
                X = gather(&Meter::X);
            }
        }
    }
    scatter(&Meter::P, P);
    scatter(&Meter::Q, Q);
    scatter(&Meter::E, E);
    scatter(&Meter::S, S);
    scatter(&Meter::X, X);
    for (int l = 0; l < count; ++l)
        meters[l].store();
}

/// Runs count lanes (>= 1) of rule kRule over frames frames (< 1: nothing), in groups of W.
template <class V, QWELTMeterRule kRule>
void runLanes(const QWELTMeterLane* lanes, int32_t count, int32_t frames)
{
    if (frames < 1)
        return;
    for (int32_t first = 0; first < count; first += V::kLanes)
        runGroup<V, kRule>(lanes + first, count - first < V::kLanes ? count - first : V::kLanes, frames);
}

} // namespace meter
} // namespace
} // namespace qwelt
} // namespace brv
