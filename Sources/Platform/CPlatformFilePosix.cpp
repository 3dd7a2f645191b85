#include "Platform/CPlatformFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brv {

namespace {

// New files get 0666 less the process's umask, as the C library's fopen gives them.
constexpr mode_t kNewFileMode = 0666;
// Attempts at a free temporary name before giving up; each name carries the process id and a
// counter, so a clash means a leftover of an earlier process with the same id.
constexpr int kTempNameAttempts = 64;
// What a temporary name adds to the name of the file it replaces, before "<pid>-<n>".
constexpr char kTempMark[] = ".pw-tmp-";
constexpr size_t kTempMarkLength = sizeof kTempMark - 1;
// The longest text a temporary name adds: the mark, a process id, "-" and a counter.
constexpr size_t kTempSuffixLongest = kTempMarkLength + 10 + 1 + 10;

std::atomic<unsigned> g_tempCounter{0};

// Reads the decimal number that starts at text and ends at the terminator stop; false for
// anything else (no digits, a sign, more digits than a 32-bit number holds).
bool readNumber(const char* text, char stop, unsigned long long* value, const char** end)
{
    unsigned long long n = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9' && at - text < 10; ++at)
        n = n * 10 + static_cast<unsigned>(*at - '0');
    if (at == text || *at != stop)
        return false;
    *value = n;
    *end = at;
    return true;
}

// The last temporary mark in name, or null: the name of the file replaced may hold one itself.
const char* lastTempMark(const char* name)
{
    const char* mark = std::strstr(name, kTempMark);
    for (const char* next = mark; next != nullptr; next = std::strstr(next + 1, kTempMark))
        mark = next;
    return mark;
}

// The process id in a temporary name "<name>.pw-tmp-<pid>-<n>" of a replacement, or 0 when
// name is not one.
pid_t pidOfTemporaryName(const char* name)
{
    const char* mark = lastTempMark(name);
    if (mark == nullptr || mark == name)
        return 0;
    unsigned long long pid = 0;
    unsigned long long counter = 0;
    const char* end = nullptr;
    if (!readNumber(mark + kTempMarkLength, '-', &pid, &end) || !readNumber(end + 1, '\0', &counter, &end))
        return 0;
    return pid > 0 && pid <= 0x7FFFFFFFull ? static_cast<pid_t>(pid) : 0;
}

// Whether the process pid is gone: only a definite "no such process" counts, so a process
// of another user (EPERM) or any doubt keeps its files.
bool processIsGone(pid_t pid)
{
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The mark a replacement bears from its making until just before it takes the file's name: the
// sticky bit, which the system ignores on a regular file and no user's file has. It tells a
// writer's own leftover from another program's file left under a temporary name by a swap that
// could not be put back (CPlatformFile::setAside), which holds what that program stored.
constexpr mode_t kReplacementMark = S_ISVTX;

// Calls found(context, folderFd, name, opened) for each regular file of this user in folder that
// bears the temporary name of a process no longer running and that no process holds locked (a
// writer locks its temporary file while it writes), marked is set, and whose mark matches it;
// opened is the file, open and locked, as it was found under its name. Anything else is left
// alone. The folder is read in blocks on the stack rather than through opendir, so that a store
// written again and again allocates nothing.
void forEachDeadWritersFile(const char* folder, bool marked,
                            void (*found)(void* context, int folderFd, const char* name, int opened), void* context)
{
    const int folderFd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    alignas(struct dirent64) char block[4096];
    for (;;) {
        const ssize_t got = ::getdents64(folderFd, block, sizeof block);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
            at += entry->d_reclen;
            const pid_t pid = pidOfTemporaryName(entry->d_name);
            if (pid == 0 || !processIsGone(pid))
                continue;
            const int left = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (left < 0)
                continue;
            struct stat opened;
            struct stat named;
            if (::fstat(left, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
                && ((opened.st_mode & kReplacementMark) != 0) == marked && ::flock(left, LOCK_EX | LOCK_NB) == 0
                && ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
                && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
                found(context, folderFd, entry->d_name, left);
            ::close(left);
        }
    }
    ::close(folderFd);
}

// Removes the temporary files that replacements of processes no longer running left in
// folder (a host killed in the middle of a store): only a replacement's own leftover, which
// bears the mark.
void removeStaleTemporaries(const char* folder)
{
    forEachDeadWritersFile(
        folder, true, [](void*, int folderFd, const char* name, int) { ::unlinkat(folderFd, name, 0); }, nullptr);
}

// Writes the folder part of path into folder (room bytes): the text before the last "/",
// "/" for a file at the root, "." for a bare name.
void folderOf(const char* path, char* folder, size_t room)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(folder, room, ".");
        return;
    }
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    std::snprintf(folder, room, "%.*s", static_cast<int>(length), path);
}

// Whether an unnamed file can later be given a name: linkat reaches it through /proc.
bool canNameUnnamedFiles()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

// A write that starts at the process's file-size limit raises SIGXFSZ, which ends a process
// that has not set it aside; a host started under `ulimit -f` must live on through a store.
bool startsAtSizeLimit(int fd)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at >= 0 && static_cast<rlim_t>(at) >= limit.rlim_cur;
}

int openRetrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the folder that holds the file at path, for syncing; -1 with errno on failure.
int openFolderOf(char* path)
{
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return openRetrying(".", O_RDONLY | O_DIRECTORY, 0);
    if (slash == path)
        return openRetrying("/", O_RDONLY | O_DIRECTORY, 0);
    // The path is cut at its last "/" for the moment of the call, so that no copy is made.
    *slash = '\0';
    const int folder = openRetrying(path, O_RDONLY | O_DIRECTORY, 0);
    const int error = errno;
    *slash = '/';
    errno = error;
    return folder;
}

// The error for what a file of st_mode mode is when only a regular file is taken: 0 for a
// regular file.
int notRegularError(mode_t mode)
{
    if (S_ISREG(mode))
        return 0;
    return S_ISDIR(mode) ? EISDIR : ENXIO;
}

// Opens path itself with flags as kind allows: fd, or -1 with errno. Only a regular file is
// looked at first and opened non-blocking, then looked at again through what was opened: a
// named pipe put in its place between the two is refused, not waited on for a writer or a
// reader that never comes.
int openInPlace(const char* path, int flags, mode_t mode, CPlatformFile::EKind kind)
{
    if (kind == CPlatformFile::EKind::kAnyFile)
        return openRetrying(path, flags, mode);
    struct stat info;
    if (::stat(path, &info) == 0) {
        if (int error = notRegularError(info.st_mode)) {
            errno = error;
            return -1;
        }
    }
    const int opened = openRetrying(path, flags | O_NONBLOCK | O_NOCTTY, mode);
    if (opened < 0)
        return -1;
    int error = ::fstat(opened, &info) != 0 ? errno : notRegularError(info.st_mode);
    if (error == 0 && ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(opened);
        errno = error;
        return -1;
    }
    return opened;
}

} // namespace

void CPlatformFile::forEachStranded(const char* folder, void (*found)(void* context, const char* name, size_t targetBytes),
                                    void* context)
{
    struct CHandOver
    {
        void (*found)(void*, const char*, size_t);
        void* context;
    } handOver{found, context};
    forEachDeadWritersFile(
        folder, false,
        [](void* over, int, const char* name, int) {
            auto* to = static_cast<CHandOver*>(over);
            to->found(to->context, name, static_cast<size_t>(lastTempMark(name) - name));
        },
        &handOver);
}

CPlatformFile::~CPlatformFile()
{
    abandon();
    std::free(tempPath);
    std::free(targetPath);
}

void CPlatformFile::abandon()
{
    if (fd >= 0) {
        keepOldFile = true;
        close();
    }
}

int CPlatformFile::openForReading(const char* path, EKind kind)
{
    abandon();
    int opened = openInPlace(path, O_RDONLY, 0, kind);
    if (opened < 0)
        return errno;
    struct stat info;
    if (::fstat(opened, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(opened);
        return EISDIR;
    }
    ::posix_fadvise(opened, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd = opened;
    return 0;
}

int CPlatformFile::openForWriting(const char* path, bool append, EKind kind)
{
    abandon();
    keepOldFile = false;
    lastRefusedFile = false;
    expecting = false;
    if (!append) {
        struct stat info;
        bool exists = ::lstat(path, &info) == 0;
        // A link that leads to a regular file stays: the file it leads to is replaced in its
        // own folder. One that leads nowhere is written through, making the file it names.
        char resolved[PATH_MAX];
        const char* replaced = path;
        if (exists && S_ISLNK(info.st_mode)) {
            struct stat linked;
            struct stat found;
            if (::stat(path, &linked) == 0 && S_ISREG(linked.st_mode) && resolveLinks(path, resolved, sizeof resolved)
                && ::lstat(resolved, &found) == 0 && found.st_dev == linked.st_dev && found.st_ino == linked.st_ino) {
                replaced = resolved;
                info = found;
            }
        }
        if (!exists || S_ISREG(info.st_mode)) {
            // A file the user may not write is refused, as truncating it would be: its mode (or
            // its owner) says it is not this user's to change, though the rename would go.
            if (exists && ::faccessat(AT_FDCWD, replaced, W_OK, AT_EACCESS) != 0) {
                lastRefusedFile = true;
                return errno;
            }
            // A file that still bears the mark (its writer killed between its rename and taking
            // the mark off) loses it first: swapped out by this replacement and left by a writer
            // killed in turn, it would be taken for that writer's own leftover and swept unseen.
            if (exists && (info.st_mode & kReplacementMark) != 0)
                ::chmod(replaced, info.st_mode & 07777 & ~kReplacementMark);
            int error = openReplacement(replaced, exists ? static_cast<int>(info.st_mode & 07777 & ~kReplacementMark) : -1);
            if (error != ENAMETOOLONG)
                return error;
            // The target's name leaves no room for the temporary suffix: write in place.
        }
    }
    int opened = openInPlace(path, O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC), kNewFileMode, kind);
    if (opened < 0)
        return errno;
    fd = opened;
    return 0;
}

bool CPlatformFile::reservePaths(size_t pathBytes)
{
    size_t need = pathBytes + kTempSuffixBytes;
    if (need <= pathRoom)
        return true;
    char* temp = static_cast<char*>(std::malloc(need));
    char* target = static_cast<char*>(std::malloc(need));
    if (temp == nullptr || target == nullptr) {
        std::free(temp);
        std::free(target);
        return false;
    }
    std::free(tempPath);
    std::free(targetPath);
    tempPath = temp;
    targetPath = target;
    pathRoom = need;
    return true;
}

int CPlatformFile::nameTemporary()
{
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        unsigned n = g_tempCounter.fetch_add(1, std::memory_order_relaxed);
        std::snprintf(tempPath, pathRoom, "%s%s%ld-%u", targetPath, kTempMark, static_cast<long>(::getpid()), n);
        if (unnamed) {
            char source[32];
            std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
            if (::linkat(AT_FDCWD, source, AT_FDCWD, tempPath, AT_SYMLINK_FOLLOW) == 0) {
                unnamed = false;
                return 0;
            }
        } else {
            // Marked from its making: a writer killed before its first change of mode leaves
            // a file the sweep takes, not an empty one that would look like another's.
            int opened = openRetrying(tempPath, O_WRONLY | O_CREAT | O_EXCL, kNewFileMode | kReplacementMark);
            if (opened >= 0) {
                fd = opened;
                return 0;
            }
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int CPlatformFile::openReplacement(const char* path, int mode)
{
    size_t pathBytes = std::strlen(path);
    if (!reservePaths(pathBytes))
        return ENOMEM;
    std::memcpy(targetPath, path, pathBytes + 1);
    const char* slash = std::strrchr(path, '/');
    const size_t nameBytes = slash != nullptr ? std::strlen(slash + 1) : pathBytes;
    if (nameBytes + kTempSuffixLongest > NAME_MAX)
        return ENAMETOOLONG;
    folderOf(path, tempPath, pathRoom);
    removeStaleTemporaries(tempPath);
    // The replacement is written without a name where the file system allows, and named
    // only once it is whole, just before it takes the place of the old file: a process
    // killed while writing leaves nothing behind.
    unnamed = false;
    if (canNameUnnamedFiles()) {
        fd = openRetrying(tempPath, O_TMPFILE | O_WRONLY, kNewFileMode);
        unnamed = fd >= 0;
        // Only a file system that offers no unnamed files gets a named one instead.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    if (!unnamed) {
        if (int error = nameTemporary())
            return error;
    }
    // Held while the replacement is written: a process that finds a temporary file it
    // takes for a leftover removes it only when nobody holds this lock.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // A new file keeps the mode its making gave it (the umask's); the mark comes on top until
    // the rename.
    struct stat made;
    if (mode < 0)
        mode = ::fstat(fd, &made) == 0 ? static_cast<int>(made.st_mode & 07777 & ~kReplacementMark) : -1;
    replacementMode = mode;
    if (mode >= 0)
        ::fchmod(fd, static_cast<mode_t>(mode) | kReplacementMark);
    replacing = true;
    return 0;
}

int CPlatformFile::read(void* buffer, int32_t count, int32_t* done)
{
    *done = 0;
    if (count < 0)
        return EINVAL;
    // A file may hand out fewer bytes than asked before its end; only 0 means the end.
    uint8_t* at = static_cast<uint8_t*>(buffer);
    while (*done < count) {
        ssize_t n = ::read(fd, at + *done, static_cast<size_t>(count - *done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        *done += static_cast<int32_t>(n);
    }
    return 0;
}

int CPlatformFile::write(const void* buffer, int32_t count, int32_t* done)
{
    *done = 0;
    if (count < 0)
        return EINVAL;
    const uint8_t* at = static_cast<const uint8_t*>(buffer);
    while (*done < count) {
        if (startsAtSizeLimit(fd))
            return EFBIG;
        ssize_t n = ::write(fd, at + *done, static_cast<size_t>(count - *done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        *done += static_cast<int32_t>(n);
    }
    return 0;
}

int CPlatformFile::seek(int64_t offset, ESeekFrom from, int64_t* position)
{
    off_t result = ::lseek(fd, static_cast<off_t>(offset), from == ESeekFrom::kStart ? SEEK_SET : SEEK_CUR);
    if (result < 0)
        return errno;
    *position = static_cast<int64_t>(result);
    return 0;
}

int CPlatformFile::size(int64_t* bytes)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return errno;
    *bytes = static_cast<int64_t>(info.st_size);
    return 0;
}

void CPlatformFile::replaceOnlyOver(const CFileStamp& stamp)
{
    expecting = replacing;
    expected = stamp;
}

int CPlatformFile::takeNameOverExpected(bool& moved)
{
    moved = false;
    if (!expecting) {
        if (::rename(tempPath, targetPath) != 0)
            return errno;
        moved = true;
        return 0;
    }
    // The file expected is swapped out in the same step as the replacement takes its name, and
    // only then looked at: a plain look followed by a rename would leave a moment between the two
    // (a process stopped there, a file renamed into place then) in which another file is replaced
    // unseen.
    int error = 0;
    if (expected.size >= 0) {
        if (::renameat2(AT_FDCWD, tempPath, AT_FDCWD, targetPath, RENAME_EXCHANGE) == 0) {
            // The swap itself moved the change time of the file taken out on: it is not compared.
            // A rewrite in place that set its write time back is met by the look before the store
            // (with the change time), which the folder's lock keeps close to the swap.
            CFileStamp taken;
            if (fileStamp(tempPath, &taken) == 0 && taken.sameButRenamed(expected)) {
                ::unlink(tempPath);
                moved = true;
                return 0;
            }
            // Another file was taken out: it goes back, and the replacement with it.
            if (::renameat2(AT_FDCWD, tempPath, AT_FDCWD, targetPath, RENAME_EXCHANGE) != 0) {
                // Not put back: the replacement holds the file's name, and the other file its
                // temporary one, which the caller is to move where no sweep takes it.
                lastSetAside = errno;
                moved = true;
                return 0;
            }
            lastDisplaced = true;
            return ESTALE;
        }
        error = errno;
        // Gone since it was met: made again, unless another file came in its place meanwhile.
        if (error != ENOENT && error != EINVAL && error != ENOSYS)
            return error;
    }
    if (error != EINVAL && error != ENOSYS) {
        if (::renameat2(AT_FDCWD, tempPath, AT_FDCWD, targetPath, RENAME_NOREPLACE) == 0) {
            moved = true;
            return 0;
        }
        error = errno;
        if (error == EEXIST) {
            lastDisplaced = true;
            return ESTALE;
        }
        if (error != EINVAL && error != ENOSYS)
            return error;
    }
    // A file system that swaps no files: the file is looked at right before the rename.
    CFileStamp now;
    const int looked = fileStamp(targetPath, &now);
    if (looked == ENOENT)
        now = CFileStamp();
    else if (looked != 0)
        return looked;
    if (!(now == expected)) {
        lastDisplaced = true;
        return ESTALE;
    }
    if (::rename(tempPath, targetPath) != 0)
        return errno;
    moved = true;
    return 0;
}

int CPlatformFile::close()
{
    if (fd < 0)
        return 0;
    lastSyncError = 0;
    lastDisplaced = false;
    lastSetAside = 0;
    lastWritten = CFileStamp();
    int error = 0;
    if (replacing && !keepOldFile && ::fsync(fd) != 0)
        error = errno;
    // The file as it is complete; a replacement's is taken again once it has its name, the rename
    // having moved its change time on.
    if (error == 0 && !keepOldFile && descriptorStamp(fd, &lastWritten) != 0)
        lastWritten = CFileStamp();
    // An unnamed replacement takes its temporary name only now, complete; one that gives
    // way never gets a name at all.
    if (replacing && unnamed && error == 0 && !keepOldFile)
        error = nameTemporary();
    const bool named = replacing && !unnamed;
    unnamed = false;
    if (replacing) {
        replacing = false;
        // The folder is opened before the rename, so that a process out of descriptors gives
        // up with the old file still in place rather than after a rename it cannot make durable.
        const bool replace = error == 0 && !keepOldFile;
        int folder = -1;
        if (replace && (folder = openFolderOf(targetPath)) < 0)
            error = errno;
        // Renamed while the file is still open and locked: a process sweeping leftovers takes
        // an unlocked temporary file for a dead writer's and would remove it under the rename.
        bool moved = false;
        if (replace && error == 0)
            error = takeNameOverExpected(moved);
        expecting = false;
        // The mark goes only once the file has the name: a writer killed before leaves its own
        // unfinished replacement marked, for the sweep, and never a copy that looks like another
        // program's file; killed after, the file's name is the item's, which no sweep looks at,
        // and its next replacement leaves the mark out of the mode it keeps.
        if (moved && replacementMode >= 0)
            ::fchmod(fd, static_cast<mode_t>(replacementMode));
        // The rename lives in the folder's own data: until that is on the disk, a power cut
        // may leave the name with neither file. EINVAL: a file system that cannot sync a
        // folder, whose renames are durable by its own means. A failed sync takes nothing
        // back: the new file has the name, so the close succeeds and only the doubt is kept.
        if (moved && descriptorStamp(fd, &lastWritten) != 0)
            lastWritten = CFileStamp();
        if (moved && ::fsync(folder) != 0 && errno != EINVAL)
            lastSyncError = errno;
        if (folder >= 0)
            ::close(folder);
        if (named && !moved)
            ::unlink(tempPath);
    }
    if (error != 0)
        lastWritten = CFileStamp();
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0 && error == 0)
        error = errno;
    return error;
}

} // namespace brv
