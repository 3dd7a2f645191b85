// The controls store settings (toggles, the last update-check date) through the product's
// stores. Run as one program, every test shares the program's temporary folders, and none
// may reach the settings of the user who runs the tests.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

namespace fs = std::filesystem;

// Stores one probe item through each store and then looks for its file on disk: it has to be below
// the program's own folder and absent from the folders that were in force at the start.
TEST(ProgramSettingsFolder, BothStoresKeepTheirItemsInTheProgramsFolderNotTheUsers)
{
    const std::string& own = pwtest::programAppDataFolders().base;
    const pwtest::StartingAppDataFolders& starting = pwtest::startingAppDataFolders();
    // Were the two the same, the search for stray files below would look in the replacement folder
    // and prove nothing, so the test stops here.
    ASSERT_NE(starting.user, own + "/user") << "the user's folder was read before it was replaced";
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), own + "/user");

    struct Case { const char* what; CApplicationData* store; const char* item; const char* folder; };
    const Case cases[] = {
        {"the product's store", &CLocalData::instance(), "program-folder-local-probe",
         "/Brelvin/Audio Plug-Ins/Punchwright/"},
        {"the maker's store", &CGlobalData::instance(), "program-folder-global-probe", "/Brelvin/Audio Plug-Ins/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(pwtest::storeTextSetting(*c.store, c.item, "kept"));
        // Each folder begins and ends with a slash, so the parts join directly: the second case
        // looks for "/user/Brelvin/Audio Plug-Ins/program-folder-global-probe" below the program's
        // folder.
        EXPECT_TRUE(fs::exists(own + "/user" + c.folder + c.item));
        for (const std::string& root : {starting.user, starting.common}) {
            // An empty root would turn the path into "/Brelvin/...", at the top of the file
            // system, so it is skipped.
            if (!root.empty()) {
                EXPECT_FALSE(fs::exists(root + c.folder + c.item)) << root;
            }
        }
    }

    // Folders of a scope of their own (for a library a test loads) give the program's back.
    {
        // The scope replaces both variables while it lives; the checks after the block rely on its
        // destructor having run.
        pwtest::TemporaryAppDataFolders scope("pw-scope");
        EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), scope.base + "/user");
    }
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), own + "/user");
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_DIRS")), own + "/common");
}

TEST(ProgramSettingsFolder, SnapshotsTellEveryEntryMadeChangedOrRemoved)
{
    pwtest::TemporaryAppDataFolders scratch("pw-snapshot");
    const std::string folder = scratch.base + "/user/Brelvin";
    EXPECT_TRUE(pwtest::folderSnapshot(folder).empty()) << "no folder: nothing";
    ASSERT_TRUE(fs::create_directories(folder + "/Audio Plug-Ins"));
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the snapshot is taken.
    std::ofstream(folder + "/Audio Plug-Ins/kept") << "same";
    std::ofstream(folder + "/Audio Plug-Ins/changed") << "old";
    std::ofstream(folder + "/Audio Plug-Ins/removed") << "old";
    const std::map<std::string, std::string> before = pwtest::folderSnapshot(folder);
    // The folder given is not counted itself, only what lies below it.
    EXPECT_EQ(before.size(), 4u) << "a folder and three files";
    EXPECT_TRUE(pwtest::folderChanges(before, pwtest::folderSnapshot(folder)).empty());

    std::ofstream(folder + "/Audio Plug-Ins/changed") << "longer than before";
    ASSERT_EQ(unlink((folder + "/Audio Plug-Ins/removed").c_str()), 0);
    std::ofstream(folder + "/Audio Plug-Ins/made") << "new";
    std::ofstream(folder + "/Audio Plug-Ins/kept") << "SAME";   // same size, maybe the same time

    const std::vector<std::string> changes = pwtest::folderChanges(before, pwtest::folderSnapshot(folder));
    ASSERT_EQ(changes.size(), 4u) << ::testing::PrintToString(changes);
    // The changes are expected in the order of their paths, whatever their kind and the order in
    // which they were made above.
    const char* const expectedStarts[] = {"/Audio Plug-Ins/changed changed", "/Audio Plug-Ins/kept changed",
                                          "/Audio Plug-Ins/made was made", "/Audio Plug-Ins/removed was removed"};
    // A search backwards from position 0 can match only at the start, so this tests the prefix and
    // leaves the rest of the message free.
    for (size_t i = 0; i < changes.size(); ++i)
        EXPECT_EQ(changes[i].rfind(expectedStarts[i], 0), 0u) << changes[i];
}

} // namespace
