#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool offersUnnamedFiles(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0)
        close(fd);
    return fd >= 0 && access("/proc/self/fd", X_OK) == 0;
}

/// The id of a process that has ended and been reaped.
pid_t goneProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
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
    // The old file, and the replacement where it cannot be written without a name.
    EXPECT_EQ(folder.names().size(), offersUnnamedFiles(folder.path("")) ? 1u : 2u);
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

// Settings kept as links into another folder (a dotfiles or sync folder): the link stays as
// it was, and the file the chain of links ends at is replaced as a whole in its own folder,
// keeping its mode, so that a reader sees the old file until the new one is complete. A
// link that leads nowhere is written through as before, making the file it names.
TEST(CPlatformFile, AFileBehindALinkIsReplacedWholeInItsOwnFolderAndTheLinkKept)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;   // made in order: name, text
        std::string target;                                     // where the chain ends, in "other"
        bool exists;
    };
    TempFolder root;
    const std::string other = root.path("other");
    const std::vector<Case> cases = {
        {"a link beside its file", {{"item", "target-1"}}, "", true},
        {"a link by its full path", {{"item", other + "/target-2"}}, "target-2", true},
        {"a link by a relative path", {{"item", "../other/target-3"}}, "target-3", true},
        {"a chain of links", {{"third", "../other/target-4"}, {"second", "third"}, {"item", "second"}}, "target-4", true},
        {"a link that leads nowhere", {{"item", "../other/target-5"}}, "target-5", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string settings = root.path(("settings-" + std::to_string(++n)).c_str());
        std::filesystem::remove_all(other);
        std::filesystem::create_directory(other);
        std::filesystem::create_directory(settings);
        const std::string target = c.target.empty() ? settings + "/target-1" : other + "/" + c.target;
        struct stat before{};
        if (c.exists) {
            put(target, "old");
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            ASSERT_EQ(stat(target.c_str(), &before), 0);
        }
        for (const auto& [name, text] : c.links)
            std::filesystem::create_symlink(text, settings + "/" + name);
        const std::string item = settings + "/item";

        CPlatformFile file;
        ASSERT_EQ(file.openForWriting(item.c_str(), false), 0);
        ASSERT_EQ(writeAll(file, "new"), 0);
        if (c.exists) {
            EXPECT_EQ(contents(target), "old") << "the file was written in place";
        }
        ASSERT_EQ(file.close(), 0);

        for (const auto& [name, text] : c.links) {
            ASSERT_TRUE(std::filesystem::is_symlink(settings + "/" + name)) << name << " is no longer a link";
            EXPECT_EQ(std::filesystem::read_symlink(settings + "/" + name).string(), text);
        }
        EXPECT_EQ(contents(target), "new");
        struct stat after{};
        ASSERT_EQ(lstat(target.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        if (c.exists) {
            EXPECT_NE(after.st_ino, before.st_ino) << "the file was rewritten, not replaced";
            EXPECT_EQ(after.st_mode & 07777, 0640u);
        }
        // Nothing left beside the file or the links.
        size_t beside = 0;
        for (const std::string& folder : {settings, other})
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
                ++beside;
        EXPECT_EQ(beside, c.links.size() + 1);
    }
}

// A chain of links that comes back on itself leads to no file: the open fails as the
// system's own does, and nothing is made.
TEST(CPlatformFile, ALoopOfLinksIsRefusedAndNothingMade)
{
    TempFolder folder;
    std::filesystem::create_symlink("second", folder.path("item"));
    std::filesystem::create_symlink("item", folder.path("second"));
    CPlatformFile file;
    EXPECT_EQ(file.openForWriting(folder.path("item").c_str(), false), ELOOP);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"item", "second"}));
}

// Where only a regular file is taken, anything else in its place is refused at once, for
// reading and for writing, and left as it was: a named pipe with nobody at its other end (an
// open that waits would wait for ever), one behind a link, a socket, a device, a folder. Each
// case runs in a child that an alarm ends, so that a wait fails the test instead of hanging it.
TEST(CPlatformFile, WhereOnlyARegularFileIsTakenNothingElseIsOpenedOrWaitedOn)
{
    TempFolder folder;
    ASSERT_EQ(mkfifo(folder.path("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder.path("pipe"), folder.path("pipe-link"));
    std::filesystem::create_symlink("/dev/null", folder.path("device-link"));
    std::filesystem::create_directory(folder.path("folder"));
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder.path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case
    {
        const char* name;
        int error;
        int kind;   // what stays there: S_IFIFO, S_IFSOCK, S_IFCHR (through the link), S_IFDIR
    };
    const std::vector<Case> cases = {
        {"pipe", ENXIO, S_IFIFO},      {"pipe-link", ENXIO, S_IFIFO}, {"socket", ENXIO, S_IFSOCK},
        {"device-link", ENXIO, S_IFCHR}, {"folder", EISDIR, S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path(c.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            CPlatformFile file;
            int failed = 0;
            failed += file.openForReading(path.c_str(), CPlatformFile::EKind::kRegularFile) != c.error;
            failed += file.openForWriting(path.c_str(), false, CPlatformFile::EKind::kRegularFile) != c.error;
            failed += file.openForWriting(path.c_str(), true, CPlatformFile::EKind::kRegularFile) != c.error;
            failed += file.isOpen();
            _exit(failed);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFSIGNALED(status)) << "the open waited until the alarm ended it";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << WEXITSTATUS(status) << " of the three opens did not fail with " << std::strerror(c.error);
        struct stat after{};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(static_cast<int>(after.st_mode & S_IFMT), c.kind);
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"device-link", "folder", "pipe", "pipe-link", "socket"}));
    close(socketFd);

    // Any file, as before: a device is read and written as the stream it is.
    CPlatformFile device;
    EXPECT_EQ(device.openForReading(folder.path("device-link").c_str()), 0);
    EXPECT_EQ(device.openForWriting(folder.path("device-link").c_str(), false), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path("device-link")));
    EXPECT_EQ(device.close(), 0);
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

TEST(CPlatformFile, AProcessKilledWhileReplacingAFileLeavesTheOldFileAndNothingElse)
{
    TempFolder folder;
    if (!offersUnnamedFiles(folder.path("")))
        GTEST_SKIP() << "the file system of " << folder.path("") << " makes no file without a name";
    const std::string path = folder.path("shared-banks");
    put(path, "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A host that dies in the middle of a store: the replacement is half written.
        CPlatformFile file;
        int32_t done = 0;
        const std::string half(512 * 1024, 'x');
        if (file.openForWriting(path.c_str(), false) == 0 && file.write(half.data(), static_cast<int32_t>(half.size()), &done) == 0)
            raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child reached its write";
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"shared-banks"});
}

// A host started under a file-size limit (ulimit -f) keeps SIGXFSZ as it comes: a write that
// starts at the limit would end the host. A write that meets the limit fails as too large, and
// the process lives on, whether the file is new, appended to or a replacement.
TEST(CPlatformFile, AWriteThatMeetsTheFileSizeLimitFailsAndTheProcessLivesOn)
{
    TempFolder folder;
    const struct
    {
        const char* name;
        size_t existing;   // bytes the file holds before, 0: none
        bool append;
    } cases[] = {{"a new file", 0, false},
                 {"a file appended to", 10, true},
                 {"a file already past the limit appended to", 100, true},
                 {"a file replaced", 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path("item");
        std::filesystem::remove(path);
        const std::string before = std::string("0123456789").substr(0, std::min<size_t>(c.existing, 10)) +
                                   std::string(c.existing > 10 ? c.existing - 10 : 0, 'b');
        if (c.existing > 0)
            put(path, before);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{64, 64};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(100);
            CPlatformFile file;
            int32_t done = 0;
            const std::string data(200, 'x');
            int64_t end = 0;
            if (file.openForWriting(path.c_str(), c.append) != 0
                || (c.append && file.seek(static_cast<int64_t>(c.existing), CPlatformFile::ESeekFrom::kStart, &end) != 0))
                _exit(101);
            const int error = file.write(data.data(), static_cast<int32_t>(data.size()), &done);
            _exit(error == EFBIG ? 0 : 102);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFSIGNALED(status)) << "the writer was ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "100: no limit set, 101: not opened at its end, 102: the write did not fail as too large";
        if (c.existing > 0 && !c.append)
            EXPECT_EQ(contents(path), before) << "the replaced file changed";
    }
}

TEST(CPlatformFile, LeftoversOfProcessesThatNoLongerRunGoWhenTheFolderIsNextWritten)
{
    TempFolder folder;
    const std::string gone = std::to_string(goneProcess());
    const std::string running = std::to_string(getppid());
    const std::string self = std::to_string(getpid());
    struct Case { std::string name; bool removed; };
    const std::vector<Case> cases = {
        {"shared-banks.pw-tmp-" + gone + "-3", true},
        {"routing-presets.pw-tmp-" + gone + "-0", true},     // another item of the folder
        {"a.pw-tmp-1.pw-tmp-" + gone + "-7", true},          // the last mark counts
        {"shared-banks.pw-tmp-" + running + "-4", false},    // its process still runs
        {"shared-banks.pw-tmp-" + self + "-5", false},       // this process's own
        {"shared-banks.pw-tmp-" + gone + "-3x", false},      // not a name this code makes
        {"shared-banks.pw-tmp-" + gone, false},
        {"shared-banks.pw-tmp-" + gone + "-", false},
        {"shared-banks.pw-tmp--" + gone + "-3", false},
        {"shared-banks.pw-tmp-0-3", false},
        {"shared-banks.pw-tmp-99999999999-3", false},
        {".pw-tmp-" + gone + "-1", false},
        {"shared-banks.pw-tmp-" + gone + "-3.bak", false},
        {"shared-banks.PW-TMP-" + gone + "-3", false},
    };
    put(folder.path("item"), "old");
    // Each bears the mark a replacement bears until its rename, as a writer killed before it
    // leaves it.
    for (const Case& c : cases) {
        put(folder.path(c.name.c_str()), "leftover");
        ASSERT_EQ(chmod(folder.path(c.name.c_str()).c_str(), 01644), 0);
    }
    // Another program's file left under a dead writer's temporary name (a swap that could not
    // be put back) bears no mark: never touched.
    const std::string otherName = "shared-banks.pw-tmp-" + gone + "-8";
    put(folder.path(otherName.c_str()), "another program's list");
    // Not regular files of this user, or still held by a writer: never touched.
    const std::string dirName = "dir.pw-tmp-" + gone + "-1";
    const std::string linkName = "link.pw-tmp-" + gone + "-1";
    const std::string heldName = "held.pw-tmp-" + gone + "-2";
    std::filesystem::create_directory(folder.path(dirName.c_str()));
    std::filesystem::create_symlink(folder.path("item"), folder.path(linkName.c_str()));
    put(folder.path(heldName.c_str()), "a writer in another process space");
    const int held = open(folder.path(heldName.c_str()).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    // Appending writes into the file itself, replacing nothing: the folder is left as it is.
    CPlatformFile file;
    ASSERT_EQ(file.openForWriting(folder.path("log").c_str(), true), 0);
    ASSERT_EQ(file.close(), 0);
    for (const Case& c : cases)
        EXPECT_TRUE(std::filesystem::exists(folder.path(c.name.c_str()))) << c.name;

    ASSERT_EQ(file.openForWriting(folder.path("item").c_str(), false), 0);
    ASSERT_EQ(writeAll(file, "new"), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(contents(folder.path("item")), "new");
    for (const Case& c : cases) {
        EXPECT_EQ(std::filesystem::exists(folder.path(c.name.c_str())), !c.removed) << c.name;
        if (!c.removed) {
            EXPECT_EQ(contents(folder.path(c.name.c_str())), "leftover") << c.name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.path(dirName.c_str())));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path(linkName.c_str())));
    EXPECT_EQ(contents(folder.path(heldName.c_str())), "a writer in another process space");
    EXPECT_EQ(contents(folder.path(otherName.c_str())), "another program's list");
    close(held);
}
