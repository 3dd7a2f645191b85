#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

/// What a process reads of one input channel, whether it points at a span (a single feeder
/// read in place) or at a port's channel record (several feeders summed): the channel's tag
/// (producer output port × 16 + channel 0..15), its parameter group, its latency in frames
/// and the buffer of the current step.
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
