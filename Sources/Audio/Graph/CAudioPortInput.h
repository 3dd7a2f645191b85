#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioStream.h"
#include "Audio/Graph/CModUtilDelay.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class QWELTContext;

/// The delay line that aligns one channel of one input to the process's largest input
/// latency. Owned by the input.
struct CAudioInputDelay : public CPooled
{
    bool used = false;                  // set by the rebuild that still needs it
    CAudioSpan** headSpan = nullptr;    // the channel's entry of the input's headSpans
    CModUtilDelay line;
};

/// The consumer end of one connection into a port: a list of streams, oldest first; the
/// first is read (current), the last is written. Owned by its port. Output links and
/// forwards name it by address while the connection lives; once the connection is removed
/// (required clear) it drains and the scheduler retires it to its port's spares, from which
/// the port's next connection takes it up again (reopen). A stream the input is done with
/// likewise waits among its spares for the next one it opens: rewiring a graph that has
/// been wired so before allocates nothing.
class CAudioPortInput : public CPooled
{
public:
    static constexpr int32_t kMaxChannels = 32;
    static constexpr int32_t kMaxDelays = kPortChannels;   // one per channel of the port
    /// Streams kept for the next ones opened; more are deleted.
    static constexpr int32_t kSpareStreams = 2;

    /// A required input of context with one stream at 44100 Hz, no channel laid out, current
    /// and flagged new; eventCounter points at the port's inputEvents. Out of memory it has
    /// no stream (see isWhole) and is only fit to be deleted.
    CAudioPortInput(QWELTContext* context, int32_t* eventCounter);
    /// Whether the constructor got the input's first stream.
    bool isWhole() const { return !streams.isEmpty(); }
    /// Deletes the delay records, the streams (releasing what they queue) and the lead-in
    /// table.
    ~CAudioPortInput();

    /// Opens a new stream at rate (Hz) for the producer to write: streams at the end that
    /// are not laid out or have an empty queue are dropped first; when the new stream is then
    /// the only one, it is current and flagged new. Null, with the streams unchanged, when
    /// out of memory.
    CAudioStream* appendStream(double rate);
    /// Makes streams[0] current: cursor to its first queue, flagged new.
    void makeFirstCurrent();
    /// Retires the current stream and makes the next one current, flagged new.
    void dropCurrent();
    /// Makes a retired input as a new one for a producer timeOffset seconds ahead on
    /// sourcePort: required, one stream at 44100 Hz not laid out, current and flagged new,
    /// no lead-in; its delay records stay (freshly reset) for the delays the next rebuild
    /// asks for.
    void reopen(double offset, int32_t port);
    /// Releases what the streams queue and retires every stream but the first.
    void drain();
    /// No longer required and holding no span: nothing reads it or writes to it any more.
    bool isDrained() const;
    /// Refreshes headSpans from the current stream and returns the availability value:
    /// frames of head span 0 for a stream in use, their negative for a newly current stream
    /// holding frames, 0 for none.
    int32_t readHeads()
    {
        CAudioSpanQueue* queue = currentQueue;
        for (int32_t i = 0; queue != nullptr && i < kMaxChannels; ++i, queue = queue->next)
            headSpans[i] = queue->head;
        return (currentQueue->head->frames - newStreamOffset) ^ newStreamMask;
    }
    /// The current stream.
    CAudioStream* current() const { return streams[0]; }

    bool required = true;
    double timeOffset = 0.0;            // producer time − consumer time at connection, s
    QWELTBufferHandle* leadInBuffers = nullptr;     // 32 by tag, -1 none; owned
    int32_t sourcePort = 0;
    QWELTContext* context;              // borrowed
    CSmallArray<CAudioStream*, 4> streams;          // owned
    int32_t* currentStreamQueues = nullptr;
    CAudioSpanQueue* currentQueue = nullptr;
    CAudioStream* writeStream = nullptr;
    int32_t newStreamOffset = 1;
    int32_t newStreamMask = -1;
    CAudioSpan* headSpans[kMaxChannels] = {};
    int32_t framesAvailable = 0;
    int32_t streamChannelCount = 0;
    double streamRate = 44100.0;
    int32_t* eventCounter;              // the port's inputEvents
    CAudioInputDelay* delays[kMaxDelays] = {};      // by the tag's channel (tagChannel); owned
    CSmallArray<CAudioStream*, kSpareStreams> spareStreams;   // owned, reopened

private:
    /// A stream at rate: a spare reopened, else a new one.
    CAudioStream* takeStream(double rate);
    /// Keeps stream among the spares (its spans released), or deletes it when they are full.
    void retireStream(CAudioStream* stream);

    CAudioPortInput(const CAudioPortInput&) = delete;
    CAudioPortInput& operator=(const CAudioPortInput&) = delete;
};

} // namespace brv
