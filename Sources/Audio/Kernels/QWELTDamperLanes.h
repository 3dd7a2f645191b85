#pragma once

// The transient damper's envelope, for one channel or several in one call, written once over
// a level's dynamics bodies and included (through QWELTDynamicsBodies.h) by each
// processor-level dynamics file. Everything here sits in an anonymous namespace, so each
// level keeps its own copy, which the linker can never merge with another level's; it uses
// no library code for the same reason.
//
// The envelope falls to the input's fourth power p at once where it lies above it, and
// otherwise rises toward it with the coefficient g = e^(k1·p + k0). On drums it falls on most
// frames and keeps its direction for long stretches (measured on the product graph's drums:
// 93 % of the frames fall, and the direction turns on 0.2 % of them). So a run of frames gets
// its powers and exponents in whole vectors first, and the exponential, the costly part, only
// for the vectors of frames where the envelope rises. The recursion branches on the
// direction, which the processor predicts well there; a select would hold every frame on the
// rise's arithmetic, and measured about twice the time of the branch, for one channel alone
// and for two in the lanes of a vector. Two channels run side by side, so that a rise of one
// overlaps the other's frames.
//
// Each frame computes exactly what the frame of a plain loop does, and an exponential lane
// depends on its own frame alone, so the output does not depend on which vectors are
// computed, on where a call's runs start or on how many channels share a call.
//
// Bodies (DynamicsBodies<Ops>) provides kLanes, its vector's frame count;
// damperExponents(in, frames, state, p, exponent) and expFrames(out, in, n).

#include <cstdint>

#include "Audio/Kernels/QWELTChannelLanes.h"

namespace brv {

/// The damper lanes of each level: runs frames frames (< 1: nothing) of the damper of every
/// lane of lanes[0 .. count) (QWELTChannelLane: output, state, input; the output may be the
/// input), two at a time. damperLanesAvx only where codePathLevel() is kCodePathAvx or above,
/// damperLanesAvx512 only where codePathAvx512() holds.
void damperLanesSse2(const QWELTChannelLane* lanes, int32_t count, int32_t frames);
void damperLanesAvx(const QWELTChannelLane* lanes, int32_t count, int32_t frames);
void damperLanesAvx512(const QWELTChannelLane* lanes, int32_t count, int32_t frames);

namespace qwelt {
namespace {
namespace damperlanes {

// The state element the running damper carries.
constexpr int kEnvelope = 2;
// The frames of one run: its powers, exponents and coefficients wait on the stack.
constexpr int32_t kRun = 64;
constexpr double kLargest = 1.7976931348623157e308;

/// One damper's buffers and the powers, exponents and coefficients of its current run.
template <class Bodies>
struct Lane
{
    static constexpr int32_t kVector = Bodies::kLanes;
    static_assert(kRun % kVector == 0, "a run must end on a whole vector of frames");

    double* out;
    double* s;
    const double* in;
    int32_t ready = -1;    // the first frame of the vector whose coefficients g holds
    alignas(32) double p[kRun];
    alignas(32) double exponent[kRun];
    alignas(32) double g[kRun];

    Lane(double* output, double* state, const double* input) : out(output), s(state), in(input) {}

    /// The powers and exponents of frames at .. at + run (run <= kRun).
    void prepare(int32_t at, int32_t run)
    {
        Bodies::damperExponents(in + at, run, s, p, exponent);
        ready = -1;
    }
    /// The envelope after frame j of the run, from e.
    double next(int32_t j, double e)
    {
        const double pj = p[j];
        if (e > pj)
            return pj;
        const int32_t first = j - j % kVector;
        if (first != ready) {
            // The exponents of a run's last vector are padded to a whole one.
            Bodies::expFrames(g + first, exponent + first, kVector);
            ready = first;
        }
        // Past p = 1 the rise coefficient grows on beyond r0 (and past 1, stepping over the
        // input for one frame); a few dB higher exp overflows and the step is infinite, or NaN
        // where p equals e. Such a step takes the envelope to the input, what a coefficient of
        // 1 gives; every finite step stays as it is.
        const double step = (pj - e) * g[j] + e;
        return step <= kLargest ? step : pj;
    }
};

/// Runs frames frames (< 1: nothing) of the damper whose state is s from in into out. A
/// run's input is read before its output is written, so out may be in.
template <class Bodies>
void runLane(double* out, double* s, const double* in, int32_t frames)
{
    if (frames < 1)
        return;
    Lane<Bodies> a(out, s, in);
    double e = s[kEnvelope];
    for (int32_t at = 0; at < frames; at += kRun) {
        const int32_t run = frames - at < kRun ? frames - at : kRun;
        a.prepare(at, run);
        for (int32_t j = 0; j < run; ++j) {
            e = a.next(j, e);
            out[at + j] = e;
        }
    }
    s[kEnvelope] = e;
}

/// Runs frames frames (< 1: nothing) of two dampers side by side, first and second (whose
/// buffers may not overlap each other's).
template <class Bodies>
void runLanePair(const QWELTChannelLane& first, const QWELTChannelLane& second, int32_t frames)
{
    Lane<Bodies> a(first.out, first.state, first.in), b(second.out, second.state, second.in);
    double ea = first.state[kEnvelope], eb = second.state[kEnvelope];
    for (int32_t at = 0; at < frames; at += kRun) {
        const int32_t run = frames - at < kRun ? frames - at : kRun;
        a.prepare(at, run);
        b.prepare(at, run);
        for (int32_t j = 0; j < run; ++j) {
            ea = a.next(j, ea);
            eb = b.next(j, eb);
            a.out[at + j] = ea;
            b.out[at + j] = eb;
        }
    }
    first.state[kEnvelope] = ea;
    second.state[kEnvelope] = eb;
}

/// Runs frames frames of every lane of lanes[0 .. count), two at a time.
template <class Bodies>
void runLanes(const QWELTChannelLane* lanes, int32_t count, int32_t frames)
{
    if (frames < 1)
        return;
    int32_t l = 0;
    for (; l + 1 < count; l += 2)
        runLanePair<Bodies>(lanes[l], lanes[l + 1], frames);
    if (l < count)
        runLane<Bodies>(lanes[l].out, lanes[l].state, lanes[l].in, frames);
}

} // namespace damperlanes
} // namespace
} // namespace qwelt
} // namespace brv
