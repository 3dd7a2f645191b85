#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/Clock.h"

extern char** environ;

namespace brv {
namespace {

// How often a child that was asked to end is looked at again.
constexpr int kReapPollMs = 5;

bool reapNow(ChildProcess& child, int32_t* exitCode)
{
    if (child.pid <= 0)
        return false;
    int status = 0;
    pid_t done = 0;
    do {
        done = waitpid(static_cast<pid_t>(child.pid), &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    // done < 0 (ECHILD: reaped elsewhere, as by a host that reaps every child) counts as
    // ended with an unknown status.
    *exitCode = (done > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    child.pid = 0;
    return true;
}

/// The next absolute folder of the search list at cursor (a PATH value, or null), with its
/// length in length, moving cursor past it; null when none is left. An empty or relative
/// entry names the working folder of whatever process loaded the plug-in, where anyone may
/// have left a program: it is passed over.
const char* nextAbsoluteFolder(const char*& cursor, size_t& length)
{
    while (cursor != nullptr) {
        const char* start = cursor;
        const char* end = std::strchr(start, ':');
        length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
        cursor = end != nullptr ? end + 1 : nullptr;
        if (length > 0 && start[0] == '/')
            return start;
    }
    return nullptr;
}

void closeOutput(ChildProcess& child)
{
    if (child.outputFd >= 0) {
        close(child.outputFd);
        child.outputFd = -1;
    }
}

} // namespace

bool childFindProgram(const char* program, char* path, size_t capacity)
{
    if (path != nullptr && capacity > 0)
        path[0] = '\0';
    if (program == nullptr || *program == '\0' || std::strchr(program, '/') != nullptr || path == nullptr)
        return false;
    const char* search = std::getenv("PATH");
    if (search == nullptr)
        return false;
    const size_t nameLength = std::strlen(program);
    size_t folderLength = 0;
    for (const char* folder = nextAbsoluteFolder(search, folderLength); folder != nullptr;
         folder = nextAbsoluteFolder(search, folderLength)) {
        if (folderLength + nameLength + 2 > capacity)
            continue;
        std::memcpy(path, folder, folderLength);
        path[folderLength] = '/';
        std::memcpy(path + folderLength + 1, program, nameLength + 1);
        struct stat info;
        if (stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0)
            return true;
    }
    path[0] = '\0';
    return false;
}

namespace {

// The environment a child runs with: the process's own, except that PATH holds only the
// absolute folders of the process's PATH, in their order. A child that looks programs up
// itself (xdg-open is a shell script) would otherwise take an empty or relative entry as
// the host's working folder. With no absolute folder left, or no PATH at all, PATH is the
// system's standard search path, since a shell given none falls back to a path of its own
// that may end in ".". Both blocks are malloc'ed; release with releaseEnvironment.
struct ChildEnvironment
{
    char** entries = nullptr;
    char* path = nullptr;
};

void releaseEnvironment(ChildEnvironment& environment)
{
    std::free(environment.entries);
    std::free(environment.path);
    environment = ChildEnvironment();
}

int makeEnvironment(ChildEnvironment& environment)
{
    static const char kName[] = "PATH=";
    constexpr size_t kNameLength = sizeof kName - 1;
    const char* search = std::getenv("PATH");
    const size_t searchLength = search != nullptr ? std::strlen(search) : 0;
    const size_t standardLength = confstr(_CS_PATH, nullptr, 0);   // terminator included
    const size_t room = kNameLength + (searchLength > standardLength ? searchLength : standardLength) + 1;
    environment.path = static_cast<char*>(std::malloc(room));
    size_t count = 0;
    while (environ != nullptr && environ[count] != nullptr)
        ++count;
    environment.entries = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    if (environment.path == nullptr || environment.entries == nullptr) {
        releaseEnvironment(environment);
        return ENOMEM;
    }

    std::memcpy(environment.path, kName, kNameLength);
    size_t length = kNameLength;
    size_t folderLength = 0;
    for (const char* folder = nextAbsoluteFolder(search, folderLength); folder != nullptr;
         folder = nextAbsoluteFolder(search, folderLength)) {
        if (length > kNameLength)
            environment.path[length++] = ':';
        std::memcpy(environment.path + length, folder, folderLength);
        length += folderLength;
    }
    environment.path[length] = '\0';
    if (length == kNameLength && standardLength > 0)
        confstr(_CS_PATH, environment.path + kNameLength, room - kNameLength);

    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (std::strncmp(environ[i], kName, kNameLength) != 0)
            environment.entries[kept++] = environ[i];
    environment.entries[kept++] = environment.path;
    environment.entries[kept] = nullptr;
    return 0;
}

// Starts the program at the absolute path program with its input from /dev/null, its output into outputFd (/dev/null when
// it is -1) and its errors into /dev/null; 0 or the errno of what failed.
int spawnChild(const char* program, const char* const* argv, int outputFd, pid_t* pid)
{
    if (program[0] != '/')
        return EINVAL;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0)
        return error;
    error = posix_spawnattr_init(&attributes);
    if (error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }

    // Only the pipe and /dev/null: the host's descriptors (sockets, audio devices) stay
    // with the host even where it did not mark them close-on-exec.
    if (error == 0)
        error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0)
        error = outputFd >= 0 ? posix_spawn_file_actions_adddup2(&actions, outputFd, 1)
                              : posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The host's blocked or ignored signals are not the child's business.
    sigset_t noSignals;
    sigset_t defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &noSignals);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    ChildEnvironment environment;
    if (error == 0)
        error = makeEnvironment(environment);
    // posix_spawn, not posix_spawnp: the file that was found is the one that runs, with no
    // second search that could read an empty PATH entry as the working folder.
    if (error == 0)
        error = posix_spawn(pid, program, &actions, &attributes, const_cast<char* const*>(argv), environment.entries);
    releaseEnvironment(environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace

int childStart(const char* program, const char* const* argv, ChildProcess& out)
{
    if (program == nullptr || argv == nullptr || argv[0] == nullptr)
        return EINVAL;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    pid_t pid = 0;
    const int error = spawnChild(program, argv, fds[1], &pid);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        return error;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    out.pid = static_cast<int32_t>(pid);
    out.outputFd = fds[0];
    return 0;
}

int childStartSilent(const char* program, const char* const* argv, ChildProcess& out)
{
    if (program == nullptr || argv == nullptr || argv[0] == nullptr)
        return EINVAL;
    pid_t pid = 0;
    if (const int error = spawnChild(program, argv, -1, &pid))
        return error;
    out.pid = static_cast<int32_t>(pid);
    out.outputFd = -1;
    return 0;
}

EChildRead childReadAvailable(ChildProcess& child, char* buffer, int32_t capacity, int32_t* length)
{
    if (child.outputFd < 0)
        return EChildRead::kEnd;
    for (;;) {
        if (*length >= capacity) {
            // One byte more tells a full buffer from an answer that is too long.
            char probe;
            const ssize_t extra = read(child.outputFd, &probe, 1);
            if (extra > 0)
                return EChildRead::kTooLong;
            if (extra == 0)
                return EChildRead::kEnd;
            if (errno == EINTR)
                continue;
            return errno == EAGAIN ? EChildRead::kMore : EChildRead::kEnd;
        }
        const ssize_t got = read(child.outputFd, buffer + *length, static_cast<size_t>(capacity - *length));
        if (got > 0) {
            *length += static_cast<int32_t>(got);
            continue;
        }
        if (got == 0)
            return EChildRead::kEnd;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? EChildRead::kMore : EChildRead::kEnd;
    }
}

bool childTryReap(ChildProcess& child, int32_t* exitCode)
{
    return reapNow(child, exitCode);
}

void childTerminate(ChildProcess& child, uint32_t graceMs)
{
    closeOutput(child);
    if (child.pid <= 0)
        return;
    int32_t code = 0;
    if (reapNow(child, &code))
        return;
    kill(static_cast<pid_t>(child.pid), SIGTERM);
    const uint32_t start = tickCount();
    while (tickCount() - start < graceMs) {
        if (reapNow(child, &code))
            return;
        poll(nullptr, 0, kReapPollMs);
    }
    kill(static_cast<pid_t>(child.pid), SIGKILL);
    int status = 0;
    while (waitpid(static_cast<pid_t>(child.pid), &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = 0;
}

bool childRunForOutput(const char* program, const char* const* argv, char* buffer, int32_t capacity,
                       uint32_t waitMs)
{
    if (buffer == nullptr || capacity < 1)
        return false;
    buffer[0] = '\0';
    ChildProcess child;
    if (childStart(program, argv, child) != 0)
        return false;
    int32_t length = 0;
    int32_t code = -1;
    bool ended = false;
    const uint32_t start = tickCount();
    for (;;) {
        const EChildRead state = childReadAvailable(child, buffer, capacity - 1, &length);
        if (state != EChildRead::kMore)
            closeOutput(child);
        if (state != EChildRead::kMore && reapNow(child, &code)) {
            ended = true;
            break;
        }
        if (tickCount() - start >= waitMs)
            break;
        if (child.outputFd >= 0) {
            pollfd wait = {child.outputFd, POLLIN, 0};
            poll(&wait, 1, kReapPollMs);
        } else {
            poll(nullptr, 0, kReapPollMs);
        }
    }
    buffer[length] = '\0';
    if (!ended)
        childTerminate(child, 0);
    closeOutput(child);
    return ended && code == 0;
}

} // namespace brv
