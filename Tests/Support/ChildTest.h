#pragma once

// A test's body run in a child process of its own, for what must not stay in the test
// program (a lowered resource limit, descriptors all taken, capabilities given up), and the
// way such a child becomes a plain user as far as files go.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pwtest {

/// How the child of runInChild ended.
struct ChildOutcome
{
    bool failed = false;
    bool skipped = false;
    std::string reason;   // why it skipped, or how it ended when it did not end normally
};

/// A child of startChild, running: its process and the read end of its report.
struct StartedChild
{
    pid_t pid = -1;
    int report = -1;
    std::string failure;   // why no child runs, when none does
};

/// Runs body in a forked child, and returns at once; finishChild waits for it. The child's
/// failures are printed by the child as they happen.
inline StartedChild startChild(const std::function<void()>& body)
{
    StartedChild started;
    int channel[2];
    if (pipe(channel) != 0) {
        started.failure = std::string("no pipe: ") + std::strerror(errno);
        return started;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        started.failure = std::string("no child: ") + std::strerror(errno);
        close(channel[0]);
        close(channel[1]);
        return started;
    }
    if (child == 0) {
        close(channel[0]);
        body();
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        std::string report(1, result->Failed() ? 'F' : result->Skipped() ? 'S' : 'P');
        for (int i = 0; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).skipped())
                report += result->GetTestPartResult(i).message();
        for (size_t at = 0; at < report.size();) {
            const ssize_t written = write(channel[1], report.data() + at, report.size() - at);
            if (written <= 0)
                break;
            at += static_cast<size_t>(written);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        // Nothing of the test program's own ending runs here: it is the parent's.
        _exit(0);
    }
    close(channel[1]);
    started.pid = child;
    started.report = channel[0];
    return started;
}

/// Waits for the child of startChild; the outcome says whether it failed or skipped (with the
/// skip's message). With seconds, a child that has not ended by then is killed and counts as
/// failed: for a body that can fail by waiting for ever, so that the wait fails the test
/// rather than hangs the run.
inline ChildOutcome finishChild(const StartedChild& started, int seconds = 0)
{
    ChildOutcome outcome;
    if (started.pid < 0) {
        outcome.failed = true;
        outcome.reason = started.failure;
        return outcome;
    }
    const pid_t child = started.pid;
    const int channel[1] = {started.report};
    std::string report;
    char chunk[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool late = false;
    for (;;) {
        if (seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{channel[0], POLLIN, 0};
            const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0) {
                late = true;
                kill(child, SIGKILL);
                break;
            }
        }
        const ssize_t got = read(channel[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        report.append(chunk, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (late) {
        outcome.failed = true;
        outcome.reason = "the child had not ended after " + std::to_string(seconds) + " s: it waited for ever";
        return outcome;
    }
    if (report.empty()) {
        outcome.failed = true;
        outcome.reason = WIFSIGNALED(status) ? "the child was killed by signal " + std::to_string(WTERMSIG(status))
                                             : "the child ended without a word";
        return outcome;
    }
    outcome.failed = report[0] == 'F';
    outcome.skipped = report[0] == 'S';
    outcome.reason = report.substr(1);
    return outcome;
}

/// Runs body in a forked child and waits for it (startChild, then finishChild). Call from a
/// test body; the test then fails or skips as the outcome says.
inline ChildOutcome runInChild(const std::function<void()>& body, int seconds = 0)
{
    return finishChild(startChild(body), seconds);
}

/// Makes this process a plain user as far as files go: root gives up the capabilities that
/// let it read, write and search past a file's mode bits (its user id stays, so the folders
/// it made stay its own and within reach). False with why set when that cannot be done.
inline bool actAsPlainUser(std::string& why)
{
    if (geteuid() != 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        why = std::string("capget: ") + std::strerror(errno);
        return false;
    }
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        const unsigned bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    if (syscall(SYS_capset, &header, data) != 0) {
        why = std::string("capset: ") + std::strerror(errno);
        return false;
    }
    return true;
}

/// Every file descriptor the process may still open taken, as by a host that has used them
/// up: the soft limit lowered to kLimit (a host's common one) and filled, until release()
/// or the end of the scope gives both back. For a child process (runInChild).
class DescriptorsTaken
{
public:
    static constexpr rlim_t kLimit = 256;

    /// Whether a test may take them all here; why not, when not. The sanitizers' own checks
    /// (the undefined-behaviour sanitizer's look at an object's type among them) open a pipe
    /// to test memory, and out of descriptors take every object for a bad one and stop.
    static bool usable(std::string& why)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        why = "under the sanitizers, whose checks need descriptors of their own, none can be used up";
        return false;
#else
        (void)why;
        return true;
#endif
    }

    DescriptorsTaken()
    {
        getrlimit(RLIMIT_NOFILE, &old);
        rlimit lowered = old;
        lowered.rlim_cur = std::min(kLimit, old.rlim_max);
        limited = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        int fd = -1;
        while ((fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0)
            taken.push_back(fd);
        exhausted = errno == EMFILE;
    }
    ~DescriptorsTaken() { release(); }
    void release()
    {
        for (const int fd : taken)
            close(fd);
        taken.clear();
        if (limited)
            setrlimit(RLIMIT_NOFILE, &old);
        limited = false;
    }
    /// The last open failed for want of a descriptor.
    bool exhausted = false;

private:
    rlimit old{};
    bool limited = false;
    std::vector<int> taken;

    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;
};

} // namespace pwtest
