// The glide envelope's per-frame loop, written once over a vector vocabulary and built once
// per processor level (QWELTKernelsSse2.cpp: SSE2, QWELTGlideAvx.cpp: AVX).
//
// Why the work is staggered: per frame, the four envelopes and the bias are cheap
// recursions, while the ratio between the envelopes takes divisions and a square root. The
// ratio feeds back only through the bias, yet a plain loop puts the divider between one
// frame's envelopes and its bias. Here each step runs the envelopes of a few frames serially,
// the ratios of earlier frames in one vector step, the bias of still earlier frames serially
// and the output curve of the earliest in one vector step: the two recursions run side by
// side and the divider's work overlaps both. A frame goes through the same operations in the
// same order whether a vector lane or the one-frame tail computes it, so the output depends
// neither on the level nor on how the host splits a signal into blocks.
//
// The vocabulary Vec: a type Vec::V, kLanes, load, store (unaligned), set1, add, sub, mul, div,
// sqrt, max (a > b ? a : b, as MAXPD), neg (the sign flipped), cmpGt, and select(mask, a, b)
// (mask ? a : b lane by lane); One, the same operations on one frame, rounding as a lane does
// (TailSse2 at every level). Everything here is a member of a class template over Vec, so each
// level's instantiation, made over a type local to its translation unit, stays in that unit:
// the linker can never hand one level's code to a processor of another.
#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTGlideLevels.h"

namespace brv::qwelt {

template <class Vec, class One>
struct GlideBodies
{
    static constexpr double kRatioGuard = 1e-10;
    static constexpr double kFloor = 1e-15;
    // r for one step of frames. The input of smaller smoothed power goes on top of both
    // ratios: choosing the operands first and then dividing runs the same operations as
    // the two written-out forms, as a product does not depend on the order of its factors.
    template <class W>
    static typename W::V ratio(typename W::V sB, typename W::V sA, typename W::V pB, typename W::V pA)
    {
        const auto bOver = W::cmpGt(sB, sA);
        const typename W::V top = W::select(bOver, sA, sB), under = W::select(bOver, sB, sA);
        const typename W::V peakTop = W::select(bOver, pA, pB), peakUnder = W::select(bOver, pB, pA);
        const typename W::V guard = W::set1(kRatioGuard);
        return W::sqrt(W::div(W::mul(W::div(top, W::add(under, guard)), peakTop), W::add(peakUnder, guard)));
    }

    // The output for one step of frames from the ratio r and, when biased, the bias E.
    // "Hard": max(1e-15, 1 − (1 − r)·k), biased 1 − ((−r) + E)·k; "Soft": the rational
    // curve 24 / (d⁴ + 3d³ + 6d² + 12d + 24) of d = 2k·(1 − r), biased 2k·(1 − ((r + 1) − E)).
    template <class W, bool kBiased, bool kSoft>
    static typename W::V curve(typename W::V r, typename W::V bias, typename W::V k)
    {
        const typename W::V one = W::set1(1.0);
        if constexpr (kSoft) {
            const typename W::V d = kBiased ? W::mul(W::add(k, k), W::sub(one, W::sub(W::add(r, one), bias)))
                                            : W::mul(W::add(k, k), W::sub(one, r));
            const typename W::V cubic = W::add(W::mul(W::add(W::mul(W::add(W::set1(3.0), d), d), W::set1(6.0)), d),
                                               W::set1(12.0));
            return W::div(W::set1(24.0), W::add(W::mul(d, cubic), W::set1(24.0)));
        } else {
            const typename W::V v =
                kBiased ? W::sub(one, W::mul(W::add(W::neg(r), bias), k)) : W::sub(one, W::mul(W::sub(one, r), k));
            return W::max(W::set1(kFloor), v);
        }
    }

    // A call shorter than kShortCall frames staggers its stages by kShortStage frames. With
    // the long stagger a 32-frame call (a host's short block) ran every envelope before its
    // first bias, and the bias and output of most frames after the last envelope, one
    // recursion after the other; the short stagger lets the two recursions overlap, at the
    // price of stores that have not always left the core when the next stage loads them. The
    // biased "Soft" loop took about 1.3 ns a frame less so in 32-frame calls at both levels
    // (6.3 against 7.6 ns with AVX on a loaded Xeon, least of three runs of five).
    static constexpr int32_t kShortCall = 64;
    static constexpr int32_t kShortStage = 8;

    template <bool kBiased, bool kSoft>
    static void frames(double* out, double* s, const double* inB, const double* inA, int32_t n)
    {
        if (n < kShortCall)
            staged<kBiased, kSoft, kShortStage>(out, s, inB, inA, n);
        else
            staged<kBiased, kSoft, 16>(out, s, inB, inA, n);
    }

    template <bool kBiased, bool kSoft, int32_t kStage>
    static void staged(double* out, double* s, const double* inB, const double* inA, int32_t n)
    {
        constexpr int32_t kLanes = Vec::kLanes;
        // Four stages, each kStage frames behind the one before: envelopes, ratios, bias,
        // output. A stage reads what the stage before it stored that many frames earlier,
        // long enough ago for the stores to have left the core (a wide load of values just
        // stored one by one would wait for them) and for the ratios to have left the divider.
        // The stagger changes only when a frame's operations run, never which run or in what
        // order, so both staggers give the same bits.
        constexpr int32_t kRing = 64;   // frames kept: a power of two, at least 3·kStage + kLanes
        static_assert(kStage % kLanes == 0 && kRing % kLanes == 0 && 3 * kStage + kLanes <= kRing);
        constexpr int32_t kMask = kRing - 1;
        alignas(32) double eB[kRing], eA[kRing], qB[kRing], qA[kRing], r[kRing], e[kRing];
        double sB = s[6], sA = s[7], pB = s[8], pA = s[9], bias = s[12];
        const double ca = s[10], cr = s[11], c4 = s[13], c5 = s[14], k = s[2];

        // A peak follower's two candidate steps are both formed and one is picked: the same
        // operations as picking the coefficient first, but the comparison is no longer on the
        // chain from one frame's peak to the next. Peaks rise only now and then, so a branch
        // the compiler makes of the pick is well predicted; the bias, which crosses its ratio
        // back and forth, keeps its coefficient pick, which compiles to a select.
        auto envelopes = [&](int32_t f) {
            const double b = inB[f] * inB[f];
            const double a = inA[f] * inA[f];
            sB = sB + (b - sB) * cr;
            const double dB = b - pB, riseB = pB + dB * ca, fallB = pB + dB * cr;
            pB = b > pB ? riseB : fallB;
            sA = sA + (a - sA) * cr;
            const double dA = a - pA, riseA = pA + dA * ca, fallA = pA + dA * cr;
            pA = a > pA ? riseA : fallA;
            eB[f & kMask] = sB;
            eA[f & kMask] = sA;
            qB[f & kMask] = pB;
            qA[f & kMask] = pA;
        };
        // Frames f .. f + W::kLanes − 1; f is a multiple of W::kLanes, so in the ring too the
        // frames lie side by side.
        auto ratios = [&]<class W>(W, int32_t f) {
            const int32_t i = f & kMask;
            W::store(r + i, ratio<W>(W::load(eB + i), W::load(eA + i), W::load(qB + i), W::load(qA + i)));
        };
        auto biasOf = [&](int32_t f) {
            const double x = r[f & kMask];
            bias = bias + (x - bias) * (x > bias ? c5 : c4);
            e[f & kMask] = bias;
        };
        auto curves = [&]<class W>(W, int32_t f) {
            const int32_t i = f & kMask;
            W::store(out + f, curve<W, kBiased, kSoft>(W::load(r + i), kBiased ? W::load(e + i) : W::set1(0.0), W::set1(k)));
        };

        const int32_t whole = n - n % kLanes;
        int32_t f = 0;
        for (; f < whole; f += kLanes) {
            for (int32_t j = 0; j < kLanes; ++j)
                envelopes(f + j);
            if (f >= kStage)
                ratios(Vec{}, f - kStage);
            if constexpr (kBiased)
                if (f >= 2 * kStage)
                    for (int32_t j = 0; j < kLanes; ++j)
                        biasOf(f - 2 * kStage + j);
            if (f >= 3 * kStage)
                curves(Vec{}, f - 3 * kStage);
        }
        // The rest of each stage, stage after stage.
        for (; f < n; ++f)
            envelopes(f);
        f = whole > kStage ? whole - kStage : 0;
        for (; f + kLanes <= n; f += kLanes)
            ratios(Vec{}, f);
        for (; f < n; ++f)
            ratios(One{}, f);
        if constexpr (kBiased)
            for (f = whole > 2 * kStage ? whole - 2 * kStage : 0; f < n; ++f)
                biasOf(f);
        f = whole > 3 * kStage ? whole - 3 * kStage : 0;
        for (; f + kLanes <= n; f += kLanes)
            curves(Vec{}, f);
        for (; f < n; ++f)
            curves(One{}, f);

        s[6] = sB;
        s[7] = sA;
        s[8] = pB;
        s[9] = pA;
        if constexpr (kBiased)
            s[12] = bias;
    }

    static constexpr GlideKernels table(const char* level)
    {
        return {level, {{&frames<false, false>, &frames<false, true>}, {&frames<true, false>, &frames<true, true>}}};
    }
};

} // namespace brv::qwelt
