// The editor's folders are layers: windows, then the UI parameters and lists, then the views
// and all that is built on them. A lower folder that includes a header of a higher one ties
// itself to what is built on it (the two then include each other), so the folders below the
// views are read here for any such include.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(UILayers, TheFoldersBelowTheViewsIncludeNoHeaderOfAFolderAboveThem)
{
    // Bottom to top, as the folders may include one another.
    const std::vector<std::string> layers = {"Windows", "Params",   "Views",  "Behaviour", "Text",
                                             "Controls", "Meters", "Presets", "Surface"};
    // As many source files as the two folders held when this was written; fewer means the
    // walk missed them.
    constexpr size_t kFilesAtLeast = 58;
    const std::regex include(R"re(^\s*#\s*include\s*"UI/([A-Za-z]+)/)re");
    size_t files = 0;
    for (const std::string lower : {"Windows", "Params"}) {
        const auto rank = [&](const std::string& folder) {
            return std::find(layers.begin(), layers.end(), folder) - layers.begin();
        };
        for (const auto& entry : fs::directory_iterator(fs::path(PW_SOURCE_DIR) / "Sources/UI" / lower)) {
            if (entry.path().extension() != ".h" && entry.path().extension() != ".cpp")
                continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch found;
                if (std::regex_search(line, found, include) && rank(found[1]) > rank(lower))
                    ADD_FAILURE() << entry.path().string() << ":" << number << " reaches up: " << line;
            }
        }
    }
    EXPECT_GE(files, kFilesAtLeast);
}
