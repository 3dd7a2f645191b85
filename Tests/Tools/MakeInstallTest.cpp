// `make install` as a user runs it: into a home of the test's own, from a build that is
// already there, with and without the folders a user names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

using pwtest::runTool;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

/// make install with HOME and the given variables only, from a build folder that holds the
/// plug-in and nothing else: a run that tried to build would fail there or create files.
ToolRun makeInstall(const ScratchFolder& scratch, const std::vector<std::string>& variables)
{
    std::vector<std::string> args{"-i", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (scratch / "home")};
    args.insert(args.end(), variables.begin(), variables.end());
    args.insert(args.end(), {"make", "--no-print-directory", "-C", PW_SOURCE_DIR, "install", "BUILD=" + (scratch / "build")});
    return runTool("/usr/bin/env", args, scratch.path);
}

void prepare(const ScratchFolder& scratch)
{
    std::filesystem::create_directories(scratch / "home");
    std::filesystem::create_directories(scratch / "build");
    std::filesystem::copy_file(PW_PLUGIN_PATH, scratch / "build/Punchwright.so");
}

bool sameBytes(const std::string& a, const std::string& b)
{
    return pwtest::readWhole(a) == pwtest::readWhole(b) && !pwtest::readWhole(a).empty();
}

TEST(MakeInstall, PutsThePluginInTheHostsDefaultUserFoldersWithoutBuilding)
{
    ScratchFolder scratch;
    prepare(scratch);
    const ToolRun run = makeInstall(scratch, {});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string vst = scratch / "home/.vst/Punchwright.so";
    const std::string lxvst = scratch / "home/.lxvst/Punchwright.so";
    EXPECT_TRUE(sameBytes(vst, PW_PLUGIN_PATH));
    EXPECT_TRUE(std::filesystem::is_symlink(lxvst));
    EXPECT_EQ(std::filesystem::read_symlink(lxvst).string(), vst);
    EXPECT_TRUE(run.out.rfind("Installed " + vst + ", linked from " + lxvst +
                                  ": the folders Linux VST 2 hosts search by default\n",
                              0) == 0)
        << run.out;
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"build", "home"}));
    std::vector<std::string> built;
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "build"))
        built.push_back(entry.path().filename().string());
    EXPECT_EQ(built, std::vector<std::string>{"Punchwright.so"}) << "make install built or configured";

    // Again: the copy is replaced, the link kept.
    ASSERT_EQ(makeInstall(scratch, {}).status, 0);
    EXPECT_TRUE(sameBytes(lxvst, PW_PLUGIN_PATH));
}

TEST(MakeInstall, TakesTheFirstFolderOfLxvstPathThenVstPathSplitOnColonsOnly)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> variables; // "@" stands for the scratch folder
        const char* folder;                  // under the scratch folder
        const char* variable;
    };
    const Case cases[] = {
        {"LXVST_PATH before VST_PATH", {"LXVST_PATH=@/my plugins:@/second", "VST_PATH=@/vst"}, "my plugins", "LXVST_PATH"},
        {"VST_PATH with a space", {"VST_PATH=@/with space/vst:@/b"}, "with space/vst", "VST_PATH"},
        {"an empty first entry", {"LXVST_PATH=:@/after empty"}, "after empty", "LXVST_PATH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        prepare(scratch);
        std::vector<std::string> variables;
        for (std::string variable : c.variables) {
            for (size_t at = variable.find('@'); at != std::string::npos; at = variable.find('@', at + 1))
                variable.replace(at, 1, scratch.path);
            variables.push_back(variable);
        }
        const ToolRun run = makeInstall(scratch, variables);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string installed = scratch / (std::string(c.folder) + "/Punchwright.so");
        EXPECT_TRUE(sameBytes(installed, PW_PLUGIN_PATH));
        EXPECT_TRUE(run.out.rfind("Installed " + installed + " (the first folder of $" + c.variable + ")\n", 0) == 0)
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(scratch / "home/.vst"));
        EXPECT_FALSE(std::filesystem::exists(scratch / "second"));
        EXPECT_FALSE(std::filesystem::exists(scratch / "vst"));
    }
}

} // namespace
