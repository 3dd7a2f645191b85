#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Modules/CLatencyDef.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CRestartingTerminal.h"

namespace brv {

class CModUtilDelay;
struct CTypeHandlers;

/// Sets up a latency uniformer's (or a decimator's) delay line from scratch: 512-frame
/// blocks, delay changes crossfaded over 15 ms at sampleRate (rounded, halves away from
/// zero), never-written history reading as 0.0, or with primeFromFirstInput as the first
/// frame after a reset; no feedback; then the output tap at delay frames (gain 0.5).
/// Run on the thread that runs the graph, before the line processes.
void configureUniformerDelay(CModUtilDelay& line, QWELTContext* ctx, double sampleRate, int32_t delay,
                             bool primeFromFirstInput = false);

/// One channel of "audio:modLatencyUniformer": delays input port 0 by the target latency of
/// the sample rate (the definition's table) minus the latency already at its input, and
/// reports the target, so that every path through it arrives equally late. An unsupported
/// rate, or an input later than the target, passes through undelayed with a log line, which
/// the next reset writes (the update runs on the audio thread, which logs nothing).
///
/// Owned by its terminal (CModLatencyUniformer); audio thread, or while the graph is built.
/// The delay line is made with the state and set up afresh at every full update (new
/// channels, a new rate, a new input latency): its delayed audio is dropped.
class CModLatencyUniformerModule : public CAudioModule
{
public:
    CModLatencyUniformerModule() = default;
    /// Deletes the delay line.
    ~CModLatencyUniformerModule() override;

    /// Takes the definition's latency table (null for a definition without one).
    void setUp();
    /// With needsInit only: the delay line set up afresh for the current rate and input
    /// latency (made the first time). Allocates nothing once the line exists.
    void update();
    void processStep();
    /// Writes the log line an update left, then drops the delayed audio: the output starts
    /// with delay frames of 0.0 again. Off the audio thread (the terminal's reset).
    void restart();

    CModUtilDelay* delayLine = nullptr;         // owned
    const CLatencyDef* latencyTable = nullptr;  // borrowed from the definition
    /// The last update's choice whose line is still to be written (hasUnreported), with the
    /// rate and input latency it was made for.
    CLatencyChoice unreported;
    double unreportedRate = 0.0;
    int32_t unreportedLatency = 0;
    bool hasUnreported = false;

private:
    CModLatencyUniformerModule(const CModLatencyUniformerModule&) = delete;
    CModLatencyUniformerModule& operator=(const CModLatencyUniformerModule&) = delete;
};

/// The terminal of "audio:modLatencyUniformer": a reset also empties every delay line.
class CModLatencyUniformer : public CRestartingTerminal<CModLatencyUniformerModule>
{
};

/// Type "audio:modLatencyUniformer": the process definition with the latency table read
/// from "latencies" (see CLatencyDef).
class CModLatencyUniformerDef : public CModuleDef<CModLatencyUniformer>, public CLatencyDef
{
public:
    static CObject* create(CTypeHandlers* handlers)
    {
        return withTypeHandlers(new CModLatencyUniformerDef(), handlers);
    }

    /// The process definition's init, then the table. Fails only where that init fails.
    [[nodiscard]] CErrorChain* init() override;

private:
    CModLatencyUniformerDef() = default;
};

} // namespace brv
