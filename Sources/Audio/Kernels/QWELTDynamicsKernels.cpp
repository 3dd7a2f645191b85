// The compressor's static curve and the transient detector and damper: a logarithm or an
// exponential per frame, evaluated with the C library's functions so each frame is exact to
// what a plain loop gives.
#include <cmath>
#include <limits>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"

namespace brv {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// 20 / ln 10 and ln 10 / 20 as stored: these literals, not the quotients computed in double
// precision, which differ in the last digits (0x40215F2CED384F29 for the first).
constexpr double kDbPerNeper = 8.685889638065037;
constexpr double kNeperPerDb = 0.11512925464970228;
constexpr double kGentlestSlope = 0.9999;
constexpr double kSteepestSlope = 0.002;
constexpr double kEnvelopeGuard = 1e-15;
constexpr double kLargest = std::numeric_limits<double>::max();

enum class Curve { Above, Below };

template <Curve kCurve, bool kReciprocal>
void compress(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    const double* k = call->pointers[1];
    const double* level = call->pointers[2];
    const int32_t n = call->frames;
    const double threshold = k[0], slope = k[3], kneeStart = k[5], centre = k[6], kneeEnd = k[7], radius2 = k[8];
    for (int32_t i = 0; i < n; ++i) {
        // A negative level has no logarithm; its NaN would stay in every smoother behind the
        // curve (the detector's decibels are negative while its second envelope leads), so it
        // counts as silence.
        const double x = level[i] < 0.0 ? 0.0 : level[i];
        const double l = kDbPerNeper * std::log(x);
        const double o = kCurve == Curve::Above ? l - threshold : threshold - l;
        double d;
        if (kneeStart >= o) {
            d = 0.0;
        } else if (o >= kneeEnd) {
            d = slope * o;
        } else {
            const double from = o - kneeStart;
            d = std::sqrt(radius2 - from * from) + centre;
        }
        const double g = std::exp(kNeperPerDb * d);
        if constexpr (kReciprocal) {
            // Past about -6165 dB the gain is 0 or subnormal and its reciprocal infinite:
            // the expander at a level of 0 (the detector's decibels while both envelopes are
            // equal), or either curve at levels near the largest double. The boost stops at
            // the largest finite value.
            const double boost = 1.0 / g;
            out[i] = boost > kLargest ? kLargest : boost;
        } else {
            out[i] = g;
        }
    }
}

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

void QWELT_alphacomp(const QWELTKernelCall* call) { compress<Curve::Above, false>(call); }
void QWELT_alphacompe(const QWELTKernelCall* call) { compress<Curve::Above, true>(call); }
void QWELT_alphacompd(const QWELTKernelCall* call) { compress<Curve::Below, false>(call); }
void QWELT_alphacompde(const QWELTKernelCall* call) { compress<Curve::Below, true>(call); }

void QWELT_alphatr(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    const double* num = call->pointers[1];
    const double* den = call->pointers[2];
    const int32_t n = call->frames;
    for (int32_t i = 0; i < n; ++i) {
        const double a = num[i] + kEnvelopeGuard;
        const double b = den[i] + kEnvelopeGuard;
        out[i] = kDbPerNeper * std::log(a / b);
    }
}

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

void QWELT_alphatrdamper(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    double* s = call->pointers[1];
    const double* in = call->pointers[2];
    const int32_t n = call->frames;
    if (n < 1)
        return;
    const double k0 = s[5];
    const double k1 = s[6];
    double e = s[2];
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        double p = (x * x) * (x * x);
        // Above about 1.2e77 the fourth power overflows; the envelope stops at the largest
        // finite value (a NaN input stays NaN).
        if (p > kLargest)
            p = kLargest;
        if (e > p) {
            e = p;
        } else {
            // Past p = 1 the rise coefficient grows on beyond r0 (and past 1, stepping over
            // the input for one frame); a few dB higher exp overflows and the step is
            // infinite, or NaN where p equals e. Such a step takes the envelope to the input,
            // what a coefficient of 1 gives; every finite step stays as it is.
            const double next = (p - e) * std::exp(k1 * p + k0) + e;
            e = next <= kLargest ? next : p;
        }
        out[i] = e;
    }
    s[2] = e;
}

} // namespace brv
