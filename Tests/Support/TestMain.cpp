// The main of every test program. Before the first test the program's stores are pointed at
// its own temporary application-data folders, so that no test, in whatever order or company
// it runs, reads or writes the settings of the user who runs it; after the last test the
// product's folders in the user's and the all-users folders that the program started with
// must be as they were.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Support/TestSupport.h"

namespace {

// Where the stores put everything (the framework's and the product's stores alike).
constexpr const char* kMakerFolder = "/Brelvin";

class SettingsFolderEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        const pwtest::StartingAppDataFolders& starting = pwtest::startingAppDataFolders();
        const std::string& own = pwtest::programAppDataFolders().base;
        for (const std::string& root : {starting.user, starting.common}) {
            // A death test's child starts in the folders of the program that started it,
            // which are no user's.
            if (!root.empty() && root.compare(0, own.size(), own) != 0)
                watched[root + kMakerFolder] = pwtest::folderSnapshot(root + kMakerFolder);
        }
    }

    void TearDown() override
    {
        for (const auto& [folder, before] : watched) {
            for (const std::string& change : pwtest::folderChanges(before, pwtest::folderSnapshot(folder)))
                ADD_FAILURE() << "The tests touched the settings of the user who runs them: " << folder << change;
        }
    }

private:
    std::map<std::string, std::map<std::string, std::string>> watched;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new SettingsFolderEnvironment);   // gtest owns it
    return RUN_ALL_TESTS();
}
