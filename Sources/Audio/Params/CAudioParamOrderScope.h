#pragma once

#include "Audio/Params/CAudioParamCollector.h"
#include "Platform/CCriticalSection.h"

namespace brv {

/// Holds an instance's parameter order lock (CAudioParamCollector::orderLock), when there
/// is a collector, for the length of an operation that writes or reads many parameters, or
/// that holds the undo history's lock while it writes: the order lock comes before every
/// registry, undo and parameter lock (see CAudioParam).
class CAudioParamOrderScope
{
public:
    explicit CAudioParamOrderScope(CAudioParamCollector* collector)
        : lock(collector != nullptr ? &collector->orderLock : nullptr)
    {
        if (lock != nullptr)
            lock->enter();
    }
    ~CAudioParamOrderScope()
    {
        if (lock != nullptr)
            lock->leave();
    }

private:
    CCriticalSection* lock;

    CAudioParamOrderScope(const CAudioParamOrderScope&) = delete;
    CAudioParamOrderScope& operator=(const CAudioParamOrderScope&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
