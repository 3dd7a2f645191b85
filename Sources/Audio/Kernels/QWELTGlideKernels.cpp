// The glide envelope, release and sustain kernels. The release and sustain recursions carry
// their envelopes from frame to frame: built once. The glide envelope's loop has a baseline
// (SSE2, in QWELTKernelsSse2.cpp) and an AVX build of one template (QWELTGlideBodies.h), chosen
// by the code path level here. The mode is tested once per call, so each loop runs one curve.
#include <cmath>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTGlideLanes.h"
#include "Audio/Kernels/QWELTGlideLevels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv {

namespace qwelt {

const GlideKernels& glideKernels()
{
    // Asked anew on each call; both tables give the same bits, so the choice affects speed alone.
    return codePathLevel() >= kCodePathAvx ? glideKernelsAvx() : glideKernelsSse2();
}

} // namespace qwelt

namespace {

using namespace qwelt;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFloor = 1e-15;
constexpr double kEnvelopeStart = 0.01;

// A NaN fails the comparison and is passed through, not replaced by the floor.
double floored(double v) { return kFloor > v ? kFloor : v; }

// t divides, so a larger t means a smaller angle per frame. The divisions are done one after the
// other; folding them into 2π / (t·fs) could change the last bits of the result.
double glideCoefficient(double t, double fs) { return onePoleCoefficient(std::cos((kTwoPi / t) / fs)); }
double releaseCoefficient(double t, double m, double fs) { return onePoleCoefficient(std::cos((kTwoPi / (t * m)) / fs)); }

// --- glide

void glideSetUp(double* s, double fs)
{
    // Elements 10 and 11 serve the power followers: 10 for rising peaks, 11 for falling peaks and
    // both smoothed powers. Elements 13 and 14 serve the bias, falling and rising.
    s[10] = glideCoefficient(s[0], fs);
    s[11] = glideCoefficient(s[1], fs);
    s[13] = glideCoefficient(s[4], fs);
    s[14] = glideCoefficient(s[5], fs);
}

void glideClear(double* s)
{
    // Equal values in all four followers make the first ratios close to 1, and the bias starts at
    // 1 to match, so the envelope begins near unity.
    s[6] = kEnvelopeStart;
    s[7] = kEnvelopeStart;
    s[8] = kEnvelopeStart;
    s[9] = kEnvelopeStart;
    s[12] = 1.0;
}

template <bool kBiased>
void runGlide(const QWELTKernelCall* call)
{
    const int32_t n = call->frames;
    if (n < 1)
        return;
    double* s = call->pointers[1];
    // The low half of element 3 picks the curve, 0 for "Hard" and anything else for "Soft"; it is
    // read once, so a block never mixes curves.
    glideKernels().frames[kBiased][lowOf(s + 3) != 0](call->pointers[0], s, call->pointers[2], call->pointers[3], n);
}

// --- release

void releaseSetUp(double* s, double fs)
{
    // Element 2 scales both times. The first coefficient drives the two smoothing stages of
    // runRelease, the second the two recoveries.
    s[3] = releaseCoefficient(s[0], s[2], fs);
    s[4] = releaseCoefficient(s[1], s[2], fs);
}

void releaseClear(double* s)
{
    s[5] = 1.0;
    s[6] = 1.0;
    s[7] = 1.0;
    s[8] = 1.0;
}

// Two identical pairs in series: a follower that drops at once and recovers gradually, then a
// one-pole smoother. From all ones, an input of 0.5 with c0 = 0.1 gives y1 = 0.5, y2 = 0.95, y3 =
// 0.95 and y4 = 0.995. Each stage reads the value just computed by the one before, so their order
// matters.
template <bool kInverted>
void runRelease(const QWELTKernelCall* call)
{
    const int32_t n = call->frames;
    if (n < 1)
        return;
    double* out = call->pointers[0];
    double* s = call->pointers[1];
    const double* in = call->pointers[2];
    const double c0 = s[3], c1 = s[4];
    double y1 = s[5], y2 = s[6], y3 = s[7], y4 = s[8];
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        if (y1 >= x)
            y1 = x;
        else
            y1 = y1 + (x - y1) * c1;
        y2 = y2 + (y1 - y2) * c0;
        if (y3 >= y2)
            y3 = y2;
        else
            y3 = y3 + (y2 - y3) * c1;
        y4 = y4 + (y3 - y4) * c0;
        // Only the output is inverted. The state is the same in both forms, so they share set-up,
        // update and clear.
        out[i] = kInverted ? 1.0 - y4 : y4;
    }
    s[5] = y1;
    s[6] = y2;
    s[7] = y3;
    s[8] = y4;
}

// --- sustain

void sustainSetUp(double* s, double fs)
{
    // Here the parameter multiplies 2π instead of dividing it, so a larger value means a larger
    // angle per frame, unlike the times of the other envelopes.
    s[4] = onePoleCoefficientRootFirst(std::cos((kTwoPi * s[2]) / fs));
}

void sustainClear(double* s)
{
    s[3] = 1.0;
    s[5] = 0.0;
}

template <bool kInverted, bool kSquared>
void sustainFrames(double* out, double* s, const double* in, int32_t n)
{
    const double k = s[0], c = s[4];
    double y = s[3], previous = s[5];
    for (int32_t i = 0; i < n; ++i) {
        // The inverted form turns the input around here and the output below, so the recursion
        // between them is the same for both.
        const double x = kInverted ? 1.0 - in[i] : in[i];
        // Movement lowers the value: going from 0.5 to 0.9 gives 0.9·(1 − 0.4) = 0.54, while a
        // steady 0.9 stays 0.9.
        double q = x * (1.0 - std::fabs(previous - x));
        if constexpr (kSquared)
            q = q * q;
        // k scales the distance below 1. With q = 0.54, k = 1 gives 0.54, while k = 3 would give
        // −0.38 and is held at the floor.
        const double g = floored(1.0 - (1.0 - q) * k);
        // Must follow the use of previous above, or the movement would always be zero. It keeps x
        // after any inversion, and so does state element 5.
        previous = x;
        y = y + (g - y) * c;
        out[i] = kInverted ? 1.0 - y : y;
    }
    s[3] = y;
    s[5] = previous;
}

template <bool kInverted>
void runSustain(const QWELTKernelCall* call)
{
    const int32_t n = call->frames;
    if (n < 1)
        return;
    double* s = call->pointers[1];
    // The mode is tested outside the frame loop, and each branch runs a loop compiled for it.
    if (lowOf(s + 1) == 0)
        sustainFrames<kInverted, false>(call->pointers[0], s, call->pointers[2], n);
    else
        sustainFrames<kInverted, true>(call->pointers[0], s, call->pointers[2], n);
}

// --- lanes calls: their records side by side, each with the bits of its own call. A record
// names the lanes form of its lane's kernel, so both outputs (and both modes) share a call.

void runReleaseLanes(const QWELTKernelCall* call)
{
    // The records' kinds: 0 plain, 1 inverted; a kind of three lanes or more runs at the AVX
    // level where it runs.
    const bool atAvx = codePathLevel() >= kCodePathAvx;
    // The kind comes from the record's descriptor, since both exported lanes functions arrive
    // here. No record asks to run alone: a release has no separate transition state.
    forLaneChunks<2>(
        call, [](const QWELTKernelCall* c) { return c->desc == &kQWELT_glissenvrls2lanes ? 1 : 0; },
        [](const QWELTKernelCall*) { return false; },
        [atAvx](const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames) {
            // Two lanes already fill an SSE2 vector, so the wider build is used from three of one
            // kind. The choice covers the whole chunk: counts of 3 and 1 go to AVX together, 2 and
            // 2 stay here.
            if (atAvx && (counts[0] >= 3 || counts[1] >= 3))
                glideLanesAvx()->release(lanes, counts, frames);
            else
                glide::runReleaseLanes<VecSse2>(lanes, counts, frames);
        });
}

void runSustainLanes(const QWELTKernelCall* call)
{
    runMixedLaneRecords<glide::SustainFamily<VecSse2>>(
        call, codePathLevel() >= kCodePathAvx,
        [](const QWELTKernelCall* c) {
            // Kinds 0 to 3: 2 for the inverted output plus 1 for the squared mode, so an inverted,
            // squared lane is 3. The numbering must match the order the sustain family expects.
            return (c->desc == &kQWELT_glissenvsus2lanes ? 2 : 0) + (lowOf(c->pointers[1] + 1) != 0 ? 1 : 0);
        },
        [](const QWELTKernelCall*) { return false; },
        [](const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames) {
            glideLanesAvx()->sustain(lanes, counts, frames);
        });
}

} // namespace

void QWELT_glissenvrlslanes(const QWELTKernelCall* call) { runReleaseLanes(call); }
void QWELT_glissenvrls2lanes(const QWELTKernelCall* call) { runReleaseLanes(call); }
void QWELT_glissenvsuslanes(const QWELTKernelCall* call) { runSustainLanes(call); }
void QWELT_glissenvsus2lanes(const QWELTKernelCall* call) { runSustainLanes(call); }

void QWELT_glissenv(const QWELTKernelCall* call) { runGlide<false>(call); }
void QWELT_glissenvb(const QWELTKernelCall* call) { runGlide<true>(call); }

// The parameters must already be in the state: set-up derives the coefficients from them and clear
// then resets only the running values.
void QWELT_glissenvi(const QWELTKernelCall* call)
{
    glideSetUp(call->pointers[0], call->scalar);
    glideClear(call->pointers[0]);
}

void QWELT_glissenvu(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    const double* old = call->pointers[1];
    // The followers and the bias are carried over from the old state, so a parameter change does
    // not restart the envelope; only the coefficients are derived anew, from the parameters in s.
    const double sB = old[6], sA = old[7], pB = old[8], pA = old[9], bias = old[12];
    glideSetUp(s, call->scalar);
    s[6] = sB;
    s[7] = sA;
    s[8] = pB;
    s[9] = pA;
    s[12] = bias;
}

void QWELT_glissenvc(const QWELTKernelCall* call) { glideClear(call->pointers[0]); }

void QWELT_glissenvrls(const QWELTKernelCall* call) { runRelease<false>(call); }
void QWELT_glissenvrls2(const QWELTKernelCall* call) { runRelease<true>(call); }

void QWELT_glissenvrlsi(const QWELTKernelCall* call)
{
    releaseSetUp(call->pointers[0], call->scalar);
    releaseClear(call->pointers[0]);
}

void QWELT_glissenvrlsu(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    const double* old = call->pointers[1];
    releaseSetUp(s, call->scalar);
    // Elements 5 to 8 are the four running stages; set-up writes only 3 and 4, so nothing copied
    // here is overwritten.
    for (int e = 5; e <= 8; ++e)
        s[e] = old[e];
}

void QWELT_glissenvrlsc(const QWELTKernelCall* call) { releaseClear(call->pointers[0]); }

void QWELT_glissenvsus(const QWELTKernelCall* call) { runSustain<false>(call); }
void QWELT_glissenvsus2(const QWELTKernelCall* call) { runSustain<true>(call); }

void QWELT_glissenvsusi(const QWELTKernelCall* call)
{
    sustainSetUp(call->pointers[0], call->scalar);
    sustainClear(call->pointers[0]);
}

void QWELT_glissenvsusu(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    const double* old = call->pointers[1];
    // The last input is carried over along with the envelope; without it the first frame would see
    // a false movement and dip.
    const double y = old[3], previous = old[5];
    sustainSetUp(s, call->scalar);
    s[3] = y;
    s[5] = previous;
}

void QWELT_glissenvsusc(const QWELTKernelCall* call) { sustainClear(call->pointers[0]); }

} // namespace brv
