#pragma once

#include <cstdint>

#include "Core/Streams/CPosInputStream.h"

namespace brv {

/// Reads a block of memory in place: a received message, a loaded item, an embedded file.
/// The block is borrowed and must outlive the reader; several readers may read one block at
/// once. Built directly over the block, at position 0; one thread uses a reader at a time.
/// A failing consume, read or setPosition leaves the position unchanged.
class CMemoryReader : public CPosInputStream
{
public:
    /// data: size (>= 0) readable bytes, borrowed.
    CMemoryReader(const void* data, int32_t size) : data(static_cast<const uint8_t*>(data)), size(size) {}

    /// data + position while bytes remain, else null.
    const uint8_t* getMemoryPointer() override;
    [[nodiscard]] CErrorChain* consume(int32_t count) override;
    [[nodiscard]] CErrorChain* read(void* buffer, int32_t count) override;
    /// Copies what remains, up to *count; never fails.
    [[nodiscard]] CErrorChain* readStreamed(void* buffer, int32_t* count) override;
    [[nodiscard]] CErrorChain* getPosition(int64_t* position) override;
    /// 0..size; beyond the end fails.
    [[nodiscard]] CErrorChain* setPosition(int64_t position) override;
    [[nodiscard]] CErrorChain* getSize(int64_t* size) override;

    /// Reads another block from now on: data, size (>= 0) bytes, borrowed, from position
    /// (clamped to 0..size). The one reader of a message receiver is pointed at each block
    /// it handles.
    void reset(const void* data, int32_t size, int32_t position = 0);
    /// The block read (null for an empty reader) and the position in it.
    const uint8_t* blockData() const { return data; }
    int32_t blockPosition() const { return position; }
    int32_t blockSize() const { return size; }

private:
    /// Whether count (>= 0) bytes remain from the position.
    bool holds(int32_t count) const { return count >= 0 && int64_t{position} + count <= size; }

    const uint8_t* data;
    int32_t size;
    int32_t position = 0;

    CMemoryReader(const CMemoryReader&) = delete;
    CMemoryReader& operator=(const CMemoryReader&) = delete;
};

} // namespace brv
