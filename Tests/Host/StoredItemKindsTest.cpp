// What stands in the place of a stored item at a host's scan: the library loaded and an
// instance started as a host does, with a named pipe where a setting or the default preset
// is kept (a file another program was to write, or a mistake). Nothing of it is waited on.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/ChildTest.h"
#include "VstHost.h"

using namespace pwtest;

namespace {

// An instance's start reads these items; the product's own lie in its folder below the
// maker's, the rest are shared by every plug-in of the maker.
struct Item
{
    const char* folder;   // below the user's application-data folder
    const char* name;
};
const std::vector<Item> kItemsReadAtStart = {
    {"Brelvin/Audio Plug-Ins/Punchwright", "default-preset"},
    {"Brelvin/Audio Plug-Ins/Punchwright", "ui-scale"},
    {"Brelvin/Audio Plug-Ins", "oversampling-level"},
    {"Brelvin/Audio Plug-Ins", "force-2ch"},
    {"Brelvin/Audio Plug-Ins", "vst-func-sync"},
};

// How long a start may take before it counts as waiting for ever: far beyond a start's own
// time (well under a second), so that only a wait fails.
constexpr int kStartSeconds = 20;

} // namespace

// A named pipe with no writer where an item is kept: the library loads and an instance
// opens, starts and closes as without the item, and the pipe is left as it was.
TEST(PluginStart, ANamedPipeInAnItemsPlaceIsNotWaitedOnAndIsLeftAsItWas)
{
    for (const Item& item : kItemsReadAtStart) {
        SCOPED_TRACE(item.name);
        TemporaryAppDataFolders folders("pw-host-pipe");
        const std::string folder = folders.base + "/user/" + item.folder;
        std::filesystem::create_directories(folder);
        const std::string pipe = folder + "/" + item.name;
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

        const ChildOutcome outcome = runInChild(
            [] {
                ASSERT_EQ(dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
                    << "the library is loaded already: its stores would not look at the folders again";
                PluginLibrary library;
                ASSERT_NE(library.entry, nullptr) << dlerror();
                FakeHostState host;
                currentHost() = &host;
                {
                    Instance instance(library);
                    ASSERT_NE(instance.effect, nullptr);
                    EXPECT_GT(instance.effect->numParams, 0);
                    instance.start(48000.0f, 512);
                    instance.stop();
                }
                currentHost() = nullptr;
            },
            kStartSeconds);
        EXPECT_FALSE(outcome.failed) << "the start failed (its lines above) " << outcome.reason;
        struct stat after{};
        ASSERT_EQ(lstat(pipe.c_str(), &after), 0);
        EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the pipe was replaced";
    }
}
