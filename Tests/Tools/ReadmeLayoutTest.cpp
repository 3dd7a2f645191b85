// The README's layout table names every folder of the sources, the tools and the tests, and
// every script, as they are in the clone: a folder is named in the row of the folder itself
// or of a folder above it, by its path from that folder ("`Values/Converters`" in the row of
// `Sources/Audio`).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = PW_SOURCE_DIR;

/// The rows of the table under "## Layout": the folder of the first cell, the text of the row.
std::map<std::string, std::string> layoutRows(const std::string& readme)
{
    std::map<std::string, std::string> rows;
    const size_t start = readme.find("\n## Layout\n");
    if (start == std::string::npos)
        return rows;
    const size_t end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (size_t at = section.find("\n| `"); at != std::string::npos; at = section.find("\n| `", at + 1)) {
        const size_t nameEnd = section.find('`', at + 4);
        const size_t lineEnd = section.find('\n', at + 1);
        rows[section.substr(at + 4, nameEnd - at - 4)] = section.substr(nameEnd, lineEnd - nameEnd);
    }
    return rows;
}

/// Whether a row names path: the row of the path itself, a row that holds the path between
/// backquotes, or one of a folder above it that holds the rest of the path so.
bool named(const std::map<std::string, std::string>& rows, const std::string& path)
{
    for (const auto& [folder, text] : rows) {
        if (folder == path || text.find("`" + path + "`") != std::string::npos)
            return true;
        if (path.rfind(folder + "/", 0) == 0 && text.find("`" + path.substr(folder.size() + 1) + "`") != std::string::npos)
            return true;
    }
    return false;
}

TEST(ReadmeLayout, NamesEveryFolderOfTheSourcesToolsAndTestsAndEveryScript)
{
    const std::map<std::string, std::string> rows = layoutRows(pwtest::readWhole(kSource + "/README.md"));
    ASSERT_FALSE(rows.empty()) << "README.md has no layout table";

    std::vector<std::string> unnamed;
    int folders = 0;
    for (const char* top : {"Sources", "Tools", "Tests"}) {
        for (auto entry = fs::recursive_directory_iterator(kSource + "/" + top); entry != fs::recursive_directory_iterator();
             ++entry) {
            if (entry->path().filename().string().front() == '.') {
                entry.disable_recursion_pending();
                continue;
            }
            if (!entry->is_directory())
                continue;
            ++folders;
            const std::string path = entry->path().lexically_relative(kSource).string();
            if (!named(rows, path))
                unnamed.push_back(path);
        }
    }
    int scripts = 0;
    for (const auto& entry : fs::directory_iterator(kSource + "/scripts")) {
        ++scripts;
        if (!named(rows, "scripts/" + entry.path().filename().string()))
            unnamed.push_back("scripts/" + entry.path().filename().string());
    }
    // Sources, Tools and Tests hold 40, 9 and 54 folders; scripts holds 8 scripts.
    EXPECT_GE(folders, 100);
    EXPECT_GE(scripts, 8);
    std::sort(unnamed.begin(), unnamed.end());
    std::string list;
    for (const std::string& path : unnamed)
        list += "\n  " + path;
    EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " of " << folders << " folders and " << scripts
                                 << " scripts are not named in the README's layout table:" << list;
}

} // namespace
