/*
 * Checks how a reader over a fixed block of memory behaves at the block's edges: reads and
 * consumes past the end, a position equal to the size, and values below zero. The tests share one
 * ten-byte array and a helper that fetches the position, because a refused call must leave the
 * position where it was. Calls answer null on success and otherwise an error chain, which
 * takeMessage or takeLines turns into text.
 */
#include <gtest/gtest.h>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Support/StreamTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// Each byte equals its own index, so a value read back tells where it came from.
const uint8_t kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

int64_t positionOf(CMemoryReader& reader)
{
    int64_t position = -1;
    EXPECT_EQ(reader.getPosition(&position), nullptr);
    return position;
}

} // namespace

TEST(CMemoryReader, ReadPastTheEndFailsNamingPositionCountAndSizeAndKeepsThePosition)
{
    CMemoryReader reader(kTen, 10);
    ASSERT_EQ(reader.setPosition(8), nullptr);
    uint8_t out[3] = {};
    // 8 + 3 = 11 exceeds the size of 10, so the read fails whole instead of giving the two bytes
    // left.
    std::vector<std::string> lines = takeLines(reader.read(out, 3));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 8, count 3, size 10).");
    EXPECT_EQ(lines[1].rfind("Sources/Core/Streams/CMemoryReader( ", 0), 0u) << lines[1];
    EXPECT_EQ(positionOf(reader), 8);

    ASSERT_EQ(reader.read(out, 2), nullptr);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(positionOf(reader), 10);
}

TEST(CMemoryReader, ConsumePastTheEndFailsAndKeepsThePosition)
{
    CMemoryReader reader(kTen, 10);
    ASSERT_EQ(reader.consume(4), nullptr);
    EXPECT_EQ(takeMessage(reader.consume(7)),
              "Premature end of memory resource while consuming (pos 4, count 7, size 10).");
    EXPECT_EQ(positionOf(reader), 4);
    EXPECT_EQ(reader.consume(6), nullptr);
    EXPECT_EQ(positionOf(reader), 10);
}

TEST(CMemoryReader, ReadStreamedReturnsWhatRemainsThenNothing)
{
    CMemoryReader reader(kTen, 10);
    ASSERT_EQ(reader.setPosition(8), nullptr);
    uint8_t out[5] = {};
    int32_t count = 5;
    ASSERT_EQ(reader.readStreamed(out, &count), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[1], 9);
    // The first call overwrote the count with 2, so the request is set again; at the end the
    // answer is 0 without an error.
    count = 5;
    ASSERT_EQ(reader.readStreamed(out, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(CMemoryReader, PositionMayEqualTheSizeWhereNoMemoryIsLeft)
{
    CMemoryReader reader(kTen, 10);
    EXPECT_EQ(reader.getMemoryPointer(), kTen);
    ASSERT_EQ(reader.setPosition(9), nullptr);
    EXPECT_EQ(reader.getMemoryPointer(), kTen + 9);
    ASSERT_EQ(reader.setPosition(10), nullptr);
    // Position 10 is valid but has no byte behind it, hence null and not kTen + 10.
    EXPECT_EQ(reader.getMemoryPointer(), nullptr);
    EXPECT_EQ(takeMessage(reader.setPosition(11)), "Positioning beyond memory resource end (newpos 11, size 10).");
    EXPECT_EQ(positionOf(reader), 10);
    int64_t size = 0;
    ASSERT_EQ(reader.getSize(&size), nullptr);
    EXPECT_EQ(size, 10);
}

TEST(CMemoryReader, CountsAndPositionsBelowZeroFailWithoutMoving)
{
    CMemoryReader reader(kTen, 10);
    ASSERT_EQ(reader.setPosition(5), nullptr);
    uint8_t out[1];
    EXPECT_NE(takeMessage(reader.read(out, -1)), "");
    EXPECT_NE(takeMessage(reader.consume(-2)), "");
    EXPECT_NE(takeMessage(reader.setPosition(-1)), "");
    EXPECT_EQ(positionOf(reader), 5);
}
