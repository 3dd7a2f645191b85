#pragma once

// The running alpha envelope follower, written once over a vector vocabulary V and included
// by each processor-level file that builds it (QWELTAlphaEnvKernels.cpp at the baseline, the
// AVX file with its own flags). Everything here sits in an anonymous namespace: each level
// gets its own copy, which the linker can never merge with another level's. It uses no library
// code for the same reason.
//
// A vector lane is one follower (one channel) with its own state block, settings and buffers;
// frame after frame every lane runs the same operations in the same order as a follower of
// its own would, so a lane's output and state are bit for bit those of a one-lane call,
// whatever the vector width and whichever lanes share a vector.
//
// The stages carry no branch: both sides of a stage's direction test select their operands
// (numerator, divisor, offset, coefficient) and one division runs. Its two forms,
// (a1·y)/(g + v) and (r1·v)/y, are exactly what each side computes on its own, and the side
// not taken is never evaluated, so selecting changes no bit. A branch there follows the
// signal's direction and mispredicts on every turn of a noisy level.
//
// V is a kernel vocabulary (QWELTVecSse2.h, QWELTVecAvx.h, QWELTVecAvx512.h): V::V a vector of
// kLanes doubles; load(p) of p[0..kLanes); loadLanes(p, k) and storeLanes(p, k, v) of element
// k of the lanes' arrays p[0..kLanes); max(a, b) = a > b ? a : b lane by lane (the compare the
// scalar follower writes, so NaN and ±0 choose alike); cmpLe masks (a vector of all-ones
// lanes, or an AVX-512 mask register), bitOr and select(mask, a, b).

#include <cstdint>

// The per-frame steps are inlined into their loops whatever the compiler's size estimates say:
// GCC left them out of line in the four-lane and the chained runners, where every running
// value then passed through memory, and both ran a fifth slower for it (AMD Zen 5).
#define BRV_ALPHAENV_INLINE inline __attribute__((always_inline))

namespace brv {

/// One follower's buffers in a lanes call: output, state block, input level and (held
/// variant) hold limit. The output may be the input. Buffers of different lanes are one and
/// the same array or do not overlap.
///
/// source chains lanes: a lane whose source is another lane of the call (an index into the
/// call's lanes) runs after that lane, as if the call ran first every lane without a source
/// side by side, then the lanes they feed side by side, and so on down the chain. Its in is
/// normally the source's out, which it then reads as the source wrote it in this call. −1
/// (or any index that names no other lane) runs the lane with the first lanes. Lanes whose
/// sources go round in a circle, and the lanes they feed, have no order: they run side by
/// side after all the others (what one of them reads of another's output is not defined).
struct QWELTAlphaEnvLane
{
    double* out;
    double* state;
    const double* in;
    const double* limit;
    int32_t source = -1;
};

/// A level's runners of count lanes over frames frames, by direction: normal, inverse, held.
struct QWELTAlphaEnvLanesTable
{
    void (*run[3])(const QWELTAlphaEnvLane* lanes, int32_t count, int32_t frames);
};

/// The AVX level's runners (four lanes to a vector); call only where codePathLevel() is
/// kCodePathAvx or above.
const QWELTAlphaEnvLanesTable* alphaEnvLanesAvx();
/// The AVX-512 runners (two, four or eight lanes to a vector by the lanes' count, selects in
/// mask registers; up to eight chained lanes in one vector, more in two side by side, the
/// feeding lanes' and the fed lanes', each as wide as its count needs); call only where
/// codePathAvx512() holds.
const QWELTAlphaEnvLanesTable* alphaEnvLanesAvx512();

namespace {
namespace alphaenv {

enum class Direction { Normal, Inverse, InverseHeld };

// Whether the lanes of a run track their input over their own last sum. A run of lanes that
// all do, or all do not, selects nothing: a selection between x and x / (g + z) would carry
// each frame's sum into the next frame's target even where it is not taken, and so chain the
// four stages of every frame one after another where they otherwise overlap across frames.
enum class Feedback { Off, On, Mixed };

using Lane = QWELTAlphaEnvLane;

// State elements the running follower reads or carries.
constexpr int kMinRate = 4, kFeedback = 6, kStages = 7, kCoefficients = 11, kWeights = 19, kNorm = 22, kSum = 23,
              kAttackTerms = 24, kReleaseTerms = 26;
constexpr double kGuard = 1e-15;

/// The type of V's comparison results.
template <class V>
using MaskOf = decltype(V::cmpLe(V::zero(), V::zero()));

/// x, which the compiler may no longer look into: a select of it stays a select after it.
/// Given select(mask, a·b, other) with mask registers, GCC would otherwise fold the select
/// into a masked multiply, which cannot start before its mask, where the plain multiply runs
/// beside the compare and only the blend waits for both (on Zen 5 the followers, bound by
/// that latency, ran 1 to 3% faster so at every width: a comparison into a mask register
/// takes longer at the full width, which makes the wait longer there).
template <class T>
BRV_ALPHAENV_INLINE T settled(T x)
{
    asm("" : "+v"(x));
    return x;
}

/// mask ? a·b : other, the product computed beside the compare.
template <class V>
BRV_ALPHAENV_INLINE typename V::V mulWhere(MaskOf<V> mask, typename V::V a, typename V::V b, typename V::V other)
{
    return V::select(mask, settled(V::mul(a, b)), other);
}

/// mask ? a + b : other, as mulWhere.
template <class V>
BRV_ALPHAENV_INLINE typename V::V addWhere(MaskOf<V> mask, typename V::V a, typename V::V b, typename V::V other)
{
    return V::select(mask, settled(V::add(a, b)), other);
}

inline bool feedbackOf(const double* state)
{
    return *reinterpret_cast<const unsigned char*>(state + kFeedback) != 0;
}

/// kLanes followers side by side: the settings, the running values and the lanes' buffers.
template <class V>
struct Group
{
    using Vocabulary = V;
    using T = typename V::V;
    using M = MaskOf<V>;
    static constexpr int W = V::kLanes;

    T a0, a1, r0, r1, m, norm, w1, w2, w3;
    M feedback;
    T attack[4], release[4];
    T y1, y2, y3, y4, z;
    double* out[W];
    double* state[W];
    const double* in[W];
    const double* limit[W];

    /// Lanes from lanes[0..count) (1 <= count <= W); a vector lane beyond count repeats the
    /// last one: it computes the same bits, and its stores write them where that lane does.
    BRV_ALPHAENV_INLINE void load(const Lane* lanes, int count)
    {
        double fb[W];
        for (int l = 0; l < W; ++l) {
            const Lane& lane = lanes[l < count ? l : count - 1];
            out[l] = lane.out;
            state[l] = lane.state;
            in[l] = lane.in;
            limit[l] = lane.limit;
            fb[l] = feedbackOf(lane.state) ? 1.0 : 0.0;
        }
        const double* const* s = state;
        feedback = V::cmpLe(V::set1(0.5), V::load(fb));
        a0 = V::loadLanes(s, kAttackTerms);
        a1 = V::loadLanes(s, kAttackTerms + 1);
        r0 = V::loadLanes(s, kReleaseTerms);
        r1 = V::loadLanes(s, kReleaseTerms + 1);
        m = V::loadLanes(s, kMinRate);
        norm = V::loadLanes(s, kNorm);
        w1 = V::loadLanes(s, kWeights);
        w2 = V::loadLanes(s, kWeights + 1);
        w3 = V::loadLanes(s, kWeights + 2);
        for (int j = 0; j < 4; ++j) {
            attack[j] = V::loadLanes(s, kCoefficients + 2 * j);
            release[j] = V::loadLanes(s, kCoefficients + 2 * j + 1);
        }
        y1 = V::loadLanes(s, kStages);
        y2 = V::loadLanes(s, kStages + 1);
        y3 = V::loadLanes(s, kStages + 2);
        y4 = V::loadLanes(s, kStages + 3);
        z = V::loadLanes(s, kSum);
        p1 = p2 = p3 = V::set1(0.0);
    }

    BRV_ALPHAENV_INLINE void save() const
    {
        V::storeLanes(state, kStages, y1);
        V::storeLanes(state, kStages + 1, y2);
        V::storeLanes(state, kStages + 2, y3);
        V::storeLanes(state, kStages + 3, y4);
        V::storeLanes(state, kSum, z);
    }

    /// Stage j with value y following v. The normal follower attacks while v >= y:
    /// r = a1·y/(g + v) + a0, else releases with r = r1·v/y + r0; the inverse one attacks
    /// while y >= v: r = a1·v/(g + y) + a0, else r = r1·y/v + r0. Then
    /// y + (v − y)·max(m, r)·c with the side's coefficient c.
    template <bool kInverse>
    BRV_ALPHAENV_INLINE T follow(int j, T y, T v) const
    {
        const T guard = V::set1(kGuard);
        const M attacking = kInverse ? V::cmpLe(v, y) : V::cmpLe(y, v);
        const T p = kInverse ? v : y;    // the attack side's numerator factor, the release side's divisor
        const T q = kInverse ? y : v;    // the other way round
        const T num = mulWhere<V>(attacking, a1, p, V::mul(r1, q));
        const T den = addWhere<V>(attacking, guard, q, p);
        const T r = V::add(V::div(num, den), V::select(attacking, a0, r0));
        const T c = V::select(attacking, attack[j], release[j]);
        return V::add(y, V::mul(V::mul(V::sub(v, y), V::max(m, r)), c));
    }

    /// x where feedback is off, x / divisor where it is on.
    template <Feedback kFeedback>
    BRV_ALPHAENV_INLINE T target(T x, T divisor) const
    {
        if constexpr (kFeedback == Feedback::Off)
            return x;
        else if constexpr (kFeedback == Feedback::On)
            return V::div(x, divisor);
        else
            return V::select(feedback, V::div(x, divisor), x);
    }

    /// Stage 1 at frame k following the level x (a negative one counts as 0), divided by the
    /// last sum where feedback is on; the held follower's stage 1 rises only while at or
    /// below the limit.
    template <Direction kDirection, Feedback kFeedback>
    BRV_ALPHAENV_INLINE T stageOne(int32_t k) const
    {
        return stageOneOf<kDirection, kFeedback>(in, limit, k);
    }

    /// stageOne on the levels levels[l][k] and limits limits[l][k] (the held form's only).
    template <Direction kDirection, Feedback kFeedback>
    BRV_ALPHAENV_INLINE T stageOneOf(const double* const* levels, const double* const* limits, int32_t k) const
    {
        const T guard = V::set1(kGuard);
        // A negative level is no level and counts as 0, as it does in the compressor curves.
        // Taken as it is, it falls below a stage at 0 and the falling side divides by that
        // 0: r1 · (−inf) is a NaN in the plain mode, an infinity in the others, and either
        // stays in the stages for good. max(0, x) keeps −0 and NaN as they are.
        const T x = V::max(V::set1(0.0), V::loadLanes(levels, k));
        if constexpr (kDirection == Direction::Normal) {
            return follow<false>(0, y1, target<kFeedback>(x, V::add(guard, z)));
        } else {
            // The inverse followers divide by the previous sum itself, not by g + z. After a
            // stretch of silence every stage decays to 0, and x / 0 or 0 / 0 would put an
            // infinity or a NaN into the stages for good: the divisor stops at g, the guard
            // the normal follower adds, and any sum at or above g divides as it is.
            const T d = kFeedback == Feedback::Off ? guard : V::max(guard, z);
            const T u = target<kFeedback>(x, d);
            if constexpr (kDirection == Direction::InverseHeld) {
                const T l = target<kFeedback>(V::loadLanes(limits, k), d);
                const M moves = V::bitOr(V::cmpLe(u, y1), V::cmpLe(y1, l));
                return V::select(moves, follow<true>(0, y1, u), y1);
            } else {
                return follow<true>(0, y1, u);
            }
        }
    }

    /// One frame, stage after stage: the form for feedback, where stage 1 follows the sum the
    /// four stages gave on the frame before.
    template <Direction kDirection, Feedback kFeedback>
    BRV_ALPHAENV_INLINE void frame(int32_t k)
    {
        constexpr bool kInverse = kDirection != Direction::Normal;
        y1 = stageOne<kDirection, kFeedback>(k);
        y2 = follow<kInverse>(1, y2, y1);
        y3 = follow<kInverse>(2, y3, y2);
        y4 = follow<kInverse>(3, y4, y3);
        const T sum = V::mul(norm, V::add(V::add(V::add(V::mul(w1, y1), V::mul(w2, y2)), V::mul(w3, y3)), y4));
        if constexpr (kFeedback == Feedback::On)
            V::storeLanes(out, k, V::mul(z, sum));
        else
            V::storeLanes(out, k, V::select(feedback, V::mul(z, sum), sum));
        z = sum;
    }

    // Without feedback the stages run skewed: step i moves stage 1 to frame i, stage 2 to
    // frame i − 1, stage 3 to i − 2 and stage 4 to i − 3, each from what the step before
    // left, so the four are independent within a step and overlap without the processor
    // having to look frames ahead. The mix of frame f is summed up over four steps in the
    // order the plain frame adds it: p1 = w1·y1, p2 = p1 + w2·y2, p3 = p2 + w3·y3, then
    // n·(p3 + y4) when stage 4 reaches f.
    T p1, p2, p3;

    /// Step i with every stage at work (3 <= i < frames).
    template <Direction kDirection>
    BRV_ALPHAENV_INLINE void skewedStep(int32_t i)
    {
        skewedStages<kDirection, 0, 3>(i);
    }

    /// Step i running only the stages kFirst to kLast (stage 1 counted as 0), the others
    /// resting: in a call of three frames or more, step i < 3 runs <0, i> and step i >= frames
    /// <i − frames + 1, 3>, known when the code is built, where skewedEdge tests each stage
    /// at run time.
    template <Direction kDirection, int kFirst, int kLast>
    BRV_ALPHAENV_INLINE void skewedStages(int32_t i)
    {
        static_assert(0 <= kFirst && kFirst <= kLast && kLast <= 3);
        constexpr bool kInverse = kDirection != Direction::Normal;
        constexpr bool kRuns[4] = {kFirst <= 0, kFirst <= 1 && kLast >= 1, kFirst <= 2 && kLast >= 2, kLast >= 3};
        T n1 = y1, n2 = y2, n3 = y3, n4 = y4;
        if constexpr (kRuns[0])
            n1 = stageOne<kDirection, Feedback::Off>(i);
        if constexpr (kRuns[1])
            n2 = follow<kInverse>(1, y2, y1);
        if constexpr (kRuns[2])
            n3 = follow<kInverse>(2, y3, y2);
        if constexpr (kRuns[3]) {
            n4 = follow<kInverse>(3, y4, y3);
            z = V::mul(norm, V::add(p3, n4));
            V::storeLanes(out, i - 3, z);
        }
        if constexpr (kRuns[2])
            p3 = V::add(p2, V::mul(w3, n3));
        if constexpr (kRuns[1])
            p2 = V::add(p1, V::mul(w2, n2));
        if constexpr (kRuns[0])
            p1 = V::mul(w1, n1);
        y1 = n1;
        y2 = n2;
        y3 = n3;
        y4 = n4;
    }

    /// Any step i (from 0 to frames + 2) of a call of frames >= 3 frames: skewedEdge's work,
    /// each end's resting stages known when the code is built.
    template <Direction kDirection>
    BRV_ALPHAENV_INLINE void skewedAt(int32_t i, int32_t frames)
    {
        if (i >= 3 && i < frames)
            skewedStages<kDirection, 0, 3>(i);
        else if (i == 0)
            skewedStages<kDirection, 0, 0>(i);
        else if (i == 1)
            skewedStages<kDirection, 0, 1>(i);
        else if (i == 2)
            skewedStages<kDirection, 0, 2>(i);
        else if (i == frames)
            skewedStages<kDirection, 1, 3>(i);
        else if (i == frames + 1)
            skewedStages<kDirection, 2, 3>(i);
        else if (i == frames + 2)
            skewedStages<kDirection, 3, 3>(i);
    }

    /// Step i at either end of the call, where a stage whose frame lies outside 0 .. frames − 1
    /// rests.
    template <Direction kDirection>
    void skewedEdge(int32_t i, int32_t frames)
    {
        constexpr bool kInverse = kDirection != Direction::Normal;
        const bool runs[4] = {i < frames, i >= 1 && i - 1 < frames, i >= 2 && i - 2 < frames, i >= 3 && i - 3 < frames};
        const T n1 = runs[0] ? stageOne<kDirection, Feedback::Off>(i) : y1;
        const T n2 = runs[1] ? follow<kInverse>(1, y2, y1) : y2;
        const T n3 = runs[2] ? follow<kInverse>(2, y3, y2) : y3;
        const T n4 = runs[3] ? follow<kInverse>(3, y4, y3) : y4;
        if (runs[3]) {
            z = V::mul(norm, V::add(p3, n4));
            V::storeLanes(out, i - 3, z);
        }
        if (runs[2])
            p3 = V::add(p2, V::mul(w3, n3));
        if (runs[1])
            p2 = V::add(p1, V::mul(w2, n2));
        if (runs[0])
            p1 = V::mul(w1, n1);
        y1 = n1;
        y2 = n2;
        y3 = n3;
        y4 = n4;
    }
};

/// Step i at either end of a skewed call of frames frames.
template <Direction kDirection, class G>
BRV_ALPHAENV_INLINE void edgeOf(G& g, int32_t i, int32_t frames)
{
    if (frames >= 3)
        g.template skewedAt<kDirection>(i, frames);
    else
        g.template skewedEdge<kDirection>(i, frames);
}

/// Group g's step s of a skewed call of three frames or more, where it runs frame s − lag (its
/// resting steps do nothing). Calls of any length take edgeOf; its test of the length, where
/// the length is known, made the product's 32-frame chained call 7 % slower (AMD Zen 5).
template <Direction kDirection, class G>
BRV_ALPHAENV_INLINE void skewedAtLag(G& g, int32_t lag, int32_t s, int32_t frames)
{
    const int32_t i = s - lag;
    if (i >= 0 && i < frames + 3)
        g.template skewedAt<kDirection>(i, frames);
}

/// A skewed call of frames >= most + 3 frames over two groups, each lagging its own lag
/// (<= most) behind the step: step s runs frame s − lag of each. The ends take each stage's
/// rest from skewedAt. Hand it groups whose address goes nowhere else (locals loaded and saved
/// inline), so that their running values stay in registers from the first step to the last.
template <Direction kDirection, class G, class H>
BRV_ALPHAENV_INLINE void runSkewedLagged(int32_t most, int32_t frames, G& a, H& b, int32_t lagA, int32_t lagB)
{
    const int32_t steps = frames + most + 3;
    int32_t s = 0;
    for (; s < 3 + most && s < steps; ++s) {
        skewedAtLag<kDirection>(a, lagA, s, frames);
        skewedAtLag<kDirection>(b, lagB, s, frames);
    }
    for (; s < frames; ++s) {
        a.template skewedStep<kDirection>(s - lagA);
        b.template skewedStep<kDirection>(s - lagB);
    }
    for (; s < steps; ++s) {
        skewedAtLag<kDirection>(a, lagA, s, frames);
        skewedAtLag<kDirection>(b, lagB, s, frames);
    }
}

/// Runs frames frames of kGroups vectors of followers side by side: their recursions are
/// independent, so the processor overlaps them. lanes[0..count), count <= kGroups · W.
template <class V, Direction kDirection, Feedback kFeedback, int kGroups>
void runGroups(const Lane* lanes, int count, int32_t frames)
{
    constexpr int W = V::kLanes;
    Group<V> groups[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        const int first = g * W < count ? g * W : count - 1;
        const int inGroup = count - first < W ? count - first : W;
        groups[g].load(lanes + first, inGroup);
    }
    if constexpr (kFeedback == Feedback::Off) {
        int32_t i = 0;
        for (; i < 3 && i < frames + 3; ++i)
            for (int g = 0; g < kGroups; ++g)
                edgeOf<kDirection>(groups[g], i, frames);
        for (; i < frames; ++i)
            for (int g = 0; g < kGroups; ++g)
                groups[g].template skewedStep<kDirection>(i);
        for (; i < frames + 3; ++i)
            for (int g = 0; g < kGroups; ++g)
                edgeOf<kDirection>(groups[g], i, frames);
    } else {
        for (int32_t k = 0; k < frames; ++k)
            for (int g = 0; g < kGroups; ++g)
                groups[g].template frame<kDirection, kFeedback>(k);
    }
    for (int g = 0; g < kGroups; ++g)
        groups[g].save();
}

template <class V, Direction kDirection, Feedback kFeedback>
void runLanesWith(const Lane* lanes, int count, int32_t frames)
{
    constexpr int W = V::kLanes;
    int done = 0;
    for (; count - done > W; done += 2 * W) {
        const int left = count - done;
        runGroups<V, kDirection, kFeedback, 2>(lanes + done, left < 2 * W ? left : 2 * W, frames);
    }
    if (done < count)
        runGroups<V, kDirection, kFeedback, 1>(lanes + done, count - done, frames);
}

/// Runs every follower of lanes[0..count) (sources not looked at), two vectors at a time.
template <class V, Direction kDirection>
void runLanesUnchained(const Lane* lanes, int count, int32_t frames)
{
    int withFeedback = 0;
    for (int l = 0; l < count; ++l)
        withFeedback += feedbackOf(lanes[l].state) ? 1 : 0;
    if (withFeedback == 0)
        runLanesWith<V, kDirection, Feedback::Off>(lanes, count, frames);
    else if (withFeedback == count)
        runLanesWith<V, kDirection, Feedback::On>(lanes, count, frames);
    else
        runLanesWith<V, kDirection, Feedback::Mixed>(lanes, count, frames);
}

// --- chained lanes
//
// A lane fed by another (its source) runs in the same loop as its source, kLag frames behind
// for each link of the chain: at step s a lane of lag L takes frame s − L into stage 1. The
// skewed runner stores frame f's output at step f + 3, the frame-by-frame one at step f, and a
// step loads its levels before it stores, so a fed lane reading frame f at step f + kLag reads
// what its source wrote at the latest two steps before. A fed lane writes frame f no earlier
// than step f + kLag, after every access of its sources' lanes to frame f (by step f + 3): with
// buffers that are one array or apart, every buffer ends as the calls one after another leave
// it. Lanes of one lag keep the timing of a plain lanes call among themselves. Four is the
// least lag that comes after the skewed runner's store at f + 3; with five, a fed lane's
// stage 1 no longer waits for the sum its source has just stored (the two feeding and four fed
// lanes of the product's bands ran 2% faster so on Zen 5).

constexpr int32_t kLag = 5;
/// Lanes one lagged pass takes at most (two AVX-512 vectors); a chained call with more lanes
/// than two of its vectors runs chain level by chain level, sixteen lanes at a time.
constexpr int kMaxChained = 16;

/// The chain level of lanes[lane]: 0 without a source, one more than its source's; −1 in or
/// below a circle of sources.
inline int chainLevel(const Lane* lanes, int count, int lane)
{
    int level = 0;
    for (int l = lane; level <= count; ++level) {
        const int source = lanes[l].source;
        if (source < 0 || source >= count || source == l)
            return level;
        l = source;
    }
    return -1;
}

/// Whether a lane of lanes[0..count) names another as its source.
inline bool hasSources(const Lane* lanes, int count)
{
    for (int l = 0; l < count; ++l)
        if (lanes[l].source >= 0 && lanes[l].source < count && lanes[l].source != l)
            return true;
    return false;
}

/// A group of followers whose lanes lag behind the call's step by lanes of their own: lane l
/// runs frame s − lag[l] at step s. In the steady stretch, where every stage of every lane has
/// its frame, the plain steps run on buffers moved by the lanes' lags (shift()); at the ends a
/// lane whose frame lies outside the call rests, lane by lane. Where every lane has the same
/// lag (the feeding lanes, and the fed ones of a one-link chain), the ends are the plain
/// group's, a lag later: its lanes rest and run together.
template <class V>
struct LaggedGroup : Group<V>
{
    using B = Group<V>;
    using T = typename B::T;
    using M = typename B::M;
    static constexpr int W = B::W;

    int32_t lag[W];
    T lagValues;        // lag as doubles
    bool sameLag;       // every lane's lag is lag[0]
    double* out0[W];
    const double* in0[W];
    const double* limit0[W];
    double idle[W];     // what a resting lane loads
    double sink[W];     // where a resting lane stores

    void load(const Lane* lanes, const int32_t* lags, int count)
    {
        B::load(lanes, count);
        sameLag = true;
        double asDoubles[W];
        for (int l = 0; l < W; ++l) {
            lag[l] = lags[l < count ? l : count - 1];
            asDoubles[l] = lag[l];
            sameLag = sameLag && lag[l] == lag[0];
            out0[l] = B::out[l];
            in0[l] = B::in[l];
            limit0[l] = B::limit[l];
            idle[l] = 0.0;
        }
        lagValues = V::load(asDoubles);
    }

    /// Moves the buffers so that the plain steps at frame i reach frame i + most − lag[l] of
    /// lane l (call only where the call has more than most frames).
    void shift(int32_t most)
    {
        for (int l = 0; l < W; ++l) {
            const int32_t ahead = most - lag[l];
            B::out[l] = out0[l] + ahead;
            B::in[l] = in0[l] + ahead;
            B::limit[l] = limit0[l] != nullptr ? limit0[l] + ahead : nullptr;
        }
    }

    /// Moves the buffers back where load() found them.
    void unshift()
    {
        for (int l = 0; l < W; ++l) {
            B::out[l] = out0[l];
            B::in[l] = in0[l];
            B::limit[l] = limit0[l];
        }
    }

    /// The lanes whose frame f − lag[l] lies in 0 .. frames − 1.
    M runs(int32_t f, int32_t frames) const
    {
        // g = f − lag lies in 0 .. frames − 1 where g and g − (frames − 1) do not share a sign:
        // whole numbers, whose product keeps its sign however it rounds. Built in vectors: a
        // vector loaded from lane values just stored one by one waits on every store.
        const T g = V::sub(V::set1(static_cast<double>(f)), lagValues);
        return V::cmpLe(V::mul(g, V::sub(g, V::set1(static_cast<double>(frames) - 1.0))), V::zero());
    }

    /// Where lane l loads frame s − lag[l] of from, or idle where it rests.
    void levelsAt(const double* const* from, int32_t s, int32_t frames, const double** at) const
    {
        for (int l = 0; l < W; ++l) {
            const int32_t f = s - lag[l];
            at[l] = from[l] != nullptr && f >= 0 && f < frames ? from[l] + f : idle + l;
        }
    }

    /// Where lane l stores frame f − lag[l], or sink where it rests.
    void outputsAt(int32_t f, int32_t frames, double** at)
    {
        for (int l = 0; l < W; ++l) {
            const int32_t g = f - lag[l];
            at[l] = g >= 0 && g < frames ? out0[l] + g : sink + l;
        }
    }

    /// Skewed step s at either end of the call: Group::skewedEdge with a rest of its own for
    /// every lane and stage.
    template <Direction kDirection>
    void laggedEdge(int32_t s, int32_t frames)
    {
        constexpr bool kInverse = kDirection != Direction::Normal;
        if (sameLag) {
            const int32_t i = s - lag[0];
            if (i >= 0 && i < frames + 3)
                edgeOf<kDirection>(static_cast<B&>(*this), i, frames);
            return;
        }
        const M run1 = runs(s, frames), run2 = runs(s - 1, frames), run3 = runs(s - 2, frames),
                run4 = runs(s - 3, frames);
        const double* levels[W];
        const double* limits[W];
        double* outputs[W];
        levelsAt(in0, s, frames, levels);
        levelsAt(limit0, s, frames, limits);
        outputsAt(s - 3, frames, outputs);
        const T n1 = V::select(run1, B::template stageOneOf<kDirection, Feedback::Off>(levels, limits, 0), B::y1);
        const T n2 = V::select(run2, B::template follow<kInverse>(1, B::y2, B::y1), B::y2);
        const T n3 = V::select(run3, B::template follow<kInverse>(2, B::y3, B::y2), B::y3);
        const T n4 = V::select(run4, B::template follow<kInverse>(3, B::y4, B::y3), B::y4);
        const T sum = V::mul(B::norm, V::add(B::p3, n4));
        V::storeLanes(outputs, 0, sum);
        B::z = V::select(run4, sum, B::z);
        B::p3 = V::select(run3, V::add(B::p2, V::mul(B::w3, n3)), B::p3);
        B::p2 = V::select(run2, V::add(B::p1, V::mul(B::w2, n2)), B::p2);
        B::p1 = V::select(run1, V::mul(B::w1, n1), B::p1);
        B::y1 = n1;
        B::y2 = n2;
        B::y3 = n3;
        B::y4 = n4;
    }

    /// Frame-by-frame step s at either end of the call: Group::frame where the lane's frame
    /// lies in the call, a rest elsewhere.
    template <Direction kDirection, Feedback kFeedback>
    void laggedFrameEdge(int32_t s, int32_t frames)
    {
        constexpr bool kInverse = kDirection != Direction::Normal;
        if (sameLag) {
            const int32_t i = s - lag[0];
            if (i >= 0 && i < frames)
                B::template frame<kDirection, kFeedback>(i);
            return;
        }
        const M run = runs(s, frames);
        const double* levels[W];
        const double* limits[W];
        double* outputs[W];
        levelsAt(in0, s, frames, levels);
        levelsAt(limit0, s, frames, limits);
        outputsAt(s, frames, outputs);
        const T n1 = B::template stageOneOf<kDirection, kFeedback>(levels, limits, 0);
        const T n2 = B::template follow<kInverse>(1, B::y2, n1);
        const T n3 = B::template follow<kInverse>(2, B::y3, n2);
        const T n4 = B::template follow<kInverse>(3, B::y4, n3);
        const T sum = V::mul(B::norm, V::add(V::add(V::add(V::mul(B::w1, n1), V::mul(B::w2, n2)), V::mul(B::w3, n3)), n4));
        if constexpr (kFeedback == Feedback::On)
            V::storeLanes(outputs, 0, V::mul(B::z, sum));
        else
            V::storeLanes(outputs, 0, V::select(B::feedback, V::mul(B::z, sum), sum));
        B::y1 = V::select(run, n1, B::y1);
        B::y2 = V::select(run, n2, B::y2);
        B::y3 = V::select(run, n3, B::y3);
        B::y4 = V::select(run, n4, B::y4);
        B::z = V::select(run, sum, B::z);
    }
};

/// The plain steps i in [from, to) of one or two groups side by side, on copies whose
/// address the steps keep to themselves: the compiler then holds their running values in
/// registers, where stores through the lanes' pointers would otherwise make it reload every
/// value of a group whose address the edge steps took (a vector type may alias a double).
template <Direction kDirection, Feedback kFeedback, class G>
void runSteady(int32_t from, int32_t to, G& group)
{
    G a = group;
    for (int32_t i = from; i < to; ++i) {
        if constexpr (kFeedback == Feedback::Off)
            a.template skewedStep<kDirection>(i);
        else
            a.template frame<kDirection, kFeedback>(i);
    }
    group = a;
}

template <Direction kDirection, Feedback kFeedback, class G, class H>
void runSteady(int32_t from, int32_t to, G& first, H& second)
{
    G a = first;
    H b = second;
    for (int32_t i = from; i < to; ++i) {
        if constexpr (kFeedback == Feedback::Off) {
            a.template skewedStep<kDirection>(i);
            b.template skewedStep<kDirection>(i);
        } else {
            a.template frame<kDirection, kFeedback>(i);
            b.template frame<kDirection, kFeedback>(i);
        }
    }
    first = a;
    second = b;
}

/// Runs the lagged groups side by side (their lanes' lags set, most the largest), each a
/// step at a time: steps s = i + most, the steady stretch i in [from, to), where every lane
/// has the frames of all four stages (skewed) or of its one frame.
template <Direction kDirection, Feedback kFeedback, class... Groups>
void runLaggedOver(int32_t most, int32_t frames, Groups&... groups)
{
    constexpr int32_t kSkew = kFeedback == Feedback::Off ? 3 : 0;
    const int32_t from = kSkew, to = frames - most, steps = frames + most + kSkew;
    auto edge = [&](int32_t s) {
        if constexpr (kFeedback == Feedback::Off)
            (groups.template laggedEdge<kDirection>(s, frames), ...);
        else
            (groups.template laggedFrameEdge<kDirection, kFeedback>(s, frames), ...);
    };
    if (to <= from) {
        for (int32_t s = 0; s < steps; ++s)
            edge(s);
    } else {
        for (int32_t s = 0; s < from + most; ++s)
            edge(s);
        (groups.shift(most), ...);
        runSteady<kDirection, kFeedback>(from, to, static_cast<Group<typename Groups::Vocabulary>&>(groups)...);
        (groups.unshift(), ...);
        for (int32_t s = to + most; s < steps; ++s)
            edge(s);
    }
    (groups.save(), ...);
}

/// Runs lanes[0..count) (count <= kGroups · W, kGroups 1 or 2), lane l lags[l] frames
/// behind, in kGroups vectors side by side; most is the largest lag.
template <class V, Direction kDirection, Feedback kFeedback, int kGroups>
void runLaggedGroups(const Lane* lanes, const int32_t* lags, int count, int32_t most, int32_t frames)
{
    constexpr int W = V::kLanes;
    LaggedGroup<V> groups[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        const int first = g * W < count ? g * W : count - 1;
        const int inGroup = count - first < W ? count - first : W;
        groups[g].load(lanes + first, lags + first, inGroup);
    }
    if constexpr (kGroups == 1)
        runLaggedOver<kDirection, kFeedback>(most, frames, groups[0]);
    else
        runLaggedOver<kDirection, kFeedback>(most, frames, groups[0], groups[1]);
}

template <class V, Direction kDirection, Feedback kFeedback>
void runLaggedWith(const Lane* lanes, const int32_t* lags, int count, int32_t most, int32_t frames)
{
    if (count > V::kLanes)
        runLaggedGroups<V, kDirection, kFeedback, 2>(lanes, lags, count, most, frames);
    else
        runLaggedGroups<V, kDirection, kFeedback, 1>(lanes, lags, count, most, frames);
}

/// The lags of lanes[0..count) (count <= kMaxChained), kLag per chain level, lanes in circles
/// one level below the deepest; returns the largest.
inline int32_t chainLags(const Lane* lanes, int count, int32_t* lags)
{
    int levels = 0;
    bool circles = false;
    for (int l = 0; l < count; ++l) {
        const int level = chainLevel(lanes, count, l);
        lags[l] = level;
        circles = circles || level < 0;
        levels = level + 1 > levels ? level + 1 : levels;
    }
    for (int l = 0; l < count; ++l)
        lags[l] = kLag * (lags[l] < 0 ? levels : lags[l]);
    return kLag * (circles ? levels : levels - 1);
}

inline Feedback feedbackIn(const Lane* lanes, int count)
{
    int withFeedback = 0;
    for (int l = 0; l < count; ++l)
        withFeedback += feedbackOf(lanes[l].state) ? 1 : 0;
    return withFeedback == 0 ? Feedback::Off : withFeedback == count ? Feedback::On : Feedback::Mixed;
}

/// Runs lanes with sources in two vectors of their own widths side by side: the lanes
/// without a source in a VA vector, the others in a VB one. False, with nothing run, where
/// either kind has more lanes than its vector or none.
template <class VA, class VB, Direction kDirection>
bool runChainedSplit(const Lane* lanes, int count, int32_t frames)
{
    if (count > kMaxChained)
        return false;
    int32_t lags[kMaxChained];
    const int32_t most = chainLags(lanes, count, lags);
    Lane first[kMaxChained], rest[kMaxChained];
    int32_t firstLags[kMaxChained], restLags[kMaxChained];
    int firstCount = 0, restCount = 0;
    for (int l = 0; l < count; ++l) {
        if (lags[l] == 0) {
            firstLags[firstCount] = 0;
            first[firstCount++] = lanes[l];
        } else {
            restLags[restCount] = lags[l];
            rest[restCount++] = lanes[l];
        }
    }
    if (firstCount < 1 || restCount < 1 || firstCount > VA::kLanes || restCount > VB::kLanes)
        return false;
    const Feedback feedback = feedbackIn(lanes, count);
    bool fedSameLag = true;
    for (int l = 1; l < restCount; ++l)
        fedSameLag = fedSameLag && restLags[l] == restLags[0];
    if (feedback == Feedback::Off && fedSameLag && frames >= most + 3) {
        // The feeding lanes and the fed ones of a one-link chain each start and stop lane for
        // lane together, so no lane of theirs rests apart, and the groups live in registers
        // from load to save: a short call is mostly ends (32 frames, the product's six
        // chained lanes: about 10 % faster so on AMD Zen 5 than as lagged groups).
        Group<VA> a;
        Group<VB> b;
        a.load(first, firstCount);
        b.load(rest, restCount);
        runSkewedLagged<kDirection>(most, frames, a, b, 0, restLags[0]);
        a.save();
        b.save();
        return true;
    }
    LaggedGroup<VA> a;
    LaggedGroup<VB> b;
    a.load(first, firstLags, firstCount);
    b.load(rest, restLags, restCount);
    if (feedback == Feedback::Off)
        runLaggedOver<kDirection, Feedback::Off>(most, frames, a, b);
    else if (feedback == Feedback::On)
        runLaggedOver<kDirection, Feedback::On>(most, frames, a, b);
    else
        runLaggedOver<kDirection, Feedback::Mixed>(most, frames, a, b);
    return true;
}

/// Runs lanes with sources (count <= 2 · V::kLanes) in one call, each lane kLag frames behind
/// per chain level, lanes side by side in the fewest vectors whatever their chain level.
template <class V, Direction kDirection>
void runChainedMixed(const Lane* lanes, int count, int32_t frames)
{
    int32_t lags[kMaxChained];
    const int32_t most = chainLags(lanes, count, lags);
    const Feedback feedback = feedbackIn(lanes, count);
    if (feedback == Feedback::Off)
        runLaggedWith<V, kDirection, Feedback::Off>(lanes, lags, count, most, frames);
    else if (feedback == Feedback::On)
        runLaggedWith<V, kDirection, Feedback::On>(lanes, lags, count, most, frames);
    else
        runLaggedWith<V, kDirection, Feedback::Mixed>(lanes, lags, count, most, frames);
}

/// Runs lanes with sources: in one call, each lane kLag frames behind per chain level, where
/// the lanes fill two vectors at most (the feeding lanes in one and the fed ones in the other
/// where each kind fits a vector); else chain level after chain level, each level an ordinary
/// lanes call (lanes in circles last).
template <class V, Direction kDirection>
void runChained(const Lane* lanes, int count, int32_t frames)
{
    if (runChainedSplit<V, V, kDirection>(lanes, count, frames))
        return;
    if (count <= 2 * V::kLanes) {
        runChainedMixed<V, kDirection>(lanes, count, frames);
        return;
    }
    int levels = 0;
    for (int l = 0; l < count; ++l) {
        const int level = chainLevel(lanes, count, l);
        levels = level + 1 > levels ? level + 1 : levels;
    }
    for (int level = 0; level <= levels; ++level) {
        const int wanted = level < levels ? level : -1;
        Lane picked[kMaxChained];
        int n = 0;
        for (int l = 0; l < count; ++l) {
            if (chainLevel(lanes, count, l) != wanted)
                continue;
            picked[n] = lanes[l];
            picked[n++].source = -1;
            if (n == kMaxChained) {
                runLanesUnchained<V, kDirection>(picked, n, frames);
                n = 0;
            }
        }
        if (n > 0)
            runLanesUnchained<V, kDirection>(picked, n, frames);
    }
}

/// Runs frames frames (< 1: nothing) of every follower of lanes[0..count), two vectors at
/// a time, lanes with a source after it (QWELTAlphaEnvLane::source).
template <class V, Direction kDirection>
void runLanes(const Lane* lanes, int count, int32_t frames)
{
    if (frames < 1 || count < 1)
        return;
    if (hasSources(lanes, count))
        runChained<V, kDirection>(lanes, count, frames);
    else
        runLanesUnchained<V, kDirection>(lanes, count, frames);
}

} // namespace alphaenv
} // namespace
} // namespace brv
