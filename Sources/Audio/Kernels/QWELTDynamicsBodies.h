#pragma once

// The running dynamics kernels written once over a vector vocabulary (see QWELTVecMath.h for
// what it offers). A processor-level file defines its vocabulary in its own anonymous
// namespace and instantiates DynamicsBodies with it, so no instantiation is shared between
// levels. Frames run kLanes at a time; the last frames of a call are padded into one more
// vector, so every frame runs the very same lane code wherever a block boundary falls.

#include <cstdint>

#include "Audio/Kernels/QWELTDamperLanes.h"
#include "Audio/Kernels/QWELTDynamicsLevels.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Kernels/QWELTVecMath.h"

namespace brv::qwelt {

namespace dynamics {

// 20 / ln 10 and ln 10 / 20 as stored: these literals, not the quotients computed in double
// precision, which differ in the last digits (0x40215F2CED384F29 for the first).
inline constexpr double kDbPerNeper = 8.685889638065037;
inline constexpr double kNeperPerDb = 0.11512925464970228;
inline constexpr double kEnvelopeGuard = 1e-15;
// The frames of one run: a kernel computes a step (the compressor's decibels, the detector's
// quotients, the exponentials' reductions) for a whole run ahead of the next, on the stack.
inline constexpr int32_t kRun = 64;

} // namespace dynamics

template <class Ops>
struct DynamicsBodies
{
    using V = typename Ops::V;
    static constexpr int32_t kLanes = Ops::kLanes;
    static_assert(dynamics::kRun % kLanes == 0);

    /// The last count (< kLanes) frames of p, the rest of the vector filled with 1.
    [[gnu::always_inline]] static V loadPadded(const double* p, int32_t count)
    {
        double lanes[kLanes];
        for (int32_t k = 0; k < kLanes; ++k)
            lanes[k] = k < count ? p[k] : 1.0;
        return Ops::load(lanes);
    }
    [[gnu::always_inline]] static void storePart(double* p, V v, int32_t count)
    {
        double lanes[kLanes];
        Ops::store(lanes, v);
        for (int32_t k = 0; k < count; ++k)
            p[k] = lanes[k];
    }

    /// The vector of frames j .. j + kLanes of a run of run frames from p: whole, or its last
    /// frames padded.
    [[gnu::always_inline]] static V loadRun(const double* p, int32_t j, int32_t run)
    {
        return j + kLanes <= run ? Ops::load(p + j) : loadPadded(p + j, run - j);
    }
    [[gnu::always_inline]] static void storeRun(double* p, int32_t j, int32_t run, V v)
    {
        if (j + kLanes <= run)
            Ops::store(p + j, v);
        else
            storePart(p + j, v, run - j);
    }

    static void logFrames(double* out, const double* in, int32_t n)
    {
        int32_t i = 0;
        for (; i + kLanes <= n; i += kLanes)
            Ops::store(out + i, vecLogAt<Ops>(Ops::load(in + i), in + i));
        if (i < n) {
            alignas(64) double lanes[kLanes];
            Ops::store(lanes, loadPadded(in + i, n - i));
            storePart(out + i, vecLogAt<Ops>(Ops::load(lanes), lanes), n - i);
        }
    }
    /// e^x of a run's arguments, whose reductions wait on the stack: the table look-up reads
    /// its index with an integer load (see QWELTVecMath.h).
    static void expFrames(double* out, const double* in, int32_t n)
    {
        alignas(64) double clamped[dynamics::kRun], shifted[dynamics::kRun];
        for (int32_t at = 0; at < n; at += dynamics::kRun) {
            const int32_t run = n - at < dynamics::kRun ? n - at : dynamics::kRun;
            for (int32_t j = 0; j < run; j += kLanes) {
                V c, t;
                vecExpReduce<Ops>(loadRun(in + at, j, run), c, t);
                Ops::store(clamped + j, c);
                Ops::store(shifted + j, t);
            }
            for (int32_t j = 0; j < run; j += kLanes)
                storeRun(out + at, j, run, expStored(clamped + j, shifted + j));
        }
    }
    /// vecExp of the argument whose reduction vecExpReduce left at c and t.
    [[gnu::always_inline]] static V expStored(const double* c, const double* t)
    {
        V scale, remainder;
        Ops::gatherPairsAt(kExp2Table, t, scale, remainder);
        return vecExpFromPairs<Ops>(Ops::load(c), Ops::load(t), scale, remainder);
    }

    // The knee's three branches are selects: each lane takes the branch the comparisons give
    // it (a NaN distance fails both and takes the arc, which keeps it NaN). A run of frames
    // goes through three loops (decibels; the curve's gain change and its exponential's
    // reduction; gains), each step short enough for the processor to overlap several: one
    // step of all three left it waiting on the logarithm's table loads, the square root and
    // the exponential's loads in turn, at about twice the time. The logarithm takes its rows
    // from the levels' bits and the exponential from the stored reductions (QWELTVecMath.h):
    // on AMD Zen 5 that ran the AVX-512 curve about 20 % faster than rows taken from the
    // vector registers.
    // A run's levels are all read before its first output is written.
    template <bool kBelow, bool kReciprocal>
    static void compress(const QWELTKernelCall* call)
    {
        double* out = call->pointers[0];
        const double* k = call->pointers[1];
        const double* level = call->pointers[2];
        const int32_t n = call->frames;
        const V threshold = Ops::set1(k[0]), slope = Ops::set1(k[3]), kneeStart = Ops::set1(k[5]);
        const V centre = Ops::set1(k[6]), kneeEnd = Ops::set1(k[7]), radius2 = Ops::set1(k[8]);
        // A run's decibels, then the reductions of its gains' exponentials.
        alignas(64) double decibels[dynamics::kRun], shifted[dynamics::kRun];
        for (int32_t at = 0; at < n; at += dynamics::kRun) {
            const int32_t run = n - at < dynamics::kRun ? n - at : dynamics::kRun;
            for (int32_t j = 0; j < run; j += kLanes) {
                // The logarithm's rows come from the level's bits, which are x's wherever x is
                // a positive normal number; the padded vector of the last frames from a copy.
                alignas(64) double padded[kLanes];
                const double* p = level + at + j;
                if (j + kLanes > run) {
                    Ops::store(padded, loadPadded(p, run - j));
                    p = padded;
                }
                // A negative level has no logarithm; its NaN would stay in every smoother
                // behind the curve (the detector's decibels are negative while its second
                // envelope leads), so it counts as silence. max answers its second operand
                // for a NaN.
                const V x = Ops::max(Ops::zero(), Ops::load(p));
                Ops::store(decibels + j, Ops::mul(Ops::set1(dynamics::kDbPerNeper), vecLogAt<Ops>(x, p)));
            }
            for (int32_t j = 0; j < run; j += kLanes) {
                const V l = Ops::load(decibels + j);
                const V o = kBelow ? Ops::sub(threshold, l) : Ops::sub(l, threshold);
                const V from = Ops::sub(o, kneeStart);
                const V arc = Ops::add(Ops::sqrt(Ops::sub(radius2, Ops::mul(from, from))), centre);
                const V d = Ops::select(Ops::cmpLe(o, kneeStart), Ops::zero(),
                                        Ops::select(Ops::cmpLe(kneeEnd, o), Ops::mul(slope, o), arc));
                V c, t;
                vecExpReduce<Ops>(Ops::mul(Ops::set1(dynamics::kNeperPerDb), d), c, t);
                Ops::store(decibels + j, c);
                Ops::store(shifted + j, t);
            }
            for (int32_t j = 0; j < run; j += kLanes) {
                V g = expStored(decibels + j, shifted + j);
                if constexpr (kReciprocal) {
                    // Past about -6165 dB the gain is 0 or subnormal and its reciprocal
                    // infinite: the expander at a level of 0 (the detector's decibels while
                    // both envelopes are equal), or either curve at levels near the largest
                    // double. The boost stops at the largest finite value; a NaN stays NaN.
                    g = Ops::min(Ops::fromBits(vecmath::kLargestFinite), Ops::div(Ops::set1(1.0), g));
                }
                storeRun(out + at, j, run, g);
            }
        }
    }

    // The quotients of a run first, then their logarithms: the logarithm's table rows come
    // from the stored quotients, so its look-up does not wait on the division.
    static void alphatr(const QWELTKernelCall* call)
    {
        double* out = call->pointers[0];
        const double* num = call->pointers[1];
        const double* den = call->pointers[2];
        const int32_t n = call->frames;
        alignas(64) double quotient[dynamics::kRun];
        for (int32_t at = 0; at < n; at += dynamics::kRun) {
            const int32_t run = n - at < dynamics::kRun ? n - at : dynamics::kRun;
            for (int32_t j = 0; j < run; j += kLanes) {
                const V a = Ops::add(loadRun(num + at, j, run), Ops::set1(dynamics::kEnvelopeGuard));
                const V b = Ops::add(loadRun(den + at, j, run), Ops::set1(dynamics::kEnvelopeGuard));
                Ops::store(quotient + j, Ops::div(a, b));
            }
            for (int32_t j = 0; j < run; j += kLanes) {
                const V q = Ops::load(quotient + j);
                storeRun(out + at, j, run, Ops::mul(Ops::set1(dynamics::kDbPerNeper), vecLogAt<Ops>(q, quotient + j)));
            }
        }
    }

    /// The damper's fourth powers p = min(largest, x⁴) of in[0 .. n) and their exponents
    /// k1·p + k0 (k0 = s[5], k1 = s[6] of the damper state s), whole vectors: p and exponent
    /// hold n rounded up to a whole vector. Above about 1.2e77 the fourth power overflows: the
    /// envelope stops at the largest finite value (a NaN input stays NaN: min answers its
    /// second operand).
    static void damperExponents(const double* in, int32_t n, const double* s, double* p, double* exponent)
    {
        const V k0 = Ops::set1(s[5]);
        const V k1 = Ops::set1(s[6]);
        const V largest = Ops::fromBits(vecmath::kLargestFinite);
        for (int32_t j = 0; j < n; j += kLanes) {
            const V x = j + kLanes <= n ? Ops::load(in + j) : loadPadded(in + j, n - j);
            const V pv = Ops::min(largest, Ops::mul(Ops::mul(x, x), Ops::mul(x, x)));
            Ops::store(p + j, pv);
            Ops::store(exponent + j, Ops::add(Ops::mul(k1, pv), k0));
        }
    }

    // The damper's recursion is in QWELTDamperLanes.h, shared with its lanes form.
    static void damper(const QWELTKernelCall* call)
    {
        damperlanes::runLane<DynamicsBodies>(call->pointers[0], call->pointers[1], call->pointers[2], call->frames);
    }

    static constexpr DynamicsKernels table(const char* level)
    {
        return DynamicsKernels{level,
                               &compress<false, false>,
                               &compress<false, true>,
                               &compress<true, false>,
                               &compress<true, true>,
                               &alphatr,
                               &damper,
                               &logFrames,
                               &expFrames};
    }
};

} // namespace brv::qwelt
