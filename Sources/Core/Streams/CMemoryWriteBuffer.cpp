/*
 * Stores a stream in a linked chain of chunks, each starting at the offset where the one before
 * ends. A write secures the chunks it needs, then copies across them and moves the position and
 * the end offset. The methods that copy out, sum or hand over the contents go by that end offset,
 * so chunks kept by a rewind stay out of the result. Clearing frees the chain, except that a room
 * lent by the caller stays its first chunk.
 */
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <cstring>

#include <zlib.h>

#include "Core/Base/CDataBuffer.h"

namespace brv {

namespace {

CErrorChain* noMemoryError(int32_t position, int32_t count)
{
    return BRV_ERROR(CString::emptyString,
                     "@brvstr_CMemoryWriteBuffer_write_NoMemory Out of memory for a memory stream "
                     "(pos %1, count %2).",
                     CString::fromInt(position, 0, 10), CString::fromInt(count, 0, 10));
}

} // namespace

// A null or empty room leaves the buffer as a default one. Otherwise allocated chunks follow the
// room: after 512 bytes of room the next chunk starts at offset 512 and has at least 2048 bytes.
CMemoryWriteBuffer::CMemoryWriteBuffer(uint8_t* room, int32_t roomBytes)
{
    if (room == nullptr || roomBytes <= 0)
        return;
    roomChunk.data = room;
    roomChunk.size = roomBytes;
    firstChunk = &roomChunk;
}

CErrorChain* CMemoryWriteBuffer::write(const void* buffer, int32_t count)
{
    if (count < 0)
        count = 0;
    // Summed in 64 bits, as position + count can pass INT32_MAX.
    int64_t end = int64_t{position} + count;
    if (end > INT32_MAX)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CMemoryWriteBuffer_write_TooLarge Memory stream would exceed 2 GiB "
                         "(pos %1, count %2).",
                         CString::fromInt(position, 0, 10), CString::fromInt(count, 0, 10));
    // Every chunk the write needs is there before anything changes, so that a write refused
    // for want of memory leaves the contents, the size and the position as they were.
    if (end > endOffset && findChunk(static_cast<int32_t>(end - 1)) == nullptr && appendChunk(end) == nullptr)
        return noMemoryError(position, count);
    Chunk* chunk = findChunk(position);
    if (chunk == nullptr) {
        chunk = appendChunk(int64_t{position} + 1);   // a write of 0 bytes just past the last chunk
        if (chunk == nullptr)
            return noMemoryError(position, count);
    }
    if (end > endOffset)
        endOffset = static_cast<int32_t>(end);
    currentChunk = chunk;

    const uint8_t* from = static_cast<const uint8_t*>(buffer);
    int32_t left = count;
    while (left > 0) {
        // Writing 100 bytes at position 2000 with a first chunk of 2048 puts 48 there and 52 at
        // the start of the next. chunk->next is not null while bytes are left, because the chain
        // already reaches end.
        int32_t at = position - chunk->start;
        int32_t n = chunk->size - at < left ? chunk->size - at : left;
        std::memcpy(chunk->data + at, from, static_cast<size_t>(n));
        from += n;
        position += n;
        left -= n;
        if (left > 0)
            chunk = chunk->next;
    }
    currentChunk = chunk;
    return nullptr;
}

// The chunk last written is tried first, so sequential writes need no walk while they stay inside
// it. Null means that offset lies past the last chunk.
CMemoryWriteBuffer::Chunk* CMemoryWriteBuffer::findChunk(int32_t offset)
{
    // Compared as a difference, since start + size of a large last chunk can pass INT32_MAX.
    auto holds = [offset](const Chunk* c) { return c->start <= offset && offset - c->start < c->size; };
    if (currentChunk != nullptr && holds(currentChunk))
        return currentChunk;
    for (Chunk* c = firstChunk; c != nullptr; c = c->next) {
        if (holds(c))
            return c;
    }
    return nullptr;
}

CMemoryWriteBuffer::Chunk* CMemoryWriteBuffer::appendChunk(int64_t end)
{
    Chunk* last = firstChunk;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    int32_t start = last == nullptr ? 0 : last->start + last->size;
    int64_t need = end - start;
    // One chunk covers the whole missing range, including a gap left by a seek. After a first
    // chunk of 2048, writing 10000 bytes at 2000 gives end 12000 and need 9952, more than the 4096
    // due next, so the chunk gets 9952 bytes.
    int32_t bytes = need >= nextChunkSize ? static_cast<int32_t>(need) : nextChunkSize;
    uint8_t* data = static_cast<uint8_t*>(allocateBlock(static_cast<size_t>(bytes)));
    if (data == nullptr)
        return nullptr;
    Chunk* chunk = new Chunk;
    if (chunk == nullptr) {
        freeBlock(data);
        return nullptr;
    }
    // Every chunk doubles the next one, so a long run of small writes makes a chain of
    // logarithmic length (64 MB in 16 chunks, not 32,768) and the walks along it stay short.
    if (nextChunkSize <= INT32_MAX / 2)
        nextChunkSize *= 2;
    chunk->data = data;
    chunk->start = start;
    chunk->size = bytes;
    chunk->next = nullptr;
    if (last == nullptr)
        firstChunk = chunk;
    else
        last->next = chunk;
    return chunk;
}

CErrorChain* CMemoryWriteBuffer::getPosition(int64_t* out)
{
    *out = position;
    return nullptr;
}

CErrorChain* CMemoryWriteBuffer::setPosition(int64_t newPosition)
{
    if (newPosition < 0 || newPosition > INT32_MAX)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CMemoryWriteBuffer_setPosition_seek Position outside a memory stream (newpos %1).",
                         CString::fromInt(static_cast<int32_t>(newPosition), 0, 10));
    position = static_cast<int32_t>(newPosition);
    return nullptr;
}

CErrorChain* CMemoryWriteBuffer::getSize(int64_t* out)
{
    *out = endOffset;
    return nullptr;
}

CErrorChain* CMemoryWriteBuffer::copyTo(COutputStream& target) const
{
    // With 5000 bytes in chunks of 2048 and 4096, the writes are of 2048 and 2952 bytes. Those
    // already made stay in target when a later one fails.
    for (const Chunk* c = firstChunk; c != nullptr && c->start < endOffset; c = c->next) {
        int32_t n = writtenBytesOf(c);
        if (CErrorChain* chain = target.write(c->data, n))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

// Carrying the sum from chunk to chunk gives the same value as one pass over the joined bytes. An
// empty buffer gives 1.
uint32_t CMemoryWriteBuffer::getAdler32() const
{
    uLong sum = adler32(0L, nullptr, 0);
    for (const Chunk* c = firstChunk; c != nullptr && c->start < endOffset; c = c->next) {
        int32_t n = writtenBytesOf(c);
        sum = adler32(sum, c->data, static_cast<uInt>(n));
    }
    return static_cast<uint32_t>(sum);
}

CErrorChain* CMemoryWriteBuffer::takeData(CDataBuffer& destination, bool reset)
{
    destination.release();
    if (endOffset == 0)
        return nullptr;
    // The caller's room is never handed over: what lies there is copied as a join is.
    if (endOffset <= firstChunk->size && !isRoom(firstChunk)) {
        // A larger block passes to destination, while a small result is copied and its block freed
        // here. Either way the chunk's pointer is cleared below, so that clear() cannot free that
        // block again.
        if (endOffset > CDataBuffer::kInlineBytes) {
            destination.adopt(firstChunk->data, endOffset);
        } else {
            std::memcpy(destination.allocate(endOffset), firstChunk->data, static_cast<size_t>(endOffset));
            freeBlock(firstChunk->data);
        }
        firstChunk->data = nullptr;
        // clear() and not rewind(): the chunk has lost its block and cannot be written again.
        if (reset)
            clear();
        return nullptr;
    }
    uint8_t* to = destination.allocate(endOffset);
    if (to == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CMemoryWriteBuffer_takeData_NoMemory Out of memory joining a memory stream "
                         "(size %1).",
                         CString::fromInt(endOffset, 0, 10));
    copyInto(to);
    // Here the chunks still have their blocks, so they are kept for the next contents.
    if (reset)
        rewind();
    return nullptr;
}

void CMemoryWriteBuffer::copyInto(uint8_t* to) const
{
    for (const Chunk* c = firstChunk; c != nullptr && c->start < endOffset; c = c->next)
        std::memcpy(to + c->start, c->data, static_cast<size_t>(writtenBytesOf(c)));
}

void CMemoryWriteBuffer::rewind()
{
    endOffset = 0;
    position = 0;
    currentChunk = firstChunk;
}

void CMemoryWriteBuffer::clear()
{
    while (firstChunk != nullptr) {
        Chunk* next = firstChunk->next;
        // roomChunk is a member and its bytes are the caller's, so it is neither freed nor
        // deleted.
        if (!isRoom(firstChunk)) {
            freeBlock(firstChunk->data);
            delete firstChunk;
        }
        firstChunk = next;
    }
    // The caller's room stays the first chunk.
    if (roomChunk.data != nullptr) {
        // The chunks behind the room are gone, so the old link would dangle.
        roomChunk.next = nullptr;
        firstChunk = &roomChunk;
    }
    endOffset = 0;
    position = 0;
    currentChunk = nullptr;
}

int CMemoryWriteBuffer::chunkSizes(int32_t* sizes, int maxCount) const
{
    // Counting goes on past maxCount, so the result can exceed the number of sizes stored.
    int n = 0;
    for (const Chunk* c = firstChunk; c != nullptr; c = c->next, ++n) {
        if (n < maxCount)
            sizes[n] = c->size;
    }
    return n;
}

} // namespace brv
