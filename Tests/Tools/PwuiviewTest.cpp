// pwuiview as a user runs it: the editor's main window drawn at each interface scale at the
// size hosts are told, its views outlined where the layout puts them, the user's settings
// left alone, and the lines it answers to mistakes.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "Support/PngPicture.h"
#include "ToolProcess.h"

namespace {

using pwtest::PngPicture;
using pwtest::readPngPicture;
using pwtest::EnvironmentValue;
using pwtest::runTool;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

const std::string kPwuiview = PW_PWUIVIEW_PATH;

ToolRun pwuiview(const ScratchFolder& scratch, const std::vector<std::string>& args)
{
    return runTool(kPwuiview, args, scratch.path);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/// The lines of standard error that answer the user, without the plug-in's diagnostic lines
/// ("pwuiview: log: ...", which debug builds' soft asserts add to).
int answerLines(const std::string& err)
{
    int lines = 0;
    size_t start = 0;
    for (size_t end = err.find('\n'); end != std::string::npos; start = end + 1, end = err.find('\n', start))
        lines += err.compare(start, 15, "pwuiview: log: ") != 0 ? 1 : 0;
    return lines;
}

// The sizes the settings' scales give the main window are those the plug-in tells hosts, and
// the picture has them.
TEST(Pwuiview, DrawsTheMainWindowAtEachScaleAtTheSizeHostsAreTold)
{
    ScratchFolder scratch;
    struct Case
    {
        const char* scale;
        int32_t width, height;
        const char* shown;
    };
    // The settings' scales, and the ends of the range the plug-in takes from a stored scale.
    const Case cases[] = {{"1.0", 540, 338, "1.0000"}, {"0.8", 432, 270, "0.8000"}, {"1.25", 675, 423, "1.2500"},
                          {"0.5", 270, 169, "0.5000"}, {"2", 1080, 676, "2.0000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const std::string out = scratch / (std::string("main-") + c.scale + ".png");
        const ToolRun run = pwuiview(scratch, {"draw", out, "--scale", c.scale});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_TRUE(contains(run.out, "Window:    main-window, " + size + " pixels (hosts are told " + size + ")"))
            << run.out;
        EXPECT_TRUE(contains(run.out, std::string("Scale:     ") + c.shown)) << run.out;
        EXPECT_TRUE(contains(run.out, "Palette:   Military")) << run.out;
        const PngPicture picture = readPngPicture(out);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}

// --areas draws each region's outline on its edges, in the colour of its depth, and lists
// the rectangles; every other pixel is the window's own. Each region carries overlays that
// cover it exactly, so the outline on its edges is theirs, in the colour of the second depth;
// the views inside them are outlined in the colours of their depths.
TEST(Pwuiview, AreasOutlineTheRegionsWhereTheLayoutPutsThem)
{
    ScratchFolder scratch;
    const ToolRun plainRun = pwuiview(scratch, {"draw", scratch / "plain.png", "--signal", "none"});
    ASSERT_EQ(plainRun.status, 0) << plainRun.err;
    const ToolRun areasRun = pwuiview(scratch, {"draw", scratch / "areas.png", "--areas", "--signal", "none"});
    ASSERT_EQ(areasRun.status, 0) << areasRun.err;
    for (const char* line : {"Area:      title-strip at 0, 0, 540 x 26", "Area:      window-status at 0, 323, 540 x 15",
                             "Area:      bottom-frame at 0, 293, 540 x 30", "Area:      meters at 448, 26, 92 x 267",
                             "Area:      knobs at 0, 26, 444 x 267"})
        EXPECT_TRUE(contains(areasRun.out, line)) << line << "\n" << areasRun.out;
    EXPECT_TRUE(contains(areasRun.out, "Area:        knobs.overlay-texture at 0, 26, 444 x 267")) << areasRun.out;
    EXPECT_FALSE(contains(areasRun.out, "window-blocker")) << "the blocker is hidden while nothing blocks";

    const PngPicture plain = readPngPicture(scratch / "plain.png");
    const PngPicture areas = readPngPicture(scratch / "areas.png");
    ASSERT_EQ(plain.width, 540);
    ASSERT_EQ(areas.width, 540);
    ASSERT_EQ(areas.height, plain.height);
    // Every listed area, parents before children, in the colour of its depth (the number of
    // blanks after "Area:" tells it); a pixel on several outlines shows the last one drawn.
    constexpr uint32_t kDepthColours[] = {0xFFD040, 0x40D0FF, 0xFF50C8, 0x70FF70};
    struct Outline
    {
        int32_t x, y, width, height;
        uint32_t colour;
    };
    std::vector<Outline> outlines;
    size_t at = 0;
    while ((at = areasRun.out.find("Area:", at)) != std::string::npos) {
        const size_t end = areasRun.out.find('\n', at);
        const std::string line = areasRun.out.substr(at, end - at);
        at = end;
        const size_t name = line.find_first_not_of(' ', 5);
        const int32_t depth = static_cast<int32_t>(name - 5 - 4) / 2;
        Outline o{};
        const size_t numbers = line.find(" at ");
        ASSERT_NE(numbers, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + numbers, " at %d, %d, %d x %d", &o.x, &o.y, &o.width, &o.height), 4)
            << line;
        ASSERT_GE(depth, 1) << line;
        o.colour = kDepthColours[(depth - 1) % 4];
        outlines.push_back(o);
    }
    auto outlineColour = [&](int32_t x, int32_t y) -> std::optional<uint32_t> {
        std::optional<uint32_t> colour;
        for (const Outline& o : outlines) {
            const bool inside = x >= o.x && x < o.x + o.width && y >= o.y && y < o.y + o.height;
            if (inside && (x == o.x || x == o.x + o.width - 1 || y == o.y || y == o.y + o.height - 1))
                colour = o.colour;
        }
        return colour;
    };
    int outlinePixels = 0;
    for (int32_t y = 0; y < areas.height; ++y)
        for (int32_t x = 0; x < areas.width; ++x) {
            if (const std::optional<uint32_t> colour = outlineColour(x, y)) {
                ASSERT_EQ(areas.at(x, y), *colour) << x << ", " << y;
                ++outlinePixels;
            } else if (x > 0 && x < 443 && y > 26 && y < 292) {
                continue;   // the knobs region: its knobs are outlined at their own depths
            } else {
                ASSERT_EQ(areas.at(x, y), plain.at(x, y)) << x << ", " << y;
            }
        }
    EXPECT_GT(outlinePixels, 2 * (540 + 338));
}

// The instance processes a signal before the picture: a sine at half scale lights the output
// meter's lower lamps in the safe zone's green, which stay dark without a signal.
TEST(Pwuiview, AToneLightsTheOutputMeter)
{
    ScratchFolder scratch;
    const ToolRun toneRun = pwuiview(scratch, {"draw", scratch / "tone.png", "--signal", "tone"});
    ASSERT_EQ(toneRun.status, 0) << toneRun.err;
    const ToolRun quietRun = pwuiview(scratch, {"draw", scratch / "quiet.png", "--signal", "none"});
    ASSERT_EQ(quietRun.status, 0) << quietRun.err;
    const PngPicture tone = readPngPicture(scratch / "tone.png");
    const PngPicture quiet = readPngPicture(scratch / "quiet.png");
    auto green = [](uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xFF); };
    auto red = [](uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xFF); };
    // A lamp low in the output meter's left lane (-40 dB or so).
    const uint32_t lit = tone.at(495, 251);
    const uint32_t dark = quiet.at(495, 251);
    EXPECT_GT(green(lit), 120) << std::hex << lit;
    EXPECT_GT(green(lit), red(lit) + 40) << std::hex << lit;
    EXPECT_LT(green(dark), green(lit) / 2) << std::hex << dark;
}

// A run keeps to a settings folder of its own: the user's application-data folder and the
// temporary folder are as empty afterwards as before, whatever scheme and scale it drew in.
TEST(Pwuiview, LeavesTheUsersSettingsAlone)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "home/.config");
    std::filesystem::create_directories(scratch / "tmp");
    EnvironmentValue home("HOME", scratch / "home");
    EnvironmentValue config("XDG_CONFIG_HOME", scratch / "home/.config");
    EnvironmentValue temporary("TMPDIR", scratch / "tmp");
    const ToolRun run = pwuiview(scratch, {"draw", scratch / "blue.png", "--palette", "blue", "--scale", "1.25",
                                           "--setting", "ui-flat-panels=true", "--setting", "ui-show-hints=false",
                                           "--state", "main-window.knobs", "active hover"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Palette:   Blue")) << run.out;
    EXPECT_TRUE(contains(run.out, "Setting:   ui-flat-panels = true\nSetting:   ui-show-hints = false\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "States:    main-window.knobs: active hover\n")) << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "home/.config"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));
}

// A parameter is set by the name hosts show, to a value its display shows.
TEST(Pwuiview, SetsParametersByTheNamesHostsShow)
{
    ScratchFolder scratch;
    const ToolRun run = pwuiview(scratch, {"draw", scratch / "gain.png", "1trgain=6"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Parameter: 1TrGain = 6")) << run.out;
    const ToolRun windows = pwuiview(scratch, {"windows"});
    ASSERT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.out, "main-window\n");
}

// --program selects a program as a host does before the parameters given are set: the run
// names it, and a parameter given after it still has the last word.
TEST(Pwuiview, SelectsAProgramBeforeTheParametersGiven)
{
    ScratchFolder scratch;
    const ToolRun first = pwuiview(scratch, {"draw", scratch / "p0.png", "--signal", "none", "--program", "0"});
    ASSERT_EQ(first.status, 0) << first.err;
    const ToolRun last = pwuiview(scratch, {"draw", scratch / "p11.png", "--signal", "none", "--program", "11"});
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_TRUE(contains(first.out, "Program:   0, ")) << first.out;
    EXPECT_TRUE(contains(last.out, "Program:   11, ")) << last.out;
    EXPECT_NE(readPngPicture(scratch / "p0.png").pixels, readPngPicture(scratch / "p11.png").pixels)
        << "two programs, two looks";
    const ToolRun overridden = pwuiview(scratch, {"draw", scratch / "g.png", "--program", "11", "1trgain=6"});
    ASSERT_EQ(overridden.status, 0) << overridden.err;
    EXPECT_TRUE(contains(overridden.out, "Parameter: 1TrGain = 6")) << overridden.out;
}

// --pointer moves the pointer over the window drawn: the global settings window with the
// pointer on the "Drag Precision:" knob shows that slider's hint in its status line, which
// is blank with the pointer over no control.
TEST(Pwuiview, DrawsAWindowWithThePointerOverAControl)
{
    ScratchFolder scratch;
    const ToolRun over = pwuiview(scratch, {"draw", scratch / "over.png", "--signal", "none", "--popup",
                                            "ui:win-global-settings", "--pointer", "240", "238"});
    ASSERT_EQ(over.status, 0) << over.err;
    EXPECT_TRUE(contains(over.out, "Pointer:   240, 238\n")) << over.out;
    const ToolRun away = pwuiview(scratch, {"draw", scratch / "away.png", "--signal", "none", "--popup",
                                            "ui:win-global-settings", "--pointer", "200", "20"});
    ASSERT_EQ(away.status, 0) << away.err;
    const PngPicture hovered = readPngPicture(scratch / "over.png");
    const PngPicture plain = readPngPicture(scratch / "away.png");
    ASSERT_EQ(hovered.width, plain.width);
    ASSERT_EQ(hovered.height, plain.height);
    // The status line, the window's bottom 40 pixels: the hint's text is there only once
    // the pointer is on the slider.
    int differing = 0;
    for (int y = hovered.height - 40; y < hovered.height; ++y)
        for (int x = 0; x < hovered.width; ++x)
            differing += hovered.at(x, y) != plain.at(x, y) ? 1 : 0;
    EXPECT_GT(differing, 200);
}

/// The rectangle of the "Area:" line naming name in pwuiview's answer; false when none.
bool areaOf(const std::string& out, const std::string& name, int& x, int& y, int& width, int& height)
{
    const std::string key = " " + name + " at ";
    const size_t at = out.find(key);
    return at != std::string::npos &&
           std::sscanf(out.c_str() + at + key.size(), "%d, %d, %d x %d", &x, &y, &width, &height) == 4;
}

// The sample buttons lie inside the knob panel they are put on, whole, at every scale the
// previews draw: none falls under the bottom bar.
TEST(Pwuiview, TheSampleButtonsLieInsideTheirPanel)
{
    ScratchFolder scratch;
    for (const char* scale : {"0.8", "1.0", "1.25"}) {
        SCOPED_TRACE(scale);
        const ToolRun run = pwuiview(scratch, {"draw", scratch / "buttons.png", "--signal", "none", "--scale", scale,
                                               "--sample-buttons", "--areas"});
        ASSERT_EQ(run.status, 0) << run.err;
        int px = 0, py = 0, pw = 0, ph = 0;
        ASSERT_TRUE(areaOf(run.out, "knobs", px, py, pw, ph)) << run.out;
        for (const char* sample : {"Normal", "Hovered", "Pushed", "Active", "Disabled"}) {
            SCOPED_TRACE(sample);
            int x = 0, y = 0, width = 0, height = 0;
            ASSERT_TRUE(areaOf(run.out, std::string("knobs.sample-row.sample-") + sample, x, y, width, height))
                << run.out;
            EXPECT_GT(width, 20);
            EXPECT_GT(height, 10);
            EXPECT_GE(x, px);
            EXPECT_GE(y, py);
            EXPECT_LE(x + width, px + pw);
            EXPECT_LE(y + height, py + ph);
        }
    }
}

// --alt-drag with two groups active (--in-routing) draws the knob dragged with ALT held: its
// overlay of both groups' values stands over the title strip, where the picture with the
// pointer merely on the knob shows the strip as it is.
TEST(Pwuiview, DrawsAKnobDraggedWithAltOverTwoGroups)
{
    ScratchFolder scratch;
    const ToolRun dragged = pwuiview(scratch, {"draw", scratch / "dragged.png", "--signal", "none", "--in-routing", "1,2,3",
                                               "--alt-drag", "98", "78"});
    ASSERT_EQ(dragged.status, 0) << dragged.err;
    EXPECT_TRUE(contains(dragged.out, "Routing:   in 1 2 3\n")) << dragged.out;
    EXPECT_TRUE(contains(dragged.out, "ALT drag:  98, 78\n")) << dragged.out;
    const ToolRun hovered = pwuiview(scratch, {"draw", scratch / "hovered.png", "--signal", "none", "--in-routing", "1,2,3",
                                               "--pointer", "98", "78"});
    ASSERT_EQ(hovered.status, 0) << hovered.err;
    const PngPicture over = readPngPicture(scratch / "dragged.png");
    const PngPicture plain = readPngPicture(scratch / "hovered.png");
    ASSERT_EQ(over.width, plain.width);
    ASSERT_EQ(over.height, plain.height);
    // The title strip above the knob (the window's top 26 rows, 40 pixels either side).
    int differing = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 58; x < 138; ++x)
            differing += over.at(x, y) != plain.at(x, y) ? 1 : 0;
    EXPECT_GT(differing, 400);
}

// Asked for help, pwuiview says what it does, its commands and options, and shows an
// example, on standard output, and succeeds.
TEST(Pwuiview, AnswersHelpWithItsCommandsOptionsAndAnExample)
{
    ScratchFolder scratch;
    for (const char* ask : {"--help", "-h", "help"}) {
        SCOPED_TRACE(ask);
        const ToolRun run = pwuiview(scratch, {ask});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("pwuiview draws the windows of Punchwright's editor", 0), 0u) << run.out;
        for (const char* part : {"\n  pwuiview list\n", "\n  pwuiview windows\n", "\n  pwuiview draw OUT.png ",
                                 "--window NAME", "--palette NAME", "--scale SCALE", "--areas", "--texts",
                                 "--setting NAME=VALUE", "--state PATH NAMES", "--sample-buttons", "--error TEXT",
                                 "--popup TAG", "--popup-attr NAME=VALUE", "--signal loop|tone|none", "--program K",
                                 "--pointer X Y", "--in-routing C,C,...", "--alt-drag X Y",
                                 "\nExample:\n  pwuiview draw "})
            EXPECT_TRUE(contains(run.out, part)) << "missing: " << part << "\nin:\n" << run.out;
    }
}

// Every mistake is one line and exit status 1 (a wrong command line: the usage and 2), and
// leaves no picture behind.
TEST(Pwuiview, AnswersMistakesWithOneLine)
{
    ScratchFolder scratch;
    const std::string out = scratch / "never.png";
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {{"draw", out, "--palette", "Purple"}, 1, "pwuiview: unknown palette 'Purple'"},
        {{"draw", out, "--scale", "3x"}, 1, "pwuiview: the scale must be a number from 0.50 to 2.00, the plug-in's range "
                                            "(its settings offer 0.8, 1.0 and 1.25): '3x'\n"},
        {{"draw", out, "--scale", "3"}, 1, "pwuiview: the scale must be a number from 0.50 to 2.00, the plug-in's range "
                                           "(its settings offer 0.8, 1.0 and 1.25): '3'\n"},
        {{"draw", out, "--scale", "0.4"}, 1, "pwuiview: the scale must be a number from 0.50 to 2.00"},
        {{"draw", out, "--in-routing", "1,,3"}, 1,
         "pwuiview: an input routing is channel numbers from 0 to 64 separated by commas: '1,,3'\n"},
        {{"draw", out, "--in-routing", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,"
                                       "32,33"}, 1, "pwuiview: the input routing names 33 inputs: the plug-in has "},
        {{"draw", out, "--alt-drag", "12", "y"}, 1, "pwuiview: a pointer position is two numbers from 0 to 65535: 'y'\n"},
        {{"draw", out, "--window", "settings"}, 1, "pwuiview: unknown window 'settings'"},
        {{"draw", out, "NoSuchParam=1"}, 1, "pwuiview: unknown parameter 'NoSuchParam'"},
        {{"draw", out, "--bogus"}, 1, "pwuiview: unknown argument '--bogus'\n"},
        {{"draw", out, "--setting", "ui-flat"}, 1, "pwuiview: a setting is NAME=VALUE: 'ui-flat'\n"},
        {{"draw", out, "--setting", "ui-flat=true"}, 1, "pwuiview: the editor has no setting 'ui-flat' (settings: "},
        {{"draw", out, "--setting", "ui-scale=abc"}, 1,
         "pwuiview: the setting 'ui-scale' must be a number from 0.50 to 2.00, the plug-in's range (its settings "
         "offer 0.8, 1.0 and 1.25): 'abc'\n"},
        {{"draw", out, "--setting", "ui-scale=3"}, 1, "pwuiview: the setting 'ui-scale' must be a number from 0.50 to 2.00"},
        {{"draw", out, "--state", "main-window.dial", "hover"}, 1, "pwuiview: the editor has no view 'main-window.dial'\n"},
        {{"draw", out, "--state", "main-window.knobs"}, 1, "pwuiview: unknown argument '--state'\n"},
        {{"draw", out, "--program", "12"}, 1, "pwuiview: there is no program 12: the plug-in has 12\n"},
        {{"draw", out, "--program", "-1"}, 1, "pwuiview: a program is a number from 0: '-1'\n"},
        {{"draw", out, "--program", "x"}, 1, "pwuiview: a program is a number from 0: 'x'\n"},
        {{"draw", out, "--pointer", "12", "y"}, 1,
         "pwuiview: a pointer position is two numbers from 0 to 65535: 'y'\n"},
        {{"draw", out, "--pointer", "12"}, 1, "pwuiview: unknown argument '--pointer'\n"},
        {{"draw"}, 2, "usage: pwuiview list"},
        {{"paint", out}, 2, "usage: pwuiview list"},
        {{"draw", scratch / "no-such-folder/out.png"}, 1, "pwuiview: cannot write the picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args.back() : c.args.front());
        const ToolRun run = pwuiview(scratch, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(contains(run.err, c.line)) << run.err;
        EXPECT_EQ(answerLines(run.err), 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Two draws of one window with one command line are the same picture, pixel for pixel, also
// when the machine is busy (the two run at once): the meters, the animations and the signal
// follow the run's own clock, not the time the run happened to take.
TEST(Pwuiview, TwoDrawsOfOneCommandLineAreTheSame)
{
    ScratchFolder scratch;
    struct Case
    {
        const char* what;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"the main window after the loop", {}},
        {"a tone at 1.25 with the meters in density mode",
         {"--signal", "tone", "--scale", "1.25", "--setting", "is-meter-density-mode=true"}},
        {"the pointer on a knob", {"--pointer", "98", "78"}},
        {"a knob dragged with ALT over two groups", {"--in-routing", "1,2,3", "--alt-drag", "98", "78"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drawn = [&](const std::string& name) {
            std::vector<std::string> args = {"draw", scratch / name};
            args.insert(args.end(), c.options.begin(), c.options.end());
            return std::async(std::launch::async, [args, &scratch] { return pwuiview(scratch, args); });
        };
        auto first = drawn("first.png");
        auto second = drawn("second.png");
        const ToolRun one = first.get();
        const ToolRun two = second.get();
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_EQ(two.status, 0) << two.err;
        const PngPicture a = readPngPicture(scratch / "first.png");
        const PngPicture b = readPngPicture(scratch / "second.png");
        ASSERT_GT(a.width, 0);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        int differing = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            differing += a.pixels[i] != b.pixels[i] ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

// The interface scale given as a setting is the scale the window is drawn at, as --scale is.
TEST(Pwuiview, DrawsAtTheScaleTheSettingGives)
{
    ScratchFolder scratch;
    const ToolRun run = pwuiview(scratch, {"draw", scratch / "scaled.png", "--signal", "none", "--setting", "ui-scale=1.25"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Window:    main-window, 675 x 423 pixels (hosts are told 675 x 423)")) << run.out;
    EXPECT_TRUE(contains(run.out, "Scale:     1.2500\n")) << run.out;
    const PngPicture picture = readPngPicture(scratch / "scaled.png");
    EXPECT_EQ(picture.width, 675);
    EXPECT_EQ(picture.height, 423);
}

// Stopped by SIGINT or SIGTERM while it draws, pwuiview leaves no settings folder of its
// own in the temporary folder, and ends as the signal ends a program.
TEST(Pwuiview, StoppedBySignalLeavesNoSettingsFolder)
{
    for (const int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop == SIGINT ? "SIGINT" : "SIGTERM");
        ScratchFolder scratch;
        std::filesystem::create_directories(scratch / "tmp");
        EnvironmentValue temporary("TMPDIR", scratch / "tmp");
        // The signal goes once the folder is there, while the instance plays its signal; a run
        // that ends before is tried again.
        bool sent = false;
        ToolRun run;
        for (int attempt = 0; attempt < 5 && !sent; ++attempt) {
            // The signals at their defaults, whatever the test's own are.
            run = runTool("/usr/bin/env", {"--default-signal=HUP,INT,TERM", kPwuiview, "draw", scratch / "stopped.png",
                                           "--signal", "tone"},
                          scratch.path, 0,
                          [&](pid_t child) {
                              if (!sent && !std::filesystem::is_empty(scratch / "tmp")) {
                                  kill(child, stop);
                                  sent = true;
                              }
                          });
        }
        ASSERT_TRUE(sent) << "pwuiview ended each time before its settings folder was seen";
        EXPECT_EQ(run.signal, stop) << "status " << run.status << ", " << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));
    }
}

// A signal pwuiview is started ignoring stays ignored, as for any program: under nohup a
// SIGHUP, and a SIGINT ignored as in a shell's background job, sent while it draws, leave it
// to draw its picture and take its settings folder away.
TEST(Pwuiview, ASignalIgnoredWhenItStartsStaysIgnored)
{
    struct Case
    {
        const char* what;
        int signal;
        std::vector<std::string> starter; // runs pwuiview with the signal ignored
    };
    const Case cases[] = {
        {"SIGHUP under nohup", SIGHUP, {"/usr/bin/nohup"}},
        {"SIGINT ignored", SIGINT, {"/usr/bin/env", "--ignore-signal=INT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        std::filesystem::create_directories(scratch / "tmp");
        EnvironmentValue temporary("TMPDIR", scratch / "tmp");
        std::vector<std::string> args(c.starter.begin() + 1, c.starter.end());
        args.insert(args.end(), {kPwuiview, "draw", scratch / "kept.png", "--signal", "tone"});
        // The signal goes once the folder is there, while the instance plays its signal; a run
        // that ends before is tried again.
        bool sent = false;
        ToolRun run;
        for (int attempt = 0; attempt < 5 && !sent; ++attempt) {
            run = runTool(c.starter.front(), args, scratch.path, 0, [&](pid_t child) {
                if (!sent && !std::filesystem::is_empty(scratch / "tmp")) {
                    kill(child, c.signal);
                    sent = true;
                }
            });
        }
        ASSERT_TRUE(sent) << "pwuiview ended each time before its settings folder was seen";
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "Window:    main-window, 540 x 338 pixels")) << run.out;
        EXPECT_EQ(readPngPicture(scratch / "kept.png").width, 540);
        EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));
    }
}

/// The rectangles of the "Area:" and "Ink:" lines of an answer whose names begin so.
struct Listed
{
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    std::string rest;   // what follows the rectangle
};

std::vector<Listed> listedLines(const std::string& out, const std::string& tag)
{
    std::vector<Listed> found;
    size_t at = 0;
    while ((at = out.find("\n" + tag, at)) != std::string::npos) {
        const size_t end = out.find('\n', at + 1);
        const std::string line = out.substr(at + 1 + tag.size(), end - at - 1 - tag.size());
        at = end;
        Listed listed;
        const size_t name = line.find_first_not_of(' ');
        const size_t space = line.find(' ', name);
        listed.name = line.substr(name, space - name);
        const size_t numbers = line.find(" at ", space);
        int consumed = 0;
        if (numbers == std::string::npos ||
            std::sscanf(line.c_str() + numbers, " at %d, %d, %d x %d%n", &listed.x, &listed.y, &listed.width,
                        &listed.height, &consumed) != 4)
            continue;
        listed.rest = line.substr(numbers + static_cast<size_t>(consumed));
        found.push_back(listed);
    }
    return found;
}

// A text under the ALT overlay of a knob is not shown, and --texts does not list it: the
// Mode knob's overlay of two groups lies over the A/B switch's "A" and "B", which are left
// out; the "Default" of the preset box, half under it, is listed by the ink left to be
// seen and marked "covered"; no text listed outside the overlay puts ink under it.
TEST(Pwuiview, TextsUnderAnOverlayAreNotListedAsShown)
{
    ScratchFolder scratch;
    const ToolRun run = pwuiview(scratch, {"draw", scratch / "overlay.png", "--texts", "--areas", "--in-routing", "1,2,3",
                                           "--alt-drag", "262", "78"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string overlayName = "knobs.row1.procmode.knob-base.knob-multichange";
    std::optional<Listed> overlay;
    for (const Listed& area : listedLines(run.out, "Area:"))
        if (area.name == overlayName)
            overlay = area;
    ASSERT_TRUE(overlay) << run.out;
    const std::vector<Listed> inks = listedLines(run.out, "Ink:");
    int overlayTexts = 0;
    int outside = 0;
    bool defaultCovered = false;
    for (const Listed& ink : inks) {
        if (ink.name.rfind(overlayName + ".", 0) == 0) {
            ++overlayTexts;
            continue;
        }
        ++outside;
        EXPECT_NE(ink.name, "title-strip.plugin-buttons.ab.labels.a") << "under the overlay";
        EXPECT_NE(ink.name, "title-strip.plugin-buttons.ab.labels.b") << "under the overlay";
        const bool meets = ink.x < overlay->x + overlay->width && overlay->x < ink.x + ink.width &&
                           ink.y < overlay->y + overlay->height && overlay->y < ink.y + ink.height;
        EXPECT_FALSE(meets) << ink.name << " puts ink under the overlay at " << ink.x << ", " << ink.y;
        if (ink.name == "title-strip.quick-presets.label")
            defaultCovered = contains(ink.rest, " covered ");
    }
    EXPECT_EQ(overlayTexts, 4) << "two groups' names and values:\n" << run.out;
    EXPECT_GT(outside, 40) << run.out;
    EXPECT_TRUE(defaultCovered) << run.out;
}

} // namespace
