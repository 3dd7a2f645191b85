#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

struct CTypeHandlers;

/// The instance environment ("audio:audio-env"): the one record of running state, sample
/// rate, host block size, graph latency and running time that the host wrapper, the
/// parameter collector, the visualisation collector and the graph share. The wrapper sets
/// the active (running) flag under lock when the host resumes the instance and clears it
/// when the host suspends it, changes sampleRate under lock, and advances audioTime by
/// every processed block's frame count divided by sampleRate (and by one frame for each of
/// its silent frames). The graph's output terminal writes latency when it prepares; the
/// meters read vizFps when they set up.
///
/// Owned by its parent in the instance's object tree. lock guards isActive, sampleRate,
/// the wrapper's host channel counts and layout flag, and the collector's pending
/// parameter changes; it is taken after any parameter lock and nothing is taken under it.
class CAudioEnv : public CObject
{
public:
    /// The type's factory: inactive, time 0.
    static CObject* create(CTypeHandlers* handlers);

    CAudioEnv() = default;

    /// The object's own init, then vizFps from the attribute "viz-fps"; kDefaultVizFps when
    /// it is absent, not a number, not positive or not finite.
    [[nodiscard]] CErrorChain* init() override;

    CCriticalSection lock{CCriticalSection::kDefaultSpinCount};
    bool isActive = false;       // guarded by lock: the instance runs (resumed)
    double sampleRate = 44100.0; // Hz; written under lock by the wrapper alone
    /// The host's largest block in frames, set at every resume.
    int32_t blockSize = 512;
    /// Seconds of audio processed since the instance was made: the start of the next block.
    /// Written by the thread that runs the graph, atomically (std::atomic_ref), because the
    /// visualisation collector's requests read it from the editor's thread.
    double audioTime = 0.0;
    /// The graph's output latency in frames, as the output terminal last prepared it. Written
    /// on the audio thread without the lock; the block loop compares it around each block.
    int32_t latency = 0;
    /// Visualisation packets per second, read once by each meter when it sets up (> 0).
    double vizFps = kDefaultVizFps;
    /// The rate the product's document names, and the fallback for a rate that is no rate.
    static constexpr double kDefaultVizFps = 30.0;

private:
    CAudioEnv(const CAudioEnv&) = delete;
    CAudioEnv& operator=(const CAudioEnv&) = delete;
};

} // namespace brv
