#pragma once

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamLockScope.h"

namespace brv {

/// Holds a lock scope on one parameter (CAudioParam::lockScope) from construction to
/// destruction, so that no path out of the holder can leave the lock taken or its deferred
/// notifications unrun. token() is the token to pass to the parameter's operations.
///
/// On the stack of the thread that opened it; neither copied nor moved nor made with new.
/// A guard made for a null parameter holds nothing and token() is null.
class CAudioParamScopedLock
{
public:
    /// Opens a scope on param: outermost without token, nested in token's otherwise (see
    /// CAudioParam::lockScope). param may be null.
    CAudioParamScopedLock(CAudioParam* param, CAudioParamLockScope* token) : param(param)
    {
        if (param != nullptr)
            param->lockScope(scope, token);
    }
    /// Tag of the constructor that never waits.
    enum TryOnly { kTryOnly };
    /// Opens an outermost scope on param only when its locks are free now
    /// (CAudioParam::tryLockScope); isHeld() tells whether it did.
    CAudioParamScopedLock(CAudioParam* param, TryOnly) : param(param)
    {
        if (param != nullptr && !param->tryLockScope(scope))
            this->param = nullptr;
    }
    /// Ends the scope (CAudioParam::unlock): an outermost one leaves its locks, then runs
    /// the notifications deferred into it.
    ~CAudioParamScopedLock() { release(); }

    /// The scope to pass as token to the parameter's operations; null for a null parameter.
    CAudioParamLockScope* token() { return param != nullptr ? &scope : nullptr; }
    /// Whether the scope is open (false for a null parameter, a try that found a lock held,
    /// or after release).
    bool isHeld() const { return param != nullptr; }

    /// Ends the scope before the guard's own end, for a holder that must act after the
    /// lock is left but within its block. Nothing when already ended.
    void release()
    {
        if (param != nullptr)
            param->unlock(&scope);
        param = nullptr;
    }

private:
    CAudioParam* param;
    CAudioParamLockScope scope;

    CAudioParamScopedLock(const CAudioParamScopedLock&) = delete;
    CAudioParamScopedLock& operator=(const CAudioParamScopedLock&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
