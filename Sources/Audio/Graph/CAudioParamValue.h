#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamStorage.h"

namespace brv {

class CAudioParam;

/// A process's own copy of one parameter, kept in step by the timed changes the scheduler
/// applies: the values, the parameter it copies, the two flags that make every group or
/// element read as 0, and the change mask of the module that reads it (bit g: group g
/// changed since the last prepare). Owned by the process's paramValues.
struct CAudioParamValue : public CPooled
{
    CAudioParamStorage storage;
    CAudioParam* parameter = nullptr;   // borrowed; the key of paramValues
    bool useGroup0 = false;
    bool useElement0 = false;
    int32_t* changeMask = nullptr;      // borrowed; null while no module reads it
};

} // namespace brv
