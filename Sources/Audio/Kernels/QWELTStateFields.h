#pragma once

// Reading and writing the integer and flag fields of kernel state buffers: a signed 32-bit
// integer in the first four bytes (low) or the next four (high) of a 64-bit element, a flag in
// its first byte. memcpy keeps the access free of aliasing traps.

#include <cstdint>
#include <cmath>
#include <cstring>

namespace brv::qwelt {

inline int32_t lowOf(const double* element)
{
    int32_t v;
    std::memcpy(&v, element, sizeof v);
    return v;
}

inline int32_t highOf(const double* element)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(element) + 4, sizeof v);
    return v;
}

inline void setHalves(double* element, int32_t low, int32_t high)
{
    std::memcpy(element, &low, sizeof low);
    std::memcpy(reinterpret_cast<char*>(element) + 4, &high, sizeof high);
}

inline bool flagOf(const double* element)
{
    unsigned char b;
    std::memcpy(&b, element, 1);
    return b != 0;
}

/// The one-pole coefficient c of y ← y + (x − y)·c whose −3 dB corner lies at angle w:
/// κ = 2 − cos w, c = (1 − κ) + sqrt(κ² − 1).
inline double onePoleCoefficient(double cosW)
{
    const double kappa = 2.0 - cosW;
    return (1.0 - kappa) + std::sqrt(kappa * kappa - 1.0);
}

/// The same coefficient in the other order of operations some kernels fix:
/// (sqrt(κ² − 1) + 1) − κ. The two differ in the last bits, so each kernel keeps its own.
inline double onePoleCoefficientRootFirst(double cosW)
{
    const double kappa = 2.0 - cosW;
    return (std::sqrt(kappa * kappa - 1.0) + 1.0) - kappa;
}

} // namespace brv::qwelt
