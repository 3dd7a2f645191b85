/*
 * Checks that a program looked up by bare name on PATH is found only in absolute folders, and that
 * a child is started only from a full path. The fixture puts scripts of one name in several
 * folders under the decoy's folder, and each test then sets PATH before it searches or starts
 * anything. PATH belongs to the whole process, so the tests change shared state and the fixture
 * sets it again after each one. A path found by the search is handed on to the run functions,
 * which refuse a bare or relative name. An empty list of decoy runs shows that nothing was picked
 * up from the working folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/ChildProcess.h"
#include "Support/WorkingFolderDecoy.h"

using namespace brv;

namespace {

constexpr const char* kProgram = "pw-child-probe";
constexpr uint32_t kRunWaitMs = 10000;

// The decoy's program in the working folder (and its "sub"), and the same name in absolute
// folders: "bin" and "first" hold executables that print which they are, "plain" a file
// that is not executable, "dirs" a folder of that name. PATH is given back at the end.
class ChildProgramSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(decoy.ready);
        const char* path = std::getenv("PATH");
        // Copied into a string because the pointer from getenv may no longer hold once setenv
        // changes PATH.
        oldPath = path != nullptr ? path : "";
        for (const char* folder : {"/bin", "/first", "/plain", "/dirs"})
            ASSERT_EQ(mkdir((decoy.dir + folder).c_str(), 0700), 0) << folder;
        program("/bin", "echo bin", 0700);
        program("/first", "echo first", 0700);
        program("/plain", "echo plain", 0600);
        // A folder with mode 0700 passes a plain test for execute permission, so this entry is
        // skipped only if the search also looks at the file type.
        ASSERT_EQ(mkdir((decoy.dir + "/dirs/" + kProgram).c_str(), 0700), 0);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    void program(const char* folder, const char* body, mode_t mode)
    {
        const std::string path = decoy.dir + folder + "/" + kProgram;
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete and no longer open for writing when it is run.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // The mode is set explicitly because a file made by a stream gets no execute bits.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }

    // PATH with "@" standing for the decoy's folder.
    void setPath(const std::string& pattern)
    {
        std::string path;
        for (char c : pattern)
            path += c == '@' ? decoy.dir : std::string(1, c);
        setenv("PATH", path.c_str(), 1);
    }

    std::string found(const char* name = kProgram, size_t capacity = kChildPathCapacity)
    {
        // Filled with 'x' so that an empty result can only come from a terminator the search wrote
        // itself, on failure as well. The extra byte lies beyond the capacity the search is told
        // of.
        std::vector<char> path(capacity + 1, 'x');
        const bool ok = childFindProgram(name, path.data(), capacity);
        const std::string text(path.data());
        EXPECT_EQ(ok, !text.empty()) << "found exactly when a path is given";
        return text;
    }

    pwtest::WorkingFolderDecoy decoy{kProgram};
    std::string oldPath;
};

TEST_F(ChildProgramSearch, OnlyAbsoluteFoldersAreSearchedInTheirOrder)
{
    // A null expected folder means that nothing may be found.
    struct Case { const char* path; const char* expected; };
    const Case cases[] = {
        {":@/bin", "/bin"},             // an empty entry first: the working folder
        {"@/bin:", "/bin"},             // ... or last
        {"@/bin::/usr/bin", "/bin"},
        {".:@/bin", "/bin"},
        {"./:@/bin", "/bin"},
        {"sub:@/bin", "/bin"},          // relative: the working folder's "sub"
        {"", nullptr},
        {":", nullptr},
        {".:sub:", nullptr},
        {"@/first:@/bin", "/first"},
        {"@/bin:@/first", "/bin"},
        {"@/plain:@/bin", "/bin"},      // not executable
        {"@/dirs:@/bin", "/bin"},       // a folder of that name
        {"@/missing:@/bin", "/bin"},
    };
    // For "@/plain:@/bin" the search passes over the file with mode 0600 and goes on to "/bin", so
    // an unusable match does not end it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PATH=") + c.path);
        setPath(c.path);
        EXPECT_EQ(found(), c.expected != nullptr ? decoy.dir + c.expected + "/" + kProgram : "");
    }
    EXPECT_TRUE(decoy.runs().empty());
}

TEST_F(ChildProgramSearch, NamesWithASlashAnAbsentPathAndAShortBufferFindNothing)
{
    setPath("@/bin");
    // "/bin/sh" is absolute, yet it is refused as well: the search takes bare names only.
    for (const char* name : {"./pw-child-probe", "sub/pw-child-probe", "/bin/sh", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(found(name), "");
    }
    const std::string full = decoy.dir + "/bin/" + kProgram;
    // The capacity counts the terminator: a path of 30 characters fails with 30 and fits with 31.
    // The failure must give an empty string, not a path cut short.
    EXPECT_EQ(found(kProgram, full.size()), "") << "no room for the terminator";
    EXPECT_EQ(found(kProgram, full.size() + 1), full);
    // An unset PATH is a different case from an empty one, since getenv then returns null.
    unsetenv("PATH");
    EXPECT_EQ(found(), "");
}

TEST_F(ChildProgramSearch, TheFileFoundRunsAndABareOrRelativeNameIsRefused)
{
    setPath(":@/bin");
    const std::string path = found();
    ASSERT_EQ(path, decoy.dir + "/bin/" + kProgram);
    // The first argument stays the bare name, while the file to run is given separately by its
    // full path.
    const char* const argv[] = {kProgram, nullptr};
    char output[64];
    ASSERT_TRUE(childRunForOutput(path.c_str(), argv, output, sizeof output, kRunWaitMs));
    EXPECT_EQ(std::string(output), "bin\n");

    for (const char* name : {kProgram, "sub/pw-child-probe", "./pw-child-probe"}) {
        SCOPED_TRACE(name);
        ChildProcess child;
        EXPECT_EQ(childStart(name, argv, child), EINVAL);
        // A refused start must leave the pid at 0, so that the caller has no child to wait for or
        // signal.
        EXPECT_EQ(child.pid, 0);
        EXPECT_EQ(childStartSilent(name, argv, child), EINVAL);
        EXPECT_EQ(child.pid, 0);
        EXPECT_FALSE(childRunForOutput(name, argv, output, sizeof output, kRunWaitMs));
    }
    EXPECT_TRUE(decoy.runs().empty()) << "nothing of the working folder ran";
}

TEST_F(ChildProgramSearch, TheChildsOwnPathHoldsOnlyTheAbsoluteFolders)
{
    // A child that is a script looks programs up itself: it prints the PATH it was given
    // and runs the probe by its bare name, where the decoy waits in the working folder.
    const std::string script = decoy.dir + "/pw-path-report";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$PATH\"\n" << kProgram << "\n";
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    char standard[256] = "";
    // confstr returns 0 on failure, and otherwise the size needed including the terminator.
    ASSERT_GT(confstr(_CS_PATH, standard, sizeof standard), 0u);

    // A null childPath stands for the system's standard path, and ran is what the probe prints
    // after the PATH line, empty where it is not found.
    struct Case { const char* path; const char* childPath; const char* ran; };
    const Case cases[] = {
        {"@/missing:/usr/bin:/bin:", "@/missing:/usr/bin:/bin", ""},
        {":@/missing:/usr/bin:/bin", "@/missing:/usr/bin:/bin", ""},
        {"@/missing::@/bin", "@/missing:@/bin", "bin\n"},
        {"@/missing:sub:.:./:@/bin", "@/missing:@/bin", "bin\n"},
        {"::@/bin::", "@/bin", "bin\n"},
        {".:sub:", nullptr, ""},         // nothing absolute: the system's own path
        {"", nullptr, ""},
    };
    const char* const argv[] = {"pw-path-report", nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PATH=") + c.path);
        setPath(c.path);
        std::string expected;
        // For "@/missing::@/bin" the child must print both folders joined by a single colon, then
        // "bin" from the probe found in the second.
        for (const char* p = c.childPath != nullptr ? c.childPath : standard; *p != '\0'; ++p)
            expected += *p == '@' ? decoy.dir : std::string(1, *p);
        char output[4096];
        // The result is not checked: a script ends with the status of its last command, which is
        // 127 when the shell cannot find the probe, and the output alone decides.
        childRunForOutput(script.c_str(), argv, output, sizeof output, kRunWaitMs);
        EXPECT_EQ(std::string(output), expected + "\n" + c.ran);
    }
    unsetenv("PATH");
    char output[4096];
    childRunForOutput(script.c_str(), argv, output, sizeof output, kRunWaitMs);
    EXPECT_EQ(std::string(output), std::string(standard) + "\n") << "no PATH at all";
    EXPECT_TRUE(decoy.runs().empty()) << "nothing of the working folder ran";
}

} // namespace
