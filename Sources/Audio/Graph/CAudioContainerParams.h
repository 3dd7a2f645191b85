#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioParam;
class CAudioParamStorage;
class CAudioProcessBase;
class CString;
struct CAudioParamModuleBinding;

/// The parameters a container process (plain, multiband or stack) listens to for itself:
/// bypass states, split frequencies and band count, stack depth. Each is bound in the
/// collector with the container's change queue and the container's own copy, so that its
/// changes arrive as timed changes that the container takes in takeOwnChange.
///
/// Owned by its container; releases its bindings when destroyed (or by release()), which
/// must happen before the copies the bindings fill are destroyed. Graph set-up and the audio
/// thread only, never at once; no lock.
class CAudioContainerParams
{
public:
    CAudioContainerParams() = default;
    ~CAudioContainerParams() { release(); }

    /// Listens to the collector's parameter fullName (created when missing; aliases
    /// followed) into copy: every group with allGroups or the definition's "is-group0", else
    /// the process's group; every element with allElements or "is-element0", else the
    /// process's element. The parameter's current values come as changes before the first
    /// step. Returns the parameter; null without a collector or when it holds the most
    /// bindings it can.
    CAudioParam* listen(CAudioProcessBase& process, const CString& fullName, CAudioParamStorage& copy,
                        bool allElements, bool allGroups);
    /// Gives every binding back to its parameter.
    void release();

    /// A stored real read as a count (band count, stack depth): rounded half away from zero,
    /// held within +-kMostCount so that the conversion is defined; NaN gives nanValue.
    static int32_t roundedCount(double x, int32_t nanValue);
    static constexpr int32_t kMostCount = 1000000;

private:
    CSmallArray<CAudioParamModuleBinding*, 4> bindings;

    CAudioContainerParams(const CAudioContainerParams&) = delete;
    CAudioContainerParams& operator=(const CAudioContainerParams&) = delete;
};

} // namespace brv
