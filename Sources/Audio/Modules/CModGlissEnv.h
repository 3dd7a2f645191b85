#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

/// The glide envelope's parameters, by index.
enum GlissEnvParam : int32_t
{
    kGlissEnvAttack = 0,        // seconds
    kGlissEnvRelease = 1,       // seconds
    kGlissEnvDyn = 2,           // amount, fraction
    kGlissEnvType = 3,          // "Hard;Soft", rounded; any non-zero is Soft
    kGlissEnvUseBias = 4,       // switch
    kGlissEnvBiasAttack = 5,    // seconds
    kGlissEnvBiasRelease = 6,   // seconds
    kGlissEnvParamCount = 7
};

inline constexpr double kGlissEnvUnbound[kGlissEnvParamCount] = {0.01, 0.1, 0.5, 0.0, 0.0, 0.2, 0.0025};

/// Writes elements 0 to 5 of a glide state, in element order.
void writeGlissEnvSettings(double* state, const double* values);
/// QWELT_glissenvb with "usebias" on, else QWELT_glissenv (also for NaN).
const QWELTKernelDesc& glissEnvKernel(const double* values);

} // namespace brv
