// A store killed at each of its steps on the file system, then the next store of the folder:
// this program's own calls of those steps stand before the C library's (the platform code calls
// them) and, while a child's store is watched, count them and end the child before the one a
// round names, as a host killed in the middle of a store ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Core/App/CApplicationData.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

using namespace brv;
namespace fs = std::filesystem;

namespace brv {
void registerTestEmbeddedFiles();
}

namespace {

/// What the watched calls do, while on (in a child process only).
struct StepWatch
{
    bool on = false;
    int steps = 0;              // the steps made so far
    int killAt = 0;             // the step before which the process ends; 0: none
    bool otherComesIn = false;  // another program renames its list into place just before the swap
    bool failSwapBack = false;  // the swap that would put it back fails with EIO, as on a failing disk
    bool noUnnamedFiles = false;  // the file system makes no file without a name (O_TMPFILE)
    int swaps = 0;
    char incoming[512] = {};    // the other program's list, renamed over target
    char target[512] = {};
    char log[4096] = {};        // the steps' names, in their order
};

StepWatch g_steps;

void step(const char* what)
{
    if (!g_steps.on)
        return;
    ++g_steps.steps;
    if (g_steps.log[0] != '\0')
        std::strncat(g_steps.log, ", ", sizeof g_steps.log - std::strlen(g_steps.log) - 1);
    std::strncat(g_steps.log, what, sizeof g_steps.log - std::strlen(g_steps.log) - 1);
    if (g_steps.steps == g_steps.killAt)
        ::raise(SIGKILL);
}

int result(long returned)
{
    return static_cast<int>(returned);
}

} // namespace

// The making of a file: a file system that makes no unnamed file refuses O_TMPFILE, as it would.
extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list more;
        va_start(more, flags);
        mode = static_cast<mode_t>(va_arg(more, int));
        va_end(more);
        if (g_steps.on && g_steps.noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        step((flags & O_TMPFILE) == O_TMPFILE ? "open (unnamed)" : "open (a new file)");
    }
    return result(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int fchmod(int fd, mode_t mode)
{
    step((mode & S_ISVTX) != 0 ? "fchmod (marked)" : "fchmod (unmarked)");
    return result(::syscall(SYS_fchmod, fd, mode));
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    step("linkat");
    return result(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

extern "C" int rename(const char* from, const char* to)
{
    step("rename");
    return result(::syscall(SYS_rename, from, to));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    const bool swap = (flags & RENAME_EXCHANGE) != 0;
    step(swap ? "renameat2 (swap)" : "renameat2");
    if (g_steps.on && swap) {
        ++g_steps.swaps;
        if (g_steps.swaps == 1 && g_steps.otherComesIn)
            ::syscall(SYS_rename, g_steps.incoming, g_steps.target);
        if (g_steps.swaps == 2 && g_steps.failSwapBack) {
            errno = EIO;
            return -1;
        }
    }
    return result(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int unlink(const char* path)
{
    step("unlink");
    return result(::syscall(SYS_unlink, path));
}

extern "C" int unlinkat(int folder, const char* path, int flags)
{
    step("unlinkat");
    return result(::syscall(SYS_unlinkat, folder, path, flags));
}

extern "C" int fsync(int fd)
{
    step("fsync");
    return result(::syscall(SYS_fsync, fd));
}

namespace {

constexpr uint32_t kAlst = CApplicationData::tagOf("alst");
constexpr uint32_t kDstr = CApplicationData::tagOf("dstr");
constexpr const char* kFolder = "Brelvin/Audio Plug-Ins/Punchwright/";

/// Points the user's application-data folder at a fresh temporary folder for the life of the
/// scope.
class UserFolder
{
public:
    UserFolder()
    {
        registerTestEmbeddedFiles();
        std::random_device random;
        do
            root = fs::temp_directory_path() / ("pw-killed-store-" + std::to_string(random()));
        while (!fs::create_directory(root));
        const char* old = std::getenv("XDG_CONFIG_HOME");
        previous = old != nullptr ? old : "";
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        folder = root / kFolder;
        fs::create_directories(folder);
    }
    ~UserFolder()
    {
        if (previous.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    fs::path folder;

private:
    std::string previous;
};

/// text as a store's payload.
struct bytesOf
{
    explicit bytesOf(const std::string& text)
    {
        uint8_t* to = data.allocate(static_cast<int32_t>(text.size()));
        std::memcpy(to, text.data(), text.size());
    }
    operator const CDataBuffer&() const { return data; }
    CDataBuffer data;
};

/// An item file as a store writes it: one compressed block.
std::string blockOf(uint32_t tag, const std::string& payload)
{
    CMemoryWriteBuffer buffer;
    CDataBuffer block;
    if (buffer.writeCompressedData(bytesOf(payload), tag) != nullptr || buffer.takeData(block, true) != nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(block.size()));
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A file of the folder: its bytes and whether it bears a replacement's mark (the sticky bit).
struct Entry
{
    std::string bytes;
    bool marked = false;
};

std::map<std::string, Entry> entriesOf(const fs::path& folder)
{
    std::map<std::string, Entry> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        entries[entry.path().filename().string()] = {fileText(entry.path()), (info.st_mode & S_ISVTX) != 0};
    }
    return entries;
}

bool isTemporaryName(const std::string& name)
{
    return name.find(".pw-tmp-") != std::string::npos;
}

/// Whether name is one of the kept names of item (otherName's).
bool isKeptName(const std::string& name, const std::string& item)
{
    for (int32_t k = 0; k < 1000; ++k)
        if (name == pwtest::str(CApplicationData::otherName(CString(item.c_str()), k)))
            return true;
    return false;
}

/// A store of the rounds: what it writes over what, and what meets it.
struct Scenario
{
    const char* what;
    bool setting;        // a setting's store (written over whatever stands there), else a list's
                         // (only over the file its load met)
    bool otherComesIn;   // another program renames its list into place during the store
    bool failSwapBack;   // and the swap that would put it back fails
    bool sameBytes;      // the store writes the bytes the item's file holds already
    bool noUnnamedFiles; // on a file system that makes no file without a name
    bool markedItem;     // the item's file still bears the mark (a store killed after its rename)
};

/// What one round of killing left, for the test's count.
struct Tally
{
    int kills = 0;
    int marked = 0;        // the killed store's own replacements, marked, that the next store swept
    int kept = 0;          // files left unmarked that the next store kept and told
    int gone = 0;          // files left unmarked whose bytes equal the item's, removed
};

} // namespace

// A host killed in the middle of a store, at each of the store's steps on the file system in
// turn (a list replaced over the file its window read, the same with another program's list
// renamed into place meanwhile, put back or, on a failing disk, not, and a setting written over
// whatever stands there), and the next store of the folder, made by another process: nothing is
// left under a temporary name; each file the killed store left under one unmarked (another
// program's list, the list as it was, taken out by the swap) is kept under a kept name beside its
// item and told once, unless its bytes equal the item's file; and what the killed store had
// written and not yet given the item's name bears the replacement's mark, so that it alone is
// swept.
TEST(CApplicationData, WhatAStoreKilledAtAnyStepLeavesIsKeptUnderAKeptNameAndToldByTheNextStore)
{
    const Scenario scenarios[] = {
        {"a list replaced over the file its window read", false, false, false, false, false, false},
        {"a list replaced, on a file system that makes no unnamed file", false, false, false, false, true, false},
        {"a list whose file still bears the mark of a store killed after its rename", false, false, false, false,
         false, true},
        {"a list stored again with the bytes its file holds", false, false, false, true, false, false},
        {"a list, with another program's list renamed into place and put back", false, true, false, false, false,
         false},
        {"a list, with another program's list renamed into place and the swap back failing", false, true, true, false,
         false, false},
        {"a setting written over whatever stands there", true, false, false, false, false, false},
        {"a setting written, on a file system that makes no unnamed file", true, false, false, false, true, false},
    };
    const std::string item = "shared-banks";
    const std::string theirs = blockOf(kAlst, "another program's banks");
    int allKills = 0;
    int allKept = 0;
    int allMarked = 0;
    int allGone = 0;
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        const uint32_t tag = s.setting ? kDstr : kAlst;
        // The bytes the killed store writes, as a fresh store of another folder writes them.
        std::string newBlock;
        {
            UserFolder scratch;
            CApplicationData store(kFolder, "", "AppDataTest_");
            ASSERT_TRUE(store.store(CString(item.c_str()), bytesOf("the user's change"), nullptr, tag));
            newBlock = fileText(scratch.folder / item);
        }
        ASSERT_FALSE(newBlock.empty());
        const std::string oldBlock = s.sameBytes ? newBlock : blockOf(tag, "the list as it was");
        ASSERT_EQ(oldBlock == newBlock, s.sameBytes);
        Tally tally;
        int steps = -1;   // known once a round runs to its end
        std::string stepNames;
        for (int killAt = 1; steps < 0 || killAt <= steps + 1; ++killAt) {
            SCOPED_TRACE("killed before step " + std::to_string(killAt));
            UserFolder user;
            const fs::path file = user.folder / item;
            std::ofstream(file, std::ios::binary) << oldBlock;
            if (s.markedItem)
                ASSERT_EQ(::chmod(file.c_str(), 01644), 0);
            const fs::path incoming = user.root / "incoming";
            std::ofstream(incoming, std::ios::binary) << theirs;
            const fs::path stepsFile = user.root / "steps";
            g_steps = StepWatch{};
            g_steps.killAt = killAt;
            g_steps.otherComesIn = s.otherComesIn;
            g_steps.failSwapBack = s.failSwapBack;
            g_steps.noUnnamedFiles = s.noUnnamedFiles;
            std::snprintf(g_steps.incoming, sizeof g_steps.incoming, "%s", incoming.c_str());
            std::snprintf(g_steps.target, sizeof g_steps.target, "%s", file.c_str());
            std::fflush(stdout);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                CApplicationData store(kFolder, "", "AppDataTest_");
                CDataBuffer read;
                uint64_t generation = 0;
                store.load(CString(item.c_str()), read, tag, true, nullptr, nullptr, &generation);
                g_steps.on = true;
                if (s.setting)
                    store.storeSetting(CString(item.c_str()), bytesOf("the user's change"), nullptr);
                else
                    store.store(CString(item.c_str()), bytesOf("the user's change"), nullptr, tag, nullptr, &generation);
                g_steps.on = false;
                std::ofstream(stepsFile) << g_steps.steps << "\n" << g_steps.log;
                std::fflush(nullptr);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            g_steps = StepWatch{};
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (!killed) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the store's child ended otherwise";
                std::ifstream in(stepsFile);
                in >> steps;
                in.ignore(1);
                std::getline(in, stepNames);
                ASSERT_GT(steps, 0) << "the store made no step on the file system";
                if (killAt <= steps)
                    ADD_FAILURE() << "the store ran through step " << killAt << " it was to be killed before";
                continue;
            }
            ++tally.kills;
            const std::map<std::string, Entry> left = entriesOf(user.folder);
            const std::string itemBytes = left.count(item) != 0 ? left.at(item).bytes : std::string();
            // What the killed store wrote, whole or in part, and had not given the item's name is
            // its own: marked; and nothing else under a temporary name is.
            for (const auto& [name, entry] : left) {
                if (isTemporaryName(name) && entry.marked) {
                    EXPECT_EQ(newBlock.compare(0, entry.bytes.size(), entry.bytes), 0)
                        << "'" << name << "' bears the mark, but holds what the killed store did not write: the "
                                          "sweep would remove it unseen";
                }
                if (!s.sameBytes && isTemporaryName(name) && newBlock.compare(0, entry.bytes.size(), entry.bytes) == 0) {
                    EXPECT_TRUE(entry.marked) << "the killed store's own replacement '" << name
                                              << "' bears no mark: no sweep would ever remove it";
                }
            }

            // The next store, in another process than the killed one (this one).
            CApplicationData next(kFolder, "", "AppDataTest_");
            CDataBuffer read;
            uint64_t generation = 0;
            next.load(CString(item.c_str()), read, tag, true, nullptr, nullptr, &generation);
            if (s.setting)
                next.storeSetting(CString(item.c_str()), bytesOf("the next change"), nullptr);
            else
                next.store(CString(item.c_str()), bytesOf("the next change"), nullptr, tag, nullptr, &generation);
            std::vector<std::string> told;
            CString toldItem;
            CString toldPath;
            while (next.takeUntoldStranded(toldItem, toldPath)) {
                EXPECT_EQ(pwtest::str(toldItem), item);
                told.push_back(pwtest::str(toldPath));
            }
            EXPECT_FALSE(next.hasUntoldStranded());
            EXPECT_FALSE(next.takeUntoldStranded(toldItem, toldPath)) << "a kept file told twice";
            const std::map<std::string, Entry> after = entriesOf(user.folder);

            for (const auto& [name, entry] : after)
                EXPECT_FALSE(isTemporaryName(name)) << "'" << name << "' is still under a temporary name";
            if (after.count(item) != 0) {
                EXPECT_FALSE(after.at(item).marked) << "the item's file bears the replacement's mark";
            }
            // Every file the kill left unmarked under a temporary name: kept by the next store under
            // a kept name of its own and told, or the item's own bytes.
            std::set<std::string> keptNow;
            for (const auto& [name, entry] : after)
                if (left.count(name) == 0 && isKeptName(name, item))
                    keptNow.insert(name);
            for (const auto& [name, entry] : left) {
                if (!isTemporaryName(name))
                    continue;
                if (entry.marked) {
                    ++tally.marked;
                    continue;
                }
                if (entry.bytes == itemBytes) {
                    ++tally.gone;
                    continue;
                }
                bool found = false;
                for (const std::string& kept : keptNow) {
                    if (after.at(kept).bytes != entry.bytes)
                        continue;
                    found = true;
                    const std::string path = (user.folder / kept).string();
                    EXPECT_EQ(std::count(told.begin(), told.end(), path), 1) << "'" << path << "' is not told once";
                }
                EXPECT_TRUE(found) << "the file '" << name << "' the kill left is under no kept name now";
                tally.kept += found ? 1 : 0;
            }
            EXPECT_EQ(told.size(), keptNow.size()) << "files told and files kept differ";
            // The other program's list, once renamed in, is in the folder still after the kill
            // (the next store may then write over it where it is the item's file it read, as any
            // store of a list it read does).
            if (s.otherComesIn && !fs::exists(incoming)) {
                bool theirsThere = false;
                for (const auto& [name, entry] : left)
                    theirsThere = theirsThere || entry.bytes == theirs;
                EXPECT_TRUE(theirsThere) << "the other program's list is gone";
            }
            if (HasFailure())
                break;
        }
        std::printf("[ killed   ] %s: %d steps, killed before each (%d kills): %d own replacements swept, %d files "
                    "kept and told, %d equal to the item removed\n             (the steps: %s)\n",
                    s.what, steps, tally.kills, tally.marked, tally.kept, tally.gone, stepNames.c_str());
        EXPECT_EQ(tally.kills, steps) << "a step was not killed before";
        allKills += tally.kills;
        allKept += tally.kept;
        allMarked += tally.marked;
        allGone += tally.gone;
        if (HasFailure())
            break;
    }
    // The rounds reach the moments the test is about: a file left unmarked, and one marked.
    EXPECT_GE(allKills, 20);
    EXPECT_GT(allKept, 0) << "no kill left a file unmarked under a temporary name";
    EXPECT_GT(allMarked, 0) << "no kill left the store's own replacement under a temporary name";
    EXPECT_GT(allGone, 0) << "no kill left a file that holds what its item holds";
}
