#pragma once

// The glide release and sustain envelopes of several channels side by side, written once over
// a vector vocabulary and included by each processor-level file that builds them: the baseline
// kernels (QWELTGlideKernels.cpp) with VecSse2 for two lanes, QWELTGlideAvx.cpp with its own
// flags for four. The groups plug into the channel lanes' runners (QWELTChannelLanes.h), which
// say why a group runs beside another and why everything stays in an anonymous namespace.
//
// Each envelope is a recursion bound by its latency: a frame's stages need the frame before's,
// so one channel leaves the processor mostly idle and the lanes of a vector cost about what one
// channel alone does. A lane runs the one-lane kernel's operations in its order; where that
// kernel picks a branch, the lane computes both candidates and selects one, which gives the
// same bits, so a lane's output and state are those of a call of its own.
//
// Beyond the channel lanes' vocabulary, V provides max (a > b ? a : b, as MAXPD), cmpLe,
// select(mask, a, b), bitAnd and fromBits.

#include <cstdint>

#include "Audio/Kernels/QWELTChannelLanes.h"

namespace brv {

/// A level's runners of lanes over frames frames (< 1: nothing), the lanes ordered by kind,
/// counts[k] (>= 0) of kind k: the release envelopes (kind 0 plain, 1 one minus) and the
/// sustain envelopes (kind 0 plain, 1 plain squared, 2 on and of one minus, 3 that squared).
struct QWELTGlideLanesTable
{
    void (*release)(const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames);
    void (*sustain)(const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames);
};

/// The AVX level's runners (four lanes to a vector); call only where codePathLevel() is
/// kCodePathAvx or above.
const QWELTGlideLanesTable* glideLanesAvx();

namespace qwelt {
namespace {
namespace glide {

// State elements of the release envelope: coefficients c0 (smoothing) and c1 (rising), the
// four stages.
constexpr int kReleaseC0 = 3, kReleaseC1 = 4, kReleaseY1 = 5, kReleaseY2 = 6, kReleaseY3 = 7, kReleaseY4 = 8;
// State elements of the sustain envelope: the amount k, the low-pass coefficient, its value y
// and the previous input.
constexpr int kSustainK = 0, kSustainY = 3, kSustainC = 4, kSustainPrevious = 5;
constexpr double kSustainFloor = 1e-15;

/// kLanes release envelopes side by side: y1 falls to the input at once and rises with c1, y2
/// smooths y1 with c0, y3 follows y2 as y1 the input, y4 smooths y3; out y4 in the first kPlain
/// lanes, 1 − y4 in the others. A band's plain and inverted envelope so share a vector: a lane
/// of its own each left half of every vector idle and took the work of two.
///
/// The stages run skewed (kSkew): step i moves y1 to frame i, y2 to frame i − 1, y3 to i − 2
/// and y4 to i − 3, each from what the step before left, and puts frame i − 3's output. The
/// four are then independent within a step, and each step waits only on the slowest stage's
/// own recursion. Frame after frame, the chain y1 → y2 → y3 → y4 of one frame kept about four
/// frames' work waiting in the processor's queues, more than they hold: two one-lane groups,
/// the product's release envelopes, took twice a stage's latency a frame so.
template <class Vec, int kPlain>
struct Release
{
    using V = Vec;
    using T = typename V::V;
    static constexpr int W = V::kLanes;
    static constexpr int32_t kSkew = 3;

    LaneBuffers<W> buffers;
    T c0, c1, y1, y2, y3, y4;
    decltype(V::cmpLe(T{}, T{})) plain;   // the lanes below kPlain

    /// Lanes from lanes[0 .. count); a vector lane beyond count repeats the last one, so kPlain
    /// is W where every lane of the call is plain.
    void load(const QWELTChannelLane* lanes, int count)
    {
        static_assert(kPlain >= 0 && kPlain <= W);
        double index[W];
        const double* at[W];
        for (int l = 0; l < W; ++l) {
            index[l] = l;
            at[l] = index + l;
        }
        plain = V::cmpLe(V::loadLanes(at, 0), V::set1(kPlain - 0.5));
        buffers.point(lanes, count);
        const double* const* s = buffers.state;
        c0 = V::loadLanes(s, kReleaseC0);
        c1 = V::loadLanes(s, kReleaseC1);
        y1 = V::loadLanes(s, kReleaseY1);
        y2 = V::loadLanes(s, kReleaseY2);
        y3 = V::loadLanes(s, kReleaseY3);
        y4 = V::loadLanes(s, kReleaseY4);
    }
    // y >= x takes x, else y + (x − y)·c: x <= y is the same ordered test, false for a NaN.
    static T fallOrRise(T y, T x, T c) { return V::select(V::cmpLe(x, y), x, V::add(y, V::mul(V::sub(x, y), c))); }
    static T smooth(T y, T x, T c) { return V::add(y, V::mul(V::sub(x, y), c)); }
    T output(T y) const
    {
        if constexpr (kPlain == W)
            return y;
        else if constexpr (kPlain == 0)
            return V::sub(V::set1(1.0), y);
        else
            return V::select(plain, y, V::sub(V::set1(1.0), y));
    }
    /// Step i with every stage at work (kSkew <= i < frames): frame i − kSkew's output.
    T next(int32_t i)
    {
        const T n1 = fallOrRise(y1, V::loadLanes(buffers.in, i), c1);
        const T n2 = smooth(y2, y1, c0);
        const T n3 = fallOrRise(y3, y2, c1);
        const T n4 = smooth(y4, y3, c0);
        y1 = n1;
        y2 = n2;
        y3 = n3;
        y4 = n4;
        return output(n4);
    }
    /// Step i at either end of a call of frames frames, where a stage whose frame lies
    /// outside 0 .. frames − 1 rests; puts the output of a frame in the call.
    void edge(int32_t i, int32_t frames)
    {
        const bool runs[4] = {i < frames, i >= 1 && i - 1 < frames, i >= 2 && i - 2 < frames, i >= 3 && i - 3 < frames};
        const T n1 = runs[0] ? fallOrRise(y1, V::loadLanes(buffers.in, i), c1) : y1;
        const T n2 = runs[1] ? smooth(y2, y1, c0) : y2;
        const T n3 = runs[2] ? fallOrRise(y3, y2, c1) : y3;
        const T n4 = runs[3] ? smooth(y4, y3, c0) : y4;
        if (runs[3])
            put(i - kSkew, output(n4));
        y1 = n1;
        y2 = n2;
        y3 = n3;
        y4 = n4;
    }
    void put(int32_t i, T y) const { V::storeLanes(buffers.out, i, y); }
    void save() const
    {
        V::storeLanes(buffers.state, kReleaseY1, y1);
        V::storeLanes(buffers.state, kReleaseY2, y2);
        V::storeLanes(buffers.state, kReleaseY3, y3);
        V::storeLanes(buffers.state, kReleaseY4, y4);
    }
};

/// kLanes sustain envelopes side by side: q = x·(1 − |previous − x|) (squared in that mode),
/// g = max(1e-15, 1 − (1 − q)·k), y ← y + (g − y)·c; inverted, x is 1 − the input and the
/// output 1 − y.
template <class Vec, bool kInverted, bool kSquared>
struct Sustain
{
    using V = Vec;
    using T = typename V::V;
    static constexpr int W = V::kLanes;

    LaneBuffers<W> buffers;
    T k, c, y, previous;

    void load(const QWELTChannelLane* lanes, int count)
    {
        buffers.point(lanes, count);
        const double* const* s = buffers.state;
        k = V::loadLanes(s, kSustainK);
        c = V::loadLanes(s, kSustainC);
        y = V::loadLanes(s, kSustainY);
        previous = V::loadLanes(s, kSustainPrevious);
    }
    T next(int32_t i)
    {
        const T one = V::set1(1.0);
        const T in = V::loadLanes(buffers.in, i);
        const T x = kInverted ? V::sub(one, in) : in;
        // |d| clears the sign bit, as fabs does.
        const T distance = V::bitAnd(V::sub(previous, x), V::fromBits(0x7FFFFFFFFFFFFFFFull));
        T q = V::mul(x, V::sub(one, distance));
        if constexpr (kSquared)
            q = V::mul(q, q);
        const T g = V::max(V::set1(kSustainFloor), V::sub(one, V::mul(V::sub(one, q), k)));
        previous = x;
        y = V::add(y, V::mul(V::sub(g, y), c));
        return kInverted ? V::sub(one, y) : y;
    }
    void put(int32_t i, T v) const { V::storeLanes(buffers.out, i, v); }
    void save() const
    {
        V::storeLanes(buffers.state, kSustainY, y);
        V::storeLanes(buffers.state, kSustainPrevious, previous);
    }
};

/// The release envelopes of both outputs, by the plain lanes a group starts with (kind K: the
/// first K lanes plain, the others one minus).
template <class Vec>
struct ReleaseFamily
{
    static constexpr int kKinds = Vec::kLanes + 1;
    static constexpr int W = Vec::kLanes;
    template <int K>
    using Group = Release<Vec, K>;
};

/// Runs frames frames (< 1: nothing) of release envelopes: counts[0] plain ones, then
/// counts[1] inverted ones, W to a group whatever their kind (a band's two records mix
/// them), the groups two at a time side by side.
template <class Vec>
void runReleaseLanes(const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames)
{
    using Family = ReleaseFamily<Vec>;
    constexpr int W = Vec::kLanes;
    if (frames < 1)
        return;
    const int32_t plain = counts[0] > 0 ? counts[0] : 0;
    const int32_t total = plain + (counts[1] > 0 ? counts[1] : 0);
    // The group of lanes [at, at + n): its plain lanes, W where all of them are.
    auto kindAt = [&](int32_t at, int n) {
        const int32_t k = plain - at < 0 ? 0 : plain - at;
        return k >= n ? W : static_cast<int>(k);
    };
    for (int32_t at = 0; at < total; at += 2 * W) {
        const int n = total - at < W ? static_cast<int>(total - at) : W;
        if (total - at > W) {
            const int m = total - at - W < W ? static_cast<int>(total - at - W) : W;
            runGroupPairOf<Family>(kindAt(at, n), lanes + at, n, kindAt(at + W, m), lanes + at + W, m, frames);
        } else {
            runGroupOf<Family>(kindAt(at, n), lanes + at, n, frames);
        }
    }
}

/// The sustain envelopes of both outputs (kinds 2 and 3 on and of one minus) in both modes
/// (kinds 1 and 3 squared).
template <class Vec>
struct SustainFamily
{
    static constexpr int kKinds = 4;
    static constexpr int W = Vec::kLanes;
    template <int K>
    using Group = Sustain<Vec, K >= 2, K % 2 == 1>;
};

} // namespace glide
} // namespace
} // namespace qwelt
} // namespace brv
