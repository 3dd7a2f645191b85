#pragma once

#include "Core/Objects/CObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

struct CTypeHandlers;

/// The instance environment ("audio:audio-env"): what the parameter collector shares with
/// the host wrapper's block loop. The wrapper sets the active flag under lock when the host
/// resumes the instance and clears it when the host suspends it, and advances audioTime by
/// every processed block's frame count divided by sampleRate.
///
/// Only the part the collector uses is here; the wrapper's own state comes with the wrapper.
///
/// Owned by its parent in the instance's object tree. lock guards isActive and the
/// collector's pending parameter changes; it is taken after any parameter lock and nothing
/// is taken under it.
class CAudioEnv : public CObject
{
public:
    /// The type's factory: inactive, time 0.
    static CObject* create(CTypeHandlers* handlers);

    CAudioEnv() = default;

    CCriticalSection lock{CCriticalSection::kDefaultSpinCount};
    bool isActive = false;       // guarded by lock
    double sampleRate = 0.0;     // Hz
    double audioTime = 0.0;      // seconds at the start of the next block

private:
    CAudioEnv(const CAudioEnv&) = delete;
    CAudioEnv& operator=(const CAudioEnv&) = delete;
};

} // namespace brv
