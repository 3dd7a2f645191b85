// pwhost under signals: a render stopped at any moment leaves the old file as it was, or says
// what the file holds.

#include "PwhostTestSupport.h"

#include <functional>
#include <memory>

namespace pwhosttest {
namespace {

/// The signal the next reservation of room (fallocate) is interrupted by, once it is made; 0
/// for none.
int g_signalDuringReservation = 0;
/// The signal the next positioned write (pwrite), the first of the last copy into the old
/// file, is interrupted by, before it is made; 0 for none.
int g_signalDuringCopy = 0;

} // namespace
} // namespace pwhosttest

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset)
{
    if (pwhosttest::g_signalDuringCopy != 0)
        raise(std::exchange(pwhosttest::g_signalDuringCopy, 0));
    return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, bytes, count, offset));
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
    const int made = static_cast<int>(syscall(SYS_fallocate, fd, mode, offset, length));
    if (pwhosttest::g_signalDuringReservation != 0)
        raise(std::exchange(pwhosttest::g_signalDuringReservation, 0));
    return made;
}

namespace pwhosttest {

TEST(Pwhost, AFailedOrInterruptedRenderLeavesNoFileAndKeepsTheOldOne)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeSines(in, 1, 8000, 8000 * 600);
    { std::ofstream(out) << "the user's old file"; }

    // Refused before processing.
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "1TrGain=100"}),
                  "'100' is out of range for '1TrGain': it takes -18.0 to 18.0 dB");
    // Ended while the output is being written: an interrupt pwhost hears, and a kill it
    // cannot, after which only a file without a name leaves nothing behind.
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        if (signal == SIGKILL && !offersUnnamedFiles(scratch.path)) {
            std::printf("skipped SIGKILL: the file system of %s makes no file without a name\n", scratch.path.c_str());
            continue;
        }
        bool interrupted = false;
        const ToolRun run =
            runTool(kPwhost, {"render", kPlugin, in, out, "Oversmp=8x"}, scratch.path, 0, [&](pid_t child) {
                if (!interrupted && sizeOfFileBeingWritten(child, scratch.path, {"in.wav", ".stdout", ".stderr"}) > 0) {
                    kill(child, signal);
                    interrupted = true;
                }
            });
        EXPECT_TRUE(interrupted) << "no output was seen being written";
        EXPECT_EQ(run.signal, signal);
        EXPECT_EQ(pwtest::readWhole(out), "the user's old file");
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    }

    // A complete render replaces the old file, which keeps its mode.
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, out}));
    EXPECT_EQ(readChannels(out).at(0).size(), 8000u * 600u);
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(modeOf(out) & 07777, 0640u);
    // A new file has the mode of any new file.
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, scratch / "new.wav"}));
    EXPECT_EQ(modeOf(scratch / "new.wav") & 07777, newFileMode());
}

// A signal the run is started ignoring stays ignored: under nohup a hangup, and in a job a
// shell started in the background an interrupt, do not end it, even where the output is built
// under a hidden name that a signal the run hears would remove (here with /proc covered, so
// that no unnamed file can be given its name).
TEST(Pwhost, ASignalIgnoredWhenItStartsStaysIgnored)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeSines(in, 1, 8000, 8000 * 120);
    struct Case
    {
        int signal;
        const char* ignoring;  // the command line's start that runs "$0 ..." with the signal ignored
    };
    const Case cases[] = {
        {SIGHUP, "exec nohup \"$0\""},
        {SIGINT, "trap '' INT && exec \"$0\""},
        {SIGTERM, "trap '' TERM && exec \"$0\""},
    };
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime in pwhost reads its options and, at the end, its threads from /proc, "
                    "which this test covers";
#endif
    if (geteuid() != 0)
        GTEST_SKIP() << "only root covers /proc, in a mount namespace of the test's own";
    const ToolRun probe = runTool("/usr/bin/unshare", {"--mount", "/bin/true"}, scratch.path);
    if (probe.status != 0)
        GTEST_SKIP() << "this machine gives the test no mount namespace: " << probe.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        // unshare execs the shell, which execs pwhost: the child is pwhost.
        std::vector<std::string> args{"--mount"};
        const std::vector<std::string> line{
            "/bin/sh", "-c",
            std::string("mount -t tmpfs pwtest /proc && ") + c.ignoring + " render \"$1\" \"$2\" \"$3\" Oversmp=8x",
            kPwhost, kPlugin, in, out};
        args.insert(args.end(), line.begin(), line.end());
        bool sent = false;
        const ToolRun run = runTool("/usr/bin/unshare", args, scratch.path, 0, [&](pid_t child) {
            if (!sent && sizeOfFileBeingWritten(child, scratch.path, {"in.wav", ".stdout", ".stderr"}) > 0) {
                kill(child, c.signal);
                sent = true;
            }
        });
        EXPECT_TRUE(sent) << "no output was seen being written";
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readChannels(out).at(0).size(), 8000u * 120u) << "the render did not end whole";
        std::filesystem::remove(out);
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav"}));
    }
}

// An interrupt that comes once the render is being copied into the old file in place waits
// until the copy is whole, then ends the run: the line pwhost leaves says that the file holds
// the whole new render, and it does.
TEST(Pwhost, AnInterruptDuringTheLastCopyIntoTheOldFileSaysWhatTheFileHolds)
{
    ScratchFolder scratch;
    const PlainUserLongRender tools(scratch);
    if (!tools.reason.empty())
        GTEST_SKIP() << tools.reason;
    // Some 19 MB of render: its copy and flush outlast the watch's 10 ms between looks.
    ASSERT_NO_FATAL_FAILURE(tools.writeInput());
    const std::string& in = tools.in;
    const std::string reference = scratch / "reference.wav";
    expectSuccess(runTool(tools.pwhost, {"render", tools.plugin, in, reference}, scratch.path));
    const std::string rendered = pwtest::readWhole(reference);
    const std::string temporary = scratch / "temporary";
    ASSERT_NO_FATAL_FAILURE(makePlainUsersFolder(temporary));
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    ShutFolder shut(scratch);
    const std::string old = "the user's old file";
    ASSERT_NO_FATAL_FAILURE(shut.make(old, 0640));
    const std::string& keep = shut.keep;

    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        { std::ofstream(keep, std::ios::binary) << old; }
        // The old file grows only once the copy into it has begun.
        bool interrupted = false;
        const ToolRun run = runAsPlainUser(scratch, tools.pwhost, {"render", tools.plugin, in, keep},
                                           [&](pid_t child) {
                                               struct stat file{};
                                               if (!interrupted && stat(keep.c_str(), &file) == 0 &&
                                                   file.st_size > static_cast<off_t>(old.size())) {
                                                   kill(child, signal);
                                                   interrupted = true;
                                               }
                                           });
        ASSERT_TRUE(interrupted) << "the copy into the old file was never seen begun";
        EXPECT_EQ(run.signal, signal);
        const std::string held = pwtest::readWhole(keep);
        EXPECT_TRUE(held == rendered) << "it holds " << held.size() << " bytes of the render's " << rendered.size();
        EXPECT_EQ(run.err, std::string("pwhost: warning: stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                               ": it came while the output was copied into '" + keep +
                               "', so the copy was finished first: the file holds the whole new output\n");
        EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }
}

// Renders samples in place of the file keep in a child process, a plain user's where the test
// runs as root, with standard error caught: setUp runs in the child before the render (an
// ignored signal, the moment a signal is to come), afterCommit once it is committed. status gets how the child ended, err what it
// wrote. Call under ASSERT_NO_FATAL_FAILURE.
static void commitAsPlainUser(const std::string& keep, const std::vector<std::vector<double>>& samples,
                              const std::function<void()>& setUp, int& status, std::string& err,
                              const std::function<void()>& afterCommit = {})
{
    const int64_t frames = static_cast<int64_t>(samples[0].size());
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(said[1], STDERR_FILENO);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kPlainGroup, kPlainGroup, kPlainGroup) != 0 ||
                               setresuid(kPlainUser, kPlainUser, kPlainUser) != 0))
            _exit(3);
        setUp();
        try {
            pwhost::OutputFile file(keep, 48000, 2, frames);
            file.write(samples, 0, static_cast<int32_t>(frames));
            file.commit();
            if (afterCommit)
                afterCommit();
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    close(said[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<size_t>(n));
    close(said[0]);
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

/// What the tests of a render written in place over an old file set up: a shut folder whose
/// keep.wav (the old file, 12000 bytes, mode 0644) a plain user may write in place, and a
/// temporary folder of that user's, named by TMPDIR while it lives. make() through
/// ASSERT_NO_FATAL_FAILURE.
class InPlaceScratch
{
public:
    void make()
    {
        ASSERT_NO_FATAL_FAILURE(makePlainUsersFolder(temporary));
        ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
        temporaryFolder = std::make_unique<EnvironmentValue>("TMPDIR", temporary);
        ASSERT_NO_FATAL_FAILURE(shut.make(old, 0644));
    }

    ScratchFolder scratch;
    const std::string temporary = scratch / "temporary";
    ShutFolder shut{scratch};
    const std::string old = oldBytes(12000);

private:
    std::unique_ptr<EnvironmentValue> temporaryFolder;
};

// An interrupt that comes while the room of a render in place is reserved on the old file's
// disk ends the run with a line saying what the file holds; the old file keeps its bytes and
// the blocks it took before, for the reservation is given back.
TEST(Pwhost, AnInterruptDuringTheReservationOfTheOldFilesRoomGivesItBack)
{
    if (geteuid() == 0 && access(kSetpriv, X_OK) != 0)
        GTEST_SKIP() << "root writes where a plain user may not";
    InPlaceScratch place;
    ASSERT_NO_FATAL_FAILURE(place.make());
    const std::string& temporary = place.temporary;
    ShutFolder& shut = place.shut;
    const std::string& old = place.old;
    // Ten seconds of stereo floats: 3.8 MB to reserve where the old file takes 12 KB.
    const int64_t frames = 480000;
    std::vector<std::vector<double>> samples(2, std::vector<double>(static_cast<size_t>(frames), 0.125));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        struct stat before{};
        ASSERT_EQ(stat(shut.keep.c_str(), &before), 0);
        int status = 0;
        std::string err;
        ASSERT_NO_FATAL_FAILURE(commitAsPlainUser(shut.keep, samples, [&] { g_signalDuringReservation = signal; },
                                                  status, err));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(err, std::string("pwhost: warning: stopped by SIG") + sigabbrev_np(signal) +
                           " before the output was copied into '" + shut.keep +
                           "': the file is kept as it was, and the room reserved for the output given back\n");
        struct stat after{};
        ASSERT_EQ(stat(shut.keep.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_blocks, before.st_blocks) << "the old file keeps the room reserved for the render";
        EXPECT_TRUE(pwtest::readWhole(shut.keep) == old) << "the old file was written over";
        EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }
}

// An interrupt that comes once the render is whole in the old file, or under its name, before
// the run ends, ends it with the line that says the file holds the whole new render, as one
// during the last copy does; it does hold it.
TEST(Pwhost, AnInterruptOnceTheRenderIsWholeSaysWhatTheFileHolds)
{
    if (geteuid() == 0 && access(kSetpriv, X_OK) != 0)
        GTEST_SKIP() << "root writes where a plain user may not";
    InPlaceScratch place;
    ASSERT_NO_FATAL_FAILURE(place.make());
    const std::string& temporary = place.temporary;
    ShutFolder& shut = place.shut;
    const int64_t frames = 48000;
    std::vector<std::vector<double>> samples(2, std::vector<double>(static_cast<size_t>(frames), 0.125));
    struct Case
    {
        std::string path;
        std::string how;
    };
    const Case cases[] = {
        {shut.keep, "it came once the output was copied into '" + shut.keep + "'"},
        {temporary + "/new.wav", "it came once the output was put in place as '" + temporary + "/new.wav'"},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(c.path + ", " + strsignal(signal));
            if (c.path == shut.keep) {
                std::ofstream(shut.keep, std::ios::binary) << oldBytes(12000);
            }
            int status = 0;
            std::string err;
            ASSERT_NO_FATAL_FAILURE(commitAsPlainUser(c.path, samples, [] {}, status, err, [signal] { raise(signal); }));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
            EXPECT_EQ(err, std::string("pwhost: warning: stopped by SIG") + sigabbrev_np(signal) + ": " + c.how +
                               ": the file holds the whole new output\n");
            EXPECT_TRUE(readChannels(c.path) == samples) << "the file does not hold the new render";
            std::filesystem::remove(temporary + "/new.wav");
            EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
            EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
        }
    }
}

// A signal the run was started ignoring, as under nohup (SIGHUP) or in a script's background
// job (SIGINT), stays ignored while the old file's room is reserved and while the render is
// copied into it: the run ends whole and says nothing, and the file holds the new render.
TEST(Pwhost, ASignalIgnoredWhenItStartsStaysIgnoredWhileTheOldFileIsWrittenInPlace)
{
    if (geteuid() == 0 && access(kSetpriv, X_OK) != 0)
        GTEST_SKIP() << "root writes where a plain user may not";
    InPlaceScratch place;
    ASSERT_NO_FATAL_FAILURE(place.make());
    const std::string& temporary = place.temporary;
    ShutFolder& shut = place.shut;
    const int64_t frames = 48000;
    std::vector<std::vector<double>> samples(2, std::vector<double>(static_cast<size_t>(frames), 0.125));
    struct Case
    {
        const char* what;
        int signal;
        int* moment;  // the global that sends the signal at its moment
    };
    const Case cases[] = {
        {"nohup's SIGHUP during the reservation", SIGHUP, &g_signalDuringReservation},
        {"nohup's SIGHUP during the last copy", SIGHUP, &g_signalDuringCopy},
        {"a background job's SIGINT during the reservation", SIGINT, &g_signalDuringReservation},
        {"a background job's SIGINT during the last copy", SIGINT, &g_signalDuringCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(shut.keep, std::ios::binary) << oldBytes(12000); }
        int status = 0;
        std::string err;
        ASSERT_NO_FATAL_FAILURE(commitAsPlainUser(
            shut.keep, samples,
            [&] {
                signal(c.signal, SIG_IGN);
                *c.moment = c.signal;
            },
            status, err));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(err, "");
        const std::vector<std::vector<double>> held = readChannels(shut.keep);
        EXPECT_EQ(held.size(), 2u);
        EXPECT_TRUE(held == samples) << "the old file does not hold the new render";
        EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }
}

} // namespace pwhosttest
