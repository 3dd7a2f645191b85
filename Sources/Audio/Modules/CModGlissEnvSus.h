#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

/// The glide sustain envelope's parameters, by index.
enum GlissEnvSusParam : int32_t
{
    kGlissEnvSusInvert = 0,     // switch: work on one minus the input
    kGlissEnvSusDyn = 1,        // amount, fraction
    kGlissEnvSusType = 2,       // "Linear;Squared", rounded; any non-zero is Squared
    kGlissEnvSusLpFreq = 3,     // Hz
    kGlissEnvSusParamCount = 4
};

inline constexpr double kGlissEnvSusUnbound[kGlissEnvSusParamCount] = {0.0, 1.0, 0.0, 500.0};

/// Writes elements 0 to 2 of a sustain state: amount, mode, low-pass frequency.
void writeGlissEnvSusSettings(double* state, const double* values);
/// QWELT_glissenvsus2 with "invert" on, else QWELT_glissenvsus (also for NaN).
const QWELTKernelDesc& glissEnvSusKernel(const double* values);

} // namespace brv
