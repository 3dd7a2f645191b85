/*
 * Serves bytes from a borrowed block using its address, its size and a position kept within
 * 0..size. Consuming and reading first ask holds() whether the whole count is there and only then
 * move the position, while the streamed read takes what is left. Success is a null chain.
 */
#include "Core/Streams/CMemoryReader.h"

#include <cstring>

namespace brv {

void CMemoryReader::reset(const void* block, int32_t bytes, int32_t at)
{
    data = static_cast<const uint8_t*>(block);
    size = bytes < 0 ? 0 : bytes;
    // size is set first because the position is cut to the new block: with 10 bytes, at 15 becomes
    // 10 and at -3 becomes 0.
    position = at < 0 ? 0 : (at > size ? size : at);
}

const uint8_t* CMemoryReader::getMemoryPointer()
{
    return position < size ? data + position : nullptr;
}

CErrorChain* CMemoryReader::consume(int32_t count)
{
    if (!holds(count))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CMemoryReader_consume_EOF Premature end of memory resource while consuming "
                         "(pos %1, count %2, size %3).",
                         CString::fromInt(position, 0, 10), CString::fromInt(count, 0, 10),
                         CString::fromInt(size, 0, 10));
    position += count;
    return nullptr;
}

CErrorChain* CMemoryReader::read(void* buffer, int32_t count)
{
    if (!holds(count))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CMemoryReader_read_EOF Premature end of memory resource while reading "
                         "(pos %1, count %2, size %3).",
                         CString::fromInt(position, 0, 10), CString::fromInt(count, 0, 10),
                         CString::fromInt(size, 0, 10));
    // A count of 0 succeeds without touching buffer or data, so either may be null then.
    if (count > 0)
        std::memcpy(buffer, data + position, static_cast<size_t>(count));
    position += count;
    return nullptr;
}

CErrorChain* CMemoryReader::readStreamed(void* buffer, int32_t* count)
{
    // With size 10, position 7 and *count 5, both left and n are 3. At the end n is 0, which tells
    // the caller that nothing remains.
    int32_t left = position < size ? size - position : 0;
    int32_t n = *count < left ? *count : left;
    if (n < 0)
        n = 0;
    if (n > 0)
        std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    *count = n;
    return nullptr;
}

CErrorChain* CMemoryReader::getPosition(int64_t* out)
{
    *out = position;
    return nullptr;
}

CErrorChain* CMemoryReader::setPosition(int64_t newPosition)
{
    // Compared in 64 bits, before the narrowing below. A position equal to size is accepted.
    if (newPosition < 0 || newPosition > size)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end "
                         "(newpos %1, size %2).",
                         CString::fromInt(static_cast<int32_t>(newPosition), 0, 10), CString::fromInt(size, 0, 10));
    position = static_cast<int32_t>(newPosition);
    return nullptr;
}

CErrorChain* CMemoryReader::getSize(int64_t* out)
{
    *out = size;
    return nullptr;
}

} // namespace brv
