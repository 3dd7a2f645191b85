/*
 * Links the span records into a fixed circle once, so that queuing and consuming merely move tail
 * and head along it; laying out stamps the channel's data on every record in advance.
 */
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

int32_t CAudioSpanQueue::queuedFrames() const
{
    int32_t frames = 0;
    for (const CAudioSpan* span = head; span != tail; span = span->next)
        frames += span->frames;
    return frames;
}

} // namespace brv
