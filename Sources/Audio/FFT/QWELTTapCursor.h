#pragma once

#include <cstdint>

#include "Audio/FFT/QWELTImpulseChunk.h"

namespace brv {

/// The read position in a chain of taps during one convolution build. All segments of the
/// build share one cursor, so each takes the taps that follow those of the segment before.
/// The chain is borrowed and must outlive the build.
struct QWELTTapCursor
{
    const QWELTImpulseChunk* chunk = nullptr;       // the chunk read now; null past the chain
    QWELTBufferHandle position = kQWELTNoBuffer;    // its next unread tap
    int32_t framesLeft = 0;                         // unread taps in chunk
    int32_t tapsLeft = 0;                           // taps of the response not read yet

    /// Starts at first, for a response of taps taps (what the chain holds beyond is not read).
    void start(const QWELTImpulseChunk* first, int32_t taps);

    /// Writes up to frames taps, each times scale, to destination (a buffer of context),
    /// moving on from chunk to chunk, and returns how many it wrote: fewer than frames once
    /// the response or the chain ends. -1 when a chunk of another context is met or a kernel
    /// call is refused (a tap the pool cannot address): the build must then fail.
    int32_t copyScaled(QWELTContext* context, QWELTBufferHandle destination, int32_t frames, double scale);
};

} // namespace brv
