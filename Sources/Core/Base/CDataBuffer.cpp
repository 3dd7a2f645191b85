/*
 * Keeps a byte buffer in one of three states, told apart by the pointer alone: null, the inline
 * room, or a heap block it must free. allocate, adopt and moveFrom release the old contents before
 * taking new ones, while resize keeps the bytes and moves them only to grow. assign and swapWith
 * are built on these.
 */
#include "Core/Base/CDataBuffer.h"

#include <cstring>

namespace brv {

void CDataBuffer::release()
{
    if (ownsBlock())
        freeBlock(bytes);
    bytes = nullptr;
    byteCount = 0;
}

bool CDataBuffer::assign(const CDataBuffer& other)
{
    // Without this test allocate would release the very bytes that are to be copied.
    if (&other == this)
        return true;
    uint8_t* to = allocate(other.size());
    if (to == nullptr)
        return other.size() == 0;
    if (other.size() > 0)
        std::memcpy(to, other.data(), static_cast<size_t>(other.size()));
    return true;
}

uint8_t* CDataBuffer::allocate(int32_t n)
{
    release();
    if (n < 0)
        return nullptr;
    if (n <= kInlineBytes) {
        bytes = inlineRoom;
    } else {
        bytes = static_cast<uint8_t*>(allocateBlock(static_cast<size_t>(n)));
        if (bytes == nullptr)
            return nullptr;
    }
    byteCount = n;
    return bytes;
}

uint8_t* CDataBuffer::reuse(int32_t n)
{
    if (n >= 0 && ownsBlock() && usableBlockSize(bytes) >= static_cast<size_t>(n)) {
        byteCount = n;
        return bytes;
    }
    return allocate(n);
}

uint8_t* CDataBuffer::resize(int32_t n)
{
    if (n < 0)
        return nullptr;
    if (n > byteCount) {
        uint8_t* moved;
        if (ownsBlock()) {
            moved = static_cast<uint8_t*>(reallocateBlock(bytes, static_cast<size_t>(n)));
        } else {
            // Bytes in the inline room cannot be reallocated, so growth copies them to a heap
            // block even when they would still fit: going from 8 to 16 bytes leaves the inline
            // room.
            moved = static_cast<uint8_t*>(allocateBlock(static_cast<size_t>(n)));
            if (moved != nullptr && byteCount > 0)
                std::memcpy(moved, bytes, static_cast<size_t>(byteCount));
        }
        if (moved == nullptr)
            return nullptr;
        bytes = moved;
    }
    byteCount = n;
    return bytes;
}

void CDataBuffer::moveFrom(CDataBuffer& other)
{
    if (&other == this)
        return;
    release();
    if (other.isInline()) {
        if (other.bytes != nullptr) {
            std::memcpy(inlineRoom, other.inlineRoom, static_cast<size_t>(other.byteCount));
            bytes = inlineRoom;
            byteCount = other.byteCount;
        }
    } else {
        bytes = other.bytes;
        byteCount = other.byteCount;
    }
    // other must forget a block that changed owner, or both destructors would free it.
    other.bytes = nullptr;
    other.byteCount = 0;
}

void CDataBuffer::swapWith(CDataBuffer& other)
{
    if (&other == this)
        return;
    CDataBuffer held;
    held.moveFrom(*this);
    moveFrom(other);
    other.moveFrom(held);
}

void CDataBuffer::adopt(uint8_t* block, int32_t n)
{
    // block must not be the one already held, which this call frees.
    release();
    bytes = block;
    byteCount = n;
}

} // namespace brv
