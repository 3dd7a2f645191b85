#pragma once

#include <cstdint>

#include "Core/Streams/CPosOutputStream.h"

namespace brv {

class CDataBuffer;

/// A growing in-memory output stream made of chunks, so that bytes already written never
/// move. The first chunk holds 2048 bytes and each new chunk doubles the size of the next
/// (2048, 4096, 8192 ...), so memory grows geometrically; a single write larger than the next
/// chunk size gets a chunk of exactly the room it needs.
/// Usual use: build a message or item on the stack, takeData() it into a CDataBuffer (a
/// one-chunk result changes owner without a copy), destroy the buffer. Owns its chunks.
/// One thread at a time.
class CMemoryWriteBuffer : public CPosOutputStream
{
public:
    static constexpr int32_t kFirstChunkSize = 2048;

    CMemoryWriteBuffer() = default;
    /// A buffer whose first chunk is room, roomBytes (> 0) of the caller's that outlive the
    /// buffer (a message's on the stack): what fits there asks the allocator for nothing.
    /// The room is never handed over nor freed; takeData copies out of it.
    CMemoryWriteBuffer(uint8_t* room, int32_t roomBytes);
    ~CMemoryWriteBuffer() override { clear(); }

    /// Writes at the position, growing the chain. Fails when the stream would pass 2 GiB or no
    /// memory is left for a new chunk; the buffer is then as it was.
    [[nodiscard]] CErrorChain* write(const void* buffer, int32_t count) override;
    [[nodiscard]] CErrorChain* getPosition(int64_t* position) override;
    /// Any position >= 0; a later write past the end leaves a gap of unspecified bytes.
    [[nodiscard]] CErrorChain* setPosition(int64_t position) override;
    /// The largest end offset written so far (not the position).
    [[nodiscard]] CErrorChain* getSize(int64_t* size) override;

    /// The largest end offset written so far.
    int32_t size() const { return endOffset; }
    /// Writes the first size() bytes to target, one write per chunk; a failing write ends it.
    [[nodiscard]] CErrorChain* copyTo(COutputStream& target) const;
    /// Adler-32 (zlib's, from 1) of the first size() bytes.
    uint32_t getAdler32() const;
    /// Moves the contents into destination (its old contents released). A one-chunk result
    /// hands its block over (or copies up to 32 bytes inline); a longer one is copied into
    /// one block. With reset the buffer is empty afterwards and may be written again;
    /// without it the buffer may only be destroyed. Fails when no memory is left for that
    /// one block: destination is then empty and the buffer as it was.
    [[nodiscard]] CErrorChain* takeData(CDataBuffer& destination, bool reset);
    /// Frees every chunk; the buffer is empty (the next chunk size stays as it was).
    void clear();
    /// Empties the buffer and keeps its chunks: what is written next goes into the blocks it
    /// has, so a buffer that is filled again and again with like amounts allocates once.
    void rewind();
    /// Copies the first size() bytes to to, which has room for them.
    void copyInto(uint8_t* to) const;

    /// Minimum size of the next chunk (for tests and diagnostics).
    int32_t nextChunkBytes() const { return nextChunkSize; }
    /// Sizes of the chunks in chain order into sizes (up to maxCount); returns the chunk count.
    int chunkSizes(int32_t* sizes, int maxCount) const;

private:
    struct Chunk : CPooled
    {
        uint8_t* data;
        int32_t start;
        int32_t size;
        Chunk* next;
    };

    Chunk* findChunk(int32_t offset);
    /// A new last chunk that reaches at least to end; null, with nothing changed, when its
    /// block cannot be had.
    Chunk* appendChunk(int64_t end);
    /// The bytes of chunk c below size().
    int32_t writtenBytesOf(const Chunk* c) const
    {
        return endOffset - c->start < c->size ? endOffset - c->start : c->size;
    }

    /// Whether c is the caller's room, which the buffer does not own.
    bool isRoom(const Chunk* c) const { return c == &roomChunk && roomChunk.data != nullptr; }

    Chunk roomChunk{{}, nullptr, 0, 0, nullptr};   // the caller's room, when given: always the first chunk
    Chunk* firstChunk = nullptr;
    int32_t endOffset = 0;
    int32_t nextChunkSize = kFirstChunkSize;
    int32_t position = 0;
    Chunk* currentChunk = nullptr;   // the chunk last used; where a search for an offset starts

    CMemoryWriteBuffer(const CMemoryWriteBuffer&) = delete;
    CMemoryWriteBuffer& operator=(const CMemoryWriteBuffer&) = delete;
};

} // namespace brv
