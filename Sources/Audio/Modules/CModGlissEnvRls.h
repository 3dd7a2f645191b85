#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

/// The glide release envelope's parameters, by index.
enum GlissEnvRlsParam : int32_t
{
    kGlissEnvRlsInvert = 0,     // switch: output one minus the envelope
    kGlissEnvRlsAttack = 1,     // seconds
    kGlissEnvRlsRelease = 2,    // seconds
    kGlissEnvRlsTimeMult = 3,   // multiplier of both times
    kGlissEnvRlsParamCount = 4
};

inline constexpr double kGlissEnvRlsUnbound[kGlissEnvRlsParamCount] = {0.0, 0.01, 0.1, 1.0};

/// Writes elements 0 to 2 of a release state: attack, release, time multiplier.
void writeGlissEnvRlsSettings(double* state, const double* values);
/// QWELT_glissenvrls2 with "invert" on, else QWELT_glissenvrls (also for NaN).
const QWELTKernelDesc& glissEnvRlsKernel(const double* values);

} // namespace brv
