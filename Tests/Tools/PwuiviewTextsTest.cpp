// Every text of every window the editor opens, as pwuiview draws it at each interface scale
// in each colour scheme: each line's ink lies inside its text view and inside the window,
// clear of every other text, and reads at least 4.5:1 against what lies around it (disabled
// text aside); the narrow windows' hints, shown as the pointer rests on their controls, too,
// and the main window while a knob is dragged with ALT, whose overlay hides the texts under
// it; and the transient meter's scale reads whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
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

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers a run takes ten times as long, and what they look for does not change
// with the scale: the plain build's run covers every scale.
constexpr double kScales[] = {1.0};
#else
constexpr double kScales[] = {0.8, 1.0, 1.25};
#endif
constexpr double kMinContrast = 4.5;
/// Runs of pwuiview at once: most of a run's time is its frames' waits.
constexpr size_t kRunsAtOnce = 4;

/// A window, or a state of one, with pwuiview's options that open it as its opener would,
/// and the text views (by name below the window) the pointer rests on in turn to show
/// their hints. Positions that scale are given at 1.0. only, when set, limits the check to
/// the texts whose names begin so. knob, when set, names the view of the knob whose scale
/// labels show: they must keep off every other knob's ring. altDrag: the pointer presses at
/// its position with ALT held and drags (--alt-drag), rather than resting there.
struct WindowState
{
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> hovered;
    int32_t pointerX = -1, pointerY = -1;
    const char* only = nullptr;
    const char* knob = nullptr;
    bool altDrag = false;
};

const std::vector<WindowState>& windowStates()
{
    static const std::vector<WindowState> states = {
        {"main-window", {}, {}},
        {"main-window-legacy", {"Algorit=Legacy"}, {}},
        // pwuiview lays its row of sample buttons over the knob panel: their texts alone.
        {"buttons", {"--sample-buttons"}, {}, -1, -1, "knobs.sample-row."},
        {"knob-hovered",
         {"--state", "main-window.knobs.row1.transgain.knob-base.knob-labels", "show"},
         {},
         98,
         78,
         nullptr,
         "knobs.row1.transgain"},
        {"mode-knob-hovered",
         {"--state", "main-window.knobs.row1.procmode.knob-base.knob-labels", "show"},
         {},
         262,
         78,
         nullptr,
         "knobs.row1.procmode"},
        // The Legacy algorithm's first row holds five knobs, the Mode knob between the output
        // gain's and Auto's as in the Precise algorithm's four.
        {"mode-knob-hovered-legacy",
         {"Algorit=Legacy", "--state", "main-window.knobs.row1.procmode.knob-base.knob-labels", "show"},
         {},
         303,
         78,
         nullptr,
         "knobs.row1.procmode"},
        // A knob dragged with ALT while two groups play: its overlay of both groups' values
        // lies over the title strip, whose texts under it are not shown.
        {"knob-alt-drag",
         {"--signal", "loop", "--in-routing", "1,2,3"},
         {},
         98,
         78,
         nullptr,
         "knobs.row1.transgain",
         true},
        {"mode-knob-alt-drag",
         {"--signal", "loop", "--in-routing", "1,2,3"},
         {},
         262,
         78,
         nullptr,
         "knobs.row1.procmode",
         true},
        {"settings", {"--popup", "ui:win-settings"}, {}},
        {"global-settings", {"--popup", "ui:win-global-settings"}, {}, 240, 238},
        {"whatsnew", {"--popup", "ui:win-whatsnew"}, {}},
        {"error-message",
         {"--error", "Unable to read the preset file 'Old School Drums.cpf': the file is damaged (block 'aprs', byte 212)."},
         {}},
        {"message",
         {"--popup", "ui:win-message", "--popup-attr", "title=Bank file load", "--popup-attr",
          "title-message=Unsupported file or file read error.", "--popup-attr", "text-alignment=left", "--popup-attr",
          "is-text-wrapped=false"},
         {}},
        {"confirm-delete",
         {"--popup", "ui:win-confirmation", "--popup-attr", "title=Delete preset?", "--popup-attr",
          "title-message=Are you sure you want to delete selected preset?", "--popup-attr",
          "title-confirm=[B]Delete[/B]"},
         {}},
        {"confirm-set-default",
         {"--popup", "ui:win-confirmation", "--popup-attr", "title=Set as Default?", "--popup-attr",
          "title-message=Use this preset as default preset?", "--popup-attr", "title-confirm=[B]Set as Default[/B]"},
         {}},
        {"popup-list",
         {"--popup", "ui:window-app-popup-list", "--popup-attr", "popup-text-source=ui.quick-routing-presets",
          "--popup-attr", "popup-dynamic-list-parent-id=-1", "--popup-attr", "popup-inner-border=LR6", "--popup-attr",
          "popup-text-alignment=left", "--popup-attr", "original-opener=ui.main-window"},
         {}},
        {"virtual-keyboard", {"--popup", "ui:virtual-keyboard", "--popup-attr", "window-alignment=bottom-local-center"}, {}},
        {"routing", {"--popup", "ui:win-routing"}, {}},
        {"chanlabels", {"--popup", "ui:win-chanlabels"}, {"list.object0.field.readout", "buttons.import.label"}},
        {"groupnames", {"--popup", "ui:win-groupnames"}, {"list.object0.field.readout"}},
        {"preset-manager", {"--popup", "ui:win-preset-manager"}, {}},
        {"preset-manager-routing",
         {"--popup", "ui:win-preset-manager-routing"},
         {"c.presets.buttons.add.label", "c.presets.buttons.delete.label", "c.presets.buttons.replace.label",
          "c.presets.buttons.activate.label", "c.presets.frame.list"}},
        {"label-copy-paste", {"--popup", "ui:label-copy-paste"}, {}},
    };
    return states;
}

struct Box
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }
    bool overlaps(const Box& other) const
    {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }
};

/// One line of a text view that put ink, as a --texts run lists it.
struct Ink
{
    std::string name;
    int line = 0;
    Box ink, view;
    bool disabled = false, scrolls = false;
    std::string text;
};

struct Drawn
{
    int32_t width = 0, height = 0;
    std::vector<Ink> inks;
    PngPicture picture;
};

/// A line that a pwuiview run lists under a tag ("Ink:", "Area:"): the name it starts with
/// and what follows the name, from the separator on.
struct Listed
{
    std::string name, rest;
};

/// The lines of out under tag whose name runs up to separator.
std::vector<Listed> listedOf(const std::string& out, const std::string& tag, const std::string& separator)
{
    std::vector<Listed> found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(tag, 0) != 0)
            continue;
        const size_t name = line.find_first_not_of(' ', tag.size());
        const size_t at = name == std::string::npos ? name : line.find(separator, name);
        if (at != std::string::npos)
            found.push_back({line.substr(name, at - name), line.substr(at)});
    }
    return found;
}

std::vector<Ink> inksOf(const std::string& out)
{
    std::vector<Ink> found;
    for (const Listed& listed : listedOf(out, "Ink:", " line ")) {
        Ink ink;
        ink.name = listed.name;
        int consumed = 0;
        if (std::sscanf(listed.rest.c_str(), " line %d at %d, %d, %d x %d in %d, %d, %d x %d%n", &ink.line,
                        &ink.ink.x, &ink.ink.y, &ink.ink.width, &ink.ink.height, &ink.view.x, &ink.view.y,
                        &ink.view.width, &ink.view.height, &consumed) != 9)
            continue;
        const std::string rest = listed.rest.substr(static_cast<size_t>(consumed));
        const size_t quote = rest.find('"');
        ink.disabled = rest.substr(0, quote).find("disabled") != std::string::npos;
        ink.scrolls = rest.substr(0, quote).find("scrolls") != std::string::npos;
        if (quote != std::string::npos && rest.size() > quote + 1)
            ink.text = rest.substr(quote + 1, rest.size() - quote - 2);
        found.push_back(ink);
    }
    return found;
}

std::string scaleText(double scale)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", scale);
    return text;
}

/// A view's rectangle, as an --areas run lists it.
struct Area
{
    std::string name;
    Box box;
};

std::vector<Area> areasOf(const std::string& out)
{
    std::vector<Area> found;
    for (const Listed& listed : listedOf(out, "Area:", " at ")) {
        Area area;
        area.name = listed.name;
        if (std::sscanf(listed.rest.c_str(), " at %d, %d, %d x %d", &area.box.x, &area.box.y, &area.box.width,
                        &area.box.height) == 4)
            found.push_back(area);
    }
    return found;
}

/// A knob's ring as it is drawn: round, centred across its area and 45 % down, 41 % of its
/// width across from the centre to the outer edge of its smoothing (measured on the knob's
/// pictures at 0.8, 1.0 and 1.25: the last pixel the ring tints lies 22.9, 28.6 and 36 from
/// the centre of knobs 56, 70 and 88 wide).
struct Ring
{
    static constexpr double kOuterEdge = 0.41;
    /// Background a label's ink keeps between itself and a ring: the smoothed edges of a
    /// letter and of the ring run into one another nearer than this.
    static constexpr double kClearance = 1.0;

    std::string knob;
    double centreX = 0.0, centreY = 0.0, radius = 0.0;
    /// Whether box, a label's ink, comes nearer the ring than kClearance. The ink's pixels
    /// span [x, right()) by [y, bottom()): the nearest one's centre counts.
    bool overlaps(const Box& box) const
    {
        const double nearX =
            std::clamp(centreX, static_cast<double>(box.x) + 0.5, static_cast<double>(box.right()) - 0.5);
        const double nearY =
            std::clamp(centreY, static_cast<double>(box.y) + 0.5, static_cast<double>(box.bottom()) - 0.5);
        return std::hypot(nearX - centreX, nearY - centreY) < radius + kClearance;
    }
};

/// The rings of a state's knobs, where pwuiview lays them out at a scale; empty on a failure.
std::vector<Ring> ringsOf(const WindowState& state, double scale)
{
    ScratchFolder scratch;
    std::vector<std::string> args = {"draw", scratch / "areas.png", "--areas", "--signal", "none", "--scale",
                                     scaleText(scale)};
    args.insert(args.end(), state.options.begin(), state.options.end());
    const ToolRun run = runTool(kPwuiview, args, scratch.path);
    std::vector<Ring> rings;
    if (run.status != 0)
        return rings;
    const std::string knobBase = ".knob-base";
    for (const Area& area : areasOf(run.out))
        if (area.name.size() > knobBase.size() &&
            area.name.compare(area.name.size() - knobBase.size(), knobBase.size(), knobBase) == 0)
            rings.push_back({area.name.substr(0, area.name.size() - knobBase.size()), area.box.x + area.box.width * 0.5,
                             area.box.y + area.box.height * 0.45, area.box.width * Ring::kOuterEdge});
    return rings;
}

/// Draws a state in a scheme and scale (with the pointer at (x, y) when x >= 0, pressed there
/// with ALT held and dragged when altDrag); the failure, empty when it drew.
std::string drawState(const WindowState& state, const std::string& scheme, double scale, int32_t x, int32_t y,
                      bool altDrag, Drawn& drawn)
{
    ScratchFolder scratch;
    const std::string out = scratch / "picture.png";
    std::vector<std::string> args = {"draw", out, "--texts", "--signal", "none", "--palette", scheme, "--scale",
                                     scaleText(scale)};
    if (x >= 0) {
        args.insert(args.end(), {altDrag ? "--alt-drag" : "--pointer", std::to_string(x), std::to_string(y)});
    }
    args.insert(args.end(), state.options.begin(), state.options.end());
    const ToolRun run = runTool(kPwuiview, args, scratch.path);
    if (run.status != 0)
        return "pwuiview failed: " + run.err;
    drawn.inks = inksOf(run.out);
    drawn.picture = readPngPicture(out);
    drawn.width = drawn.picture.width;
    drawn.height = drawn.picture.height;
    if (drawn.width == 0)
        return "no picture";
    if (drawn.inks.empty())
        return "no text listed:\n" + run.out;
    return {};
}

/// A text as it reads: its line breaks ("[BR]") as spaces.
std::string spaced(std::string text)
{
    const std::string lineBreak = "[BR]";
    for (size_t at = text.find(lineBreak); at != std::string::npos; at = text.find(lineBreak, at))
        text.replace(at, lineBreak.size(), " ");
    return text;
}

/// What lies under a line of text: the colour most pixels of the ring just outside its ink
/// have; and the contrast of its ink: the pixel inside that stands out most from it (the
/// glyphs' cores are drawn in the text's colour).
double inkContrast(const PngPicture& picture, const Box& ink, uint32_t& under)
{
    std::map<uint32_t, int> ring;
    for (int32_t y = ink.y - 1; y <= ink.bottom(); ++y)
        for (int32_t x = ink.x - 1; x <= ink.right(); ++x) {
            const bool inside = x >= ink.x && x < ink.right() && y >= ink.y && y < ink.bottom();
            if (!inside && x >= 0 && y >= 0 && x < picture.width && y < picture.height)
                ++ring[picture.at(x, y)];
        }
    under = pwtest::mostCommonColour(ring);
    double best = 1.0;
    for (int32_t y = std::max(ink.y, 0); y < std::min(ink.bottom(), picture.height); ++y)
        for (int32_t x = std::max(ink.x, 0); x < std::min(ink.right(), picture.width); ++x)
            best = std::max(best, pictureContrast(picture.at(x, y), under));
    return best;
}

std::string describe(const Ink& ink)
{
    std::ostringstream text;
    text << ink.name << " line " << ink.line << " \"" << ink.text << "\" ink " << ink.ink.x << "," << ink.ink.y << " "
         << ink.ink.width << "x" << ink.ink.height << " in " << ink.view.x << "," << ink.view.y << " " << ink.view.width
         << "x" << ink.view.height;
    return text.str();
}

/// The faults of one picture's texts, one per line; empty when every text is whole, apart
/// and legible.
std::vector<std::string> faultsOf(const Drawn& drawn)
{
    std::vector<std::string> faults;
    const Box window{0, 0, drawn.width, drawn.height};
    for (const Ink& a : drawn.inks) {
        // A list that scrolls shows its lines part-way at its top and bottom edges.
        const bool acrossInside = a.ink.x >= a.view.x && a.ink.right() <= a.view.right();
        const bool downInside = a.scrolls || (a.ink.y >= a.view.y && a.ink.bottom() <= a.view.bottom());
        if (!acrossInside || !downInside)
            faults.push_back("cut by its view: " + describe(a));
        if (a.ink.x < window.x || a.ink.right() > window.right() ||
            (!a.scrolls && (a.ink.y < window.y || a.ink.bottom() > window.bottom())))
            faults.push_back("outside the window: " + describe(a));
        for (const Ink& b : drawn.inks)
            if (&b > &a && b.name != a.name && a.ink.overlaps(b.ink))
                faults.push_back("over another text: " + describe(a) + " / " + describe(b));
        if (!a.disabled) {
            uint32_t under = 0;
            const double contrast = inkContrast(drawn.picture, a.ink, under);
            if (contrast < kMinContrast) {
                char line[64];
                std::snprintf(line, sizeof line, " %.2f:1 on #%06x", contrast, under);
                faults.push_back("faint: " + describe(a) + line);
            }
        }
    }
    return faults;
}

/// What one worker drew of a state at a scale: the faults found, and whether the transient
/// meter's scale was whole.
struct Checked
{
    std::vector<std::string> faults;
    bool transientScale = false;
};

/// Draws a state at a scale, then again with the pointer on each of its hovered views (found
/// where this scale puts them), and checks every picture.
Checked checkState(const WindowState& state, const std::string& scheme, double scale)
{
    Checked checked;
    const std::string where = std::string(state.name) + " at " + scaleText(scale);
    auto check = [&](Drawn& drawn, const std::string& at) {
        if (state.only != nullptr)
            drawn.inks.erase(std::remove_if(drawn.inks.begin(), drawn.inks.end(),
                                            [&](const Ink& ink) { return ink.name.rfind(state.only, 0) != 0; }),
                             drawn.inks.end());
        for (const std::string& fault : faultsOf(drawn))
            checked.faults.push_back(at + ": " + fault);
    };
    const int32_t x = state.pointerX >= 0 ? static_cast<int32_t>(state.pointerX * scale) : -1;
    const int32_t y = state.pointerY >= 0 ? static_cast<int32_t>(state.pointerY * scale) : -1;
    Drawn drawn;
    if (const std::string failure = drawState(state, scheme, scale, x, y, state.altDrag, drawn); !failure.empty()) {
        checked.faults.push_back(where + ": " + failure);
        return checked;
    }
    // The transient meter names its scale's ends and middle.
    size_t transientLabels = 0;
    for (const Ink& ink : drawn.inks)
        if (ink.name.find("trans-meter.meter-box.ruler-scale.label") != std::string::npos &&
            (ink.text == "0.00" || ink.text == "0.50" || ink.text == "1.00"))
            ++transientLabels;
    checked.transientScale = transientLabels == 3;
    // The Mode knob names each of its modes once.
    if (std::string(state.name).rfind("mode-knob-hovered", 0) == 0) {
        // A label of two lines lists its text with each.
        std::map<std::string, std::string> labelTexts;
        for (const Ink& ink : drawn.inks)
            if (ink.name.find("procmode.knob-base.knob-labels.label") != std::string::npos)
                labelTexts[ink.name] = spaced(ink.text);
        std::multiset<std::string> modes;
        for (const auto& [name, text] : labelTexts)
            modes.insert(text);
        const std::multiset<std::string> each = {"Mellow", "LF Focus", "HF Focus", "Round", "Sharp", "Reserve"};
        if (modes != each) {
            std::string shown;
            for (const std::string& mode : modes)
                shown += " \"" + mode + "\"";
            checked.faults.push_back(where + ": the Mode knob's labels are" + shown);
        }
    }
    // A knob's scale labels lie clear of every knob's ring, its own too.
    if (state.knob != nullptr) {
        const std::vector<Ring> rings = ringsOf(state, scale);
        if (rings.size() < 2)
            checked.faults.push_back(where + ": no knobs laid out");
        if (std::none_of(rings.begin(), rings.end(), [&](const Ring& ring) { return ring.knob == state.knob; }))
            checked.faults.push_back(where + ": no ring of " + state.knob);
        const std::string labels = std::string(state.knob) + ".knob-base.knob-labels.";
        size_t labelled = 0;
        for (const Ink& ink : drawn.inks) {
            if (ink.name.rfind(labels, 0) != 0)
                continue;
            ++labelled;
            for (const Ring& ring : rings)
                if (ring.overlaps(ink.ink))
                    checked.faults.push_back(where + ": over the ring of " + ring.knob + ": " + describe(ink));
        }
        if (labelled == 0)
            checked.faults.push_back(where + ": no label of " + state.knob + " shown");
    }
    const std::vector<Ink> laidOut = drawn.inks;
    check(drawn, where);

    for (const std::string& target : state.hovered) {
        const std::string at = where + ", pointer on " + target;
        const auto found =
            std::find_if(laidOut.begin(), laidOut.end(), [&](const Ink& ink) { return ink.name == target; });
        if (found == laidOut.end()) {
            checked.faults.push_back(at + ": no such text view");
            continue;
        }
        Drawn hovered;
        const std::string failure = drawState(state, scheme, scale, found->view.x + found->view.width / 2,
                                              found->view.y + found->view.height / 2, false, hovered);
        if (!failure.empty()) {
            checked.faults.push_back(at + ": " + failure);
            continue;
        }
        if (std::none_of(hovered.inks.begin(), hovered.inks.end(),
                         [](const Ink& ink) { return ink.name.rfind("window-status", 0) == 0; }))
            checked.faults.push_back(at + ": no hint shown");
        check(hovered, at);
    }
    return checked;
}

class PwuiviewTexts : public testing::TestWithParam<const char*>
{
};

TEST_P(PwuiviewTexts, EveryTextOfEveryWindowIsWholeApartAndLegible)
{
    const std::string scheme = GetParam();
    struct Job
    {
        const WindowState* state;
        double scale;
    };
    std::vector<Job> jobs;
    for (const WindowState& state : windowStates())
        for (const double scale : kScales)
            jobs.push_back({&state, scale});

    std::mutex guard;
    std::vector<std::string> faults;
    size_t next = 0;
    size_t transientScales = 0;
    auto worker = [&] {
        for (;;) {
            Job job{};
            {
                std::lock_guard<std::mutex> lock(guard);
                if (next == jobs.size())
                    return;
                job = jobs[next++];
            }
            const Checked checked = checkState(*job.state, scheme, job.scale);
            std::lock_guard<std::mutex> lock(guard);
            if (std::string(job.state->name) == "main-window" && checked.transientScale)
                ++transientScales;
            faults.insert(faults.end(), checked.faults.begin(), checked.faults.end());
        }
    };
    std::vector<std::future<void>> running;
    for (size_t i = 0; i < kRunsAtOnce; ++i)
        running.push_back(std::async(std::launch::async, worker));
    for (auto& run : running)
        run.get();

    EXPECT_EQ(transientScales, std::size(kScales)) << "the transient meter's labels 0.00, 0.50 and 1.00";
    std::sort(faults.begin(), faults.end());
    std::string list;
    for (const std::string& fault : faults)
        list += fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << scheme << ":\n" << list;
}

INSTANTIATE_TEST_SUITE_P(Schemes, PwuiviewTexts, testing::Values("Military", "Default", "Red", "Blue", "Green"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
