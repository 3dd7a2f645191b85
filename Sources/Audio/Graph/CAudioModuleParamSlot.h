#pragma once

#include <cstdint>

namespace brv {

struct CAudioParamValue;

/// A terminal's binding of one parameter allocation of its definition: what its modules
/// find by index (regModuleParam) and the change mask the scheduler writes (bit g: group g
/// changed since the last prepare; all ones after a reschedule).
struct CAudioModuleParamSlot
{
    int32_t index;              // the allocation's "index"
    int32_t changeMask;
    uint8_t smooth;             // listed in "smooth-update-params"
    CAudioParamValue* value;    // the terminal's copy; null while unbound
};

} // namespace brv
