// The compressor's static curve and the transient detector and damper. The coefficient
// kernels run once per setting with the C library's functions; the running kernels are the
// vector builds of QWELTDynamicsBodies.h, the one the process's code path level selects.
#include <cmath>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTDamperLanes.h"
#include "Audio/Kernels/QWELTDynamicsLevels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"

namespace brv {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kGentlestSlope = 0.9999;
constexpr double kSteepestSlope = 0.002;

// The rise coefficient of time t: w = 2π / fs divided by t, in that order.
double riseCoefficient(double w, double t)
{
    return qwelt::onePoleCoefficientRootFirst(std::cos(w / t));
}

} // namespace

void QWELT_alphacompi(const QWELTKernelCall* call)
{
    double* k = call->pointers[0];
    const double b = k[1];
    double c;
    if (b > kGentlestSlope)
        c = kGentlestSlope - 1.0;
    else if (b > kSteepestSlope)
        c = -1.0 - (0.0 - b);
    else
        c = -1.0;
    k[3] = c;
    const double kneeStart = -0.5 * k[2];
    k[5] = kneeStart;
    const double h = (kPi - std::atan(-c)) * 0.5;
    const double centre = std::tan(h) * kneeStart;
    k[6] = centre;
    k[8] = centre * centre;
    k[7] = std::sin(2.0 * h) * (-centre) + kneeStart;
}

void QWELT_alphacomp(const QWELTKernelCall* call) { qwelt::dynamicsKernels().alphacomp(call); }
void QWELT_alphacompe(const QWELTKernelCall* call) { qwelt::dynamicsKernels().alphacompe(call); }
void QWELT_alphacompd(const QWELTKernelCall* call) { qwelt::dynamicsKernels().alphacompd(call); }
void QWELT_alphacompde(const QWELTKernelCall* call) { qwelt::dynamicsKernels().alphacompde(call); }
void QWELT_alphatr(const QWELTKernelCall* call) { qwelt::dynamicsKernels().alphatr(call); }

void QWELT_alphatrdamperi(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    const double w = kTwoPi / call->scalar;
    const double r0 = riseCoefficient(w, s[0]);
    const double r1 = riseCoefficient(w, s[1]);
    s[3] = r0;
    s[4] = r1;
    s[5] = std::log(r1);
    s[6] = std::log(r0 / r1);
    s[2] = 0.0;
}

void QWELT_alphatrdamper(const QWELTKernelCall* call) { qwelt::dynamicsKernels().alphatrdamper(call); }

void QWELT_alphatrdamperlanes(const QWELTKernelCall* call)
{
    // The records' buffers, 16 lanes at a time in the records' order.
    constexpr int kChunk = 16;
    const bool atAvx512 = codePathAvx512();
    const bool atAvx = codePathLevel() >= kCodePathAvx;
    QWELTChannelLane lanes[kChunk];
    int count = 0;
    const int32_t frames = call->frames;
    for (const QWELTKernelCall* c = call; c != nullptr;) {
        lanes[count++] = {c->pointers[0], c->pointers[1], c->pointers[2]};
        c = c->next;
        if (count < kChunk && c != nullptr)
            continue;
        if (atAvx512)
            damperLanesAvx512(lanes, count, frames);
        else if (atAvx)
            damperLanesAvx(lanes, count, frames);
        else
            damperLanesSse2(lanes, count, frames);
        count = 0;
    }
}

} // namespace brv
