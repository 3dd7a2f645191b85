#pragma once

// Runs a built tool as a user runs it from a shell: its own process, its arguments, its exit
// status, what it printed on stdout and stderr, and how much memory it took at its peak.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pwtest {

/// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pwtools-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    /// The names in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string path;
};

/// Sets an environment variable for the life of a test and puts the old value back.
class EnvironmentValue
{
public:
    EnvironmentValue(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            kept = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentValue()
    {
        if (kept)
            setenv(name, kept->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> kept;
};

struct ToolRun
{
    int status = -1;     // exit status, or -1 when a signal ended it
    int signal = 0;      // the signal that ended it, else 0
    std::string out;     // what it printed on stdout
    std::string err;     // what it printed on stderr
    long peakKiB = 0;    // its peak resident size
};

inline std::string readWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/// Runs program with args; addressSpace > 0 limits the child's address space (bytes);
/// whileRunning, when given, is called with the child's id every 10 ms until it ends.
inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& scratch,
                       rlim_t addressSpace = 0, const std::function<void(pid_t)>& whileRunning = {})
{
    const std::string outPath = scratch + "/.stdout";
    const std::string errPath = scratch + "/.stderr";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (addressSpace > 0) {
            const rlimit limit{addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, whileRunning ? WNOHANG : 0, &usage);
        if (done == child)
            break;
        whileRunning(child);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.peakKiB = usage.ru_maxrss;
    run.out = readWhole(outPath);
    run.err = readWhole(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

} // namespace pwtest
