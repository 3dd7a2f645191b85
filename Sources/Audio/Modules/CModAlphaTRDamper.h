#pragma once

#include <cstdint>

namespace brv {

/// The transient damper's rise times, by index: fast (the input's fourth power at 1) and
/// slow (at 0), in seconds.
enum AlphaTRDamperParam : int32_t
{
    kDamperFastRise = 0,
    kDamperSlowRise = 1,
    kDamperParamCount = 2
};

inline constexpr double kDamperUnbound[kDamperParamCount] = {0.0001, 0.001};

/// Writes elements 0 and 1 of a damper state.
void writeDamperSettings(double* state, const double* values);

} // namespace brv
