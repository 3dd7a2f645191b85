#pragma once

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioParamValue.h"

namespace brv {

/// Modules take a cheaper path for a value of 0 or 1 when it lies this close to it.
inline constexpr double kModuleEpsilon = 2.220446049250313e-16;
/// Levels in dB from linear amplitudes and back: 20 / ln 10.
inline constexpr double kDecibelsPerNeper = 8.685889638065037;

inline bool countsAsZero(double x)
{
    return x <= kModuleEpsilon && x >= -kModuleEpsilon;
}

inline bool countsAsOne(double x)
{
    return countsAsZero(x - 1.0);
}

/// A module's value of a parameter for its group and element; fallback when the parameter
/// is unbound or its copy holds no values.
inline double moduleParam(const CAudioModule& module, const CAudioParamValue* value, double fallback)
{
    if (value == nullptr || !value->storage.isLayoutSet)
        return fallback;
    return module.paramValue(value, fallback);
}

} // namespace brv
