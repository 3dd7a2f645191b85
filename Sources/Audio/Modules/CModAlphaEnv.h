#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

/// The alpha envelope's parameters, by the index the definition binds them to.
enum AlphaEnvParam : int32_t
{
    kAlphaEnvAttack = 0,        // seconds
    kAlphaEnvRelease = 1,       // seconds
    kAlphaEnvAttackMode = 2,    // "Fast;Normal;Slow", rounded
    kAlphaEnvReleaseMode = 3,
    kAlphaEnvInverse = 4,       // switch
    kAlphaEnvMinRate = 5,
    kAlphaEnvPunch = 6,         // fraction
    kAlphaEnvFeedback = 7,      // switch
    kAlphaEnvParamCount = 8
};

/// What each parameter reads as while its binding holds no values.
inline constexpr double kAlphaEnvUnbound[kAlphaEnvParamCount] = {0.01, 0.25, 1.0, 1.0, 0.0, 0.2, 1.0, 0.0};

/// Writes the settings elements 0 to 6 of a follower state from the eight values: times as
/// they are, the two modes rounded (halves away from zero) into the low and high halves of
/// element 2, the two switches as flag bytes.
void writeAlphaEnvSettings(double* state, const double* values);
/// The running kernel: the plain follower, or with "inverse" on the inverse one, holding at
/// the second input's limit when the state has a second-input channel.
const QWELTKernelDesc& alphaEnvKernel(const double* values, bool hasHoldInput);

} // namespace brv
