#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/CModRoutingBase.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CModResampler;
class CModUtilDelay;

/// The process "audio:modDecimator": halves the sample rate of every channel by keeping the
/// samples at even positions of the stream, counted from the last reset, whatever the step
/// lengths. It filters nothing: in the oversampling chain a low-pass stage at its input rate
/// comes first.
///
/// It carries the latency at its input (L, input samples) over to the output rate as
/// ceil(L / 2). When L is odd every channel first runs through a one-sample delay line, primed
/// with the channel's first sample after a reset, so that no half-sample shift remains. The
/// decimator at a downsampler's host-rate end (chainOwner set) adds the delay the whole
/// oversampling path's half-band filters give (CModResampler::halfBandPathLatency), which
/// they declare nowhere else.
///
/// Owned like every process; prepared and run on the thread that runs the graph, reset where
/// the host suspends and resumes. prepare() allocates (output streams, delay lines) only after
/// a change of the input layout or latency; process() allocates nothing once the context's
/// slots are sized.
class CModDecimator : public CModRoutingBase
{
public:
    CModDecimator() = default;
    /// Deletes the delay lines, last to first.
    ~CModDecimator() override;

    /// Stores the two kernels and starts at phase 0. Never fails.
    [[nodiscard]] CErrorChain* init() override;
    /// The base reset, phase 0, and every delay line emptied and fresh (primed again).
    void reset() override;
    /// After a change of the ports: the output at half the rate with latency ceil(L / 2),
    /// and the delay lines made anew (their history is lost) when L is odd.
    void prepare() override;
    /// Decimates each step of the queued input.
    void process() override;
    /// Its steps keep their phase and delay line positions beside their kernel calls, and
    /// each shows in the calls (the phase's kernel, the line's pointers): two blocks with the
    /// same calls start at the same phase and positions, which a replayed block keeps.
    bool replaysSteadily() const override { return true; }
    /// Makes the next step prepare the outputs anew, as after a change of the ports: for the
    /// host-rate end, whose added latency changes with the chain before it while its own
    /// input may not.
    void redeclareOutputs()
    {
        rescheduled = 1;
        changesPending = true;
    }

    /// The output latency, in output samples, of input latency L (input samples).
    static int32_t outputLatencyFor(int32_t inputLatency) { return (inputLatency + (inputLatency & 1)) / 2; }

    // --- fields, in this order

    const QWELTKernelDesc* kernels[2] = {&kQWELT_decim2, &kQWELT_decim2s};   // by phase: keeps 0, 2.. or 1, 3..
    int32_t phase = 0;                          // position in the next step of the next sample kept
    CSmallArray<CModUtilDelay*, 4> delayLines;  // owned; one per channel while L is odd
    int32_t channelCount = 0;                   // input channels at the last prepare
    CModResampler* chainOwner = nullptr;        // borrowed: the downsampler whose last stage this is
    CAudioChannelRec records[kMaxChannels];     // the output channels declared at the last prepare

private:
    void destroyDelayLines();
    /// Runs one step of stepFrames input frames giving a output frames (a may be 0).
    void decimateStep(int32_t a);

    CModDecimator(const CModDecimator&) = delete;
    CModDecimator& operator=(const CModDecimator&) = delete;
};

} // namespace brv
