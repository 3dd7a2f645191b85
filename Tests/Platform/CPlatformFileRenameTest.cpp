// The moment a replacement takes the name of the file it replaces, watched from inside: this
// program's own rename and fsync stand before the C library's (the platform code calls them),
// look at the files while a test watches, and then make the system call itself (or fail a
// folder's sync, as a failing disk does, when the test asks).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/CPlatformFile.h"

namespace {

/// What the watched calls saw, while on.
struct RenameWatch
{
    bool on = false;
    dev_t folderDevice = 0;       // the folder whose syncs count
    ino_t folderInode = 0;
    int renames = 0;
    bool lockedAtRename = false;  // the renamed file was held locked by its writer
    int folderSyncsAfterRename = 0;
    bool failFolderSyncs = false; // the watched folder's syncs fail with EIO
};

RenameWatch g_watch;

/// Whether a process other than the writer could take the lock of the file at path now: its
/// writer's lock is on the writer's own open of it, which a second open does not share.
bool lockIsFree(const char* path)
{
    const int probe = ::open(path, O_RDONLY | O_CLOEXEC);
    if (probe < 0)
        return true;
    const bool free = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
    ::close(probe);
    return free;
}

} // namespace

extern "C" int rename(const char* from, const char* to)
{
    if (g_watch.on)
        g_watch.lockedAtRename = !lockIsFree(from);
    const long result = ::syscall(SYS_rename, from, to);
    if (g_watch.on && result == 0)
        ++g_watch.renames;
    return static_cast<int>(result);
}

extern "C" int fsync(int fd)
{
    if (g_watch.on && g_watch.renames > 0) {
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == g_watch.folderDevice &&
            info.st_ino == g_watch.folderInode) {
            ++g_watch.folderSyncsAfterRename;
            if (g_watch.failFolderSyncs) {
                errno = EIO;
                return -1;
            }
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A new folder of its own under the temporary folder.
std::filesystem::path freshFolder()
{
    std::random_device random;
    std::filesystem::path folder;
    do
        folder = std::filesystem::temp_directory_path() / ("pw-rename-" + std::to_string(random()));
    while (!std::filesystem::create_directory(folder));
    return folder;
}

/// Writes text through file, opened for writing at path, and closes it while the calls are
/// watched: the syncs of folder count, and fail with EIO where failFolderSyncs. The close's
/// result, or -1, the test failing, where the file could not be written or folder watched.
int replaceWatched(brv::CPlatformFile& file, const std::string& path, const std::string& text,
                   const std::filesystem::path& folder, bool failFolderSyncs = false)
{
    // A run that stops early leaves nothing an earlier one saw for the test to check.
    g_watch = RenameWatch{};
    const int opened = file.openForWriting(path.c_str(), false);
    int32_t done = 0;
    const int written = opened == 0 ? file.write(text.data(), static_cast<int32_t>(text.size()), &done) : -1;
    if (opened != 0 || written != 0) {
        ADD_FAILURE() << "cannot write " << path << ": the open gave " << opened << ", the write " << written;
        return -1;
    }
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
        ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
        return -1;
    }
    g_watch.folderDevice = info.st_dev;
    g_watch.folderInode = info.st_ino;
    g_watch.failFolderSyncs = failFolderSyncs;
    g_watch.on = true;
    const int closed = file.close();
    g_watch.on = false;
    return closed;
}

/// How many entries folder holds.
std::size_t entriesIn(const std::filesystem::path& folder)
{
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    return entries;
}

} // namespace

// Until the rename is done the temporary file stays locked, so that another process's sweep
// of leftovers cannot take it for a dead writer's and remove it; after the rename the folder
// is synced, so that a power cut leaves the new file or the old one under the name, never
// neither.
TEST(CPlatformFile, AReplacementTakesTheNameStillLockedAndItsFolderIsSyncedAfterIt)
{
    const std::filesystem::path folder = freshFolder();
    const std::string target = (folder / "list").string();
    std::ofstream(target, std::ios::binary) << "old";

    brv::CPlatformFile file;
    EXPECT_EQ(replaceWatched(file, target, "new", folder), 0);
    EXPECT_EQ(g_watch.renames, 1);
    EXPECT_TRUE(g_watch.lockedAtRename) << "the temporary file was unlocked when it took the name";
    EXPECT_GE(g_watch.folderSyncsAfterRename, 1) << "the folder was not synced after the rename";
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entriesIn(folder), 1u) << "a temporary file was left";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A file behind a link is replaced the same way in the folder it lies in: its replacement is
// made there, takes the file's name still locked, and that folder is synced after the rename;
// the link's own folder is left as it was.
TEST(CPlatformFile, AFileBehindALinkTakesItsReplacementInItsOwnFolderLockedAndThatFolderSynced)
{
    const std::filesystem::path root = freshFolder();
    const std::filesystem::path settings = root / "settings";
    const std::filesystem::path dotfiles = root / "dotfiles";
    std::filesystem::create_directory(settings);
    std::filesystem::create_directory(dotfiles);
    const std::string target = (dotfiles / "list").string();
    const std::string link = (settings / "list").string();
    std::ofstream(target, std::ios::binary) << "old";
    std::filesystem::create_symlink("../dotfiles/list", link);

    brv::CPlatformFile file;
    EXPECT_EQ(replaceWatched(file, link, "new", dotfiles), 0);
    EXPECT_EQ(g_watch.renames, 1) << "the file behind the link was not replaced";
    EXPECT_TRUE(g_watch.lockedAtRename) << "the temporary file was unlocked when it took the name";
    EXPECT_GE(g_watch.folderSyncsAfterRename, 1) << "the target's folder was not synced after the rename";
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(contents(target), "new");
    for (const auto& folder : {settings, dotfiles})
        EXPECT_EQ(entriesIn(folder), 1u) << "a temporary file was left in " << folder;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// A folder sync that fails after the rename (a failing disk) takes nothing back: the new file
// has the name, so the close succeeds and the failure is kept apart, for the caller to warn
// that the rename may not outlive a power cut. The next close that syncs starts clean.
TEST(CPlatformFile, AFolderSyncThatFailsAfterTheRenameLeavesTheReplacementKeptAndIsToldApart)
{
    const std::filesystem::path folder = freshFolder();
    const std::string target = (folder / "list").string();
    std::ofstream(target, std::ios::binary) << "old";

    brv::CPlatformFile file;
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "the sync fails" : "the sync succeeds");
        const std::string text = failing ? "new" : "newer";
        EXPECT_EQ(replaceWatched(file, target, text, folder, failing), 0);
        EXPECT_GE(g_watch.folderSyncsAfterRename, 1);
        EXPECT_EQ(file.syncError(), failing ? EIO : 0);
        EXPECT_EQ(contents(target), text);
        EXPECT_FALSE(file.isOpen());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
