#pragma once

#include <cstdint>

namespace brv {

struct CAudioParamValue;

// How the envelope, transient and utility modules read their parameters: values arrive in
// internal units (seconds, fractions, linear gains, slopes), a switch is on from 0.5 and a
// mode is the nearest whole number. Any thread; nothing here allocates.

/// A module switch: on when value >= 0.5. NaN compares unordered and so is off.
inline bool moduleSwitchOn(double value)
{
    return value >= 0.5;
}

/// A module mode: value rounded to the nearest integer, halves away from zero (1.5 gives 2,
/// -0.5 gives -1); NaN gives 0, beyond the 32-bit range the nearest end.
int32_t moduleMode(double value);

/// True when the copy holds values a module may read: its layout was set and it has a
/// group or a default value. A null copy holds none.
bool moduleParamHasValues(const CAudioParamValue* value);

/// The value a module state reads for its parameter group and element: group 0 when the copy
/// reads group 0 only, element 0 when it reads element 0 only; the stored value when that
/// group holds that element, else that element of the defaults, else the first default.
/// fallback when the copy is null or holds no values.
double moduleParamValue(const CAudioParamValue* value, int32_t group, int32_t element, double fallback);

} // namespace brv
