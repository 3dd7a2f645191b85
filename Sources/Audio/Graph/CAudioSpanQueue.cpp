#include "Audio/Graph/CAudioSpanQueue.h"

namespace brv {

CAudioSpanQueue::CAudioSpanQueue()
{
    for (int32_t i = 0; i < kRing; ++i)
        spans[i].next = &spans[(i + 1) % kRing];
    head = tail = &spans[0];
}

void CAudioSpanQueue::layOut(const CAudioChannelHead& channel)
{
    for (CAudioSpan& span : spans) {
        span.tag = channel.tag;
        span.group = channel.group;
        span.latency = channel.latency;
    }
}

bool CAudioSpanQueue::append(QWELTBufferHandle buffer, int32_t frames)
{
    BRV_RT_SOFT_ASSERT_RETURN(!isFull(), false);
    tail->buffer = buffer;
    tail->frames = frames;
    tail = tail->next;
    return true;
}

int32_t CAudioSpanQueue::queuedFrames() const
{
    int32_t frames = 0;
    for (const CAudioSpan* span = head; span != tail; span = span->next)
        frames += span->frames;
    return frames;
}

} // namespace brv
