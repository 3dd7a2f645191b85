#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

/// Channels a port carries. A channel's tag is the producer's output port × kPortChannels plus
/// the channel within that port, so a port takes as many channels as its tables hold (the 32
/// internal channels the wrapper accepts, the routes of a router); a stream's tables index
/// tags below kPortChannels, which keeps what travels in one stream to one port.
inline constexpr int32_t kPortChannels = 32;

/// The producer's output port a tag belongs to; −1 for a negative tag (no channel).
constexpr int32_t tagPort(int32_t tag)
{
    return tag < 0 ? -1 : tag / kPortChannels;
}

/// The channel within its port that a tag that is not negative names.
constexpr int32_t tagChannel(int32_t tag)
{
    return tag % kPortChannels;
}

/// What a process reads of one input channel, whether it points at a span (a single feeder
/// read in place) or at a port's channel record (several feeders summed): the channel's tag
/// (see kPortChannels), its parameter group, its latency in frames and the buffer of the
/// current step.
struct CAudioChannelHead
{
    int32_t tag = -1;
    int32_t group = 0;
    int32_t latency = 0;        // frames
    QWELTBufferHandle buffer = kQWELTNoBuffer;
};

/// A channel of a port, of a process's output or of a stream layout. In a port, buffer holds
/// the step's sum when feeders (the inputs feeding the channel) is 2 or more.
struct CAudioChannelRec : CAudioChannelHead
{
    int32_t feeders = 0;
};

/// Frames of one channel in a pooled buffer. The queue that holds the span holds one
/// reference to the buffer; consuming n frames moves buffer n frames on (n × 32768).
struct CAudioSpan : CAudioChannelHead
{
    int32_t frames = 0;         // not yet consumed
    CAudioSpan* next = nullptr; // the next record of the ring
};

/// One channel of a stream: a ring of 16 span records, head = tail meaning empty, so 15
/// spans fit. The producer writes at tail, the consumer reads and consumes at head. Owned by
/// its stream; the queues of one stream are chained in creation order and consumed in
/// lockstep.
class CAudioSpanQueue : public CPooled
{
public:
    static constexpr int32_t kRing = 16;

    CAudioSpanQueue();

    bool isEmpty() const { return head == tail; }
    bool isFull() const { return tail->next == head; }
    /// Gives every record the channel's tag, group and latency; producers then write only
    /// buffer and frames.
    void layOut(const CAudioChannelHead& channel);
    /// Queues a span whose buffer reference the queue takes over. False when the ring is full
    /// (a soft assert): the reference stays with the caller.
    bool append(QWELTBufferHandle buffer, int32_t frames)
    {
        BRV_RT_SOFT_ASSERT_RETURN(!isFull(), false);
        tail->buffer = buffer;
        tail->frames = frames;
        tail = tail->next;
        return true;
    }
    /// Frames of every span between head and tail.
    int32_t queuedFrames() const;

    CAudioSpan* head = nullptr;
    CAudioSpan* tail = nullptr;
    CAudioSpan spans[kRing];
    CAudioSpanQueue* next = nullptr;    // next channel queue of the stream; null for the last

private:
    CAudioSpanQueue(const CAudioSpanQueue&) = delete;
    CAudioSpanQueue& operator=(const CAudioSpanQueue&) = delete;
};

} // namespace brv
