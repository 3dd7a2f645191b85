#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Platform/CPlatformFile.h"

using brv::CPlatformFile;

namespace {

class TempFolder
{
public:
    TempFolder()
    {
        std::random_device random;
        do
            root = std::filesystem::temp_directory_path() / ("pw-platform-" + std::to_string(random()));
        while (!std::filesystem::create_directory(root));
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string path(const char* name) const { return (root / name).string(); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::filesystem::path root;
};

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

int writeAll(CPlatformFile& file, const std::string& text)
{
    int32_t done = 0;
    return file.write(text.data(), static_cast<int32_t>(text.size()), &done);
}

} // namespace

TEST(CPlatformFile, AReplacementThatGivesWayKeepsTheOldFileAndLeavesNoTemporary)
{
    TempFolder folder;
    std::string path = folder.path("item");
    put(path, "old");
    CPlatformFile file;
    ASSERT_EQ(file.openForWriting(path.c_str(), false), 0);
    ASSERT_EQ(writeAll(file, "half"), 0);
    EXPECT_EQ(folder.names().size(), 2u);   // the old file and the temporary one
    file.keepOldFileOnClose();
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"item"});
}

TEST(CPlatformFile, DestroyingAnOpenReplacementKeepsTheOldFile)
{
    TempFolder folder;
    std::string path = folder.path("item");
    put(path, "old");
    {
        CPlatformFile file;
        ASSERT_EQ(file.openForWriting(path.c_str(), false), 0);
        ASSERT_EQ(writeAll(file, "new"), 0);
    }
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"item"});
}

TEST(CPlatformFile, ASymbolicLinkIsWrittenThroughNotReplaced)
{
    TempFolder folder;
    std::string target = folder.path("target");
    std::string link = folder.path("link");
    put(target, "old");
    std::filesystem::create_symlink(target, link);
    CPlatformFile file;
    ASSERT_EQ(file.openForWriting(link.c_str(), false), 0);
    ASSERT_EQ(writeAll(file, "new"), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(contents(target), "new");
}

TEST(CPlatformFile, ReadingStopsShortOnlyAtTheEnd)
{
    TempFolder folder;
    std::string path = folder.path("data");
    put(path, "abcdef");
    CPlatformFile file;
    ASSERT_EQ(file.openForReading(path.c_str()), 0);
    char out[10];
    int32_t done = 0;
    ASSERT_EQ(file.read(out, 4, &done), 0);
    EXPECT_EQ(done, 4);
    ASSERT_EQ(file.read(out, 10, &done), 0);
    EXPECT_EQ(done, 2);
    int64_t position = 0;
    ASSERT_EQ(file.seek(1, CPlatformFile::ESeekFrom::kStart, &position), 0);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.close(), 0);
}
