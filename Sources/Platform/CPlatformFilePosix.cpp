#include "Platform/CPlatformFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brv {

namespace {

// New files get 0666 less the process's umask, as the C library's fopen gives them.
constexpr mode_t kNewFileMode = 0666;
// Attempts at a free temporary name before giving up; each name carries the process id and a
// counter, so a clash means a leftover of an earlier process with the same id.
constexpr int kTempNameAttempts = 64;

std::atomic<unsigned> g_tempCounter{0};

int openRetrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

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

int CPlatformFile::openForReading(const char* path)
{
    abandon();
    int opened = openRetrying(path, O_RDONLY, 0);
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

int CPlatformFile::openForWriting(const char* path, bool append)
{
    abandon();
    keepOldFile = false;
    if (!append) {
        struct stat info;
        bool exists = ::lstat(path, &info) == 0;
        if (!exists || S_ISREG(info.st_mode)) {
            // A file the user may not write is refused, as truncating it would be.
            if (exists && ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)
                return errno;
            int error = openReplacement(path, exists ? static_cast<int>(info.st_mode & 07777) : -1);
            if (error != ENAMETOOLONG)
                return error;
            // The target's name leaves no room for the temporary suffix: write in place.
        }
    }
    int opened = openRetrying(path, O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC), kNewFileMode);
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

int CPlatformFile::openReplacement(const char* path, int mode)
{
    size_t pathBytes = std::strlen(path);
    if (!reservePaths(pathBytes))
        return ENOMEM;
    std::memcpy(targetPath, path, pathBytes + 1);
    int opened = -1;
    for (int attempt = 0; attempt < kTempNameAttempts && opened < 0; ++attempt) {
        unsigned n = g_tempCounter.fetch_add(1, std::memory_order_relaxed);
        std::snprintf(tempPath, pathRoom, "%s.pw-tmp-%ld-%u", path, static_cast<long>(::getpid()), n);
        opened = openRetrying(tempPath, O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
        if (opened < 0 && errno != EEXIST)
            break;
    }
    if (opened < 0)
        return errno;
    if (mode >= 0)
        ::fchmod(opened, static_cast<mode_t>(mode));
    fd = opened;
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

int CPlatformFile::close()
{
    if (fd < 0)
        return 0;
    int closing = fd;
    fd = -1;
    int error = 0;
    if (replacing && !keepOldFile && ::fsync(closing) != 0)
        error = errno;
    if (::close(closing) != 0 && error == 0)
        error = errno;
    if (replacing) {
        replacing = false;
        if (error == 0 && !keepOldFile && ::rename(tempPath, targetPath) != 0)
            error = errno;
        if (error != 0 || keepOldFile)
            ::unlink(tempPath);
    }
    return error;
}

} // namespace brv
