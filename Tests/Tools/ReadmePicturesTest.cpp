// The pictures the README shows are what the tools draw now: scripts/screenshots.sh draws
// each of them afresh into a folder of the test's own, and each equals, pixel for pixel, the
// copy kept in Documents/Screenshots.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Support/PngPicture.h"
#include "ToolProcess.h"

namespace {

using pwtest::PngPicture;
using pwtest::readPngPicture;
using pwtest::runTool;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

const std::string kSource = PW_SOURCE_DIR;
const std::string kBuild = PW_BINARY_DIR;

/// The names of the pictures of Documents/Screenshots that text shows ("](Documents/Screenshots/NAME)").
std::set<std::string> picturesShown(const std::string& text)
{
    const std::string key = "](Documents/Screenshots/";
    std::set<std::string> names;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        names.insert(text.substr(at, text.find(')', at) - at));
    }
    return names;
}

TEST(ReadmePictures, EachPictureTheReadmeShowsEqualsAFreshDraw)
{
    std::ifstream readme(kSource + "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    const std::set<std::string> shown = picturesShown(text.str());
    // The main window, the settings window, the knob and button skins and the base font.
    ASSERT_GE(shown.size(), 5u) << "the README shows " << shown.size() << " pictures";

    ScratchFolder scratch;
    const ToolRun run = runTool("/bin/sh", {kSource + "/scripts/screenshots.sh", kBuild, scratch.path}, scratch.path);
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> drawn;
    for (const std::string& name : scratch.names())
        drawn.insert(name);
    EXPECT_EQ(drawn, shown) << "the script draws what the README shows, and nothing else";

    for (const std::string& name : shown) {
        SCOPED_TRACE(name);
        const PngPicture kept = readPngPicture(kSource + "/Documents/Screenshots/" + name);
        const PngPicture fresh = readPngPicture(scratch / name);
        ASSERT_GT(kept.width, 0) << "no picture kept";
        ASSERT_GT(fresh.width, 0) << "no picture drawn";
        ASSERT_EQ(kept.width, fresh.width);
        ASSERT_EQ(kept.height, fresh.height);
        int differing = 0;
        for (size_t i = 0; i < kept.pixels.size(); ++i)
            differing += kept.pixels[i] != fresh.pixels[i] ? 1 : 0;
        EXPECT_EQ(differing, 0) << "make screenshots draws it again";
    }
}

} // namespace
