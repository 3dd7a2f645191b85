#pragma once

#include <cstdint>

namespace brv {

class CAudioModule;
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

/// out[k] = the value of params[k] for module's group and element (CAudioModule::paramValue)
/// for k < count, or unbound[k] when params[k] is null or holds no values.
void readModuleParams(const CAudioModule& module, const CAudioParamValue* const* params, const double* unbound,
                      int32_t count, double* out);

/// A module whose state serves one channel keeps one output: with "is-terminal-whole" its
/// state would otherwise list outputs for channels it never computes, which would be handed
/// on without a buffer. Run from the module's update when needsInit is set.
void keepFirstChannelOnly(CAudioModule& module);

} // namespace brv
