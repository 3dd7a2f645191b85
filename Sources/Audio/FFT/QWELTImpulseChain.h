#pragma once

#include <cstdint>

#include "Audio/FFT/QWELTImpulseChunk.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class QWELTContext;

/// Taps copied into pooled buffers of one kernel context as the chain of chunks that a
/// convolution's build reads. A handle reaches at most kQWELTMaxHandleOffset bytes into its
/// buffer, so one chunk holds at most kMaxTaps taps and a longer response takes several
/// chunks, each a buffer of its own. The chain holds one reference to each buffer and gives
/// them back when it is released, filled anew or destroyed; the links live in the chain, so
/// it must outlive every build that reads it. Used by one thread at a time.
class QWELTImpulseChain
{
public:
    /// The most taps one chunk holds: every tap of it, and its end, have a handle.
    static constexpr int32_t kMaxTaps = kQWELTMaxHandleOffset / 8;

    QWELTImpulseChain() = default;
    /// Gives the buffers back.
    ~QWELTImpulseChain() { release(); }

    /// Copies count taps into buffers of context (what it held before given back first), cut
    /// into chunks of at most kMaxTaps. count 0 or less holds nothing and succeeds. False,
    /// holding nothing, when the pool gives no buffer or a link cannot be had.
    bool fill(QWELTContext* context, const double* taps, int32_t count);
    /// Gives every buffer back; the chain is then empty.
    void release();

    /// The first chunk, the others linked behind it; null while the chain holds no taps.
    const QWELTImpulseChunk* first() const { return chunks.isEmpty() ? nullptr : chunks.data(); }
    /// Chunks held.
    int32_t chunkCount() const { return chunks.count(); }

private:
    CSmallArray<QWELTImpulseChunk, 2> chunks;

    QWELTImpulseChain(const QWELTImpulseChain&) = delete;
    QWELTImpulseChain& operator=(const QWELTImpulseChain&) = delete;
};

} // namespace brv
