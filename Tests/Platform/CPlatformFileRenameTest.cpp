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
    bool swapsUnsupported = false;  // renameat2 fails with EINVAL, as on a file system that swaps
                                    // no files
    void (*beforeSwap)() = nullptr; // called before the first renameat2
    bool failSwapBack = false;      // a second swap of two files (the one putting a file back)
                                    // fails with EIO, as on a failing disk
    int swaps = 0;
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

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (g_watch.on && g_watch.beforeSwap != nullptr) {
        void (*before)() = g_watch.beforeSwap;
        g_watch.beforeSwap = nullptr;
        before();
    }
    if (g_watch.on && g_watch.swapsUnsupported) {
        errno = EINVAL;
        return -1;
    }
    if (g_watch.on && (flags & RENAME_EXCHANGE) != 0 && ++g_watch.swaps == 2 && g_watch.failSwapBack) {
        errno = EIO;
        return -1;
    }
    if (g_watch.on && g_watch.renames == 0)
        g_watch.lockedAtRename = !lockIsFree(from);
    const long result = ::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags);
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
                   const std::filesystem::path& folder, bool failFolderSyncs = false,
                   const brv::CFileStamp* expected = nullptr)
{
    // A run that stops early leaves nothing an earlier one saw for the test to check; what a
    // test asks of the swaps stays.
    const RenameWatch asked = g_watch;
    g_watch = RenameWatch{};
    g_watch.swapsUnsupported = asked.swapsUnsupported;
    g_watch.beforeSwap = asked.beforeSwap;
    g_watch.failSwapBack = asked.failSwapBack;
    const int opened = file.openForWriting(path.c_str(), false);
    if (opened == 0 && expected != nullptr)
        file.replaceOnlyOver(*expected);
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

namespace {

// The files of the checked-replacement cases: "list" in a folder of its own, and another file
// ready to be renamed over it.
std::filesystem::path g_folder;

void renameOtherIntoPlace()
{
    std::filesystem::rename(g_folder / "other", g_folder / "list");
}

void removeList()
{
    std::filesystem::remove(g_folder / "list");
}

} // namespace

// A replacement made only over the file a reader met takes the name in one swap with it, and
// looks at the file it took out: that file removed, the replacement holds the name (still
// locked as it takes it) and its stamp is the file's. Another file renamed into place since, or
// one that came where none was, is put back and stays; the replacement is dropped, nothing is
// left beside it, and the close fails with ESTALE, told apart. A file gone since is made again.
// Where the file system swaps no files, the file is looked at right before the rename.
TEST(CPlatformFile, AReplacementMadeOnlyOverTheFileMetLeavesAnyOtherInPlace)
{
    struct Case
    {
        const char* what;
        bool listThere;           // a list stands there when it is met
        void (*meanwhile)();      // what happens after the replacement is written, before its swap
        bool swapsUnsupported;
        const char* after;        // what "list" holds after the close
    };
    const Case cases[] = {
        {"the file met is in place", true, nullptr, false, "new"},
        {"another file was renamed into place", true, &renameOtherIntoPlace, false, "other"},
        {"a file came where none was", false, &renameOtherIntoPlace, false, "other"},
        {"the file met is gone", true, &removeList, false, "new"},
        {"no swaps: the file met is in place", true, nullptr, true, "new"},
        {"no swaps: another file was renamed into place", true, &renameOtherIntoPlace, true, "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_folder = freshFolder();
        const std::string target = (g_folder / "list").string();
        if (c.listThere)
            std::ofstream(target, std::ios::binary) << "old";
        std::ofstream(g_folder / "other", std::ios::binary) << "other";
        brv::CFileStamp met;
        if (c.listThere)
            ASSERT_EQ(brv::fileStamp(target.c_str(), &met), 0);

        brv::CPlatformFile file;
        g_watch.swapsUnsupported = c.swapsUnsupported;
        g_watch.beforeSwap = c.meanwhile;
        const int closed = replaceWatched(file, target, "new", g_folder, false, &met);
        const bool kept = std::string(c.after) == "new";
        EXPECT_EQ(closed, kept ? 0 : ESTALE);
        EXPECT_EQ(file.displaced(), !kept);
        EXPECT_EQ(contents(target), c.after);
        if (kept && !c.swapsUnsupported)
            EXPECT_TRUE(g_watch.lockedAtRename) << "the temporary file was unlocked when it took the name";
        if (kept) {
            EXPECT_GE(g_watch.folderSyncsAfterRename, 1) << "the folder was not synced after the rename";
            brv::CFileStamp now;
            ASSERT_EQ(brv::fileStamp(target.c_str(), &now), 0);
            EXPECT_TRUE(file.writtenStamp() == now) << "the stamp told is not the replacement's";
        } else {
            EXPECT_EQ(file.writtenStamp().size, -1);
        }
        const std::size_t others = std::filesystem::exists(g_folder / "other") ? 1u : 0u;
        EXPECT_EQ(entriesIn(g_folder), 1u + others) << "a file was left beside the list";
        std::error_code ignored;
        std::filesystem::remove_all(g_folder, ignored);
    }
    g_watch = RenameWatch{};
}

// Another file renamed into place during the replacement, and the swap that would put it back
// fails (an I/O error): the replacement keeps the name and the close succeeds, but the other
// file is not lost: it stays whole under the temporary name, which setAside() names (with why),
// so that its caller can give it a name of its own.
TEST(CPlatformFile, AFileThatCannotBePutBackIsNamedWhereItWasLeft)
{
    g_folder = freshFolder();
    const std::string target = (g_folder / "list").string();
    std::ofstream(target, std::ios::binary) << "old";
    std::ofstream(g_folder / "other", std::ios::binary) << "other";
    brv::CFileStamp met;
    ASSERT_EQ(brv::fileStamp(target.c_str(), &met), 0);
    brv::CPlatformFile file;
    g_watch.beforeSwap = &renameOtherIntoPlace;
    g_watch.failSwapBack = true;
    EXPECT_EQ(replaceWatched(file, target, "new", g_folder, false, &met), 0);
    EXPECT_EQ(g_watch.swaps, 2) << "no swap back was tried";
    EXPECT_FALSE(file.displaced());
    EXPECT_EQ(contents(target), "new");
    ASSERT_NE(file.setAside(), nullptr) << "the other file is named nowhere";
    EXPECT_EQ(file.setAsideError(), EIO);
    EXPECT_EQ(contents(file.setAside()), "other");
    EXPECT_EQ(entriesIn(g_folder), 2u) << "the list and the other file, nothing else";
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    g_watch = RenameWatch{};
}
