/*
 * Checks the byte layout of doubles and counted data blocks by writing them to a memory buffer,
 * taking the bytes out and reading them back. Damaged blocks are then read or skipped, and each
 * must fail with its message and leave the destination buffer empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

namespace {

// Copies the written bytes into a vector, which stays valid after the local buffer is gone.
// Deleting the result is harmless on success, when it is null.
std::vector<uint8_t> taken(brv::CMemoryWriteBuffer& out)
{
    brv::CDataBuffer data;
    delete out.takeData(data, false);
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

} // namespace

TEST(StreamDoubles, WriteLittleEndianBinary64AndReadEveryPatternBack)
{
    // 1.0 is 0x3FF0000000000000: its bytes least significant first.
    brv::CMemoryWriteBuffer one;
    ASSERT_EQ(one.writeDouble(1.0), nullptr);
    EXPECT_EQ(taken(one), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

    // Includes values that are easily altered on the way: negative zero, a subnormal, infinity,
    // NaN and 0.8, which has no exact binary form.
    const double values[] = {0.0, -0.0, 1.25, -3.5e-310, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 0.8};
    for (double v : values) {
        SCOPED_TRACE(v);
        brv::CMemoryWriteBuffer out;
        ASSERT_EQ(out.writeDouble(v), nullptr);
        std::vector<uint8_t> bytes = taken(out);
        brv::CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        double back = 0;
        ASSERT_EQ(reader.readDouble(&back), nullptr);
        // Compares bits because == would accept 0.0 for -0.0 and would reject NaN even when it
        // came back unchanged.
        EXPECT_EQ(std::memcmp(&back, &v, 8), 0) << "the same bits";
    }
}

TEST(StreamDataBlocks, CountsAreCheckedBeforeTheBlockIsReadOrSkipped)
{
    const uint8_t payload[] = {1, 2, 3};
    brv::CMemoryWriteBuffer out;
    ASSERT_EQ(out.writeDataBuffer(payload, 3), nullptr);
    ASSERT_EQ(out.writeDataBuffer(nullptr, 0), nullptr);
    std::vector<uint8_t> bytes = taken(out);
    // A block is a four-byte little-endian count followed by the payload. The empty block is just
    // its zero count and may be written from a null pointer.
    ASSERT_EQ(bytes, (std::vector<uint8_t>{3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0}));

    brv::CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    brv::CDataBuffer block;
    ASSERT_EQ(reader.readDataBuffer(block), nullptr);
    EXPECT_EQ(block.size(), 3);
    EXPECT_EQ(block.data()[2], 3);
    // Steps over the empty block's count, which uses up the last of the 11 bytes.
    ASSERT_EQ(reader.skipDataBuffer(), nullptr);
    EXPECT_EQ(reader.getMemoryPointer(), nullptr) << "at the end";

    struct Case { const char* what; std::vector<uint8_t> bytes; bool skip; const char* message; };
    // The bytes 0, 0, 0, 0x80 are the count 0x80000000, or 2147483648. As a signed 32-bit number
    // it would be negative, so the message must show it unsigned. The count 9 is in range, and
    // skipping it fails only when the one byte left is consumed.
    const Case cases[] = {
        {"a count beyond the bytes left", {4, 0, 0, 0, 1, 2, 3}, false,
         "Data block length 4 exceeds the data left (3 bytes)."},
        {"a count with the top bit set", {0, 0, 0, 0x80}, false, "Data block length 2147483648 exceeds"},
        {"skipping a count with the top bit set", {0xFF, 0xFF, 0xFF, 0xFF}, true, "Data block length 4294967295"},
        {"skipping past the end", {9, 0, 0, 0, 1}, true, "Premature end of memory resource while consuming"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brv::CMemoryReader bad(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        brv::CDataBuffer into;
        std::vector<std::string> lines = pwtest::takeLines(c.skip ? bad.skipDataBuffer() : bad.readDataBuffer(into));
        ASSERT_FALSE(lines.empty());
        // Compares the start only, since some of the expected messages are given without their
        // ending.
        EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
        EXPECT_EQ(into.size(), 0) << "nothing sized by the damaged count";
    }
}
