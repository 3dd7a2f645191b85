#pragma once

#include <cmath>
#include <cstdint>

namespace brv {

/// One parameter element as the editor handles it: up to four 64-bit components, plain or
/// normalised. Components beyond the parameter's element size are 0; parameters the editor
/// reaches through a bridge have at most kMaxComponents components per element.
struct CElementValue
{
    static constexpr int32_t kMaxComponents = 4;
    double v[kMaxComponents] = {0.0, 0.0, 0.0, 0.0};
};

/// Rounds to the nearest integer, halves away from zero, as every index taken from a value
/// is rounded. NaN gives 0; values beyond the 32-bit range are held at its limits.
inline int32_t roundToIndex(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = value >= 0.0 ? std::floor(value + 0.5) : -std::floor(0.5 - value);
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

} // namespace brv
