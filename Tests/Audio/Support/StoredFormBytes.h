#pragma once

// Byte builders and readers for the stored-form tests of presets, banks and value storages:
// the expected bytes are put together field by field from the record layouts, independently
// of the writers under test.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace pwtest {

using Bytes = std::vector<uint8_t>;

/// Appends little-endian numbers, stream strings and raw bytes.
class ByteBuilder
{
public:
    ByteBuilder& u32(uint32_t value)
    {
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * k)));
        return *this;
    }
    ByteBuilder& real(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int k = 0; k < 8; ++k)
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * k)));
        return *this;
    }
    /// A stream string: the byte count, then the bytes (given as UTF-8).
    ByteBuilder& str(const std::string& utf8)
    {
        u32(static_cast<uint32_t>(utf8.size()));
        bytes.insert(bytes.end(), utf8.begin(), utf8.end());
        return *this;
    }
    ByteBuilder& raw(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }

    Bytes bytes;
};

inline Bytes bytesOf(const brv::CDataBuffer& data)
{
    return Bytes(data.data(), data.data() + data.size());
}

inline void fillBuffer(brv::CDataBuffer& data, const Bytes& bytes)
{
    uint8_t* to = data.allocate(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(to, bytes.data(), bytes.size());
}

/// Everything written to buffer.
inline Bytes takeWritten(brv::CMemoryWriteBuffer& buffer)
{
    brv::CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    return bytesOf(data);
}

/// A stream over bytes that cannot tell its size or position, like a zlib stream: readers
/// meet its end only when a read fails.
class UnsizedReader : public brv::CInputStream
{
public:
    explicit UnsizedReader(const Bytes& bytes) : inner(bytes.data(), static_cast<int32_t>(bytes.size())) {}
    brv::CErrorChain* consume(int32_t count) override { return inner.consume(count); }
    brv::CErrorChain* read(void* buffer, int32_t count) override
    {
        largestRead = count > largestRead ? count : largestRead;
        return inner.read(buffer, count);
    }

    int32_t largestRead = 0;

private:
    brv::CMemoryReader inner;
};

} // namespace pwtest
