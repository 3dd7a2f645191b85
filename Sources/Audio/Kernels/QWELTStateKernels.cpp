// The kernels that carry a recursion from frame to frame (crossfade, sine oscillator,
// denormal-guard generator): they run frame by frame on every level, so they are built once
// (where the processor has AVX-512 the guard runs eight frames a step, QWELTKernelsAvx512.cpp).
// Only the initialising kernels evaluate sin and cos; the running ones use the recursion
// sin(a + ω) = 2·cos(ω)·sin(a) − sin(a − ω).
#include <cmath>
#include <cstring>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTNoise.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

namespace {

using namespace noise;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

constexpr uint32_t kNoiseMultiplier2 = noiseMultiplier(2), kNoiseMultiplier3 = noiseMultiplier(3),
                   kNoiseMultiplier4 = noiseMultiplier(4);
constexpr uint32_t kNoiseIncrement2 = noiseIncrement(2), kNoiseIncrement3 = noiseIncrement(3),
                   kNoiseIncrement4 = noiseIncrement(4);

// Calls frame(i, x) for every frame with the generator value of that frame, and returns the
// last one (x itself when n < 1).
template <class Frame>
inline uint32_t forEachNoiseValue(uint32_t x, int32_t n, Frame frame)
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        frame(i, x * kNoiseMultiplier + kNoiseIncrement);
        frame(i + 1, x * kNoiseMultiplier2 + kNoiseIncrement2);
        frame(i + 2, x * kNoiseMultiplier3 + kNoiseIncrement3);
        x = x * kNoiseMultiplier4 + kNoiseIncrement4;
        frame(i + 3, x);
    }
    for (; i < n; ++i) {
        x = x * kNoiseMultiplier + kNoiseIncrement;
        frame(i, x);
    }
    return x;
}

} // namespace

void QWELT_xfadei(const QWELTKernelCall* call)
{
    double* state = call->pointers[0];
    int32_t length = call->frames;
    if (length < 1) [[unlikely]] {
        // A fade of no frames would make ω infinite and the state NaN, and the NaN would
        // reach the output: a caller's error, answered with a fade of one frame.
        softAssertNoted(__FILE__, __LINE__, "call->frames >= 1");
        length = 1;
    }
    const double phase = (2.0 * call->scalar + 0.5) * kPi;
    const double step = kPi / static_cast<double>(length);
    state[0] = std::sin(phase) * 0.5;
    state[1] = std::sin(phase - step) * 0.5;
    state[2] = std::cos(step) + std::cos(step);
}

void QWELT_xfade(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    double* state = call->pointers[1];
    const double* a = call->pointers[2];
    const double* b = call->pointers[3];
    const int32_t n = call->frames;
    double c = state[0];
    double p = state[1];
    const double k = state[2];
    for (int32_t i = 0; i < n; ++i) {
        const double fromA = (0.5 - c) * a[i];
        const double fromB = (c + 0.5) * b[i];
        out[i] = fromA + fromB;
        const double next = c * k - p;
        p = c;
        c = next;
    }
    state[0] = c;
    state[1] = p;
}

void QWELT_sinei(const QWELTKernelCall* call)
{
    double* state = call->pointers[0];
    const double step = (kTwoPi * state[0]) / call->scalar;
    const double amplitude = (2.0 * state[1]) * 0.5;
    state[2] = amplitude;
    state[3] = std::sin(+0.0) * amplitude;
    state[4] = std::sin(0.0 - step) * amplitude;
    state[5] = std::cos(step) + std::cos(step);
}

void QWELT_sine(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    double* state = call->pointers[1];
    const int32_t n = call->frames;
    double current = state[3];
    double previous = state[4];
    const double k = state[5];
    for (int32_t i = 0; i < n; ++i) {
        const double v = current;
        current = k * v - previous;
        previous = v;
        out[i] = v;
    }
    state[3] = current;
    state[4] = previous;
}

void QWELT_denorm(const QWELTKernelCall* call)
{
    if (codePathAvx512()) {
        denormAvx512(call);
        return;
    }
    double* out = call->pointers[0];
    double* state = call->pointers[1];
    const double* in = call->pointers[2];
    const int32_t n = call->frames;
    storeGenerator(state, forEachNoiseValue(loadGenerator(state), n, [out, in](int32_t i, uint32_t x) {
        out[i] = guardedFrame(in[i], x);
    }));
}

void QWELT_denormn(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    double* state = call->pointers[1];
    const int32_t n = call->frames;
    storeGenerator(state, forEachNoiseValue(loadGenerator(state), n, [out](int32_t i, uint32_t x) {
        out[i] = static_cast<double>(static_cast<int32_t>((x & 0xFFFFFF) >> 23)) * kNoiseSpan - kNoiseOffset;
    }));
}

} // namespace brv
