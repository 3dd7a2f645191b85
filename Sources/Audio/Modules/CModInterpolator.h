#pragma once

#include <cstdint>

#include "Audio/Modules/CModRoutingBase.h"

namespace brv {

/// The process "audio:modInterpolator": doubles the sample rate of every channel by zero
/// stuffing, each input sample x becoming 2x followed by 0 (the factor keeps the pass band at
/// its input level). It filters nothing: in the oversampling chain a low-pass stage at the
/// doubled rate follows and removes the images. Its output latency is twice the latency at
/// its input, in samples of the doubled rate. No state outlives a step.
///
/// Owned like every process; prepared and run on the thread that runs the graph. prepare()
/// allocates (output streams) only after a change of the input layout or latency; process()
/// allocates nothing once the context's slots are sized.
class CModInterpolator : public CModRoutingBase
{
public:
    CModInterpolator() = default;

    /// After a change of the ports: the output at twice the rate with latency 2 L.
    void prepare() override;
    /// Interpolates each step of the queued input: n frames in, 2n out.
    void process() override;
    /// Its steps keep nothing beside their kernel calls, spans and time (a replayed block may
    /// stand for them).
    bool replaysSteadily() const override { return true; }

    int32_t channelCount = 0;                   // input channels at the last prepare
    CAudioChannelRec records[kMaxChannels];     // the output channels declared at the last prepare

private:
    CModInterpolator(const CModInterpolator&) = delete;
    CModInterpolator& operator=(const CModInterpolator&) = delete;
};

} // namespace brv
