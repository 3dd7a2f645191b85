#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioSpanQueue.h"

namespace brv {

class QWELTContext;

/// What one producer writes into one consumer input between two changes of its layout: a
/// sample rate and a channel queue per channel. Owned by the input (CAudioPortInput); the
/// producer, a forward or the external writer appends to its queues.
class CAudioStream : public CPooled
{
public:
    static constexpr int32_t kMaxQueues = 32;

    /// rate in Hz; makes the first, not yet laid out, queue.
    CAudioStream(double rate, QWELTContext* context);
    /// Releases the buffer of every span still queued and deletes the queues.
    ~CAudioStream();

    /// Lays out a queue for channel: the first queue while none is laid out, else a new one
    /// chained after the last; enters it under the channel's tag. False, with a soft assert,
    /// when the stream has kMaxQueues queues or the tag lies outside 0..31; false without
    /// one when out of memory.
    bool addQueue(const CAudioChannelHead& channel);
    /// addQueue for each of count channels, in order.
    void layOut(const CAudioChannelRec* channels, int32_t count);
    /// The queue laid out for tag, or null.
    CAudioSpanQueue* queueFor(int32_t tag) const
    {
        return tag >= 0 && tag < queueByChannelSize ? queueByChannel[tag] : nullptr;
    }
    /// True when a queue is laid out and every queue holds a span.
    bool holdsSpans() const;
    /// Releases every queued span (its frames become 0) and empties the queues.
    void releaseSpans();
    /// Makes the stream as a new one at rate: its spans released, no queue laid out. The
    /// queue records stay and serve the next layout, so that a stream taken up again
    /// allocates nothing.
    void reopen(double newRate);

    double rate;
    CAudioSpanQueue* queues[kMaxQueues] = {};   // owned; made as layouts first need them
    int32_t queueCount = 0;             // laid out; the first queue exists even at 0
    QWELTContext* context;              // borrowed
    int32_t queueByChannelSize = 0;
    CAudioSpanQueue* queueByChannel[kMaxQueues] = {};

private:
    CAudioStream(const CAudioStream&) = delete;
    CAudioStream& operator=(const CAudioStream&) = delete;
};

} // namespace brv
