#pragma once

#include <cstdint>

namespace brv {

class CAudioParamStorage;
class CString;

/// Records what a parameter write changes, so that it can be undone: the written group as
/// it was before the store and as it is after. Implemented by the undo step
/// (Audio/Undo), reached by the parameter classes through CAudioParamChangeContext::undo.
///
/// Held by plain pointer for the length of one write; never owned by the writer. Called
/// on the writing thread under the written parameter's lock.
class CAudioParamChangeRecorder
{
public:
    /// Records group of storage as it is before the change; only the first recording of a
    /// group counts. noValues records the group as holding no element (a group the change
    /// is about to add). paramName: the parameter's full name.
    virtual void recordBefore(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                              bool noValues) = 0;
    /// Records group of storage as it is after the change; the last recording counts.
    virtual void recordAfter(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                             bool noValues) = 0;

protected:
    CAudioParamChangeRecorder() = default;
    ~CAudioParamChangeRecorder() = default;
    CAudioParamChangeRecorder(const CAudioParamChangeRecorder&) = default;
    CAudioParamChangeRecorder& operator=(const CAudioParamChangeRecorder&) = default;
};

} // namespace brv
