#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

struct CTypeHandlers;

/// The instance environment ("audio:audio-env"): what the parameter collector shares with
/// the host wrapper's block loop. The wrapper sets the active flag under lock when the host
/// resumes the instance and clears it when the host suspends it, and advances audioTime by
/// every processed block's frame count divided by sampleRate. The graph's output terminal
/// writes latency when it prepares; the meters read vizFps when they set up.
///
/// The wrapper's own state (block size, channel counts) comes with the wrapper.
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

    /// The object's own init, then vizFps from the attribute "viz-fps" (0 when absent or
    /// not a number).
    [[nodiscard]] CErrorChain* init() override;

    CCriticalSection lock{CCriticalSection::kDefaultSpinCount};
    bool isActive = false;       // guarded by lock
    double sampleRate = 0.0;     // Hz
    double audioTime = 0.0;      // seconds at the start of the next block
    /// The graph's output latency in frames, as the output terminal last prepared it. Written
    /// on the audio thread without the lock; the block loop compares it around each block.
    int32_t latency = 0;
    /// Visualisation packets per second, read once by each meter when it sets up.
    double vizFps = 0.0;

private:
    CAudioEnv(const CAudioEnv&) = delete;
    CAudioEnv& operator=(const CAudioEnv&) = delete;
};

} // namespace brv
