/*
 * Checks how the configuration folders are chosen from environment variables and how a single
 * directory level is created. The folder tests set their variables through EnvScope, which changes
 * the whole process's environment and restores it at the end of each row, so that rows do not
 * affect one another. The directory test works in a fresh temporary directory and removes what it
 * made.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Platform/Folders.h"

namespace {

// Sets or clears an environment variable for the life of the scope.
class EnvScope
{
public:
    EnvScope(const char* name, const char* value) : name(name)
    {
        const char* old = std::getenv(name);
        // Tells a variable that was unset from one that was empty, so that the destructor restores
        // the right one of the two.
        hadOld = old != nullptr;
        if (hadOld)
            oldValue = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (hadOld)
            setenv(name, oldValue.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char* name;
    bool hadOld = false;
    std::string oldValue;
};

std::string folder(int (*query)(char*, size_t))
{
    char buffer[256];
    int length = query(buffer, sizeof buffer);
    return length < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(length));
}

} // namespace

TEST(Folders, UserFolderFollowsXdgConfigHomeThenHome)
{
    struct Case { const char* configHome; const char* home; const char* expected; };
    // An absolute XDG_CONFIG_HOME wins, without its trailing slash; an empty or relative one
    // counts as unset and HOME with /.config is used. With no absolute HOME either, there is no
    // folder.
    const Case cases[] = {
        {"/tmp/cfg", "/home/u", "/tmp/cfg"},
        {"/tmp/cfg/", "/home/u", "/tmp/cfg"},
        {nullptr, "/home/u", "/home/u/.config"},
        {nullptr, "/home/u/", "/home/u/.config"},
        {"relative/cfg", "/home/u", "/home/u/.config"},  // relative XDG paths are ignored
        {"", "/home/u", "/home/u/.config"},
        {nullptr, nullptr, "<none>"},
        {nullptr, "relative", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configHome ? c.configHome : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        EnvScope configHome("XDG_CONFIG_HOME", c.configHome);
        EnvScope home("HOME", c.home);
        EXPECT_EQ(folder(&brv::userApplicationDataFolder), c.expected);
    }
}

TEST(Folders, CommonFolderIsTheFirstXdgConfigDirOrEtcXdg)
{
    struct Case { const char* dirs; const char* expected; };
    // Only the first entry counts: in the last row the relative one leads to /etc/xdg, although
    // /opt/b after it is absolute.
    const Case cases[] = {
        {"/opt/a:/opt/b", "/opt/a"},
        {"/opt/a", "/opt/a"},
        {nullptr, "/etc/xdg"},
        {"", "/etc/xdg"},
        {"relative:/opt/b", "/etc/xdg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dirs ? c.dirs : "(unset)");
        EnvScope dirs("XDG_CONFIG_DIRS", c.dirs);
        EXPECT_EQ(folder(&brv::commonApplicationDataFolder), c.expected);
    }
}

TEST(Folders, TooSmallABufferGivesNoFolder)
{
    EnvScope configHome("XDG_CONFIG_HOME", "/tmp/a-rather-long-configuration-folder");
    char buffer[8];
    EXPECT_EQ(brv::userApplicationDataFolder(buffer, sizeof buffer), -1);
}

TEST(Folders, MakeDirectoryCreatesOneLevelAndAcceptsAnExistingOne)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char base[] = "/tmp/pwfoldersXXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::string level = std::string(base) + "/one";
    EXPECT_FALSE(brv::isDirectory(level.c_str()));
    EXPECT_EQ(brv::makeDirectory(level.c_str()), 0);
    EXPECT_TRUE(brv::isDirectory(level.c_str()));
    EXPECT_EQ(brv::makeDirectory(level.c_str()), 0) << "an existing directory is no error";
    // The parent is missing too, and it is not created on the way.
    EXPECT_EQ(brv::makeDirectory((std::string(base) + "/missing/two").c_str()), ENOENT);

    std::string file = std::string(base) + "/file";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(brv::makeDirectory(file.c_str()), EEXIST) << "a file of that name is no directory";
    EXPECT_FALSE(brv::isDirectory(file.c_str()));
    // rmdir removes only empty directories, so the contents go before the base.
    std::remove(file.c_str());
    rmdir(level.c_str());
    rmdir(base);
}
