// The surface's commands against bridged ui-params: point files read and written, the reset,
// the group copy, and commands on a surface without a layer or a client.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Support/StreamTestSupport.h"
#include "PointsRig.h"
#include "Support/TestSupport.h"
#include "UI/Params/CUIParam.h"

using namespace brv;
using surfacetest::PointsRig;

namespace {

/// A simple-xy layer on "xy" (x 0 … 20000 Hz, y 0 … 20000), with x and y ranges, holding the
/// points (100, 1), (1000, 2), (10000, 3).
struct FileLayer
{
    // Params and ranges are defined first because the layer refers to them by name through
    // "ui.freq" and "ui.gain", and the bind at the end needs both the layer and the "xy" param.
    // The values are interleaved as x, y pairs, two components per element.
    explicit FileLayer(PointsRig& rig)
    {
        rig.define("xy", {100.0, 1.0, 1000.0, 2.0, 10000.0, 3.0}, 20000.0, 2);
        rig.child(rig.ui, "ui:min-max", "freq", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}});
        rig.child(rig.ui, "ui:min-max", "gain", {{"min", "0"}, {"max", "20000"}});
        surface = rig.surface({{"is-simple-xy-param-mode", "true"}, {"is-simple-xy-ignore-minmax", "true"}});
        layer = rig.layer(surface, {{"name", "group"},
                                    {"is-editable", "true"},
                                    {"min-max-x", "ui.freq"},
                                    {"min-max-y", "ui.gain"}});
        surface->sweep.sweepLayer = -1;
        xy = rig.bind(layer, "ui-param-xy", "xy");
    }

    /// Runs "perform-csv-load" on the file written with text.
    void load(PointsRig& rig, const std::string& text)
    {
        // Each call overwrites points.csv in the fixture's folder, so one fixture can load several
        // texts in turn. The folder text gets a trailing slash because path and file name travel
        // as two separate attributes. An ASSERT failing here only leaves load, and the calling
        // test still runs on.
        brv::test::writeFile(folder.path("points.csv"), text);
        CAttrMap answer;
        answer.findOrInsertValue("path").setText(CString((folder.folder().string() + "/").c_str()));
        answer.findOrInsertValue("filename").setText(CString("points.csv"));
        ASSERT_EQ(surface->runEvent(CString("perform-csv-load"), answer), nullptr);
        rig.pump();
    }

    /// (x, y) plain values of every element.
    std::vector<std::pair<double, double>> points() const
    {
        // Rounding to three decimals lets the tests compare whole lists with exact equality
        // despite floating-point noise from the param's conversions. It stays fine enough to tell
        // 500 from 500.009, so the merge row below is really tested.
        std::vector<std::pair<double, double>> out;
        for (int32_t k = 0; k < xy->getElementCount(-1); ++k) {
            const CElementValue v = xy->getValue(k, -1);
            out.emplace_back(std::round(v.v[0] * 1000.0) / 1000.0, std::round(v.v[1] * 1000.0) / 1000.0);
        }
        return out;
    }

    // The folder lives as long as the fixture, so a file written by one event is still there when
    // the test reads it. The pointers below come from the rig, which tests declare before the
    // fixture so that it is destroyed after it.
    brv::test::TempFolder folder;
    CControlSurface* surface = nullptr;
    CControlSurfaceLayer* layer = nullptr;
    CUIParam* xy = nullptr;
};

using Points = std::vector<std::pair<double, double>>;

} // namespace

// A load replaces the layer's three starting points instead of adding to them. The result is
// bracketed by an end point at 20 Hz and one at 20000 Hz, both with y 0 unless a line in the file
// supplies that end. An empty file therefore still counts as a successful load, with two points
// and one undo step.
TEST(CControlSurfaceCommands, PointFilesAreReadLineByLineBetweenTwentyHertzAndTwentyKilohertz)
{
    const struct
    {
        const char* name;
        std::string text;
        // Expected lists are in x order even when the file is not: 300 comes after 700 in the
        // comments row but is listed before it. When two x values merge, the first x and the later
        // y survive, so 500,1 and 500.009,2 give (500, 2). A number with an exponent, an inner or
        // leading minus, or a trailing space drops its whole line.
        Points expected;
    } rows[] = {
        {"empty", "", {{20, 0}, {20000, 0}}},
        {"one line", "1000,3.5\r\n", {{20, 0}, {1000, 3.5}, {20000, 0}}},
        {"a last line without a line feed", "1000,3.5", {{20, 0}, {1000, 3.5}, {20000, 0}}},
        {"19.99 skipped", "19.99,5\n", {{20, 0}, {20000, 0}}},
        {"19.991 taken by 20 Hz", "19.991,5\n", {{20, 5}, {20000, 0}}},
        {"near x values merge", "500,1\n500.009,2\n", {{20, 0}, {500, 2}, {20000, 0}}},
        {"invalid x", "1e3,1\n1-5,1\n1000 ,1\n-5,1\n", {{20, 0}, {20000, 0}}},
        {"comments, blanks, extra fields", "# head\n  700,4,9 # tail\n\n300,2\n", {{20, 0}, {300, 2}, {700, 4}, {20000, 0}}},
        {"one field", "800\n", {{20, 0}, {20000, 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row keeps points and undo steps of one row out of the next.
        PointsRig rig;
        FileLayer set(rig);
        ASSERT_NE(set.xy, nullptr);
        // Counted after the set-up, so only steps made by the load itself are compared.
        const size_t steps = rig.undoNames().size();
        set.load(rig, row.text);
        EXPECT_EQ(set.points(), row.expected);
        // One undo step (the change group names a step of one parameter after it).
        EXPECT_EQ(rig.undoNames().size(), steps + 1);
    }
}

// Both failures are silent: the event still returns null, and only the unchanged points show that
// nothing was loaded. That differs from an empty file, which does replace the points with the two
// ends.
TEST(CControlSurfaceCommands, AFileThatCannotBeReadOrHoldsTooManyPointsLoadsNothing)
{
    PointsRig rig;
    FileLayer set(rig);
    ASSERT_NE(set.xy, nullptr);
    const Points before = set.points();
    // No such file.
    CAttrMap answer;
    answer.findOrInsertValue("path").setText(CString((set.folder.folder().string() + "/").c_str()));
    answer.findOrInsertValue("filename").setText(CString("missing.csv"));
    ASSERT_EQ(set.surface->runEvent(CString("perform-csv-load"), answer), nullptr);
    rig.pump();
    EXPECT_EQ(set.points(), before);
    // 1000 points and the two ends: more than a simple-xy layer's 999.
    std::string many;
    // The x values run from 100 to 100 + 999 * 10 = 10090, ten apart and inside the 20 to 20000
    // range. No line is skipped or merged, so the limit is the only reason for the refusal.
    for (int i = 0; i < 1000; ++i)
        many += std::to_string(100 + i * 10) + ",1\n";
    set.load(rig, many);
    EXPECT_EQ(set.points(), before);
}

TEST(CControlSurfaceCommands, SavedPointFilesHoldOnePlainLinePerPointAndReadBack)
{
    PointsRig rig;
    FileLayer set(rig);
    ASSERT_NE(set.xy, nullptr);
    CAttrMap answer;
    answer.findOrInsertValue("path").setText(CString((set.folder.folder().string() + "/").c_str()));
    answer.findOrInsertValue("filename").setText(CString("saved.csv"));
    ASSERT_EQ(set.surface->runEvent(CString("perform-csv-save"), answer), nullptr);
    // The file is compared as raw bytes, so the carriage returns and the absence of a leading
    // signature are part of the check.
    const brv::test::Bytes bytes = brv::test::readFile(set.folder.path("saved.csv"));
    const std::string text(bytes.begin(), bytes.end());
    // x plain with three decimals, y as the converter writes it; no signature bytes.
    EXPECT_EQ(text, "100.000,1.00\r\n1000.000,2.00\r\n10000.000,3.00\r\n");

    set.load(rig, text);
    // Saving and loading again is not an identity: the three saved points come back as five,
    // because the load adds the ends at 20 and 20000 that the file lacks.
    EXPECT_EQ(set.points(), (Points{{20, 0}, {100, 1}, {1000, 2}, {10000, 3}, {20000, 0}}));
}

// The group attribute counts from zero and the step name from one, so group 1 appears as "(2)".
// With an empty title the name falls back to a fixed text, and the group number is left out as
// well.
TEST(CControlSurfaceCommands, AResetNamesItsStepAfterTheTitleAndTheGroup)
{
    const struct
    {
        const char* title;
        const char* name;
    } rows[] = {{"T", "T (2) reset"}, {"", "Control surface reset"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        PointsRig rig;
        rig.define("x", {0.1, 0.5}, 1.0);
        rig.define("count", {2.0}, 30.0);
        CControlSurface* surface = rig.surface();
        CControlSurfaceLayer* layer = rig.layer(surface, {{"name", "group"}, {"is-editable", "true"}});
        CUIParam* x = rig.bind(layer, "ui-param-x", "x");
        ASSERT_NE(rig.bind(layer, "ui-param-count", "count"), nullptr);
        // Moves the first point off its defined 0.1 so that the reset has something to restore,
        // which the last check of the loop confirms.
        x->setValue(0, CElementValue{{0.9, 0, 0, 0}}, -1);
        rig.pump();
        CAttrMap attributes;
        attributes.findOrInsertValue("title").setText(CString(row.title));
        attributes.findOrInsertValue("group").setInt(1);
        ASSERT_EQ(surface->runEvent(CString("reset"), attributes), nullptr);
        rig.pump();
        // Calling back() on an empty vector is undefined, so the test must stop here if no step
        // was made.
        ASSERT_FALSE(rig.undoNames().empty());
        EXPECT_EQ(rig.undoNames().back(), row.name);
        EXPECT_NEAR(x->getValue(0, -1).v[0], 0.1, 1e-9);
    }
}

TEST(CControlSurfaceCommands, CommandsWithoutALayerOrAClientDoNothing)
{
    PointsRig rig;
    // The client name matches no object the test defines, and no layer is created, so every
    // command below has to cope with both being absent.
    CControlSurface* surface = rig.surface({{"interface-client", "ui.nobody"}});
    ASSERT_NE(surface, nullptr);
    // With no path, filename, title or group in the map, the commands also have to accept missing
    // attributes.
    CAttrMap empty;
    for (const char* command : {"perform-csv-load", "perform-csv-save", "toggle-freeform-drawing", "reset"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(surface->runEvent(CString(command), empty), nullptr);
    }
    EXPECT_EQ(surface->runEvent(CString("disable-freeform-drawing")), nullptr);
    EXPECT_EQ(surface->runEvent(CString("sel-next")), nullptr);
}
