#pragma once

// The denormal guard's generator and its noise, shared by the frame-by-frame kernels
// (QWELTStateKernels.cpp) and the AVX-512 guard, which take every frame's value alike.

#include <cstdint>
#include <cstring>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv::noise {

// 2.38418579101563e-18 is slightly more than 2e-11 / 2^23, so the noise is -1e-11 or
// 1e-11 + 4.1e-27.
inline constexpr uint32_t kNoiseMultiplier = 30013;
inline constexpr uint32_t kNoiseIncrement = 30011;
inline constexpr int kNoiseSignShift = 23;
inline constexpr uint32_t kNoiseSignBit = 1u << kNoiseSignShift;    // 0x800000
inline constexpr double kNoiseOffset = 1e-11;
inline constexpr double kNoiseStep = 2.38418579101563e-18;
inline constexpr double kNoiseSpan = 2e-11;
// The noise's two values, bit 23 of the generator clear and set: the products the conversion
// of the masked bit gives (0 · step is +0), so a frame only loads one and adds it.
inline constexpr double kNoiseByBit[2] = {0.0, static_cast<double>(static_cast<int32_t>(kNoiseSignBit)) * kNoiseStep};

/// The generator k steps on from x is x·A^k + C_k (mod 2^32), C_k = C_(k-1)·A + C: several
/// frames take their values from one x, so the chain from frame to frame is shorter, and every
/// value is the one the single steps give. A^k:
constexpr uint32_t noiseMultiplier(int k)
{
    uint32_t a = 1;
    for (int j = 0; j < k; ++j)
        a *= kNoiseMultiplier;
    return a;
}
/// C_k:
constexpr uint32_t noiseIncrement(int k)
{
    uint32_t c = 0;
    for (int j = 0; j < k; ++j)
        c = c * kNoiseMultiplier + kNoiseIncrement;
    return c;
}

/// A frame of the guard: in − 1e-11 plus the noise bit 23 of the frame's generator value picks.
inline double guardedFrame(double in, uint32_t x)
{
    return (in - kNoiseOffset) + kNoiseByBit[(x >> kNoiseSignShift) & 1];
}

/// The generator at the start of a state block, and back.
inline uint32_t loadGenerator(const double* state)
{
    uint32_t x;
    std::memcpy(&x, state, sizeof x);
    return x;
}
inline void storeGenerator(double* state, uint32_t x)
{
    std::memcpy(state, &x, sizeof x);
}

/// QWELT_denorm in vectors of eight frames, for a processor with AVX-512 (F, VL and DQ):
/// the same values frame for frame.
void denormAvx512(const QWELTKernelCall* call);

} // namespace brv::noise
