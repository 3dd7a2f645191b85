/*
 * Keeps the channel queues of one stream, found in layout order through a chain and by tag through
 * a table. Laying out takes up queue records left by an earlier layout before it makes new ones,
 * and reopening returns the stream to the state with nothing laid out once its buffer references
 * are given back.
 */
#include "Audio/Graph/CAudioStream.h"

#include "Audio/Kernels/QWELTContext.h"

namespace brv {

CAudioStream::CAudioStream(double streamRate, QWELTContext* streamContext)
    : rate(streamRate), context(streamContext)
{
    queues[0] = new CAudioSpanQueue;
}

CAudioStream::~CAudioStream()
{
    releaseSpans();
    for (CAudioSpanQueue* queue : queues)
        delete queue;
}

bool CAudioStream::addQueue(const CAudioChannelHead& channel)
{
    BRV_RT_SOFT_ASSERT_RETURN(channel.tag >= 0 && channel.tag < kMaxQueues, false);
    BRV_RT_SOFT_ASSERT_RETURN(queueCount < kMaxQueues, false);
    CAudioSpanQueue* queue = queues[queueCount];
    if (queue == nullptr) {
        queue = new CAudioSpanQueue;
        if (queue == nullptr)
            return false;
        queues[queueCount] = queue;
    }
    if (queueCount > 0)
        queues[queueCount - 1]->next = queue;
    queue->next = nullptr;
    queue->layOut(channel);
    // The table grows only as far as the highest tag seen, clearing the entries it passes: at size
    // 1, tag 3 clears entries 1 to 3 and makes the size 4.
    if (channel.tag >= queueByChannelSize) {
        for (int32_t t = queueByChannelSize; t <= channel.tag; ++t)
            queueByChannel[t] = nullptr;
        queueByChannelSize = channel.tag + 1;
    }
    queueByChannel[channel.tag] = queue;
    ++queueCount;
    return true;
}

void CAudioStream::layOut(const CAudioChannelRec* channels, int32_t count)
{
    for (int32_t c = 0; c < count; ++c)
        addQueue(channels[c]);
}

bool CAudioStream::holdsSpans() const
{
    if (queueCount == 0)
        return false;
    // One empty queue is enough for false, as a step needs frames of every channel.
    for (int32_t q = 0; q < queueCount; ++q)
        if (queues[q]->isEmpty())
            return false;
    return true;
}

void CAudioStream::releaseSpans()
{
    for (CAudioSpanQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        while (!queue->isEmpty()) {
            context->releaseBuffer(queue->head->buffer);
            queue->head->frames = 0;
            queue->head = queue->head->next;
        }
    }
}

void CAudioStream::reopen(double newRate)
{
    releaseSpans();
    rate = newRate;
    for (CAudioSpanQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        queue->head = queue->tail = &queue->spans[0];
        queue->next = nullptr;
    }
    queueCount = 0;
    // Size 0 hides the old table entries from queueFor; addQueue clears them as the table grows
    // again.
    queueByChannelSize = 0;
}

} // namespace brv
