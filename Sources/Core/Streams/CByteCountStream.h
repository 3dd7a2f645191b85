#pragma once

#include <cstdint>

#include "Core/Streams/COutputStream.h"

namespace brv {

/// An output stream that keeps nothing and counts what is written to it: the size of a
/// stored form exactly as its writer makes it, without building the bytes. A plain value;
/// one thread at a time.
class CByteCountStream : public COutputStream
{
public:
    /// Counts count bytes; never fails.
    [[nodiscard]] CErrorChain* write(const void* /*buffer*/, int32_t count) override
    {
        bytes += count > 0 ? count : 0;
        return nullptr;
    }

    /// The bytes written so far.
    int64_t bytes = 0;

    /// The size of item's stored form, as its save(COutputStream&) writes it; -1 where that
    /// save fails.
    template <class Item>
    static int64_t storedBytesOf(const Item& item)
    {
        CByteCountStream counter;
        if (CErrorChain* chain = item.save(counter)) {
            delete chain;
            return -1;
        }
        return counter.bytes;
    }
};

} // namespace brv
