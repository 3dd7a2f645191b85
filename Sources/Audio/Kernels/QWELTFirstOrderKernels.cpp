// One-pole low- and high-pass sections with gliding coefficients, and the low-passed noise
// source of Marsaglia and Zaman's universal generator. Recursions: the one-lane kernels are
// built once; the sections' lanes forms run steady sections of several channels side by side
// (QWELTChannelLanes.h), two to an SSE2 vector and four to an AVX one where that level runs.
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
using namespace qwelt::firstorder;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
// Multiplied by the call's scalar, the sample rate, and rounded to frames in QWELT_fltlphp1i: 720
// frames at 48000 Hz.
constexpr double kGlideSeconds = 0.015;

// First-order state element 12: the pending flag (its first byte) and the glide length (its
// high half).
constexpr int kFlagAndLength = 12;

// Prepares a half-cosine fade: w runs from 0.5 towards −0.5 over length frames, as
// 0.5·cos(frame·π/length). With length 4 the frames see about 0.5, 0.354, 0 and −0.354. length
// must be at least 1, as it is a divisor.
void startGlide(double* s, int32_t length)
{
    const double step = kPi / static_cast<double>(length);
    s[kW] = 0.5 * std::sin(kHalfPi);
    s[kWPrev] = 0.5 * std::sin(kHalfPi - step);
    // With this factor the next value is factor·w − wPrev, the identity sin(x + d) =
    // 2·cos(d)·sin(x) − sin(x − d), so no sine is computed per frame.
    s[kFactor] = 2.0 * std::cos(step);
    setHalves(s + kLeft, length, highOf(s + kLeft));
}

// Writes one byte only, so the glide length in the high half of the same element survives.
void setPending(double* s, bool on)
{
    const unsigned char b = on ? 1 : 0;
    std::memcpy(s + kFlagAndLength, &b, 1);
}

template <Output kOut>
void runFirstOrder(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    double* s = call->pointers[1];
    const double* in = call->pointers[2];
    const int32_t n = call->frames;
    double z = s[kZ];
    int32_t left = lowOf(s + kLeft);
    int32_t i = 0;
    // Gliding frames come first. If the glide ends inside the block, i stays where it is and the
    // steady loop below finishes the block with the new coefficients.
    if (left >= 1) {
        double w = s[kW], wPrev = s[kWPrev];
        for (; i < n && left >= 1; ++i) {
            // The two weights add up to 1: w = 0.5 gives the current coefficient alone, w = 0 an
            // equal mix of current and target.
            const double k = (0.5 - w) * s[kK1] + (w + 0.5) * s[kK];
            const double g = kOut == Output::HighPassGain ? (0.5 - w) * s[kG1] + (w + 0.5) * s[kG] : 0.0;
            out[i] = frame<ScalarLane, kOut>(in[i], z, k, g);
            const double next = s[kFactor] * w - wPrev;
            wPrev = w;
            w = next;
            // The last gliding frame is done: the target itself becomes the current value, so no
            // rounding error of the recursion stays in the steady coefficient.
            if (--left == 0) {
                s[kK] = s[kK1];
                if constexpr (kOut == Output::HighPassGain)
                    s[kG] = s[kG1];
                // A change that arrived during the glide starts now, from the value just reached.
                // startGlide writes to the state, so the local w, wPrev and left must be refreshed
                // or the loop would carry on with the finished glide's values.
                if (flagOf(s + kFlagAndLength)) {
                    s[kK1] = s[kK2];
                    s[kG1] = s[kG2];
                    const int32_t length = highOf(s + kFlagAndLength);
                    startGlide(s, length);
                    w = s[kW];
                    wPrev = s[kWPrev];
                    left = length;
                    setPending(s, false);
                }
            }
        }
        // Saved so that a glide longer than the block resumes in the next call at the same point.
        s[kW] = w;
        s[kWPrev] = wPrev;
        setHalves(s + kLeft, left, highOf(s + kLeft));
    }
    // Read only after the glide loop, which may have replaced both.
    const double k = s[kK];
    const double g = s[kG];
    for (; i < n; ++i)
        out[i] = frame<ScalarLane, kOut>(in[i], z, k, g);
    s[kZ] = z;
}

// A lanes call's records: a lane with a glide under way runs as its own call, the steady ones
// side by side.
template <Output kOut>
void runFirstOrderLanes(const QWELTKernelCall* call)
{
    runLaneRecords<Steady<VecSse2, kOut>>(
        call, codePathLevel() >= kCodePathAvx,
        [](const QWELTKernelCall* c) {
            // Only lanes with no gliding frames left may share a vector, as the steady form has
            // one fixed coefficient per lane for the block. A gliding lane is run here and
            // reported as done.
            if (lowOf(c->pointers[1] + kLeft) < 1)
                return false;
            runFirstOrder<kOut>(c);
            return true;
        },
        [](const QWELTChannelLane* lanes, int32_t count, int32_t frames) {
            // The enumerator's value is the index, so the order of Output and of the table's
            // entries must agree.
            channelLanesAvx()->firstOrder[static_cast<int>(kOut)](lanes, count, frames);
        });
}

// Noise state elements and the generator's constants (16777216 = 2^24).
constexpr int kSeed = 0, kAmplitude = 1, kCutoff = 2, kLattice = 3, kC = 100, kCd = 101, kCm = 102, kLags = 103,
              kY = 104, kCoefficient = 105;
// This and the next two constants are multiples of 2^-24, as are the lattice values, so the
// generator's additions and subtractions are exact in double.
constexpr double kCStart = 362436.0 / 16777216.0;
constexpr double kCDecrement = 7654321.0 / 16777216.0;
constexpr double kCModulus = 16777213.0 / 16777216.0;
// The lattice fills state elements 3 to 99, directly below kC at 100.
constexpr int32_t kLatticeSize = 97;
constexpr int32_t kSecondLag = 33;

} // namespace

void QWELT_fltlphp1i(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    const double* c = call->pointers[1];
    s[kK] = 1.0 + c[2];
    s[kG] = c[1] / c[2];
    s[kZ] = 0.0;
    // Below 34 Hz the glide would round to no frames and its start would divide by zero,
    // leaving every later change unapplied: one frame is the shortest glide.
    const double frames = std::round(kGlideSeconds * call->scalar);
    // The range is checked before the cast, since converting a double that does not fit int32_t is
    // undefined. At 20 Hz the product 0.3 rounds to 0 and the length becomes 1.
    const int32_t length = frames >= 1.0 ? (frames < 2147483647.0 ? static_cast<int32_t>(frames) : 2147483647) : 1;
    setHalves(s + kLeft, 0, highOf(s + kLeft));
    // Clears the pending flag in the low half and stores the length that QWELT_fltlphp1u later
    // reads, so this set-up must run before any update.
    setHalves(s + kFlagAndLength, 0, length);
}

void QWELT_fltlphp1u(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    const double* c = call->pointers[1];
    // A running glide is not redirected: the new target waits in kK2 and kG2. A further update
    // before the glide ends overwrites it, so only the latest one is applied.
    if (lowOf(s + kLeft) != 0) {
        setPending(s, true);
        s[kK2] = 1.0 + c[2];
        s[kG2] = c[1] / c[2];
        return;
    }
    startGlide(s, highOf(s + kFlagAndLength));
    s[kK1] = 1.0 + c[2];
    s[kG1] = c[1] / c[2];
}

void QWELT_fltlp1(const QWELTKernelCall* call) { runFirstOrder<Output::LowPass>(call); }
void QWELT_flthp1(const QWELTKernelCall* call) { runFirstOrder<Output::HighPass>(call); }
void QWELT_flthp1g(const QWELTKernelCall* call) { runFirstOrder<Output::HighPassGain>(call); }
void QWELT_fltlp1lanes(const QWELTKernelCall* call) { runFirstOrderLanes<Output::LowPass>(call); }
void QWELT_flthp1lanes(const QWELTKernelCall* call) { runFirstOrderLanes<Output::HighPass>(call); }
void QWELT_flthp1glanes(const QWELTKernelCall* call) { runFirstOrderLanes<Output::HighPassGain>(call); }

void QWELT_fltnoisei(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    const double omega = kTwoPi * s[kCutoff] / call->scalar;
    // b is never below 1, so the square root's argument is never negative. A cutoff of 0 gives b =
    // 1 and coefficient 0; a quarter of the sample rate gives b = 2 and about 0.732.
    const double b = 2.0 - std::cos(omega);
    s[kCoefficient] = 1.0 - b + std::sqrt(b * b - 1.0);

    const int32_t seed = lowOf(s + kSeed);
    int32_t ij = seed % 31329;
    int32_t kl = (seed / 31329) % 30082;
    // C++ remainders take the dividend's sign, so a seed of −1 gives ij = −1 and falls back to the
    // fixed pair, the same stream as seed 293648519.
    if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081) {
        ij = 1802;
        kl = 9373;
    }
    // i and j land in 2 to 178, k in 1 to 178 and l in 0 to 168, which keeps the products below
    // far inside int32_t.
    int32_t i = (ij / 177) % 177 + 2;
    int32_t j = ij % 177 + 2;
    int32_t k = (kl / 169) % 178 + 1;
    int32_t l = kl % 169;
    for (int32_t n = 0; n < kLatticeSize; ++n) {
        double sum = 0.0;
        double t = 0.5;
        // Builds one lattice value bit by bit, from 0.5 down to 2^-24, so it lies in 0 to 1 −
        // 2^-24.
        for (int bit = 0; bit < 24; ++bit) {
            const int32_t m = ((i * j) % 179 * k) % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32)
                sum = sum + t;
            t = t * 0.5;
        }
        s[kLattice + n] = sum;
    }
    s[kC] = kCStart;
    s[kCd] = kCDecrement;
    s[kCm] = kCModulus;
    setHalves(s + kLags, kLatticeSize, kSecondLag);
    // The noise is centred by subtracting 0.5 and spans ±0.5, so doubling makes it span
    // ±amplitude. This happens in place: the element needs a freshly written amplitude before each
    // initialisation.
    s[kAmplitude] = 2.0 * s[kAmplitude];
    s[kY] = 0.0;
}

void QWELT_fltnoise(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    double* s = call->pointers[1];
    const int32_t n = call->frames;
    if (n < 1)
        return;
    // Shifted by one element so that the lags 1 to 97 index it directly; u[0] is not part of the
    // lattice.
    double* u = s + kLattice - 1;   // U(1) .. U(97)
    int32_t first = lowOf(s + kLags);
    int32_t second = highOf(s + kLags);
    double c = s[kC];
    const double cd = s[kCd], cm = s[kCm], amplitude = s[kAmplitude], coefficient = s[kCoefficient];
    double y = s[kY];
    for (int32_t f = 0; f < n; ++f) {
        // Lagged subtraction modulo 1: 0.2 − 0.7 becomes 0.5, and a difference of exactly 0
        // becomes 1.
        double v = u[first] - u[second];
        if (v <= 0.0)
            v = v + 1.0;
        u[first] = v;
        // Both lags count down and wrap from 1 to 97, so they keep their distance around the ring
        // and never meet.
        first = first - 1 == 0 ? kLatticeSize : first - 1;
        second = second - 1 == 0 ? kLatticeSize : second - 1;
        // A second, arithmetic sequence modulo cm, subtracted from the lattice value and wrapped
        // once more.
        c = c - cd;
        if (c < 0.0)
            c = c + cm;
        v = v - c;
        if (v < 0.0)
            v = v + 1.0;
        // The centred, scaled value goes through a one-pole low-pass; y is its memory and is saved
        // for the next block.
        y = y + ((v - 0.5) * amplitude - y) * coefficient;
        out[f] = y;
    }
    setHalves(s + kLags, first, second);
    s[kC] = c;
    s[kY] = y;
}

} // namespace brv
