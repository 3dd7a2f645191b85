/*
 * Designs a linear-phase FIR low-pass: a sinc under a Blackman window, optionally convolved with
 * itself to steepen it. generate reads and checks the named values, derives the tap count and
 * appends one section. windowedTaps computes the basic filter, straight into the section when no
 * power is asked for, otherwise into a zero-padded buffer that selfConvolve raises to a power in
 * the frequency domain. The design's delay grows only once the taps are in place, and a failed
 * allocation or transform takes the section out again.
 */
#include "Audio/FilterDesign/CAudioFilterFIRLPGen.h"

#include <cmath>
#include <cstring>

#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FilterDesign/CAudioFilterDesign.h"
#include "Audio/FilterDesign/CAudioFilterSection.h"
#include "Core/Base/CAllocator.h"

namespace brv {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
// X counts taps on each side and must fit a signed 32-bit integer.
constexpr double kMaxHalfLength = 2147483648.0;

// P = nearest integer of p, halves away from zero (p finite).
int64_t roundPower(double p)
{
    return p >= 0.0 ? static_cast<int64_t>(std::floor(p + 0.5)) : -static_cast<int64_t>(std::floor(0.5 - p));
}

} // namespace

CObject* CAudioFilterFIRLPGen::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterFIRLPGen(), handlers);
}

void CAudioFilterFIRLPGen::windowedTaps(double omega, double X, int32_t v, double* taps)
{
    if (v == 0) {
        // A single tap: the window's centre, cos 0 = 1 in both terms (θ may be infinite here).
        taps[0] = (omega * ((0.5 * 1.0 + 0.42) + 0.08 * 1.0)) / kPi;
        return;
    }
    // The window reaches zero at k = ±X, and v = floor(X) keeps the taps inside it. Here v ≥ 1, so
    // X ≥ 1 and the step is finite.
    double theta = kTwoPi / (2.0 * X);
    double vv = static_cast<double>(v);
    // s(k) = sin(ωk), c1(k) = cos(kθ), c2(k) = cos(2kθ), each y(k+1) = 2·cos(step)·y(k) − y(k−1).
    double s = std::sin(-omega * vv);
    // The recurrences need two starting values each: k = −v and, as the previous one, k = −v − 1.
    // The cosines are taken as sin(π/2 − x).
    double sPrev = std::sin(-omega * vv - omega);
    double c1 = std::sin(kHalfPi - vv * theta);
    double c1Prev = std::sin(kHalfPi - vv * theta - theta);
    double c2 = std::sin(kHalfPi - 2.0 * vv * theta);
    double c2Prev = std::sin(kHalfPi - 2.0 * vv * theta - 2.0 * theta);
    double ms = 2.0 * std::cos(omega);
    double m1 = 2.0 * std::cos(theta);
    double m2 = 2.0 * std::cos(2.0 * theta);
    double denominator = -kPi * vv;
    int32_t n = 2 * v + 1;
    for (int32_t i = 0; i < n; ++i) {
        double w = (0.5 * c1 + 0.42) + 0.08 * c2;
        // The centre tap is the limit of sin(ωk)/(πk) at k = 0, which is ω/π. It is picked by
        // index, since the summed denominator is zero there or only a rounding error away.
        taps[i] = i == v ? (omega * w) / kPi : (s * w) / denominator;
        double next = ms * s - sPrev;
        sPrev = s;
        s = next;
        next = m1 * c1 - c1Prev;
        c1Prev = c1;
        c1 = next;
        next = m2 * c2 - c2Prev;
        c2Prev = c2;
        c2 = next;
        denominator += kPi;
    }
}

// Replaces the a values by their 2^P-fold circular convolution. a must be a power of two and large
// enough for the whole result, or its end wraps onto its start. On false the data may be left half
// transformed, so the caller discards it.
bool CAudioFilterFIRLPGen::selfConvolve(double* data, int32_t a, int32_t P)
{
    int32_t order = 0;
    while ((int32_t{1} << order) < a)
        ++order;
    int32_t planSize = 0;
    int32_t initSize = 0;
    int32_t workSize = 0;
    if (fftGetSize(order, kFftScaleInverse, 0, &planSize, &initSize, &workSize) != 0)
        return false;
    // One block for the plan, its set-up scratch and the transform's work memory.
    size_t bytes = static_cast<size_t>(planSize) + static_cast<size_t>(initSize) + static_cast<size_t>(workSize);
    auto* block = static_cast<uint8_t*>(allocateBlock(bytes));
    if (block == nullptr)
        return false;
    uint8_t* initBuffer = block + planSize;
    uint8_t* work = initBuffer + initSize;
    FftPlan* plan = nullptr;
    bool done = fftInitPlan(&plan, order, kFftScaleInverse, 0, block, initSize > 0 ? initBuffer : nullptr) == 0 &&
                fftRealFwd(data, plan, work) == 0;
    if (done) {
        // Packed spectrum: DC and Nyquist are real; every other bin is squared as a complex
        // number, P times over.
        for (int32_t round = 0; round < P; ++round) {
            // These two share the first pair of the packed layout but are separate real bins, so a
            // complex square would mix them.
            data[0] *= data[0];
            data[1] *= data[1];
            for (int32_t k = 2; k < a; k += 2) {
                double re = data[k];
                double im = data[k + 1];
                data[k] = re * re - im * im;
                data[k + 1] = (im + im) * re;
            }
        }
        done = fftRealInv(data, plan, work) == 0;
    }
    freeBlock(block);
    return done;
}

void CAudioFilterFIRLPGen::generate(CAudioFilterDesign& design, double sampleRate, const double* values,
                                    int32_t valueCount, const CStringMap<int32_t>* valueNames, QWELTContext*,
                                    void*) const
{
    double length = 0.0;
    double fc = 0.0;
    // A missing length or frequency leaves the design untouched; a missing power means 0.
    if (!findValue(values, valueCount, valueNames, "length", &length) ||
        !findValue(values, valueCount, valueNames, "freq", &fc))
        return;
    double p = 0.0;
    bool hasPower = findValue(values, valueCount, valueNames, "power", &p);
    // Everything is checked before anything is allocated: bad values give no filter.
    if (!std::isfinite(length) || !std::isfinite(fc) || !std::isfinite(sampleRate) || (hasPower && !std::isfinite(p)))
        return;
    if (!(fc > 0.0) || length < 0.0 || !(sampleRate > 0.0))
        return;
    double omega = fc * kTwoPi / sampleRate;
    double X = sampleRate * sampleRate * length / fc * 0.125;
    // The negated comparison also turns away NaN and the infinity that a huge squared sample rate
    // gives.
    if (!(X < kMaxHalfLength))
        return;
    int32_t v = static_cast<int32_t>(std::floor(X));
    // v can reach 2^31 − 1, so n needs 64 bits; it stays below 2^32, and a shift by at most 20
    // cannot overflow.
    int64_t n = 2 * int64_t{v} + 1;
    int64_t P = hasPower ? roundPower(p) : 0;
    if (P < 0)
        P = 0;
    // n ≥ 1, so a P that alone passes the limit is refused before any shift.
    if (P > 20 || (n << P) > kMaxTaps)
        return;
    int32_t taps = static_cast<int32_t>(n << P);

    CAudioFilterSection* section = design.appendSection();
    if (section == nullptr)
        return;
    if (P == 0) {
        if (!section->forward.resize(taps)) {
            // The design owns its sections, so the pointer leaves the list before the object is
            // deleted.
            design.sections.removeAt(design.sections.count() - 1);
            delete section;
            return;
        }
        windowedTaps(omega, X, v, section->forward.data());
        design.delay += v;
        return;
    }

    // The transform must hold all taps to avoid wrap-around. With n = 5 and P = 2, taps is 20 and
    // a is 32; the true result has 4·4 + 1 = 17 values, and the last three taps are zero up to
    // rounding.
    int32_t a = 2;
    while (a < taps)
        a <<= 1;
    auto* buffer = static_cast<double*>(allocateBlock(sizeof(double) * static_cast<size_t>(a)));
    bool made = buffer != nullptr && section->forward.resize(taps);
    if (made) {
        windowedTaps(omega, X, v, buffer);
        std::memset(buffer + n, 0, sizeof(double) * static_cast<size_t>(a - n));
        made = selfConvolve(buffer, a, static_cast<int32_t>(P));
    }
    if (made)
        std::memcpy(section->forward.data(), buffer, sizeof(double) * static_cast<size_t>(taps));
    freeBlock(buffer);
    if (!made) {
        design.sections.removeAt(design.sections.count() - 1);
        delete section;
        return;
    }
    // Each squaring doubles the distance to the centre tap: v = 2 and P = 2 give a delay of 8, the
    // middle of those 17 values.
    design.delay += v << P;
}

} // namespace brv
