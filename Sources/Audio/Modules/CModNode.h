#pragma once

#include <cstdint>

#include "Audio/Modules/CModRoutingBase.h"

namespace brv {

/// A graph node run as a process of its own (a node definition made into a process by
/// itself, such as a switch's child): it passes every channel of its main port on unchanged,
/// by reference, to every consumer. Each output channel keeps its input channel's tag and
/// group and carries the node's input latency (the largest of its channels'); the node adds
/// none and copies no sample.
///
/// Owned like every process; prepared and run on the thread that runs the graph.
class CModNode : public CModRoutingBase
{
public:
    CModNode() = default;

    /// After a change of the input layout: lays the output channels out anew.
    void prepare() override;
    /// Passes each step's spans on.
    void process() override;
    /// Its steps keep nothing beside their kernel calls, spans and time (a replayed block may
    /// stand for them).
    bool replaysSteadily() const override { return true; }

    CAudioChannelRec records[kMaxChannels];   // the output channels declared at the last prepare
    int32_t channelCount = 0;                 // input port 0's channels at the last prepare

private:
    CModNode(const CModNode&) = delete;
    CModNode& operator=(const CModNode&) = delete;
};

} // namespace brv
