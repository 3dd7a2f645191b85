/*
 * Checks a byte buffer that holds small contents in its own record and larger ones on the heap, on
 * both sides of the 32-byte limit and across resizes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Core/CDataBuffer.h"

using brv::CDataBuffer;

TEST(CDataBuffer, UpToThirtyTwoBytesLiveInsideTheRecord)
{
    CDataBuffer data;
    EXPECT_EQ(data.data(), nullptr);
    EXPECT_EQ(data.size(), 0);
    ASSERT_NE(data.allocate(32), nullptr);
    EXPECT_TRUE(data.isInline());
    // One byte past the limit: 32 still fits inline, 33 does not.
    ASSERT_NE(data.allocate(33), nullptr);
    EXPECT_FALSE(data.isInline());
    EXPECT_EQ(data.size(), 33);
    data.release();
    EXPECT_EQ(data.data(), nullptr);
    EXPECT_EQ(data.size(), 0);
}

TEST(CDataBuffer, ResizeKeepsTheContentsAndMovesToTheHeapOnlyToGrow)
{
    CDataBuffer data;
    std::memcpy(data.allocate(10), "0123456789", 10);
    ASSERT_NE(data.resize(4), nullptr);
    EXPECT_TRUE(data.isInline());
    EXPECT_EQ(data.size(), 4);
    ASSERT_NE(data.resize(5000), nullptr);
    EXPECT_FALSE(data.isInline());
    EXPECT_EQ(std::memcmp(data.data(), "0123", 4), 0);
    // Marks the last byte, so the next growth is checked at both ends of the old contents.
    data.data()[4999] = 'z';
    ASSERT_NE(data.resize(9000), nullptr);
    EXPECT_EQ(std::memcmp(data.data(), "0123", 4), 0);
    EXPECT_EQ(data.data()[4999], 'z');
}
