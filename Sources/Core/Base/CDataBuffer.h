#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"

namespace brv {

/// An owned block of bytes, the unit in which messages, stored items and block payloads are
/// handed over. Contents of up to 32 bytes live inside the record; larger ones in a block of
/// the framework allocator that the buffer owns. A new buffer is empty (data() null, size 0).
/// No lock: one thread at a time. Not copyable; contents move with CMemoryWriteBuffer::takeData.
class CDataBuffer : public CPooled
{
public:
    static constexpr int32_t kInlineBytes = 32;

    CDataBuffer() = default;
    ~CDataBuffer() { release(); }

    /// Null (empty), the inline room, or the owned heap block.
    uint8_t* data() { return bytes; }
    const uint8_t* data() const { return bytes; }
    /// Number of valid bytes.
    int32_t size() const { return byteCount; }
    bool isInline() const { return bytes == inlineRoom; }

    /// Frees a heap block; data() becomes null and size() 0.
    void release();
    /// Room for n (>= 0) bytes without keeping the old contents: the inline room for up to
    /// 32 bytes, else a new heap block; size() becomes n. Returns data(), or null (and an
    /// empty buffer) when the allocator has no block of that size.
    uint8_t* allocate(int32_t n);
    /// As allocate, but in the heap block the buffer holds when that block has room for n:
    /// a buffer refilled again and again with like amounts allocates once.
    uint8_t* reuse(int32_t n);
    /// Sets the size to n keeping the contents: when n exceeds size() the bytes move to a
    /// heap block of n bytes (a heap block is reallocated); otherwise only the size changes.
    /// Returns data(), or null (contents unchanged) when the allocator fails.
    uint8_t* resize(int32_t n);
    /// Releases, then takes over block (n bytes from allocateBlock) as its heap block.
    void adopt(uint8_t* block, int32_t n);
    /// Takes other's contents over: inline bytes are copied, a heap block changes owner;
    /// other is left empty. The old contents are released first.
    void moveFrom(CDataBuffer& other);
    /// Becomes a copy of other's bytes; false, and empty, when the allocator has no block.
    bool assign(const CDataBuffer& other);
    /// Exchanges the contents (heap blocks change owner, inline bytes are copied).
    void swapWith(CDataBuffer& other);

private:
    bool ownsBlock() const { return bytes != nullptr && bytes != inlineRoom; }

    alignas(16) uint8_t inlineRoom[kInlineBytes];
    uint8_t* bytes = nullptr;
    int32_t byteCount = 0;

    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;
};

} // namespace brv
