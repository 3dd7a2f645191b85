// scripts/install-deps.sh, which every make target runs first, while another command holds
// the package manager: in a world of the test's own. apt's folders are the test's, named by an
// APT_CONFIG that apt-config reads as apt does; dpkg-query and apt-get are stand-ins first on
// PATH (and sudo, for a test run as a user), so that no package is installed and the
// machine's own locks are never touched. The test holds the locks as apt holds them, with
// fcntl, and the turn of another run of the script as that run holds it, with flock.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;
using pwtest::EnvironmentValue;
using pwtest::readWhole;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

const std::string kScript = std::string(PW_SOURCE_DIR) + "/scripts/install-deps.sh";
const char* const kWaiting = "Waiting for the package lock";
// Long enough for any machine to reach a wait; a run that is still waiting then is let go.
constexpr auto kGiveUp = std::chrono::seconds(60);

/// A lock held by this process as apt holds its locks (fcntl), or as a run of the script
/// holds its turn (flock of dpkg's folder), until released.
class HeldLock
{
public:
    enum class Kind { Fcntl, Flock };

    HeldLock(const std::string& path, Kind kind) : path(path)
    {
        if (kind == Kind::Flock) {
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        } else {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
            struct flock lock{};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
        }
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    void release()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    const std::string path;
    bool ok = false;

private:
    int fd = -1;
};

class PackageWorld
{
public:
    /// A machine whose packages are all installed but those named missing.
    explicit PackageWorld(const std::vector<std::string>& missing)
    {
        for (const char* folder : {"bin", "dpkg", "lists", "archives", "run"})
            fs::create_directories(scratch / folder);
        std::string names;
        for (const std::string& name : missing)
            names += name + "\n";
        write("missing", names);
        write("apt.conf", "Dir::State::status \"" + dpkgFolder() + "/status\";\nDir::State::lists \"" +
                              (scratch / "lists/") + "\";\nDir::Cache::archives \"" + (scratch / "archives/") + "\";\n");
        // dpkg-query -W -f='${Status}' PACKAGE, as the script asks it.
        wrap("dpkg-query", "for a; do last=$a; done\n"
                           "grep -qxF -e \"$last\" '" + (scratch / "missing") + "' && exit 1\n"
                           "printf 'install ok installed'\n");
        // Records each call; an install takes what it names off the missing list. A run
        // stops inside apt-get while the file "hold-apt" is there. Where the file "take-lock"
        // names a lock, another command takes that lock for a second as apt-get starts, which
        // then stops at once, as apt-get does on the lists' or the archives' lock.
        wrap("apt-get", "printf '%s\\n' \"$*\" >> '" + (scratch / "apt-get.log") + "'\n"
                        "while [ -e '" + (scratch / "hold-apt") + "' ]; do sleep 0.05; done\n"
                        "if [ -e '" + (scratch / "take-lock") + "' ]; then\n"
                        "  lock=$(cat '" + (scratch / "take-lock") + "'); rm '" + (scratch / "take-lock") + "'\n"
                        "  perl -MFcntl=F_SETLK,F_WRLCK,:seek -e 'open(my $h, \">>\", $ARGV[0]) or die;"
                        " my $l = pack(\"s s x4 q q l x4\", F_WRLCK, SEEK_SET, 0, 0, 0); fcntl($h, F_SETLK, $l) or die;"
                        " open(my $taken, \">\", $ARGV[1]); close($taken); sleep 1' \"$lock\" '" + (scratch / "taken") + "' &\n"
                        "  while [ ! -e '" + (scratch / "taken") + "' ] && kill -0 $! 2>/dev/null; do sleep 0.01; done\n"
                        "  echo \"E: Could not get lock $lock\" >&2; exit 100\n"
                        "fi\n"
                        "[ \"$1\" = install ] || exit 0\n"
                        "for a; do grep -vxF -e \"$a\" '" + (scratch / "missing") + "' > '" + (scratch / "missing") +
                            ".$$'; mv '" + (scratch / "missing") + ".$$' '" + (scratch / "missing") + "'; done\n");
        wrap("sudo", "exec \"$@\"\n");
    }

    std::string dpkgFolder() const { return scratch / "dpkg"; }
    /// apt's four locks, as apt names them.
    std::vector<std::string> aptLocks() const
    {
        return {scratch / "dpkg/lock-frontend", scratch / "dpkg/lock", scratch / "lists/lock", scratch / "archives/lock"};
    }

    std::string aptGetCalls() const { return readWhole(scratch / "apt-get.log"); }
    std::string stillMissing() const { return readWhole(scratch / "missing"); }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(scratch / name, std::ios::binary) << bytes;
    }

    /// Runs the script as make does, with whileRunning called every 10 ms with its stdout so
    /// far; PATH and APT_CONFIG lead into the world. A run still going after twice kGiveUp is
    /// killed.
    ToolRun run(const std::function<void(const std::string&)>& whileRunning) const
    {
        EnvironmentValue path("PATH", (scratch / "bin") + ":" + std::getenv("PATH"));
        EnvironmentValue config("APT_CONFIG", scratch / "apt.conf");
        const auto began = std::chrono::steady_clock::now();
        return pwtest::runTool(kScript, {}, scratch / "run", 0, [&](pid_t script) {
            whileRunning(readWhole(scratch / "run/.stdout"));
            // A run that waits on after every lock is let go would hold the test forever.
            if (std::chrono::steady_clock::now() - began > 2 * kGiveUp)
                kill(script, SIGKILL);
        });
    }

    /// Starts the script as run() does and returns at once, its stdout and stderr going to
    /// NAME.out and NAME.err.
    pid_t start(const std::string& name) const
    {
        EnvironmentValue path("PATH", (scratch / "bin") + ":" + std::getenv("PATH"));
        EnvironmentValue config("APT_CONFIG", scratch / "apt.conf");
        const std::string out = scratch / (name + ".out");
        const std::string err = scratch / (name + ".err");
        const pid_t child = fork();
        if (child == 0) {
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            execl(kScript.c_str(), kScript.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    }

    ScratchFolder scratch;

private:
    void wrap(const std::string& tool, const std::string& script) const
    {
        write("bin/" + tool, "#!/bin/sh\n" + script);
        fs::permissions(scratch / ("bin/" + tool), fs::perms::owner_all);
    }
};

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start)
{
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(start, 0) == 0)
            found.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return found;
}

TEST(InstallDeps, WaitsForThePackageLockAnotherCommandHoldsSaysSoAndGoesOn)
{
    // Each lock apt takes, and the turn of another run of the script: apt-get update stops at
    // once on the lists' lock and apt-get install on the archives', so each is waited for.
    struct Row
    {
        std::string lock;     // under the world's folder, "" for the turn of another run
        std::string holder;   // what the waiting line names
    };
    const std::string self = "process " + std::to_string(getpid()) + " (";
    const Row rows[] = {
        {"dpkg/lock-frontend", self},
        {"dpkg/lock", self},
        {"lists/lock", self},
        {"archives/lock", self},
        {"", "another run of install-deps.sh"},
    };
    int waited = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lock.empty() ? "another run's turn" : row.lock);
        const PackageWorld world({"sox"});
        const std::string path = row.lock.empty() ? world.dpkgFolder() : world.scratch / row.lock;
        HeldLock held(path, row.lock.empty() ? HeldLock::Kind::Flock : HeldLock::Kind::Fcntl);
        ASSERT_TRUE(held.ok) << "cannot hold " << path;

        // Once the script says it waits, it is given time to go on wrongly, then the lock is let go.
        std::string callsWhileHeld;
        std::chrono::steady_clock::time_point saidAt{};
        const auto began = std::chrono::steady_clock::now();
        const ToolRun run = world.run([&](const std::string& out) {
            const auto now = std::chrono::steady_clock::now();
            if (saidAt == std::chrono::steady_clock::time_point{} && out.find(kWaiting) != std::string::npos)
                saidAt = now;
            const bool waitedLongEnough =
                saidAt != std::chrono::steady_clock::time_point{} && now - saidAt > std::chrono::milliseconds(800);
            if ((waitedLongEnough || now - began > kGiveUp) && held.ok) {
                callsWhileHeld = world.aptGetCalls();
                held.release();
                held.ok = false;
            }
        });

        if (held.ok)
            callsWhileHeld = world.aptGetCalls();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(callsWhileHeld, "") << "apt-get ran while the lock was held";
        const std::vector<std::string> waiting = linesStartingWith(run.out, kWaiting);
        ASSERT_EQ(waiting.size(), 1u) << run.out;
        if (!row.lock.empty())
            EXPECT_NE(waiting[0].find(path), std::string::npos) << waiting[0];
        EXPECT_NE(waiting[0].find(row.holder), std::string::npos) << waiting[0];
        EXPECT_LT(run.out.find(kWaiting), run.out.find("Installing missing packages: sox")) << run.out;
        const std::vector<std::string> calls = linesStartingWith(world.aptGetCalls(), "");
        ASSERT_EQ(calls.size(), 2u) << world.aptGetCalls();
        EXPECT_EQ(calls[0].rfind("update", 0), 0u) << calls[0];
        EXPECT_EQ(calls[1].rfind("install", 0), 0u) << calls[1];
        EXPECT_NE(calls[1].find(" sox"), std::string::npos) << calls[1];
        EXPECT_EQ(world.stillMissing(), "");
        ++waited;
    }
    EXPECT_EQ(waited, 5);
}

TEST(InstallDeps, WithEveryPackageInstalledTakesAndWaitsForNoLock)
{
    const PackageWorld world({});
    std::vector<std::unique_ptr<HeldLock>> held;
    for (const std::string& lock : world.aptLocks())
        held.push_back(std::make_unique<HeldLock>(lock, HeldLock::Kind::Fcntl));
    held.push_back(std::make_unique<HeldLock>(world.dpkgFolder(), HeldLock::Kind::Flock));
    for (const auto& lock : held)
        ASSERT_TRUE(lock->ok) << "cannot hold " << lock->path;

    // A wait is let go at once, so that the run ends and says what it did.
    const ToolRun run = world.run([&](const std::string& out) {
        if (out.find(kWaiting) != std::string::npos)
            held.clear();
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(world.aptGetCalls(), "");
}

TEST(InstallDeps, AnAptGetStoppedByALockTakenJustBeforeItRunsAgainOnceTheLockIsLetGo)
{
    // apt-get waits by itself for dpkg's locks; the lists' and the archives' stop it at once.
    int ran = 0;
    for (const char* lock : {"lists/lock", "archives/lock"}) {
        SCOPED_TRACE(lock);
        const PackageWorld world({"sox"});
        world.write("take-lock", world.scratch / lock);
        const ToolRun run = world.run([](const std::string&) {});

        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> waiting = linesStartingWith(run.out, kWaiting);
        ASSERT_EQ(waiting.size(), 1u) << run.out;
        EXPECT_NE(waiting[0].find(world.scratch / lock), std::string::npos) << waiting[0];
        // The update stopped and ran again; the install ran once.
        const std::vector<std::string> calls = linesStartingWith(world.aptGetCalls(), "");
        ASSERT_EQ(calls.size(), 3u) << world.aptGetCalls();
        EXPECT_EQ(calls[0].rfind("update", 0), 0u) << calls[0];
        EXPECT_EQ(calls[1], calls[0]);
        EXPECT_EQ(calls[2].rfind("install", 0), 0u) << calls[2];
        EXPECT_EQ(world.stillMissing(), "");
        ++ran;
    }
    EXPECT_EQ(ran, 2);
}

// make demo and make test started together: the second run waits for the first, says so,
// then finds the packages installed and installs nothing again.
TEST(InstallDeps, TwoRunsStartedTogetherTakeTurnsAndInstallOnce)
{
    const PackageWorld world({"sox", "libflac-dev"});
    world.write("hold-apt", "");
    const pid_t first = world.start("first");
    // The first run is inside apt-get update, holding its turn, when the second starts.
    const auto began = std::chrono::steady_clock::now();
    while (world.aptGetCalls().empty() && std::chrono::steady_clock::now() - began < kGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t second = world.start("second");
    int secondStatus = 0;
    bool secondEnded = false;
    while (readWhole(world.scratch / "second.out").find(kWaiting) == std::string::npos &&
           !(secondEnded = waitpid(second, &secondStatus, WNOHANG) == second) &&
           linesStartingWith(world.aptGetCalls(), "").size() < 2 &&
           std::chrono::steady_clock::now() - began < kGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::remove(world.scratch / "hold-apt");
    int firstStatus = 0;
    waitpid(first, &firstStatus, 0);
    if (!secondEnded)
        waitpid(second, &secondStatus, 0);

    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << readWhole(world.scratch / "first.err");
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << readWhole(world.scratch / "second.err");
    EXPECT_EQ(readWhole(world.scratch / "first.out"), "Installing missing packages: libflac-dev sox\n");
    EXPECT_EQ(readWhole(world.scratch / "second.out"),
              "Waiting for the package lock, held by another run of install-deps.sh installing packages\n");
    const std::vector<std::string> calls = linesStartingWith(world.aptGetCalls(), "");
    ASSERT_EQ(calls.size(), 2u) << world.aptGetCalls();
    EXPECT_EQ(calls[0].rfind("update", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1].rfind("install", 0), 0u) << calls[1];
    EXPECT_EQ(world.stillMissing(), "");
}

} // namespace
