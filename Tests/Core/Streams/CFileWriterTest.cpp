/*
 * Checks writing to real files: replacing, appending, seeking past the end and failing. A rewrite
 * becomes visible under the file's name only when the writer is closed or destroyed, so the tests
 * compare the file before and after that point. They also look at the folder and the permissions,
 * which a replacement could disturb.
 */
#include <gtest/gtest.h>

#include "Core/Streams/CFileWriter.h"
#include "Core/Support/StreamTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// Sorted because a directory iterator gives its entries in no defined order.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(CFileWriter, RewritingReplacesTheFileWhenClosedAndLeavesNothingElse)
{
    TempFolder folder;
    std::string path = folder.path("preset.cpf");
    // The old text is longer than the new one, so a file overwritten in place without being cut
    // would show a leftover tail.
    const std::string old = "old contents that are longer";
    writeFile(path, old);
    // Set explicitly so that the check after the close shows the old file's permissions carried
    // over to the new contents.
    std::filesystem::permissions(path, std::filesystem::perms(0640));

    CFileWriter writer;
    ASSERT_EQ(writer.open(CString(path.c_str()), 0, false), nullptr);
    ASSERT_EQ(writer.write("new", 3), nullptr);
    // Until the close, readers still see the whole old file.
    EXPECT_EQ(readFile(path), Bytes(old.begin(), old.end()));
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(readFile(path), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    // The preset must be the only entry left: no helper file may remain in the folder after the
    // commit.
    EXPECT_EQ(namesIn(folder.folder()), std::vector<std::string>{"preset.cpf"});
}

TEST(CFileWriter, DestructionClosesAndCommitsTheFile)
{
    TempFolder folder;
    std::string path = folder.path("new.bin");
    {
        // The inner scope ends the writer's life without a close(), so the destructor has to
        // commit the file. The value is stored with its low byte first.
        CFileWriter writer;
        ASSERT_EQ(writer.open(CString(path.c_str()), 0, false), nullptr);
        ASSERT_EQ(writer.writeUInt32(0x01020304), nullptr);
    }
    EXPECT_EQ(readFile(path), (Bytes{4, 3, 2, 1}));
}

TEST(CFileWriter, AppendingKeepsTheContentsAndWritesAtTheEnd)
{
    TempFolder folder;
    std::string path = folder.path("log.txt");
    // The first round finds no file and has to create it; the second has to keep "ab" and add to
    // it.
    for (const char* piece : {"ab", "cd"}) {
        CFileWriter writer;
        ASSERT_EQ(writer.open(CString(path.c_str()), 0, true), nullptr);
        ASSERT_EQ(writer.write(piece, 2), nullptr);
        ASSERT_EQ(writer.close(), nullptr);
    }
    EXPECT_EQ(readFile(path), (Bytes{'a', 'b', 'c', 'd'}));
}

TEST(CFileWriter, PositionsPastTheEndLeaveAGapOfZeros)
{
    TempFolder folder;
    std::string path = folder.path("gap.bin");
    CFileWriter writer;
    ASSERT_EQ(writer.open(CString(path.c_str()), 0, false), nullptr);
    // Moving to 3 in an empty file and writing one byte gives size 4 and position 4, with bytes 0
    // to 2 reading as zeros.
    ASSERT_EQ(writer.setPosition(3), nullptr);
    ASSERT_EQ(writer.write("x", 1), nullptr);
    int64_t size = 0;
    int64_t position = 0;
    ASSERT_EQ(writer.getSize(&size), nullptr);
    ASSERT_EQ(writer.getPosition(&position), nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(position, 4);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(readFile(path), (Bytes{0, 0, 0, 'x'}));
}

TEST(CFileWriter, FailuresNameTheFileAndTheSystemError)
{
    TempFolder folder;
    // The backslash counts as a separator, so the open fails for want of the folder, yet the
    // message keeps the name as given.
    std::string missing = folder.path("no-folder\\item");
    CFileWriter writer;
    EXPECT_EQ(takeMessage(writer.open(CString(missing.c_str()), 0, false)),
              "Unable to open file '" + missing + "' for rewriting (error 2, flags 0).");
    // The same writer is used for each attempt, so a failed open must leave it ready to be opened
    // again.
    EXPECT_EQ(takeMessage(writer.open(CString(missing.c_str()), 0, true)),
              "Unable to open file '" + missing + "' for appending (error 2, flags 0).");
    std::string self = folder.folder().string();
    EXPECT_EQ(takeMessage(writer.open(CString(self.c_str()), 0, false)),
              "Unable to open file '" + self + "' for rewriting (error 21, flags 0).");

    // A full device refuses the bytes: ENOSPC.
    ASSERT_EQ(writer.open(CString("/dev/full"), 0, false), nullptr);
    EXPECT_EQ(takeMessage(writer.write("abc", 3)), "Unable to write to file '/dev/full' (error 28).");
    // The write error was already reported, and closing afterwards still succeeds.
    EXPECT_EQ(writer.close(), nullptr);
}
