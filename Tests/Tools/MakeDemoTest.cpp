// What `make demo` builds: every tool the README runs from build/Tools, so that a new user
// who follows it finds each one after `make demo` alone. Read from the commands make would
// run (make -n), never by running them.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "ToolProcess.h"

namespace {

const std::string kSource = PW_SOURCE_DIR;

/// The tools text runs as "build/Tools/NAME".
std::set<std::string> toolsRun(const std::string& text)
{
    const std::string key = "build/Tools/";
    std::set<std::string> names;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        const size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz", at);
        names.insert(text.substr(at, end - at));
    }
    return names;
}

/// The targets of the build commands among make's lines ("cmake --build ... --target A B").
std::set<std::string> targetsBuilt(const std::string& commands)
{
    std::set<std::string> targets;
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" --target ");
        if (line.find("cmake --build") == std::string::npos || at == std::string::npos)
            continue;
        std::istringstream words(line.substr(at + 10));
        for (std::string word; words >> word && word.front() != '-';)
            targets.insert(word);
    }
    return targets;
}

TEST(MakeDemo, BuildsEveryToolTheReadmeRuns)
{
    const std::set<std::string> run = toolsRun(pwtest::readWhole(kSource + "/README.md"));
    // pwhost, pwuiview, pwgfxview, pwblock and pwdoc.
    ASSERT_GE(run.size(), 5u) << "the README runs " << run.size() << " tools from build/Tools";

    pwtest::ScratchFolder scratch;
    const pwtest::ToolRun make = pwtest::runTool(
        "/usr/bin/make", {"-n", "--no-print-directory", "-C", kSource, "demo", "BUILD=" + (scratch / "build")}, scratch.path);
    ASSERT_EQ(make.status, 0) << make.err;
    const std::set<std::string> built = targetsBuilt(make.out);
    EXPECT_TRUE(built.count("Punchwright")) << make.out;
    for (const std::string& tool : run) {
        SCOPED_TRACE(tool);
        EXPECT_TRUE(built.count(tool)) << "the README runs build/Tools/" << tool << ", which make demo does not build:\n"
                                       << make.out;
    }
}

} // namespace
