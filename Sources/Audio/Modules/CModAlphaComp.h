#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

/// The alpha compressor's parameters, by index.
enum AlphaCompParam : int32_t
{
    kAlphaCompThreshold = 0,        // dB
    kAlphaCompRatio = 1,            // slope 1/R
    kAlphaCompKnee = 2,             // dB
    kAlphaCompInverse = 3,          // switch: reciprocal gain
    kAlphaCompDownward = 4,         // switch: below-threshold curve
    kAlphaCompThresholdShift = 5,   // dB, added to the threshold
    kAlphaCompParamCount = 6
};

inline constexpr double kAlphaCompUnbound[kAlphaCompParamCount] = {0.0, 1.0, 6.0, 0.0, 0.0, 0.0};

/// Writes elements 0 to 2 of the curve's coefficients: threshold plus shift, slope, knee.
void writeAlphaCompSettings(double* coefficients, const double* values);
/// The running kernel of the two switches: plain, below-threshold, reciprocal, or both.
const QWELTKernelDesc& alphaCompKernel(const double* values);

} // namespace brv
