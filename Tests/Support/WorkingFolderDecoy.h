#pragma once

// A planted program for the tests of program search: while it lives the process's working
// folder is a fresh folder under /tmp that holds an executable of the given name, and so
// does its subfolder "sub" (for relative PATH entries). Each copy, when run, appends "work"
// or "sub" to a record, so a test sees whether either ever ran. The working folder is given
// back and the folder removed when the decoy goes.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pwtest {

class WorkingFolderDecoy
{
public:
    explicit WorkingFolderDecoy(const char* program)
    {
        char pattern[] = "/tmp/pw-decoy-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        dir = pattern;
        char old[4096];
        if (getcwd(old, sizeof old) == nullptr || mkdir((dir + "/sub").c_str(), 0700) != 0)
            return;
        oldFolder = old;
        if (!plant(dir, program, "work") || !plant(dir + "/sub", program, "sub") || chdir(dir.c_str()) != 0)
            return;
        ready = true;
    }
    ~WorkingFolderDecoy()
    {
        if (!oldFolder.empty())
            (void)chdir(oldFolder.c_str());
        // Not through a shell: a test may have left PATH without the tools.
        std::error_code ignored;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }

    /// The copies that ran, in order: "work" or "sub" for each run.
    std::vector<std::string> runs() const
    {
        std::ifstream in(dir + "/runs");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    bool ready = false;
    std::string dir;

private:
    bool plant(const std::string& folder, const char* program, const char* which) const
    {
        const std::string path = folder + "/" + program;
        std::ofstream(path) << "#!/bin/sh\necho " << which << " >> '" << dir << "/runs'\necho " << which << "\n";
        return chmod(path.c_str(), 0700) == 0;
    }

    std::string oldFolder;

    WorkingFolderDecoy(const WorkingFolderDecoy&) = delete;
    WorkingFolderDecoy& operator=(const WorkingFolderDecoy&) = delete;
};

} // namespace pwtest
