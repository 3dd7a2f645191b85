/*
 * Checks reading from real files in a temporary folder: positions, short reads, names and the
 * texts of failures. A plain read must deliver the full count or fail, while a streamed read
 * reports how much it got. Failure texts carry the file name as the caller gave it together with
 * the system's error number.
 */
#include <gtest/gtest.h>

#include "Core/Streams/CFileReader.h"
#include "Core/Support/StreamTestSupport.h"

using namespace brv;
using namespace brv::test;

TEST(CFileReader, ReadPastTheEndFailsNamingRequiredAndReadCounts)
{
    TempFolder folder;
    std::string path = folder.path("ten.bin");
    writeFile(path, noise(10, 1));
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(path.c_str()), 0), nullptr);
    // Ten bytes with the position at 6 leave four to read.
    ASSERT_EQ(reader.setPosition(6), nullptr);
    uint8_t out[10];
    EXPECT_EQ(takeMessage(reader.read(out, 10)),
              "Unable to read from file '" + path + "' (required 10 bytes, read 4 bytes).");

    // The position is set again so that the streamed read starts from the same place as the failed
    // one.
    ASSERT_EQ(reader.setPosition(6), nullptr);
    // The count goes in as the room available and comes out as the bytes delivered, so it has to
    // be set again before every call.
    int32_t count = 10;
    ASSERT_EQ(reader.readStreamed(out, &count), nullptr);
    EXPECT_EQ(count, 4);
    count = 10;
    ASSERT_EQ(reader.readStreamed(out, &count), nullptr);
    // Being at the end is no failure for a streamed read; a count of zero is the only sign of it.
    EXPECT_EQ(count, 0);
}

TEST(CFileReader, PositionSizeAndConsumeAreInBytes)
{
    TempFolder folder;
    std::string path = folder.path("data.bin");
    Bytes bytes = noise(1000, 2);
    writeFile(path, bytes);
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(path.c_str()), 0), nullptr);
    int64_t size = 0;
    ASSERT_EQ(reader.getSize(&size), nullptr);
    EXPECT_EQ(size, 1000);
    ASSERT_EQ(reader.consume(300), nullptr);
    // A negative count moves back: 300 - 100 leaves the position at 200, which the byte read below
    // confirms.
    ASSERT_EQ(reader.consume(-100), nullptr);
    int64_t position = 0;
    ASSERT_EQ(reader.getPosition(&position), nullptr);
    EXPECT_EQ(position, 200);
    uint8_t b = 0;
    ASSERT_EQ(reader.read(&b, 1), nullptr);
    EXPECT_EQ(b, bytes[200]);
}

TEST(CFileReader, BackslashesSeparateFoldersButTheMessageKeepsTheNameAsGiven)
{
    TempFolder folder;
    std::string path = folder.path("sub");
    std::filesystem::create_directory(path);
    writeFile(path + "/file.txt", "abc");
    // The folder and file are made with a slash and opened with a backslash, so the reader has to
    // convert the name for the system while keeping the given spelling for name().
    std::string backslashed = path + "\\file.txt";
    CFileReader reader;
    ASSERT_EQ(reader.open(CString(backslashed.c_str()), 0), nullptr);
    EXPECT_EQ(textOf(reader.name()), backslashed);
    uint8_t out[3];
    ASSERT_EQ(reader.read(out, 3), nullptr);
    EXPECT_EQ(out[2], 'c');

    std::string missing = path + "\\missing.txt";
    CFileReader other;
    EXPECT_EQ(takeMessage(other.open(CString(missing.c_str()), 0)),
              "Unable to open file '" + missing + "' for reading (error 2, flags 0).");
    // A failed open leaves no name behind, so the name is set only for a file that is open.
    EXPECT_TRUE(other.name().isEmpty());
}

TEST(CFileReader, AFolderIsNotAFile)
{
    TempFolder folder;
    CFileReader reader;
    std::string path = folder.folder().string();
    EXPECT_EQ(takeMessage(reader.open(CString(path.c_str()), 0)),
              "Unable to open file '" + path + "' for reading (error 21, flags 0).");
}

TEST(CFileReader, UnicodeNamesReachTheFileSystemAsUtf8)
{
    TempFolder folder;
    std::string utf8Name = folder.path("caf\xC3\xA9.txt");
    writeFile(utf8Name, "xyz");
    CString name;
    // The name is decoded from UTF-8 into characters here, and the reader has to encode it back to
    // the same bytes to find the file.
    name.assignUtf8(utf8Name.c_str());
    CFileReader reader;
    ASSERT_EQ(reader.open(name, 0), nullptr);
    int64_t size = 0;
    ASSERT_EQ(reader.getSize(&size), nullptr);
    EXPECT_EQ(size, 3);
}

TEST(CFileReader, CloseTwiceSucceedsAndEmptiesTheName)
{
    TempFolder folder;
    std::string path = folder.path("a.txt");
    writeFile(path, "a");
    CFileReader reader;
    // Closing a reader that was never opened also succeeds.
    EXPECT_EQ(reader.close(), nullptr);
    ASSERT_EQ(reader.open(CString(path.c_str()), 0), nullptr);
    EXPECT_EQ(reader.close(), nullptr);
    EXPECT_TRUE(reader.name().isEmpty());
    EXPECT_EQ(reader.close(), nullptr);
}
