/*
 * Feeds a pipe from three sources in turn, on a background thread: the scratch copy, the bytes
 * already read past it, and the live stream. Each piece goes through pass, which may keep back the
 * last bytes, then send, which patches fields, shows the bytes to the tail watcher and writes all
 * but the gap. Positions count in the sound file as it came, so the gap's bytes count too. Other
 * threads learn of progress through atomics, and the destructor ends the thread by a byte in a
 * second pipe.
 */
#include "pwhost/StreamFeeder.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "Common/OutputTarget.h"
#include "pwhost/Failure.h"

namespace pwhost {

namespace {

/// The bytes handed on at a time.
constexpr size_t kBlock = size_t{1} << 20;

} // namespace

StreamFeeder::StreamFeeder(int copy, int64_t copied, std::string readPast, int stream, const SoundHead& head)
    : copy(copy), copied(copied), readPast(std::move(readPast)), stream(stream), head(head), fields(head.pipedFields()),
      gap(head.repeatedHead().count > 0 ? head.repeatedHead() : head.pipedGap()), holdBack(head.repeatedHead().count),
      tail(head), tailDone(tail.need().count == 0)
{
    int data[2] = {-1, -1};
    int wake[2] = {-1, -1};
    if (pipe2(data, O_CLOEXEC) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        // The destructor does not run when the constructor throws, so the two descriptors handed
        // in are closed here as well.
        for (int fd : {data[0], data[1], wake[0], wake[1], copy, stream})
            if (fd >= 0)
                close(fd);
        throw Failure(std::string("cannot make a pipe to read the stream as it comes: ") + std::strerror(error));
    }
    reader = data[0];
    writer = data[1];
    wakeReader = wake[0];
    wakeWriter = wake[1];
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    // A new thread inherits the signal mask, so all signals are blocked just while it is made.
    // With SIGPIPE blocked, a write to a pipe whose reader has gone fails with EPIPE instead of
    // ending the process.
    pthread_sigmask(SIG_BLOCK, &all, &kept);
    thread = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
}

StreamFeeder::~StreamFeeder()
{
    // The reader's end is closed first by the file that read it: a write waiting on it
    // fails, and a wait on the stream wakes here.
    (void)brv::OutputTarget::writeWhole(wakeWriter, "x", 1);
    // The join comes before the closes because the thread uses these descriptors, and sets copy
    // and writer to -1 once it has closed them itself.
    thread.join();
    for (int fd : {copy, stream, writer, wakeReader, wakeWriter})
        if (fd >= 0)
            close(fd);
    if (reader >= 0)
        close(reader);
}

int StreamFeeder::takeReader()
{
    const int fd = reader;
    // Ownership passes to the caller, so the destructor must not close it again; a second call
    // returns -1.
    reader = -1;
    return fd;
}

void StreamFeeder::watchTail(const char* bytes, size_t count)
{
    const auto length = static_cast<int64_t>(count);
    // A chunk head may be split between blocks. With sent 1000, 100 bytes in hand and 8 wanted at
    // 1096, the first call keeps 4 and the next, at 1100, takes the other 4 before give is called.
    for (SoundHead::Need need; !tailDone && (need = tail.need()).count > 0;) {
        const int64_t from = need.at + static_cast<int64_t>(tailBytes.size());
        if (from >= sent + length)
            return;
        const auto wanted = static_cast<int64_t>(need.count - tailBytes.size());
        const int64_t end = std::min(from + wanted, sent + length);
        tailBytes.append(bytes + (from - sent), static_cast<size_t>(end - from));
        if (tailBytes.size() < need.count)
            return;
        tail.give(tailBytes.data(), tailBytes.size());
        tailBytes.clear();
    }
    // Set after the last give, so that a thread that sees it true finds the tail complete.
    tailDone = true;
}

bool StreamFeeder::send(char* bytes, size_t count)
{
    const auto length = static_cast<int64_t>(count);
    // Each field is 4 bytes, clipped to this block: one at 98 in a block of 100 from 0 gets two
    // bytes now and two in the next call.
    for (const SoundHead::Field& field : fields)
        for (int64_t i = std::max<int64_t>(field.at, sent); i < field.at + 4 && i < sent + length; ++i)
            bytes[i - sent] = static_cast<char>(field.bytes[i - field.at]);
    // Seen before they are handed on, so that a reader who has read them knows what they hold.
    watchTail(bytes, count);
    // The gap's bytes are passed over.
    const int64_t gapEnd = gap.at + static_cast<int64_t>(gap.count);
    // With sent 100, length 50 and a gap of 10 at 120, the cuts are 20 and 30: bytes 0 to 19 and
    // 30 to 49 are written. A gap outside the block leaves one write of the whole.
    const int64_t cutFrom = std::clamp<int64_t>(gap.at - sent, 0, length);
    const int64_t cutTo = std::clamp<int64_t>(gapEnd - sent, 0, length);
    sent += length;
    bool whole = cutFrom == 0 || brv::OutputTarget::writeWhole(writer, bytes, static_cast<size_t>(cutFrom));
    whole = whole && (cutTo == length ||
                      brv::OutputTarget::writeWhole(writer, bytes + cutTo, static_cast<size_t>(length - cutTo)));
    sentCount = sent;
    return whole;
}

bool StreamFeeder::pass(char* bytes, size_t count)
{
    if (holdBack == 0)
        return send(bytes, count);
    held.append(bytes, count);
    if (held.size() <= holdBack)
        return true;
    // With 44 to hold back, 44 held and 100 more come, the oldest 100 go out and 44 stay.
    const size_t ready = held.size() - holdBack;
    const bool whole = send(held.data(), ready);
    held.erase(0, ready);
    return whole;
}

void StreamFeeder::run()
{
    std::vector<char> block(kBlock);
    bool going = true;
    for (int64_t at = 0; going && at < copied;) {
        const ssize_t got =
            pread(copy, block.data(), static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), copied - at)),
                  static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        // A copy that ends before the promised count is an error, reported as EIO.
        if (got <= 0) {
            failed = got < 0 ? errno : EIO;
            going = false;
            break;
        }
        going = pass(block.data(), static_cast<size_t>(got));
        at += got;
    }
    // The copy is read: its room goes back to the temporary folder.
    if (copy >= 0)
        close(copy);
    copy = -1;
    going = going && pass(readPast.data(), readPast.size());
    readPast = std::string();
    while (going) {
        pollfd ready[2] = {{stream, POLLIN, 0}, {wakeReader, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            failed = errno;
            break;
        }
        // Looked at before the stream, so that the destructor's wake ends the loop even while data
        // keeps coming.
        if (ready[1].revents != 0)
            break;
        const ssize_t got = ::read(stream, block.data(), block.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            failed = errno;
        // At the stream's end the held bytes are dropped only if they fill the whole hold-back and
        // are a trailing head; a shorter rest is content and goes out.
        if (got == 0 && !held.empty() && !(held.size() == holdBack && head.isTrailingHead(held.data(), held.size())))
            (void)send(held.data(), held.size());
        if (got <= 0)
            break;
        going = pass(block.data(), static_cast<size_t>(got));
    }
    // The end of the pipe is the end of the stream, and of what follows its sound.
    tailDone = true;
    // Closed last: a reader who meets the end of the pipe already finds the error and the tail's
    // state set.
    close(writer);
    writer = -1;
}

} // namespace pwhost
