/*
 * Compresses what is written to it with zlib and hands the result to a target stream. Opening
 * readies zlib's state and sets the target, writing feeds input and passes on each full buffer,
 * and closing drains the rest. A set target means open; stateHeld tells separately whether zlib's
 * memory exists, since that can outlast a stream.
 */
#include "Core/Streams/COutputZipStream.h"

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

COutputZipStream::COutputZipStream()
{
    buffer.allocate(kBufferBytes);
}

COutputZipStream::~COutputZipStream()
{
    // close() comes first because it needs the state; endState() then frees what close() leaves
    // held under keepState.
    CErrorChain::logAndFree(close());
    endState();
}

void COutputZipStream::endState()
{
    // The result is ignored: zlib answers Z_DATA_ERROR when a stream is freed unfinished, as
    // discard() may do.
    if (stateHeld)
        deflateEnd(&zstream);
    stateHeld = false;
}

void COutputZipStream::discard()
{
    if (target == nullptr)
        return;
    target = nullptr;
    endState();
}

CErrorChain* COutputZipStream::open(COutputStream& to, int32_t level)
{
    // The earlier stream's remaining bytes go to its old target before the new one starts.
    if (target != nullptr) {
        if (CErrorChain* chain = close())
            return BRV_PASS(chain, CString::emptyString);
    }
    // The output buffer is made with the stream; when memory was short then, once more.
    if (buffer.size() != kBufferBytes && buffer.allocate(kBufferBytes) == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_COutputZipStream_open_NoMemory Out of memory for a compressed stream's buffer.");
    // Held state is reused only for the same level. With keepState, opening at -1, -1 and then 9
    // makes the state, resets it, then frees it and makes another. endState() must run before
    // zstream is cleared, or the old memory would be lost.
    if (!(stateHeld && stateLevel == level && deflateReset(&zstream) == Z_OK)) {
        endState();
        zstream = z_stream{};
        zstream.zalloc = zlibAlloc;
        zstream.zfree = zlibFree;
        int result = deflateInit(&zstream, level);
        if (result != Z_OK)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).",
                             CString::fromInt(result, 0, 10), zlibText(zstream, result));
        stateHeld = true;
        stateLevel = level;
    }
    zstream.next_out = buffer.data();
    zstream.avail_out = kBufferBytes;
    // Set last, so a failed open() leaves the stream closed.
    target = &to;
    return nullptr;
}

CErrorChain* COutputZipStream::write(const void* data, int32_t count)
{
    if (target == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_COutputZipStream_write_NoStream Output stream not specified.");
    zstream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    zstream.avail_in = count > 0 ? static_cast<uInt>(count) : 0;
    // Output room is restored after every call that fills it, so each call makes progress.
    while (zstream.avail_in > 0) {
        // Z_NO_FLUSH lets zlib hold data back, so a small write may produce no output yet. The
        // loop ends when the input is taken, not when it has reached the target.
        int result = deflate(&zstream, Z_NO_FLUSH);
        if (result != Z_OK)
            return BRV_ERROR(CString::emptyString, "@brvstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).",
                             CString::fromInt(result, 0, 10), zlibText(zstream, result));
        if (zstream.avail_out == 0) {
            if (CErrorChain* chain = flushBuffer(*target))
                return BRV_PASS(chain, CString::emptyString);
        }
    }
    return nullptr;
}

CErrorChain* COutputZipStream::flushBuffer(COutputStream& to)
{
    // With avail_out at 32000, 768 bytes are waiting. The room is given back before the target is
    // written, so bytes the target refuses are gone and the zlib stream cannot be carried on.
    int32_t used = kBufferBytes - static_cast<int32_t>(zstream.avail_out);
    zstream.next_out = buffer.data();
    zstream.avail_out = kBufferBytes;
    return used > 0 ? to.write(buffer.data(), used) : nullptr;
}

CErrorChain* COutputZipStream::close()
{
    if (target == nullptr)
        return nullptr;
    COutputStream& to = *target;
    // Let go at the start, so the stream is closed on every path and a second close() does
    // nothing.
    target = nullptr;

    CErrorChain* chain = nullptr;
    for (;;) {
        // Z_FINISH returns Z_OK while it needs more output room, so the buffer is emptied and the
        // call repeated until Z_STREAM_END.
        int result = deflate(&zstream, Z_FINISH);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK) {
            chain = BRV_ERROR(CString::emptyString, "@brvstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).",
                              CString::fromInt(result, 0, 10), zlibText(zstream, result));
            break;
        }
        if (zstream.avail_out == 0) {
            if ((chain = flushBuffer(to)) != nullptr) {
                chain = BRV_PASS(chain, CString::emptyString);
                break;
            }
        }
    }
    if (chain == nullptr) {
        if ((chain = flushBuffer(to)) != nullptr)
            chain = BRV_PASS(chain, CString::emptyString);
    }
    // A finished stream's memory may serve the next one; after a failure it is freed, and
    // zlib's verdict then adds nothing.
    if (keepState && chain == nullptr)
        return nullptr;
    // Cleared here so that a later endState() does not free the same memory again.
    stateHeld = false;
    int result = deflateEnd(&zstream);
    if (chain == nullptr && result != Z_OK)
        chain = BRV_ERROR(CString::emptyString,
                          "@brvstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).",
                          CString::fromInt(result, 0, 10), zlibText(zstream, result));
    return chain;
}

} // namespace brv
