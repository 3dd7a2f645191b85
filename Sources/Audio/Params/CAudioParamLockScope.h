#pragma once

#include "Audio/Params/CAudioParamDeferredList.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

class CAudioParamDeferredListener;
class CCriticalSection;

/// One hold of a parameter's lock, on the stack of the operation that needs it, passed as a
/// token to the operations it calls so that they neither enter the lock again nor run
/// deferred notifications early.
///
/// The outermost scope (outer null) is the one that entered the lock (or, for a parameter
/// filter's run, one that stands for a lock the run took itself); every nested scope points
/// straight at it. Notifications are deferred into the outermost scope's list and run when
/// it ends (CAudioParam::unlock), after the lock is left.
///
/// Opened by CAudioParam::lockScope, ended by CAudioParam::unlock. Framework code holds one
/// through CAudioParamScopedLock, which ends it on every path out of its block. Used only by
/// the thread that opened it.
struct CAudioParamLockScope
{
    CAudioParamLockScope* outer = nullptr;      // null for the outermost scope
    CCriticalSection* lock = nullptr;           // the parameter lock this scope entered, or null
    CAudioParamDeferredList deferred;           // the outermost scope's; two reports inline
    /// The collector's order lock when this outermost scope entered it before the
    /// parameter's lock (see CAudioParam, lock order), else null.
    CCriticalSection* orderLock = nullptr;
#if BRV_DEBUG_GUARDS
    uint32_t thread = 0;                        // the thread that opened the scope
#endif

    /// The scope whose list collects deferred notifications: the outermost one.
    CAudioParamLockScope* outermost() { return outer != nullptr ? outer : this; }

    /// Defers a report of value to listener under index until the outermost scope ends; a
    /// report for the same listener and index that is already waiting takes the new value.
    /// Out of memory the report is lost (the refused block tells the caller's builder).
    void defer(CAudioParamDeferredListener* listener, int32_t index, double value)
    {
        outermost()->deferred.put(listener, index, value);
    }
};

} // namespace brv
