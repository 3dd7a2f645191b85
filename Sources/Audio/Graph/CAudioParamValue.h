#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamStorage.h"

namespace brv {

/// A process's own copy of one parameter, kept in step by the timed changes the scheduler
/// applies: the values, the identity of the parameter it copies (a CAudioParam of the
/// collector, or the address of a private slot of the process for a parameter no change
/// ever reaches) and the two flags that make the reader use group 0 or element 0 whatever
/// its own. Audio thread only, like the process that holds it.
struct CAudioParamValue : public CPooled
{
    CAudioParamStorage storage;
    const void* param = nullptr;    // the identity; borrowed
    bool useGroup0 = false;
    bool useElement0 = false;
};

/// One entry of a process's paramValues: the copy and the change mask of whoever reads it
/// (bit g set when group g changed since the last prepare; all ones after a reschedule).
/// Owned by the process's paramValues; the mask belongs to the binder (a terminal's
/// parameter slot or a field of a routing process).
struct CAudioParamValueEntry : public CPooled
{
    CAudioParamValue value;
    int32_t* changeMask = nullptr;  // borrowed; null while nothing reads it
};

} // namespace brv
