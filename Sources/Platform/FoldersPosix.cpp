/*
 * Wraps POSIX and Linux file-system calls: configuration folders from the environment, file
 * stamps, folder locks, renames that refuse to replace, and link chains. The two folder lookups
 * return the length written without its terminator, or -1, while the file operations that return
 * int give 0 or an errno value. No state is kept between calls except a folder lock, whose
 * descriptor the caller holds from lockFolder to unlockFolder.
 */
#include "Platform/Folders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brv {

namespace {

// XDG paths must be absolute; a relative one is to be ignored.
int copyAbsolute(const char* path, size_t length, char* buffer, size_t size)
{
    // The room is checked before the trailing slashes are trimmed, so "/a/" needs 4 bytes although
    // the result takes 3.
    if (path == nullptr || length == 0 || path[0] != '/' || length + 1 > size)
        return -1;
    std::memcpy(buffer, path, length);
    // Stopping at length 1 keeps the root "/" from becoming an empty path.
    while (length > 1 && buffer[length - 1] == '/')
        --length;
    buffer[length] = 0;
    return static_cast<int>(length);
}

// The most links a chain may hold before it counts as a loop, as the kernel counts them.
constexpr int kLinkHops = 40;

} // namespace

int userApplicationDataFolder(char* buffer, size_t size)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An absolute value that does not fit gives -1 here; HOME is tried only when the variable is
    // unset, empty or relative.
    if (configHome != nullptr && configHome[0] == '/')
        return copyAbsolute(configHome, std::strlen(configHome), buffer, size);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return -1;
    size_t homeLength = std::strlen(home);
    while (homeLength > 1 && home[homeLength - 1] == '/')
        --homeLength;
    static constexpr char kConfig[] = "/.config";
    // sizeof counts the terminator: "/home/u" (7) plus 9 needs 16 bytes, and 15 is returned.
    if (homeLength + sizeof kConfig > size)
        return -1;
    std::memcpy(buffer, home, homeLength);
    std::memcpy(buffer + homeLength, kConfig, sizeof kConfig);
    return static_cast<int>(homeLength + sizeof kConfig - 1);
}

int commonApplicationDataFolder(char* buffer, size_t size)
{
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs != nullptr && dirs[0] == '/') {
        const char* colon = std::strchr(dirs, ':');
        // Only the first entry of the list is used: "/etc/a:/etc/b" gives length 6. A list that
        // starts with a relative or empty entry falls to the default, whatever follows.
        size_t length = colon != nullptr ? static_cast<size_t>(colon - dirs) : std::strlen(dirs);
        return copyAbsolute(dirs, length, buffer, size);
    }
    static constexpr char kDefault[] = "/etc/xdg";
    return copyAbsolute(kDefault, sizeof kDefault - 1, buffer, size);
}

bool isDirectory(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int makeDirectory(const char* path)
{
    if (mkdir(path, 0755) == 0)
        return 0;
    // Saved before isDirectory, whose stat may overwrite errno. A folder that already exists
    // counts as success, so two callers may race to make it; a plain file of that name still gives
    // EEXIST.
    int error = errno;
    if (error == EEXIST && isDirectory(path))
        return 0;
    return error;
}

int fileWrittenTime(const char* path, int64_t* nanoseconds)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return errno;
    *nanoseconds = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return 0;
}

namespace {

CFileStamp stampOf(const struct stat& status)
{
    CFileStamp stamp;
    stamp.device = static_cast<uint64_t>(status.st_dev);
    stamp.inode = static_cast<uint64_t>(status.st_ino);
    stamp.size = static_cast<int64_t>(status.st_size);
    stamp.writtenNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    // The change time also moves when only metadata is altered, so a written time set back by hand
    // still shows.
    stamp.changedNs = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

int fileStamp(const char* path, CFileStamp* stamp)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return errno;
    *stamp = stampOf(status);
    return 0;
}

// Describes the open file itself, even after its path was renamed or replaced; comparing with
// fileStamp of the path tells whether both are still the same file.
int descriptorStamp(int descriptor, CFileStamp* stamp)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return errno;
    *stamp = stampOf(status);
    return 0;
}

int lockFolder(const char* path, int waitMs, int* handle)
{
    // A holder replaces a file or two: a short step keeps the wait close to its store.
    constexpr int kStepMs = 5;
    *handle = -1;
    // The lock belongs to this open description; without O_CLOEXEC a program started meanwhile
    // would inherit it and could keep the folder locked.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    for (int waited = 0;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            *handle = fd;
            return 0;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        // Tested after a failed attempt, so a waitMs of 0 still tries once. With 12 the tries come
        // at 0, 5, 10 and 15 counted milliseconds, then EWOULDBLOCK is returned.
        if (error != EWOULDBLOCK || waited >= waitMs) {
            ::close(fd);
            return error;
        }
        const timespec step{0, kStepMs * 1000000L};
        nanosleep(&step, nullptr);
        waited += kStepMs;
    }
}

void unlockFolder(int handle)
{
    // Closing the descriptor drops the lock; the -1 of a failed lockFolder is accepted and does
    // nothing.
    if (handle >= 0)
        ::close(handle);
}

int removeFile(const char* path)
{
    return ::unlink(path) == 0 ? 0 : errno;
}

int renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors mean the flag is not supported; others, such as EEXIST for a taken
    // name, are final. The fallback suits files, since folders cannot be hard-linked.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse the rename by itself: a second link taken where none
    // is (link refuses an existing name), then the first dropped.
    if (::link(from, to) != 0)
        return errno;
    // Should the first name stay, the file has the new one all the same.
    ::unlink(from);
    return 0;
}

int syncFolder(const char* path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    // EINVAL means the file system cannot sync a folder, which counts as success. The error is
    // kept before close can change errno.
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

int writeAccess(const char* path)
{
    // AT_EACCESS checks with the effective user, as a real open would; plain access uses the real
    // one.
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int fileIsOwn(const char* path, bool* own)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return errno;
    *own = status.st_uid == geteuid();
    return 0;
}

bool resolveLinks(const char* path, char* resolved, size_t room)
{
    char text[PATH_MAX];
    // snprintf returns the length it wanted, so a result of room or more means the path was cut.
    if (std::snprintf(resolved, room, "%s", path) >= static_cast<int>(room))
        return false;
    for (int hop = 0; hop < kLinkHops; ++hop) {
        struct stat info;
        // A chain that leads to no file ends at the name its last link gives.
        if (::lstat(resolved, &info) != 0)
            return errno == ENOENT && hop > 0;
        if (!S_ISLNK(info.st_mode))
            return true;
        const ssize_t length = ::readlink(resolved, text, sizeof text);
        // readlink adds no terminator and cuts silently, so a full buffer is treated as a failure.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof text)
            return false;
        text[length] = '\0';
        char* slash = std::strrchr(resolved, '/');
        if (text[0] == '/' || slash == nullptr) {
            if (std::snprintf(resolved, room, "%s", text) >= static_cast<int>(room))
                return false;
        } else {
            // A relative target counts from the link's own folder: "/a/b" pointing to "c/d"
            // becomes "/a/c/d".
            const size_t folderLength = static_cast<size_t>(slash - resolved) + 1;
            if (folderLength + static_cast<size_t>(length) >= room)
                return false;
            std::memcpy(slash + 1, text, static_cast<size_t>(length) + 1);
        }
    }
    return false;
}

} // namespace brv
