// pwuiview drawing the channel routing window and its channel-label and group-name windows,
// as `make ui-preview` does: each at the size its template gives, at each interface scale,
// and every text of each in every colour scheme at least 4.5:1 against what lies under it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "PictureContrast.h"
#include "Support/PngPicture.h"
#include "ToolProcess.h"

namespace {

using pwtest::pictureContrast;
using pwtest::PngPicture;
using pwtest::readPngPicture;
using pwtest::runTool;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

const std::string kPwuiview = PW_PWUIVIEW_PATH;

struct Window
{
    const char* name;
    int32_t width;
    int32_t height;
};
const Window kWindows[] = {{"routing", 500, 280}, {"chanlabels", 220, 320}, {"groupnames", 220, 320}};

struct Area
{
    std::string name;
    int32_t x, y, width, height;
};

/// The areas an --areas run lists ("Area:   name at x, y, w x h").
std::vector<Area> areasOf(const std::string& out)
{
    std::vector<Area> found;
    size_t at = 0;
    while ((at = out.find("Area:", at)) != std::string::npos) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        at = end;
        const size_t name = line.find_first_not_of(' ', 5);
        const size_t numbers = line.find(" at ");
        Area a{line.substr(name, numbers - name), 0, 0, 0, 0};
        if (std::sscanf(line.c_str() + numbers, " at %d, %d, %d x %d", &a.x, &a.y, &a.width, &a.height) == 4)
            found.push_back(a);
    }
    return found;
}

/// Whether the area shows text of its own: the caption, the rows' names, the columns' titles,
/// the buttons' labels, the numbers and the read-outs. The status strip's label is empty until
/// a hint comes.
bool isText(const std::string& name)
{
    auto endsWith = [&](const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (name.rfind("window-status", 0) == 0)
        return false;
    return name == "caption" || name.rfind("body.names.", 0) == 0 || endsWith(".label") || endsWith(".title") ||
           endsWith(".number") || endsWith(".readout");
}

/// In the rectangle: the colour most of its pixels have (what the text lies on) and the
/// contrast of the pixel farthest from it (the glyphs' cores are drawn in the text's colour).
double textContrast(const PngPicture& picture, const Area& a, uint32_t& under)
{
    std::map<uint32_t, int> counts;
    for (int32_t y = a.y; y < a.y + a.height && y < picture.height; ++y)
        for (int32_t x = a.x; x < a.x + a.width && x < picture.width; ++x)
            ++counts[picture.at(x, y)];
    under = pwtest::mostCommonColour(counts);
    double best = 1.0;
    for (const auto& [colour, count] : counts)
        best = std::fmax(best, pictureContrast(colour, under));
    return best;
}

TEST(PwuiviewRoutingWindows, EachWindowIsDrawnAtItsSizeAtEachScale)
{
    ScratchFolder scratch;
    for (const Window& w : kWindows)
        for (const double scale : {0.8, 1.0, 1.25}) {
            SCOPED_TRACE(std::string(w.name) + " at " + std::to_string(scale));
            const std::string out = scratch / (std::string(w.name) + ".png");
            char scaleText[16];
            std::snprintf(scaleText, sizeof scaleText, "%.2f", scale);
            const ToolRun run = runTool(kPwuiview,
                                        {"draw", out, "--popup", std::string("ui:win-") + w.name, "--scale", scaleText,
                                         "--signal", "none"},
                                        scratch.path);
            ASSERT_EQ(run.status, 0) << run.err;
            const PngPicture picture = readPngPicture(out);
            EXPECT_EQ(picture.width, static_cast<int32_t>(std::lround(w.width * scale)));
            EXPECT_EQ(picture.height, static_cast<int32_t>(std::lround(w.height * scale)));
        }
}

TEST(PwuiviewRoutingWindows, EveryTextReadsAgainstWhatLiesUnderItInEveryScheme)
{
    ScratchFolder scratch;
    for (const Window& w : kWindows) {
        const std::string tag = std::string("ui:win-") + w.name;
        // Without a signal the instance has not run and the editor knows one input and one
        // output: every kind of text still shows, in one row of each.
        const ToolRun listing = runTool(kPwuiview, {"draw", scratch / "areas.png", "--popup", tag, "--areas",
                                                    "--signal", "none"},
                                        scratch.path);
        ASSERT_EQ(listing.status, 0) << listing.err;
        std::vector<Area> texts;
        for (const Area& a : areasOf(listing.out))
            if (isText(a.name))
                texts.push_back(a);
        ASSERT_GE(texts.size(), 5u) << listing.out;
        for (const char* scheme : {"Military", "Default", "Red", "Blue", "Green"}) {
            SCOPED_TRACE(std::string(w.name) + " in " + scheme);
            const std::string out = scratch / "plain.png";
            const ToolRun run = runTool(
                kPwuiview, {"draw", out, "--popup", tag, "--palette", scheme, "--signal", "none"}, scratch.path);
            ASSERT_EQ(run.status, 0) << run.err;
            const PngPicture picture = readPngPicture(out);
            ASSERT_EQ(picture.width, w.width);
            for (const Area& a : texts) {
                uint32_t under = 0;
                const double contrast = textContrast(picture, a, under);
                EXPECT_GE(contrast, 4.5) << a.name << " on " << std::hex << under;
            }
        }
    }
}

} // namespace
