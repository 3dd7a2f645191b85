// Biquad sections with click-free coefficient changes. The recursion runs frame by frame on
// every level, so these are built once; the transition weights come from a cosine recurrence,
// so no frame calls the C library.
#include <cmath>
#include <cstring>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"

namespace brv {

namespace {

using namespace qwelt;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTransitionSeconds = 0.025;

// State elements and bytes.
constexpr int kCurrent = 0, kW1 = 5, kW2 = 6, kO1 = 7, kO2 = 8, kTarget = 9, kCos = 15, kCosPrev = 16,
              kFactor = 17, kRemaining = 18, kPending = 19, kFlagsAndLength = 24;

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

struct Common
{
    static double apply(const double* b, double q, double q1, double q2) { return b[0] * q + b[1] * q1 + b[2] * q2; }
};
struct LowPass
{
    static double apply(const double* b, double q, double q1, double q2) { return b[0] * (q + q1 + q1 + q2); }
};
struct HighPass
{
    static double apply(const double* b, double q, double q1, double q2) { return b[0] * (q - q1 - q1 + q2); }
};
struct BandPass
{
    static double apply(const double* b, double q, double, double q2) { return b[0] * (q - q2); }
};
struct Notch
{
    static double apply(const double* b, double q, double q1, double q2) { return b[0] * (q + q2) + b[1] * q1; }
};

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
                const double o = x + cur[3] * o1 + cur[4] * o2;
                const double yOld = Numerator::apply(cur, o, o1, o2);
                double mixed[5];
                for (int k = 0; k < 5; ++k)
                    mixed[k] = target[k] * toNew + cur[k] * toOld;
                const double w = x + mixed[3] * w1 + mixed[4] * w2;
                const double yNew = Numerator::apply(mixed, w, w1, w2);
                out[i] = toNew * yNew + toOld * yOld;
                w2 = w1;
                w1 = w;
                o2 = o1;
                o1 = o;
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
            const double b0 = cur[0], b1 = cur[1], b2 = cur[2], a1 = cur[3], a2 = cur[4];
            const double b[3] = {b0, b1, b2};
            for (; i < n; ++i) {
                const double w = in[i] + a1 * w1 + a2 * w2;
                out[i] = Numerator::apply(b, w, w1, w2);
                w2 = w1;
                w1 = w;
            }
        }
    }
    s[kW1] = w1;
    s[kW2] = w2;
    setHalves(s + kRemaining, remaining, highOf(s + kRemaining));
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

} // namespace brv
