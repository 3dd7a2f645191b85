#pragma once

#include <cstdint>

#include "Core/Bridges/CBridgeNotice.h"

namespace brv {

class CAudioParam;
struct CAudioParamChange;
struct CAudioParamLockScope;

/// What the collector's bridge base hands the bridges filed under a parameter after every
/// stored write of that parameter: the change's origin, the key (the parameter's address,
/// CBridgeBase::pointerKey), the change record and the writer's lock scope. The bridges run
/// while the writer holds the parameter's lock; a bridge that must report to the host
/// defers its report into the scope (CAudioParamLockScope::defer) instead of making it.
/// Borrowed for the length of the call.
///
/// An audio-thread write that found the bridge-base lock held is told later, as a late
/// notice (CAudioParam::propagateChange): its change record then holds a whole group (or
/// the template row) as it is when told, origin the newest kept write's.
struct CAudioParamNotice : public CBridgeNotice
{
    const CAudioParamChange* change = nullptr;
    CAudioParamLockScope* scope = nullptr;

    /// The written parameter, which the key carries.
    CAudioParam* param() const { return reinterpret_cast<CAudioParam*>(static_cast<intptr_t>(key)); }
};

} // namespace brv
