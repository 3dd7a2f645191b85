/*
 * Checks the path lookup on two points: the path must lead to the running program's own file, and
 * the length must come back in full however small the buffer is, so that a caller can ask first
 * and allocate afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/ModulePath.h"

using brv::modulePath;

// The platform layer is linked into this test program, so the module that holds it is the
// program; the kernel's own record of the program's file is the independent answer.
TEST(ModulePath, NamesTheFileOfTheModuleThatHoldsTheCode)
{
    char path[4096];
    const int32_t length = modulePath(path, sizeof path);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, static_cast<int32_t>(sizeof path));
    EXPECT_EQ(static_cast<size_t>(length), std::strlen(path));
    EXPECT_EQ(path[0], '/') << path;

    struct stat mine = {};
    struct stat program = {};
    ASSERT_EQ(stat(path, &mine), 0) << path;
    ASSERT_EQ(stat("/proc/self/exe", &program), 0);
    // Device and inode together identify a file, so this holds even where the two paths are
    // spelled differently.
    EXPECT_EQ(mine.st_dev, program.st_dev);
    EXPECT_EQ(mine.st_ino, program.st_ino);
}

TEST(ModulePath, ShortBufferGetsNoCutPathButTheLengthToAskWith)
{
    char full[4096];
    const int32_t length = modulePath(full, sizeof full);
    ASSERT_GT(length, 1);

    struct Case
    {
        const char* what;
        int32_t capacity;
        bool fits;
    };
    // The length leaves out the terminator: a path of 20 characters is refused at capacity 20 and
    // fits at 21.
    const Case cases[] = {
        {"one byte", 1, false},
        {"no room for the terminator", length, false},
        {"exactly enough", length + 1, true},
        {"more than enough", length + 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The '#' filling shows up a refused call that left the buffer untouched instead of making
        // it an empty string.
        std::string buffer(static_cast<size_t>(c.capacity), '#');
        EXPECT_EQ(modulePath(buffer.data(), c.capacity), length);
        if (c.fits)
            EXPECT_STREQ(buffer.c_str(), full);
        else
            EXPECT_EQ(buffer[0], '\0');
    }
    EXPECT_EQ(modulePath(nullptr, 0), length);
}
