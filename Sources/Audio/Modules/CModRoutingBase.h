#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"

namespace brv {

/// The base of the processes that route channels without module items: the graph node, the
/// output terminal, the router, the mid/side coder and the rate changers (decimator,
/// interpolator). It lays out their output channels
/// and hands spans on, either by reference (a channel passed on unchanged: the buffer is
/// shared, one reference more for each output link) or as a buffer of the process's own.
///
/// Owned and run like every process (CAudioProcessBase): on the thread that runs the graph.
/// renewOutputPorts opens a stream on every output link, which allocates; it runs only in a
/// prepare that follows a change of the input layout or of the routing.
class CModRoutingBase : public CAudioProcessBase
{
public:
    /// Every output link gets a new stream at the output rate, rateFactor times the process's
    /// input rate (0.5 for a decimator, 2 for an interpolator), so that the new layout
    /// travels downstream in order with the data; the output channel table empties.
    void renewOutputPorts(double rateFactor = 1.0);
    /// Appends the output channel {tag, group, latency in frames} to the table and lays it
    /// out in every output stream. Tags 0 to 31; at most kMaxChannels channels.
    void declareOutputChannel(int32_t tag, int32_t group, int32_t latency);
    /// Hands on frames of an input's buffer unchanged on channel tag: no copy, the buffer
    /// gains one reference per output link. Nothing happens without output links.
    void emitShared(int32_t tag, QWELTBufferHandle buffer, int32_t frames);
    /// Hands on a buffer the process made (holding one reference, which the output takes
    /// over; released when there is no output link).
    void emitOwn(int32_t tag, QWELTBufferHandle buffer, int32_t frames) { appendOutput(tag, buffer, frames); }
    /// Advances the process time by the step and consumes it; true when the input is used up.
    bool finishStep();

protected:
    CModRoutingBase() = default;
};

} // namespace brv
