#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace pwhost {

/// Hands a stream's sound file on through a pipe, as it comes, after the part of it already
/// copied into a scratch file: the bytes of the copy, then those read past it, then the rest
/// of the stream, with the sizes of its head that no writer filled in (SoundHead) handed on as
/// 0xFFFFFFFF, which libsndfile reads to the end. libsndfile reads the pipe as it reads any
/// stream. A thread of its own writes the pipe, so that the render reads while it waits on the
/// stream; it takes no signal.
///
/// Owned by the InputFile that reads the pipe; made on its thread, which closes the pipe's
/// reading end before destroying it.
class StreamFeeder
{
public:
    /// copy: the scratch file holding the first copied bytes of the sound file (owned; -1 for
    /// none); readPast: the bytes read after them; stream: the stream, read on from where
    /// they end (owned); unfilledSizes: where the 4-byte sizes to hand on as 0xFFFFFFFF lie,
    /// from the sound file's start. Throws Failure where no pipe can be made.
    StreamFeeder(int copy, int64_t copied, std::string readPast, int stream, std::vector<int64_t> unfilledSizes);
    ~StreamFeeder();

    /// The pipe's end to read, the caller's to close.
    int takeReader();
    /// errno of a failed read of the stream, else 0.
    int error() const { return failed.load(); }
    /// The bytes of the sound file handed on so far; any thread.
    int64_t sentBytes() const { return sentCount.load(); }

private:
    /// Sends count bytes, the unfilled sizes among them marked so; false where the reader has gone.
    bool send(char* bytes, size_t count);
    void run();

    int copy;
    int64_t copied;
    std::string readPast;
    int stream;
    std::vector<int64_t> unfilledSizes;
    int64_t sent = 0;
    std::atomic<int64_t> sentCount{0};
    int reader = -1, writer = -1, wakeReader = -1, wakeWriter = -1;
    std::atomic<int> failed{0};
    std::thread thread;

    StreamFeeder(const StreamFeeder&) = delete;
    StreamFeeder& operator=(const StreamFeeder&) = delete;
};

} // namespace pwhost
