#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "pwhost/SoundHead.h"

namespace pwhost {

/// Hands a stream's sound file on through a pipe, as it comes, after the part of it already
/// copied into a scratch file: the bytes of the copy, then those read past it, then the rest
/// of the stream, mended as its head says (SoundHead::pipedFields, pipedGap, repeatedHead):
/// the sizes no writer filled in handed on as 0xFFFFFFFF, which libsndfile reads to the end,
/// an AIFF sound chunk's offset left out, and a W64 head its writer wrote again before its
/// samples passed over, and after them, at the stream's end, left out. It sees the chunks that follow the sound chunk as they pass
/// (SoundTail). libsndfile reads the pipe as it reads any stream. A thread of its own writes
/// the pipe, so that the render reads while it waits on the stream; it takes no signal.
///
/// Owned by the InputFile that reads the pipe; made on its thread, which closes the pipe's
/// reading end before destroying it.
class StreamFeeder
{
public:
    /// copy: the scratch file holding the first copied bytes of the sound file (owned; -1 for
    /// none); readPast: the bytes read after them; stream: the stream, read on from where
    /// they end (owned); head: what its head says. Throws Failure where no pipe can be made.
    StreamFeeder(int copy, int64_t copied, std::string readPast, int stream, const SoundHead& head);
    ~StreamFeeder();

    /// The pipe's end to read, the caller's to close.
    int takeReader();
    /// errno of a failed read of the stream, else 0.
    int error() const { return failed.load(); }
    /// The bytes of the sound file read and handed on so far, those left out among them; any
    /// thread.
    int64_t sentBytes() const { return sentCount.load(); }
    /// Whether the chunks after the sound chunk have been seen as far as they are read; any
    /// thread. Once they have, secondSound() says what they hold.
    bool tailRead() const { return tailDone.load(); }
    const SoundTail& secondSound() const { return tail; }

private:
    /// Sends count bytes, mended, and sees the chunks after the sound chunk among them; false
    /// where the reader has gone.
    bool send(char* bytes, size_t count);
    /// Sends count bytes but for the last ones a trailing head may take, held back until
    /// the stream ends; false where the reader has gone.
    bool pass(char* bytes, size_t count);
    /// Gives the tail the bytes it asks for among count at sent.
    void watchTail(const char* bytes, size_t count);
    void run();

    int copy;
    int64_t copied;
    std::string readPast;
    int stream;
    SoundHead head;
    std::vector<SoundHead::Field> fields;
    SoundHead::Need gap;
    size_t holdBack = 0;  // the bytes of a head written again at the end, held back
    std::string held;
    SoundTail tail;
    std::string tailBytes;  // those of the tail's next chunk head come so far
    std::atomic<bool> tailDone{false};
    int64_t sent = 0;
    std::atomic<int64_t> sentCount{0};
    int reader = -1, writer = -1, wakeReader = -1, wakeWriter = -1;
    std::atomic<int> failed{0};
    std::thread thread;

    StreamFeeder(const StreamFeeder&) = delete;
    StreamFeeder& operator=(const StreamFeeder&) = delete;
};

} // namespace pwhost
