// Biquad sections with click-free coefficient changes. The recursion runs frame by frame; the
// transition weights come from a cosine recurrence, so no frame calls the C library. The
// one-lane kernels are built once at the baseline; their lanes forms run steady sections of
// several channels side by side (QWELTChannelLanes.h), two to an SSE2 vector and four to an
// AVX one where that level runs.
#include <cmath>
#include <cstring>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTChannelLanes.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv {

namespace {

using namespace qwelt;
using namespace qwelt::biquad;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTransitionSeconds = 0.025;

// State element 24: the pending flag (its first byte) and the transition length (its high half).
constexpr int kFlagsAndLength = 24;

bool pendingOf(const double* s) { return flagOf(s + kFlagsAndLength); }

void setPending(double* s, bool on)
{
    const unsigned char b = on ? 1 : 0;
    std::memcpy(s + kFlagsAndLength, &b, 1);
}

void storeSet(double* to, const double* coefficients)
{
    to[0] = coefficients[0];
    to[1] = coefficients[1];
    to[2] = coefficients[2];
    to[3] = -coefficients[3];
    to[4] = -coefficients[4];
}

void startTransition(double* s, int32_t length)
{
    const double step = kPi / static_cast<double>(length);
    s[kCosPrev] = 0.5 * std::sin(kHalfPi - step);
    s[kCos] = 0.5 * std::sin(kHalfPi);
    s[kFactor] = 2.0 * std::cos(step);
    setHalves(s + kRemaining, length, highOf(s + kRemaining));
}

template <class Numerator>
void runSection(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    double* s = call->pointers[1];
    const double* in = call->pointers[2];
    const int32_t n = call->frames;
    if (n < 1)
        return;
    double w1 = s[kW1], w2 = s[kW2];
    int32_t remaining = lowOf(s + kRemaining);
    int32_t i = 0;
    while (i < n) {
        if (remaining > 0) {
            double o1 = s[kO1], o2 = s[kO2];
            double c = s[kCos], cPrev = s[kCosPrev];
            const double factor = s[kFactor];
            const double* cur = s + kCurrent;
            const double* target = s + kTarget;
            for (; i < n && remaining > 0; ++i) {
                const double x = in[i];
                const double toNew = 0.5 - c;
                const double toOld = c + 0.5;
                // The old filter on the current set, the main one on the mixed set.
                const double yOld = plainFrame<ScalarLane, Numerator>(cur, cur[3], cur[4], x, o1, o2);
                double mixed[5];
                for (int k = 0; k < 5; ++k)
                    mixed[k] = target[k] * toNew + cur[k] * toOld;
                const double yNew = plainFrame<ScalarLane, Numerator>(mixed, mixed[3], mixed[4], x, w1, w2);
                out[i] = toNew * yNew + toOld * yOld;
                const double cNext = factor * c - cPrev;
                cPrev = c;
                c = cNext;
                --remaining;
            }
            s[kO1] = o1;
            s[kO2] = o2;
            s[kCos] = c;
            s[kCosPrev] = cPrev;
            if (remaining == 0) {
                std::memcpy(s + kCurrent, s + kTarget, 5 * sizeof(double));
                if (pendingOf(s)) {
                    std::memcpy(s + kTarget, s + kPending, 5 * sizeof(double));
                    const int32_t length = highOf(s + kFlagsAndLength);
                    startTransition(s, length);
                    remaining = length;
                    setPending(s, false);
                    s[kO1] = w1;
                    s[kO2] = w2;
                }
            }
        } else {
            const double* cur = s + kCurrent;
            const double b[3] = {cur[0], cur[1], cur[2]};
            const double na1 = cur[3], na2 = cur[4];
            for (; i < n; ++i)
                out[i] = plainFrame<ScalarLane, Numerator>(b, na1, na2, in[i], w1, w2);
        }
    }
    s[kW1] = w1;
    s[kW2] = w2;
    setHalves(s + kRemaining, remaining, highOf(s + kRemaining));
}

// The lanes forms of the numerators by kIndex: the records of any of them share a call.
constexpr const QWELTKernelDesc* kLanesForms[Family<ScalarLane>::kKinds] = {
    &kQWELT_fltbiqcommonlanes, &kQWELT_fltbiqlplanes, &kQWELT_fltbiqhplanes, &kQWELT_fltbiqbplanes,
    &kQWELT_fltbiqnotchlanes};

// The numerator of a lanes call's record: that of the lanes form it names, else that of the
// kernel called (own).
int numeratorOf(const QWELTKernelCall* c, int own)
{
    for (int k = 0; k < Family<ScalarLane>::kKinds; ++k)
        if (c->desc == kLanesForms[k])
            return k;
    return own;
}

// A lanes call's records, each of its own numerator: a lane in a transition runs as its own
// call, the steady ones side by side, lanes of different numerators in vectors beside each
// other.
template <class Numerator>
void runSectionLanes(const QWELTKernelCall* call)
{
    constexpr int kOwn = Numerator::kIndex;
    runMixedLaneRecords<Family<VecSse2>>(
        call, codePathLevel() >= kCodePathAvx, [](const QWELTKernelCall* c) { return numeratorOf(c, kOwn); },
        [](const QWELTKernelCall* c) {
            if (lowOf(c->pointers[1] + kRemaining) <= 0)
                return false;
            auto own = [c]<int K>() { runSection<typename NumeratorAt<K>::Type>(c); };
            withKind<Family<ScalarLane>::kKinds>(numeratorOf(c, kOwn), own);
            return true;
        },
        [](const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames) {
            channelLanesAvx()->biquad(lanes, counts, frames);
        });
}

} // namespace

void QWELT_fltbiqi(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    storeSet(s + kCurrent, call->pointers[1]);
    s[kW1] = 0.0;
    s[kW2] = 0.0;
    // A rate below 20 Hz would round to no frames and the transition start would divide by
    // zero, leaving the section on its first set for good: one frame is the shortest fade.
    const double frames = std::round(kTransitionSeconds * call->scalar);
    const int32_t length = frames >= 1.0 ? (frames < 2147483647.0 ? static_cast<int32_t>(frames) : 2147483647) : 1;
    setHalves(s + kFlagsAndLength, 0, length);
    setHalves(s + kRemaining, 0, highOf(s + kRemaining));
}

void QWELT_fltbiqu(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    const double* coefficients = call->pointers[1];
    if (lowOf(s + kRemaining) != 0) {
        setPending(s, true);
        storeSet(s + kPending, coefficients);
        return;
    }
    startTransition(s, highOf(s + kFlagsAndLength));
    s[kO1] = s[kW1];
    s[kO2] = s[kW2];
    storeSet(s + kTarget, coefficients);
}

void QWELT_fltbiqcommon(const QWELTKernelCall* call) { runSection<Common>(call); }
void QWELT_fltbiqlp(const QWELTKernelCall* call) { runSection<LowPass>(call); }
void QWELT_fltbiqhp(const QWELTKernelCall* call) { runSection<HighPass>(call); }
void QWELT_fltbiqbp(const QWELTKernelCall* call) { runSection<BandPass>(call); }
void QWELT_fltbiqnotch(const QWELTKernelCall* call) { runSection<Notch>(call); }

void QWELT_fltbiqcommonlanes(const QWELTKernelCall* call) { runSectionLanes<Common>(call); }
void QWELT_fltbiqlplanes(const QWELTKernelCall* call) { runSectionLanes<LowPass>(call); }
void QWELT_fltbiqhplanes(const QWELTKernelCall* call) { runSectionLanes<HighPass>(call); }
void QWELT_fltbiqbplanes(const QWELTKernelCall* call) { runSectionLanes<BandPass>(call); }
void QWELT_fltbiqnotchlanes(const QWELTKernelCall* call) { runSectionLanes<Notch>(call); }

} // namespace brv
