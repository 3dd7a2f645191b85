/*
 * Keeps the reading and writing ends of one connection as a list of streams. The producer writes
 * the last stream, which appendStream opens, while the reader's cursor stays on streams[0] until
 * dropCurrent moves it on. Streams leaving the list go through retireStream to a small pool of
 * spares, and takeStream draws on that pool before making new ones. For a whole input to be used
 * again, drain empties it and reopen puts back its starting state.
 */
#include "Audio/Graph/CAudioPortInput.h"

#include "Core/Base/CAllocator.h"

namespace brv {

CAudioPortInput::CAudioPortInput(QWELTContext* inputContext, int32_t* counter)
    : context(inputContext), eventCounter(counter)
{
    auto* first = new CAudioStream(44100.0, context);
    // Deleting null does nothing, so one branch serves all three failures. The list then stays
    // empty, which is what isWhole reports.
    if (first == nullptr || first->queues[0] == nullptr || streams.append(first) == nullptr) {
        delete first;
        return;
    }
    writeStream = first;
    makeFirstCurrent();
}

CAudioPortInput::~CAudioPortInput()
{
    for (CAudioInputDelay*& delay : delays) {
        delete delay;
        delay = nullptr;
    }
    for (CAudioStream* stream : streams)
        delete stream;
    streams.destroy();
    for (CAudioStream* stream : spareStreams)
        delete stream;
    spareStreams.destroy();
    if (leadInBuffers != nullptr)
        freeBlock(leadInBuffers);
}

void CAudioPortInput::makeFirstCurrent()
{
    CAudioStream* stream = streams[0];
    currentStreamQueues = &stream->queueCount;
    currentQueue = stream->queues[0];
    // With 1 and −1 readHeads returns the negated frame count: 5 waiting frames give (5 − 1) ^ −1
    // = −5, and 0 frames give 0.
    newStreamOffset = 1;
    newStreamMask = -1;
}

void CAudioPortInput::dropCurrent()
{
    // A second stream must be in the list, because makeFirstCurrent reads streams[0] straight
    // after the removal.
    retireStream(streams[0]);
    streams.removeAt(0);
    makeFirstCurrent();
}

CAudioStream* CAudioPortInput::takeStream(double rate)
{
    if (spareStreams.isEmpty()) {
        CAudioStream* made = new CAudioStream(rate, context);
        if (made == nullptr || made->queues[0] == nullptr) {
            delete made;
            return nullptr;
        }
        return made;
    }
    CAudioStream* stream = spareStreams[spareStreams.count() - 1];
    spareStreams.removeAt(spareStreams.count() - 1);
    stream->reopen(rate);
    return stream;
}

void CAudioPortInput::retireStream(CAudioStream* stream)
{
    if (spareStreams.count() >= kSpareStreams) {
        delete stream;
        return;
    }
    // Spans go back now, not at the next reopen, so a waiting spare holds none.
    stream->releaseSpans();
    if (spareStreams.append(stream) == nullptr)
        delete stream;
}

void CAudioPortInput::drain()
{
    while (streams.count() > 1) {
        retireStream(streams[streams.count() - 1]);
        streams.removeAt(streams.count() - 1);
    }
    if (!streams.isEmpty())
        streams[0]->releaseSpans();
}

bool CAudioPortInput::isDrained() const
{
    if (required)
        return false;
    // A stream with queueCount 0 has no queue to look at and so counts as empty.
    for (const CAudioStream* stream : streams)
        for (int32_t q = 0; q < stream->queueCount; ++q)
            if (!stream->queues[q]->isEmpty())
                return false;
    return true;
}

void CAudioPortInput::reopen(double offset, int32_t port)
{
    drain();
    required = true;
    timeOffset = offset;
    sourcePort = port;
    if (leadInBuffers != nullptr) {
        freeBlock(leadInBuffers);
        leadInBuffers = nullptr;
    }
    streams[0]->reopen(44100.0);
    // drain may have retired or deleted the stream written last, so the write end must return to
    // the one left.
    writeStream = streams[0];
    makeFirstCurrent();
    // The spans these pointed at were released by drain.
    for (CAudioSpan*& head : headSpans)
        head = nullptr;
    framesAvailable = 0;
    streamChannelCount = 0;
    streamRate = 44100.0;
    for (CAudioInputDelay* delay : delays) {
        if (delay == nullptr)
            continue;
        delay->line.reset();
        delay->headSpan = nullptr;
        delay->used = false;
    }
}

CAudioStream* CAudioPortInput::appendStream(double rate)
{
    // The list's room comes first: out of memory the producer gets no stream to write and
    // the streams holding spans stay as they were.
    if (!streams.reserve(streams.count() + 1))
        return nullptr;
    while (!streams.isEmpty()) {
        CAudioStream* last = streams[streams.count() - 1];
        if (last->holdsSpans())
            break;
        streams.removeAt(streams.count() - 1);
        retireStream(last);
    }
    CAudioStream* stream = takeStream(rate);
    if (stream == nullptr)
        return nullptr;
    // Cannot run out of room, thanks to the reserve above, so the result needs no check.
    streams.append(stream);
    writeStream = stream;
    // A count of 1 means the loop removed every older stream, including the one under the cursor.
    // Otherwise the reader keeps its place and reaches the new stream through dropCurrent.
    if (streams.count() == 1)
        makeFirstCurrent();
    return stream;
}

} // namespace brv
