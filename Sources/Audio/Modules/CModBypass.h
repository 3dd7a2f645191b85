#pragma once

#include <cstdint>

namespace brv {

struct CAudioParamValue;

/// The bypass module's parameters, by index.
enum BypassParam : int32_t
{
    kBypassEnable = 0,      // switch, read from the first parameter group
    kBypassGroupSolo = 1,   // per group: that group is soloed
    kBypassParamCount = 2
};

/// "enable" as the bypass reads it: the first group's value at the state's element (element
/// 0 when the copy reads element 0 only), else the defaults; 0.0 when it holds no values.
double bypassEnableValue(const CAudioParamValue* enable, int32_t element);
/// Whether solo mutes a state of group: some group's first value is >= 0.5 and group's is
/// not. Groups whose row holds no value take no part. False for a copy without values.
bool bypassMutedBySolo(const CAudioParamValue* solo, int32_t group);

} // namespace brv
