#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTTapeHook.h"
#include "Audio/Modules/CModRoutingBase.h"

namespace brv {

/// The output terminal, the sink of an instance's graph ("plugin.modOutput"). It computes
/// nothing: the host wrapper reads the graph's output through its main port and copies it
/// into the host's buffers, and the terminal publishes the graph's output latency to the
/// instance's environment when it prepares after a change of its input layout, so at the
/// first block in which the new latency reaches it and not before.
///
/// Owned by the host wrapper. The three format fields are written by the wrapper while the
/// host does not process (resume, a change of precision); prepare runs on the audio thread.
class CModOutput : public CModRoutingBase, public QWELTTapeHook
{
public:
    CModOutput() = default;

    /// After a change of the input layout: environment latency := the input latency.
    void prepare() override;
    /// Nothing: the wrapper writes the outputs itself (writeOutputs).
    void process() override {}
    /// Its steps keep nothing beside the host writes they record and their time (a replayed
    /// block may stand for them).
    bool replaysSteadily() const override { return true; }

    /// Audio thread, once per host slice after the graph ran: takes every step the terminal
    /// can make and writes channel tag c's samples into host output c (c below
    /// hostOutputCount; higher tags are dropped), frames offset + written onwards, by the
    /// format fields (64-bit copies or 32-bit nearest; one interleaved buffer or one buffer
    /// a channel; null channels skipped). What the graph did not deliver within frames is
    /// zero-filled. outputs null: the steps are taken and their samples dropped (the
    /// wrapper's silent frames). Allocates nothing.
    /// While a block is recorded for replay, each write goes on the tape as one hook entry
    /// (channel, frame, frame count, the samples' buffer, null for zeros), and the terminal
    /// then checks itself as a process that ran (CAudioProcessBase::checkRunOnTape).
    void writeOutputs(void* const* outputs, int32_t frames, int32_t offset);
    /// A replayed block's write: into replayOutputs, as writeOutputs wrote it.
    void replayTapeEntry(int32_t c, int32_t at, int32_t frames, double* source) override;

    /// The host's buffers of the block being replayed (set by the wrapper before the replay).
    void* const* replayOutputs = nullptr;

    uint8_t isDoublePrecision = 0;   // 1: the host hands 64-bit buffers
    uint8_t isInterleaved = 0;       // 1: one interleaved host buffer
    int32_t hostOutputCount = 0;     // host channels; channel tags at or above it are not written

private:
    CModOutput(const CModOutput&) = delete;
    CModOutput& operator=(const CModOutput&) = delete;
};

} // namespace brv
