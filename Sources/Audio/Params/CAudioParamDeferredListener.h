#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"

namespace brv {

/// Receives a value that a parameter write reported for later: the host-exported
/// parameters report their new normalised values to the host this way, after the written
/// parameter's lock is left, so that the host may call back into the plug-in.
///
/// The listener belongs to whoever entered it into a lock scope's deferred list and must
/// outlive that scope. Called on the writing thread, with no parameter lock held.
class CAudioParamDeferredListener : public CCheckedObject
{
public:
    /// index: what the listener reports (a host parameter index); value: the value to report.
    virtual void onDeferredValue(int32_t index, double value) = 0;
};

} // namespace brv
