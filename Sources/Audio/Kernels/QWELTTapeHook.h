#pragma once

#include <cstdint>

namespace brv {

/// Work a block does beside its kernel calls that a replayed block must still do: a host
/// wrapper's conversion of the host's input into the graph's buffers and of its output back,
/// a meter's reading sent to the editor. Whoever does such work while a block is recorded
/// (QWELTCallTape) records it with the arguments it needs, and the replay calls the hook with
/// them at the same place among the kernel calls, on the audio thread; what the hook does
/// must be what the normal step would have done with those arguments.
class QWELTTapeHook
{
public:
    virtual ~QWELTTapeHook() = default;
    /// Does the recorded work again: a, b, c and data as recorded.
    virtual void replayTapeEntry(int32_t a, int32_t b, int32_t c, double* data) = 0;
};

} // namespace brv
