#pragma once

#include <cstdint>
#include <cstring>

#include "Core/Base/CAllocator.h"

namespace brv {

/// A run of 64-bit reals that lives in the object while it holds at most N values and in
/// one block of the framework allocator of exactly its size beyond that (never doubled:
/// the records that use it are copied often and rarely grow). Holds the values of queued
/// change records, received interface records and the scratch records of a parameter write.
///
/// Owned by value by its record; no lock (the record's owner serialises access).
template <int N>
class CAudioParamValueBuffer
{
    static_assert(N > 0, "inline room needs at least one value");

public:
    CAudioParamValueBuffer() = default;
    ~CAudioParamValueBuffer() { release(); }

    double* data() { return values; }
    const double* data() const { return values; }
    int32_t count() const { return valueCount; }
    bool isInline() const { return values == room; }

    /// Makes room for exactly n values (n < 0 counts as 0), dropping the old contents: the
    /// inline room when n <= N, else a fresh block of n values. The values are not
    /// initialised. False (buffer emptied) when the allocator has no block.
    bool reset(int32_t n)
    {
        release();
        if (n <= 0)
            return true;
        if (n > N) {
            void* block = allocateBlock(sizeof(double) * static_cast<size_t>(n));
            if (block == nullptr)
                return false;
            values = static_cast<double*>(block);
        }
        valueCount = n;
        return true;
    }

    /// Sets the count to n keeping the first min(count, n) values: shrinking only lowers the
    /// count; growing stays inline while n <= N, else moves to (or resizes) a block of
    /// exactly n values. New values are not initialised. False (unchanged) without a block.
    bool resize(int32_t n)
    {
        if (n < 0)
            n = 0;
        if (n <= valueCount || (n <= N && isInline())) {
            valueCount = n;
            return true;
        }
        if (isInline()) {
            void* block = allocateBlock(sizeof(double) * static_cast<size_t>(n));
            if (block == nullptr)
                return false;
            if (valueCount > 0)
                std::memcpy(block, room, sizeof(double) * static_cast<size_t>(valueCount));
            values = static_cast<double*>(block);
        } else {
            void* block = reallocateBlock(values, sizeof(double) * static_cast<size_t>(n));
            if (block == nullptr)
                return false;
            values = static_cast<double*>(block);
        }
        valueCount = n;
        return true;
    }

    /// Frees a block and empties the buffer (back to the inline room).
    void release()
    {
        if (!isInline())
            freeBlock(values);
        values = room;
        valueCount = 0;
    }

private:
    double room[N];
    double* values = room;
    int32_t valueCount = 0;

    CAudioParamValueBuffer(const CAudioParamValueBuffer&) = delete;
    CAudioParamValueBuffer& operator=(const CAudioParamValueBuffer&) = delete;
};

} // namespace brv
