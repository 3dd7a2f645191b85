/*
 * Checks a byte buffer that holds up to 32 bytes inside itself and larger contents on the heap.
 * allocate() sets the size, resize() also keeps the bytes that fit, and assign() copies another
 * buffer. The tests go back and forth across the 32-byte limit, where the storage changes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Base/CDataBuffer.h"

using brv::CDataBuffer;

TEST(CDataBuffer, UpToThirtyTwoBytesLiveInsideTheRecord)
{
    CDataBuffer data;
    EXPECT_EQ(data.data(), nullptr);
    EXPECT_EQ(data.size(), 0);
    ASSERT_NE(data.allocate(32), nullptr);
    EXPECT_TRUE(data.isInline());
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
    // Marks the last of the 5000 bytes, so the next growth has to carry over the full old size and
    // not just the start.
    data.data()[4999] = 'z';
    ASSERT_NE(data.resize(9000), nullptr);
    EXPECT_EQ(std::memcmp(data.data(), "0123", 4), 0);
    EXPECT_EQ(data.data()[4999], 'z');
}

TEST(CDataBuffer, AssignCopiesTheBytesInlineOrOnTheHeapAndLeavesTheSourceAlone)
{
    for (int size : {0, 5, 32, 33, 5000}) {
        SCOPED_TRACE(size);
        CDataBuffer source;
        source.allocate(size);
        for (int i = 0; i < size; ++i)
            source.data()[i] = static_cast<uint8_t>(i * 7);
        CDataBuffer copy;
        // The text and its terminator make 40 bytes, so the copy starts on the heap and must
        // return inline for sizes up to 32.
        std::memcpy(copy.allocate(40), "old contents of the copy, forty bytes!!", 40);
        ASSERT_TRUE(copy.assign(source));
        ASSERT_EQ(copy.size(), size);
        EXPECT_EQ(copy.isInline(), size <= 32);
        if (size > 0) {
            EXPECT_NE(copy.data(), source.data());
            EXPECT_EQ(std::memcmp(copy.data(), source.data(), static_cast<size_t>(size)), 0);
        }
        ASSERT_TRUE(copy.assign(copy)) << "itself: nothing changes";
        EXPECT_EQ(copy.size(), size);
    }
}
