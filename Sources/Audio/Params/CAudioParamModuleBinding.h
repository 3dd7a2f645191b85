#pragma once

#include <cstdint>

namespace brv {

class CAudioParam;
class CAudioParamChangeQueue;
class CAudioParamStorage;

/// One process module's binding to one parameter: the collector delivers every change of
/// the parameter that concerns the bound group and element into the module's queue and
/// sets the module's changed flag.
///
/// Bindings live in blocks of 16 owned by their parameter (CAudioParam::bindingBlocks) and
/// are handed out by CAudioParamCollector::allocModuleParam. The module links its bindings
/// through ownerLink and, when it is destroyed, unlinks each from its parameter's bindings
/// list and pushes it on the parameter's free list (CAudioParam::releaseBinding). Used only
/// by the audio thread and by graph set-up, which never run at once; no lock.
struct CAudioParamModuleBinding
{
    CAudioParam* param;                  // the bound parameter
    CAudioParamChangeQueue* queue;       // the module's timed-change queue; not owned
    CAudioParamStorage* moduleValues;    // the module's own values of the parameter; not owned
    bool* changedFlag;                   // set whenever a change is appended to queue
    int32_t group;                       // the group the module uses, -1 for every group
    int32_t element;                     // the element the module uses, -1 for every element
    CAudioParamModuleBinding* poolLink;  // next in the parameter's free list or bindings list
    CAudioParamModuleBinding* ownerLink; // next in the module's own list; the module's
    /// Non-null while the module is kept out of service: a change that concerns it is not
    /// queued, this flag is set instead, and the module takes the parameter's values when it
    /// comes back (CAudioParamCollector::refreshBinding).
    bool* heldFlag;
};

} // namespace brv
