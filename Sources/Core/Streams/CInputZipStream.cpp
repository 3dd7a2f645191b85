/*
 * Inflates on demand: read() and finish() set the output room in zstream and call inflateSome()
 * until it is filled or the zlib stream ends. inflateSome() refills the input buffer from the
 * source when it is empty and makes one inflate call. A non-null source marks the stream as open
 * and zlib's state as live, so open() sets it last and close() clears it first. Once ended is set,
 * no further inflate call is made until the next open().
 */
#include "Core/Streams/CInputZipStream.h"

#include "Core/Base/CAllocator.h"

namespace brv {

namespace {

// zlib's own text for a failure: the stream's message when zlib set one (such as
// "incorrect data check"), else the text of the result code.
CString zlibText(const z_stream& z, int result)
{
    return CString(z.msg != nullptr ? z.msg : zError(result));
}

} // namespace

CInputZipStream::CInputZipStream()
{
    buffer.allocate(kBufferBytes);
}

CInputZipStream::~CInputZipStream()
{
    CErrorChain::logAndFree(close());
}

CErrorChain* CInputZipStream::open(CInputStream& from)
{
    // Reopening ends the old inflation first; resetting zstream over a live state would lose
    // zlib's memory.
    if (source != nullptr) {
        if (CErrorChain* chain = close())
            return BRV_PASS(chain, CString::emptyString);
    }
    zstream = z_stream{};
    // Must be set before inflateInit(), which already allocates through them.
    zstream.zalloc = zlibAlloc;
    zstream.zfree = zlibFree;
    ended = false;

    // The read-ahead buffer is made with the stream; when memory was short then, once more.
    if (buffer.size() != kBufferBytes && buffer.allocate(kBufferBytes) == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputZipStream_open_NoMemory Out of memory for a compressed stream's buffer.");
    // Carries the room in and the number of bytes read out. The source must be able to return a
    // short count, since fewer than 32768 bytes may be left.
    int32_t n = kBufferBytes;
    if (CErrorChain* chain = from.readStreamed(buffer.data(), &n))
        return BRV_PASS(chain, CString::emptyString);
    zstream.next_in = buffer.data();
    zstream.avail_in = static_cast<uInt>(n);

    int result = inflateInit(&zstream);
    if (result != Z_OK)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).",
                         CString::fromInt(result, 0, 10), zlibText(zstream, result));
    source = &from;
    return nullptr;
}

CErrorChain* CInputZipStream::close()
{
    if (source == nullptr)
        return nullptr;
    // Cleared before inflateEnd(), so that after a failure the destructor does not end the same
    // state again.
    source = nullptr;
    int result = inflateEnd(&zstream);
    if (result != Z_OK)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).",
                         CString::fromInt(result, 0, 10), zlibText(zstream, result));
    return nullptr;
}

CErrorChain* CInputZipStream::consume(int32_t)
{
    return BRV_ERROR(CString::emptyString,
                     "@brvstr_CInputZipStream_consume_Unsupported Consuming is not supported in zip streams.");
}

CErrorChain* CInputZipStream::read(void* out, int32_t count)
{
    if (source == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_CInputZipStream_read_NoStream Input stream not specified.");
    // Cast to unsigned, a negative count would become a huge output room.
    if (count < 0)
        return BRV_ERROR(CString::emptyString, "@brvstr_CInputZipStream_read_EOF Premature end of file.");
    zstream.next_out = static_cast<Bytef*>(out);
    zstream.avail_out = static_cast<uInt>(count);
    // One call may fill only part of the room, as when the input buffer runs dry. If 100 bytes are
    // asked for and the stream ends after 80, avail_out stays at 20 and the next round fails.
    while (zstream.avail_out > 0) {
        // A zlib stream that ended short of the count never gives more: fail, never loop.
        if (ended)
            return BRV_ERROR(CString::emptyString, "@brvstr_CInputZipStream_read_EOF Premature end of file.");
        if (CErrorChain* chain = inflateSome())
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CInputZipStream::inflateSome()
{
    // Refilled only when empty, as new input overwrites the buffer from its start.
    if (zstream.avail_in == 0) {
        int32_t n = kBufferBytes;
        if (CErrorChain* chain = source->readStreamed(buffer.data(), &n))
            return BRV_PASS(chain, CString::emptyString);
        if (n == 0)
            return BRV_ERROR(CString::emptyString, "@brvstr_CInputZipStream_read_EOF Premature end of file.");
        zstream.next_in = buffer.data();
        zstream.avail_in = static_cast<uInt>(n);
    }
    // Callers leave output room and there is input by now, so inflate can make progress. Any
    // result but Z_OK and Z_STREAM_END is a failure, including a request for a preset dictionary.
    int result = inflate(&zstream, Z_SYNC_FLUSH);
    if (result == Z_STREAM_END)
        ended = true;
    else if (result != Z_OK)
        return BRV_ERROR(CString::emptyString, "@brvstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                         CString::fromInt(result, 0, 10), zlibText(zstream, result));
    return nullptr;
}

CErrorChain* CInputZipStream::finish()
{
    if (source == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_CInputZipStream_finish_NoStream Input stream not specified.");
    // One byte of room: a stream that still has data fills it, one at its end gives none.
    uint8_t extra = 0;
    // Several rounds may be needed, since the closing check can straddle two input buffers and
    // yields no output. The extra byte keeps the caller's buffer out of it, and if it is filled,
    // the stream held more than was read.
    while (!ended) {
        zstream.next_out = &extra;
        zstream.avail_out = 1;
        if (CErrorChain* chain = inflateSome())
            return BRV_PASS(chain, CString::emptyString);
        if (zstream.avail_out == 0)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CInputZipStream_finish_TooLong Compressed data holds more than announced.");
    }
    return nullptr;
}

} // namespace brv
