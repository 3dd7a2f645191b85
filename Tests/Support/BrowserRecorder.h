#pragma once

// A stand-in for the user's browser: a folder of its own whose "bin" is put on PATH (alone, so
// no real browser can start, or first), where install() writes an "xdg-open" that records each
// call as "<argument count>|<first argument>". The PATH is restored and the folder removed
// when the recorder goes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace pwtest {

class BrowserRecorder
{
public:
    /// alone: PATH is the recorder's folder only; otherwise it goes first.
    explicit BrowserRecorder(bool alone = true)
    {
        char pattern[] = "/tmp/pw-browser-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        dir = pattern;
        bin = dir + "/bin";
        if (mkdir(bin.c_str(), 0700) != 0)
            return;
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        setenv("PATH", alone ? bin.c_str() : (bin + ":" + oldPath).c_str(), 1);
        ready = true;
    }
    ~BrowserRecorder()
    {
        if (!dir.empty()) {
            setenv("PATH", oldPath.c_str(), 1);
            std::system(("rm -rf '" + dir + "'").c_str());
        }
    }

    /// Writes the recording "xdg-open"; false when it cannot be made.
    bool install()
    {
        const std::string program = bin + "/xdg-open";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << dir << "/calls'\n";
        return chmod(program.c_str(), 0700) == 0;
    }
    /// The calls recorded so far, in order.
    std::vector<std::string> calls() const
    {
        std::ifstream in(dir + "/calls");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    /// Forgets the calls recorded so far.
    void clear() const { std::remove((dir + "/calls").c_str()); }

    bool ready = false;
    std::string dir;
    std::string bin;
    std::string oldPath;

private:
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;
};

} // namespace pwtest
