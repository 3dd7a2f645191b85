#include "Common/OutputTarget.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace brv {

namespace {

/// The named temporary file an interrupt removes; empty while there is none. A fixed array:
/// the signal handler may only read memory that never moves.
char g_pendingPath[4096];
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
/// As many links as the system follows before it answers ELOOP.
constexpr int kMostLinks = 40;
/// The bytes a copy into place moves at a time.
constexpr size_t kCopyBlock = size_t{1} << 20;

const char* signalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

/// The line an interrupt writes once the output is whole under its name, one per interrupt
/// in the order of kInterrupts, and its length; fixed arrays, as the handler reads them.
char g_wholeLines[3][8192];
size_t g_wholeLengths[3];

/// Says that the file holds the whole new output, then ends the run by the signal.
void sayWhole(int signal)
{
    const int index = signal == SIGINT ? 0 : signal == SIGTERM ? 1 : 2;
    for (size_t done = 0; done < g_wholeLengths[index];) {
        const ssize_t written = write(STDERR_FILENO, g_wholeLines[index] + done, g_wholeLengths[index] - done);
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void removePending(int signal)
{
    if (g_pendingPath[0] != 0)
        unlink(g_pendingPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

/// Removes the named temporary file on SIGINT, SIGTERM and SIGHUP, but for a signal the
/// process was started ignoring: under nohup, or in a shell's background job, the user chose
/// that it should not end the run, and it does not.
void watchInterrupts()
{
    for (int signal : kInterrupts) {
        struct sigaction now{};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        std::signal(signal, removePending);
    }
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The path that path's symbolic links lead to, which may not exist yet (a link to a file
/// to be made); false (errno ELOOP) when the links go round.
bool followLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat link{};
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return true;
        std::string to(static_cast<size_t>(link.st_size > 0 ? link.st_size : 4096), '\0');
        const ssize_t length = readlink(target.c_str(), to.data(), to.size());
        if (length < 0)
            return true;
        to.resize(static_cast<size_t>(length));
        target = !to.empty() && to[0] == '/' ? to : folderOf(target) + "/" + to;
    }
    errno = ELOOP;
    return false;
}

bool isDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 10;
}

/// Whether folder, links resolved, is the folder of this process's (or one of its threads')
/// open descriptors: /proc/self/fd, /dev/fd.
bool isOwnDescriptorFolder(const std::string& folder)
{
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return false;
    const std::string resolved = real;
    std::free(real);
    const std::string own = "/proc/" + std::to_string(getpid());
    if (resolved == own + "/fd")
        return true;
    const std::string tasks = own + "/task/";
    return resolved.rfind(tasks, 0) == 0 && resolved.size() > tasks.size() + 3 &&
           resolved.compare(resolved.size() - 3, 3, "/fd") == 0 &&
           isDigits(resolved.substr(tasks.size(), resolved.size() - 3 - tasks.size()));
}

bool isStreamMode(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

/// Whether this user may put a new file in the place of file, which target names: the
/// folder takes new names, and its sticky bit, where set, leaves renaming to the file's
/// owner, the folder's and root. Where it may not, the file is written in place.
bool mayReplace(const std::string& target, const struct stat& file)
{
    const std::string folder = folderOf(target);
    struct stat place{};
    if (stat(folder.c_str(), &place) != 0 || faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    const uid_t user = geteuid();
    return (place.st_mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user || place.st_uid == user;
}

std::string cannotWrite(const std::string& path, const std::string& why)
{
    return "cannot write '" + path + "': " + why;
}

} // namespace

int OutputTarget::descriptorOf(const std::string& path)
{
    if (path == kStandardOutput)
        return STDOUT_FILENO;
    // A name leads to a descriptor through the links of /proc/self/fd, whose targets
    // ("pipe:[7]", or the file the descriptor had open) say nothing of the descriptor itself.
    std::string at = path;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat link{};
        if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return -1;
        if (isDigits(nameOf(at)) && isOwnDescriptorFolder(folderOf(at)))
            return std::stoi(nameOf(at));
        std::string to(static_cast<size_t>(link.st_size > 0 ? link.st_size : 4096), '\0');
        const ssize_t length = readlink(at.c_str(), to.data(), to.size());
        if (length <= 0)
            return -1;
        to.resize(static_cast<size_t>(length));
        at = to[0] == '/' ? to : folderOf(at) + "/" + to;
    }
    return -1;
}

std::vector<std::string> OutputTarget::temporaryFolders()
{
    std::vector<std::string> folders;
    if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && folder[0] != 0)
        folders.emplace_back(folder);
    for (const char* folder : {"/tmp", "/var/tmp", "/dev/shm"})
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.emplace_back(folder);
    return folders;
}

OutputTarget::ScratchFile OutputTarget::openScratchFile()
{
    ScratchFile scratch;
    const char* given = std::getenv("TMPDIR");
    for (const std::string& folder : temporaryFolders()) {
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Only a file system that offers no unnamed files gets a named one, unlinked at once.
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            std::string name = folder + "/.pwscratch-XXXXXX";
            fd = mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0)
                unlink(name.c_str());
        }
        if (fd >= 0) {
            scratch.fd = fd;
            scratch.folder = folder;
            scratch.why.clear();
            return scratch;
        }
        const bool named = given != nullptr && folder == given;
        scratch.why += std::string(scratch.why.empty() ? "" : ", ") + "'" + folder + "'" + (named ? " ($TMPDIR)" : "") +
                       ": " + std::strerror(errno);
    }
    errno = ENOENT;
    return scratch;
}

std::string OutputTarget::check(const std::string& path, const std::string& inputPath)
{
    struct stat input{};
    // Standard input is the file the shell opened for it ("< same.wav"): a file that can be
    // written over. A pipe, a terminal or /dev/null on both sides is no file of the user's.
    const bool hasInput = inputPath == kStandardInput
                              ? fstat(STDIN_FILENO, &input) == 0 && (S_ISREG(input.st_mode) || S_ISBLK(input.st_mode))
                              : !inputPath.empty() && stat(inputPath.c_str(), &input) == 0;
    auto isInput = [&](const struct stat& output) {
        return hasInput && input.st_dev == output.st_dev && input.st_ino == output.st_ino;
    };
    if (const int descriptor = descriptorOf(path); descriptor >= 0) {
        // An output the process was given open: written as it stands, as "-" is.
        const bool standard = path == kStandardOutput;
        struct stat out{};
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags < 0 || fstat(descriptor, &out) != 0)
            return cannotWrite(path, standard ? "standard output is closed" : "its descriptor is closed");
        if (isInput(out))
            return (standard ? std::string("standard output") : "'" + path + "'") +
                   " is the input file itself: choose another output";
        if ((flags & O_ACCMODE) == O_RDONLY)
            return cannotWrite(path, "it is open for reading only");
        return std::string();
    }
    std::string target;
    if (!followLinks(path, target))
        return cannotWrite(path, std::strerror(errno));
    struct stat output{};
    if (stat(target.c_str(), &output) == 0) {
        if (S_ISDIR(output.st_mode))
            return cannotWrite(path, "it is a folder");
        if (isInput(output))
            return "'" + path + "' is the input file itself: choose another output";
        if (S_ISBLK(output.st_mode))
            return cannotWrite(path, "it is a block device");
        if (S_ISSOCK(output.st_mode))
            return cannotWrite(path, "it is a socket");
        // The system says who may write: root may write a read-only file, as cp does.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return cannotWrite(path, std::strerror(errno));
        if (isStreamMode(output.st_mode))
            return std::string();
        // Written in place, by way of a scratch file where one can be made.
        if (S_ISREG(output.st_mode) && !mayReplace(target, output))
            return std::string();
    }
    const std::string folder = folderOf(target);
    struct stat place{};
    if (stat(folder.c_str(), &place) != 0) {
        if (errno == ENOENT)
            return cannotWrite(path, "the folder '" + folder + "' does not exist");
        return cannotWrite(path, "'" + folder + "' is not a folder");
    }
    if (!S_ISDIR(place.st_mode))
        return cannotWrite(path, "'" + folder + "' is not a folder");
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return cannotWrite(path, "the folder '" + folder + "' is not writable");
    return std::string();
}

bool OutputTarget::isStreamName(const std::string& path)
{
    if (descriptorOf(path) >= 0)
        return true;
    std::string target;
    struct stat output{};
    return followLinks(path, target) && stat(target.c_str(), &output) == 0 && isStreamMode(output.st_mode);
}

OutputTarget::~OutputTarget()
{
    discard();
}

std::string OutputTarget::open(const std::string& name, const std::function<void(const std::string&)>& warn,
                               const std::string& warnPrefix)
{
    discard();
    path = name;
    tell = warn;
    tellPrefix = warnPrefix;
    // A file an earlier output put in place is no longer this one's: an interrupt says nothing
    // of it.
    for (size_t i = 0; i < std::size(kInterrupts); ++i) {
        struct sigaction now{};
        if (sigaction(kInterrupts[i], nullptr, &now) == 0 && now.sa_handler == sayWhole)
            std::signal(kInterrupts[i], SIG_DFL);
        g_wholeLengths[i] = 0;
    }
    if (const int descriptor = descriptorOf(path); descriptor >= 0) {
        fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        stream = true;
        return fd < 0 ? cannotWrite(path, std::strerror(errno)) : std::string();
    }
    if (!followLinks(path, targetPath))
        return cannotWrite(path, std::strerror(errno));
    struct stat old{};
    const bool exists = stat(targetPath.c_str(), &old) == 0;
    if (exists && isStreamMode(old.st_mode)) {
        fd = ::open(targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        stream = true;
        return fd < 0 ? cannotWrite(path, std::strerror(errno)) : std::string();
    }
    stream = false;
    if (exists && S_ISREG(old.st_mode) && !mayReplace(targetPath, old)) {
        // The folder lets no new file take the name: the old file is written again, once
        // the data is whole in a scratch file. It is opened now, so that a file that cannot
        // be written is refused before any work; read as well where the user may: a writer
        // may go back to mend what it wrote.
        inPlace = true;
        place = ::open(targetPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (place < 0 && errno == EACCES)
            place = ::open(targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (place < 0)
            return cannotWrite(path, std::strerror(errno));
        const ScratchFile scratch = openScratchFile();
        fd = scratch.fd;
        holding = scratch.folder;
        if (fd >= 0)
            return std::string();
        // Nowhere else to hold the data: as cp does, the old file is emptied and written as
        // the data comes. The user hears of it first: a mistyped $TMPDIR is enough to get here.
        if (warn)
            warn("no temporary folder takes a file (" + scratch.why + "), so '" + path +
                 "', in a folder that takes no new file, is emptied now and written as the data comes, and a "
                 "run that fails or is stopped leaves it part written; set TMPDIR to a folder you may write in to "
                 "keep it whole until the new data is complete");
        fd = place;
        place = -1;
        return ftruncate(fd, 0) != 0 ? cannotWrite(path, std::strerror(errno)) : std::string();
    }
    const std::string folder = folderOf(targetPath);
    // An unnamed file needs /proc to be given a name (linkat through /proc/self/fd).
    if (access("/proc/self/fd", X_OK) == 0) {
        // Read as well: a writer may go back to mend what it wrote.
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        unnamed = fd >= 0;
        // Only a file system that offers no unnamed files gets the named fallback.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return cannotWrite(path, std::strerror(errno));
    }
    if (fd < 0) {
        const std::string pattern = folder + "/." + nameOf(targetPath) + ".pwtmp-XXXXXX";
        if (pattern.size() >= sizeof g_pendingPath)
            return cannotWrite(path, "its name is too long");
        watchInterrupts();
        // mkstemp fills in the name where the handler reads it, so that no interrupt falls
        // between the file's making and the handler's knowing it.
        std::memcpy(g_pendingPath, pattern.c_str(), pattern.size() + 1);
        fd = mkstemp(g_pendingPath);
        if (fd < 0) {
            g_pendingPath[0] = 0;
            return cannotWrite(path, std::strerror(errno));
        }
        pendingName = g_pendingPath;
        // mkstemp makes the file private; the output gets the mode of any new file.
        const mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    if (exists) {
        // The replacement is the user's file as before: its mode, and its owner and group
        // where this user may give them (root replacing another user's file).
        if (old.st_uid != geteuid() || old.st_gid != getegid())
            (void)fchown(fd, old.st_uid, old.st_gid);
        (void)fchmod(fd, old.st_mode & 07777);
    }
    return std::string();
}

bool OutputTarget::isSeekable() const
{
    return fd >= 0 && lseek(fd, 0, SEEK_CUR) >= 0;
}

bool OutputTarget::writeAll(const void* bytes, size_t count)
{
    return writeWhole(fd, bytes, count);
}

bool OutputTarget::writeWhole(int descriptor, const void* bytes, size_t count)
{
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(descriptor, next, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

int64_t OutputTarget::readAt(int64_t offset, void* bytes, size_t count)
{
    return pread(fd, bytes, count, static_cast<off_t>(offset));
}

bool OutputTarget::writeAt(int64_t offset, const void* bytes, size_t count)
{
    return pwrite(fd, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

std::string OutputTarget::commit()
{
    if (fd < 0)
        return cannotWrite(path, "it is not open");
    if (stream) {
        const int closed = close(fd);
        fd = -1;
        return closed != 0 && errno != EINTR ? cannotWrite(path, std::strerror(errno)) : std::string();
    }
    if (place >= 0)
        return copyIntoPlace();
    // The data reaches the disk before the name does: a crash after the rename must find
    // the whole file there, never an empty one where the user's was.
    if (fsync(fd) != 0)
        return cannotWrite(path, std::strerror(errno));
    if (inPlace) {
        const int closed = close(fd);
        fd = -1;
        inPlace = false;
        if (closed != 0 && errno != EINTR)
            return cannotWrite(path, std::strerror(errno));
        sayWholeOnInterrupt("it came once the output was written into '" + path + "'");
        return std::string();
    }
    if (unnamed) {
        // linkat cannot replace a name: the complete file takes a hidden name of its own,
        // which the rename below moves onto the target at once.
        const std::string source = "/proc/self/fd/" + std::to_string(fd);
        const std::string stem = folderOf(targetPath) + "/." + nameOf(targetPath) + ".pwtmp-";
        if (stem.size() + 8 >= sizeof g_pendingPath)
            return cannotWrite(path, "its name is too long");
        watchInterrupts();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
            const std::string name = stem + suffix;
            std::memcpy(g_pendingPath, name.c_str(), name.size() + 1);
            if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, g_pendingPath, AT_SYMLINK_FOLLOW) == 0) {
                pendingName = name;
                break;
            }
            g_pendingPath[0] = 0;
            if (errno != EEXIST)
                return cannotWrite(path, std::strerror(errno));
        }
        if (pendingName.empty())
            return cannotWrite(path, std::strerror(EEXIST));
        unnamed = false;
    }
    const int closed = close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return cannotWrite(path, std::strerror(errno));
    // An interrupt is held back from the rename until the line it would then write is set.
    sigset_t interrupts;
    sigset_t kept;
    sigemptyset(&interrupts);
    for (int signal : kInterrupts) {
        struct sigaction now{};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaddset(&interrupts, signal);
    }
    pthread_sigmask(SIG_BLOCK, &interrupts, &kept);
    if (std::rename(pendingName.c_str(), targetPath.c_str()) != 0) {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &kept, nullptr);
        return cannotWrite(path, std::strerror(error));
    }
    pendingName.clear();
    g_pendingPath[0] = 0;
    sayWholeOnInterrupt("it came once the output was put in place as '" + path + "'");
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return std::string();
}

void OutputTarget::sayWholeOnInterrupt(const std::string& how)
{
    // A signal the process was started ignoring stays ignored; the others end the run after
    // the line, as during the last copy.
    for (size_t i = 0; i < std::size(kInterrupts); ++i) {
        const int signal = kInterrupts[i];
        struct sigaction now{};
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
            continue;
        const std::string line = tellPrefix + "stopped by " + signalName(signal) + ": " + how +
                                 ": the file holds the whole new output\n";
        if (tellPrefix.empty() || line.size() >= sizeof g_wholeLines[i])
            continue;
        std::memcpy(g_wholeLines[i], line.c_str(), line.size());
        g_wholeLengths[i] = line.size();
        std::signal(signal, sayWhole);
    }
}

bool OutputTarget::wouldCrowd(int fd, int64_t count, int64_t& kept, int64_t& size)
{
    struct statvfs disk{};
    if (fstatvfs(fd, &disk) != 0)
        return false;
    const auto unit = static_cast<int64_t>(disk.f_frsize);
    size = static_cast<int64_t>(disk.f_blocks) * unit;
    kept = std::clamp(size / 10, kLeastKeptFree, kMostKeptFree);
    return static_cast<int64_t>(disk.f_bavail) * unit - count < kept;
}

std::string OutputTarget::keptFreeText(int64_t kept, int64_t size)
{
    if (kept >= size)
        return "keeps all of its " + sizeText(size) + " free: a copy leaves a tenth of a file system free, and no less than " +
               sizeText(kLeastKeptFree);
    return "keeps " + sizeText(kept) + " of its " + sizeText(size) + " free (a tenth of it, from " +
           sizeText(kLeastKeptFree) + " to " + sizeText(kMostKeptFree) + ")";
}

std::string OutputTarget::sizeText(int64_t bytes)
{
    char text[32];
    if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((bytes + 999) / 1000));
    else if (bytes < 1000000000)
        std::snprintf(text, sizeof text, "%.1f MB", std::ceil(static_cast<double>(bytes) / 1e5) / 10.0);
    else
        std::snprintf(text, sizeof text, "%.1f GB", std::ceil(static_cast<double>(bytes) / 1e8) / 10.0);
    return text;
}

std::string OutputTarget::reservePlace(int64_t length)
{
    struct stat old{};
    if (fstat(place, &old) != 0)
        return cannotWrite(path, std::strerror(errno));
    // FALLOC_FL_KEEP_SIZE gives the file its blocks and leaves its length and bytes as they
    // are: the old file stays whole whatever the answer.
    int reserved = 0;
    do
        reserved = length > 0 ? fallocate(place, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) : 0;
    while (reserved != 0 && errno == EINTR);
    if (reserved == 0)
        return std::string();
    const int error = errno;
    // A file system that reserves nothing (ENOSYS before Linux 2.6.23) gets the copy as before.
    if (error == EOPNOTSUPP || error == ENOSYS)
        return std::string();
    // What was reserved past the end before room ran out goes back to the file system.
    (void)ftruncate(place, old.st_size);
    if (error != ENOSPC && error != EDQUOT)
        return cannotWrite(path, std::string(std::strerror(error)) + "; the old file is kept as it was");
    struct statvfs disk{};
    std::string free;
    if (fstatvfs(place, &disk) == 0)
        free = ", " + sizeText(static_cast<int64_t>(geteuid() == 0 ? disk.f_bfree : disk.f_bavail) *
                               static_cast<int64_t>(disk.f_frsize)) + " of which are free";
    return cannotWrite(path, std::string(error == EDQUOT ? "your disk quota leaves" : "its file system has") +
                                 " no room for it: it needs " + sizeText(length) + " in '" + folderOf(targetPath) +
                                 "', where the old file takes " + sizeText(old.st_blocks * int64_t{512}) + free +
                                 "; the old file is kept as it was");
}

std::string OutputTarget::copyIntoPlace()
{
    // An interrupt from here on would leave the old file holding the room reserved for the
    // copy, or part written: it is held back, and let through once the file holds the old
    // data or the whole new output, after the line saying which.
    // A signal the process was started ignoring (under nohup, in a script's background job)
    // is not held back: held, it would be kept pending and taken for one that came.
    sigset_t interrupts;
    sigset_t kept;
    sigemptyset(&interrupts);
    for (int signal : kInterrupts) {
        struct sigaction now{};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        sigaddset(&interrupts, signal);
    }
    pthread_sigmask(SIG_BLOCK, &interrupts, &kept);
    // The interrupt that came and is let through once held no more; 0 for none.
    auto pendingInterrupt = [&kept, &interrupts] {
        sigset_t pending;
        sigemptyset(&pending);
        (void)sigpending(&pending);
        for (int signal : kInterrupts)
            if (sigismember(&pending, signal) && sigismember(&interrupts, signal) && !sigismember(&kept, signal))
                return signal;
        return 0;
    };
    struct stat scratch{};
    struct stat old{};
    std::string failure = fstat(fd, &scratch) == 0 && fstat(place, &old) == 0 ? reservePlace(scratch.st_size)
                                                                               : cannotWrite(path, std::strerror(errno));
    const int stopped = pendingInterrupt();
    if (failure.empty() && stopped != 0) {
        // Before a byte of the old file is written: the room reserved goes back, the file as it was.
        (void)ftruncate(place, old.st_size);
        failure = std::string("stopped by ") + signalName(stopped) + " before the output was copied into '" + path +
                  "': the file is kept as it was, and the room reserved for the output given back";
    }
    if (!failure.empty()) {
        discard();
        if (stopped != 0 && tell)
            tell(failure);
        pthread_sigmask(SIG_SETMASK, &kept, nullptr);
        return failure;
    }
    // The old file is written over from its start rather than emptied first, which would give
    // the reserved blocks back; its tail, where it was the longer, is cut at the end.
    int error = 0;
    std::vector<char> block(kCopyBlock);
    off_t at = 0;
    bool touched = false;  // a byte of the old file was written over
    while (error == 0) {
        const ssize_t got = pread(fd, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t written = pwrite(place, block.data() + done, static_cast<size_t>(got - done), at + done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                error = written < 0 ? errno : EIO;
            else
                done += written;
            touched = touched || written > 0;
        }
        at += got;
    }
    // Where the copy itself failed, the line says what is left of the old file.
    const std::string left = error == 0 ? std::string()
                             : touched  ? "; the old file is part written over, and holds neither its old data nor "
                                          "the new output whole"
                                        : "; the old file is kept as it was";
    if (error == 0 && ftruncate(place, at) != 0)
        error = errno;
    // On the disk before the run says it is done.
    if (error == 0 && fsync(place) != 0)
        error = errno;
    if (close(place) != 0 && error == 0 && errno != EINTR)
        error = errno;
    place = -1;
    close(fd);
    fd = -1;
    inPlace = false;
    holding.clear();
    if (error != 0)
        failure = cannotWrite(path, std::strerror(error) + left);
    // An interrupt that came meanwhile ends the run as soon as it is let through, before the
    // caller could say a word: what the file now holds is said first.
    // One that comes later, before the run ends, says the same of the file.
    if (const int signal = pendingInterrupt(); signal != 0 && tell)
        tell(!failure.empty() ? failure
                              : std::string("stopped by ") + signalName(signal) +
                                    ": it came while the output was copied into '" + path +
                                    "', so the copy was finished first: the file holds the whole new output");
    else if (failure.empty())
        sayWholeOnInterrupt("it came once the output was copied into '" + path + "'");
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return failure;
}

void OutputTarget::discard()
{
    if (place >= 0)
        close(place);
    place = -1;
    if (fd >= 0)
        close(fd);
    fd = -1;
    unnamed = false;
    inPlace = false;
    holding.clear();
    if (!pendingName.empty())
        unlink(pendingName.c_str());
    pendingName.clear();
    g_pendingPath[0] = 0;
}

} // namespace brv
