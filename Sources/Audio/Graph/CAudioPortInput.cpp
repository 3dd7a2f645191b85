#include "Audio/Graph/CAudioPortInput.h"

#include "Core/Base/CAllocator.h"

namespace brv {

CAudioPortInput::CAudioPortInput(QWELTContext* inputContext, int32_t* counter)
    : context(inputContext), eventCounter(counter)
{
    streams.append(new CAudioStream(44100.0, context));
    writeStream = streams[0];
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
    if (leadInBuffers != nullptr)
        freeBlock(leadInBuffers);
}

void CAudioPortInput::makeFirstCurrent()
{
    CAudioStream* stream = streams[0];
    currentStreamQueues = &stream->queueCount;
    currentQueue = stream->queues[0];
    newStreamOffset = 1;
    newStreamMask = -1;
}

void CAudioPortInput::dropCurrent()
{
    delete streams[0];
    streams.removeAt(0);
    makeFirstCurrent();
}

CAudioStream* CAudioPortInput::appendStream(double rate)
{
    // The new stream and the list's room for it come first: out of memory the streams stay
    // as they were and the producer gets none to write.
    CAudioStream* stream = new CAudioStream(rate, context);
    if (stream == nullptr || stream->queues[0] == nullptr || !streams.reserve(streams.count() + 1)) {
        delete stream;
        return nullptr;
    }
    while (!streams.isEmpty()) {
        CAudioStream* last = streams[streams.count() - 1];
        if (last->holdsSpans())
            break;
        delete last;
        streams.removeAt(streams.count() - 1);
    }
    streams.append(stream);
    writeStream = stream;
    if (streams.count() == 1)
        makeFirstCurrent();
    return stream;
}

} // namespace brv
