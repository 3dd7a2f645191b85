// pwuiview: draws the windows of Punchwright's editor into PNG pictures, as a host would
// show them, without a display.
//
//   pwuiview list
//   pwuiview windows
//   pwuiview draw OUT.png [--window NAME] [--palette NAME] [--scale SCALE] [--areas] [--texts]
//                 [--setting NAME=VALUE ...] [--state PATH NAMES ...] [--sample-buttons]
//                 [--error TEXT] [--popup TAG [--popup-attr NAME=VALUE ...]] [--signal loop|tone|none]
//                 [--program K] [--pointer X Y] [--in-routing C,C,...] [--alt-drag X Y]
//                 [NAME=VALUE ...]
//
// The plug-in's code is linked in: pwuiview starts it up and makes an instance as a host's
// load would, opens its editor in a stand-in for the host's window on the headless window
// system, lets the window lay itself out and draw, and writes what the window shows. The
// window is the plug-in's main window unless --window names another ('list' names them with
// their sizes and the palettes; 'windows' names them one to a line, for scripts).
// The colour scheme (--palette, default "Military") and the user-interface scale (--scale,
// default 1.0; 0.5 to 2.0, the scales the plug-in draws at, its settings offering 0.8, 1.0
// and 1.25) are set for the run as the user's settings would set them, in a settings
// folder of the run's own: the user's settings are neither read nor written. NAME=VALUE sets
// a parameter by the name hosts show to a value its display shows, as pwhost render does.
// --setting sets one of the editor's settings ("ui-flat-panels=true", "ui-textures=false")
// for the run, in the same settings folder ("ui-scale", which the plug-in reads at start-up,
// is the scale, as --scale sets it, and is refused by its name outside its range); --state
// makes states of the view at PATH (below "ui", as "main-window.title") active, NAMES
// blank-separated ("hover", "active hover"), so that a picture shows a hovered, pushed or
// active look; --sample-buttons puts a row of the editor's standard buttons on the main
// window, normal, hovered, pushed, active and disabled.
// --error TEXT has the main window show TEXT in the error-message window, which is then the
// window drawn (unless --window names another).
// --popup opens the popup window of the run-time template TAG ("ui:win-whatsnew") from the
// main window, as a control would, with the attributes --popup-attr gives
// ("popup-text-source=ui.quick-routing-presets"), and draws it unless --window names another.
// --program K selects the instance's program K (0 the first, as hosts count them) before
// the parameters NAME=VALUE are set, as a host's effSetProgram does.
// --signal: before the picture, the instance processes about a second of the demo drum loop
// ("loop", the default) or of a steady sine at half scale ("tone"), stereo at 44.1 kHz in
// blocks of 512, while the editor's pump runs, so that the meters show what it processed,
// and plays on while the pointer's animations run; "none" leaves them dark.
// The editor's time is the run's own clock: it moves only as the run lets time pass (the
// signal, the pointer's animations) and the signal's blocks are processed in step with it,
// so that two runs of one command line draw the same picture, however long they take.
// --pointer X Y moves the pointer to (X, Y) of the window drawn before it is drawn, and lets
// the window's animations run their course, so that the view there shows its hovered look
// and its hint.
// --in-routing C,C,... makes the host's first inputs feed the editor's internal channels C
// (from 1; 0 for none), as the routing window would: "1,2,3" feeds channel 3, and with it
// the second group, from the third input, so that two groups are active.
// --alt-drag X Y presses the left button at (X, Y) of the window drawn with ALT held and
// drags 6 pixels up, the button kept held while the window is drawn and its animations run
// their course: a knob there shows its overlay of the active groups' values.
// --areas outlines the window's views (a colour for each depth below the window) and lists
// their rectangles. --texts lists, without marking the picture, each line of the window's
// shown text views: where its glyphs put ink, the view's rectangle, whether it is disabled,
// its text scrolls or part of it lies under a panel drawn over it (the ALT overlay of a knob;
// the ink listed is what the panel leaves to be seen, and a line wholly under one is not
// shown, so not listed), and its paragraph's text:
//   Ink:       NAME line N at X, Y, W x H in X, Y, W x H chars A-B (D drawn) [disabled] [scrolls] [covered] "TEXT"
// where the line's runs come from the characters A to B (B not included, counted in UTF-16
// units of the shown text: TEXT but for a password or an active prefix), D of them drawn
// as characters (fewer than B - A where a tag, an inline image or a character the font
// lacks lies among them).
// The plug-in's diagnostic lines go to standard error. SIGINT, SIGTERM or SIGHUP ends a run
// as it ends any program, but the run's settings folder goes first; one the run was started
// ignoring (nohup's SIGHUP, a background job's SIGINT) stays ignored, as for any program.
// Exit status 0 on success, 1 on a failure (one line on standard error), 2 on a wrong
// command line.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Common/ToolSupport.h"
#include "Core/App/Application.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Objects/CObject.h"
#include "Platform/UIPump.h"
#include "Product/LibraryAttach.h"
#include "Product/PluginInstance.h"
#include "pwhost/DrumLoop.h"
#include "pwhost/Failure.h"
#include "pwhost/HostedPlugin.h"
#include "pwhost/NameChoice.h"
#include "pwhost/ParameterText.h"
#include "pwuiview/ChainText.h"
#include "pwuiview/HeadlessEditor.h"
#include "pwuiview/PrivateSettings.h"

using pwhost::Failure;
using pwhost::NameChoice;
using namespace pwuiview;

namespace {

const char* const kHelp =
    "pwuiview draws the windows of Punchwright's editor into PNG pictures, as a host would show\n"
    "them, without a display; the plug-in's code is linked in and the user's settings are\n"
    "neither read nor written.\n"
    "\n"
    "Commands:\n"
    "  pwuiview list\n"
    "      Names the editor's windows with their sizes, and the colour schemes.\n"
    "  pwuiview windows\n"
    "      Names the windows one to a line, for scripts.\n"
    "  pwuiview draw OUT.png [options] [NAME=VALUE ...]\n"
    "      Draws a window into OUT.png.\n"
    "      --window NAME             the window drawn (the main window unless given)\n"
    "      --palette NAME            the colour scheme (Military unless given)\n"
    "      --scale SCALE             the user-interface scale, 0.5 to 2.0 (1.0 unless given)\n"
    "      --areas                   outlines the window's views and lists their rectangles\n"
    "      --texts                   lists where each shown line of text puts its ink\n"
    "      --setting NAME=VALUE      sets one of the editor's settings for the run (ui-scale\n"
    "                                sets the scale, as --scale does)\n"
    "      --state PATH NAMES        makes states (\"hover\", \"active hover\") of the view at\n"
    "                                PATH (below \"ui\", as \"main-window.title\") active\n"
    "      --sample-buttons          puts a row of the standard buttons on the main window\n"
    "      --error TEXT              shows TEXT in the error-message window, and draws it\n"
    "      --popup TAG               opens the popup window of the template TAG, and draws it\n"
    "      --popup-attr NAME=VALUE   an attribute of that popup\n"
    "      --signal loop|tone|none   what the meters show: about a second of the drum loop\n"
    "                                (unless given), of a sine at half scale, or nothing\n"
    "      --program K               selects program K (0 the first) before the parameters\n"
    "      --pointer X Y             the pointer over (X, Y) of the window, for hover looks\n"
    "      --in-routing C,C,...      the internal channels the first inputs feed (0: none)\n"
    "      --alt-drag X Y            drags the knob at (X, Y) with ALT held, showing its overlay\n"
    "      NAME=VALUE                sets a parameter by the name hosts show to a value its\n"
    "                                display shows, as pwhost render does\n"
    "  pwuiview --help\n"
    "      Shows this help (also -h or help).\n"
    "\n"
    "A failure prints one line on standard error and exits with status 1; a wrong command line\n"
    "exits with status 2.\n"
    "\n"
    "Example:\n"
    "  pwuiview draw main.png --palette Military --scale 1.25 1TrGain=6\n";

const char* const kUsage = "usage: pwuiview list | pwuiview windows | pwuiview draw OUT.png [--window NAME] [--palette NAME] "
                           "[--scale SCALE] [--areas] [--texts] [--setting NAME=VALUE ...] [--state PATH NAMES ...] "
                           "[--sample-buttons] [--error TEXT] [--popup TAG [--popup-attr NAME=VALUE ...]] "
                           "[--signal loop|tone|none] [--program K] [--pointer X Y] "
                           "[--in-routing C,C,...] [--alt-drag X Y] [NAME=VALUE ...]";

/// The scales a run accepts are those the plug-in draws at: a stored scale beyond them is
/// refused at start-up and the editor drawn at 1.0.
constexpr double kSmallestScale = brv::kUiScaleMin;
constexpr double kLargestScale = brv::kUiScaleMax;

/// The editor setting of the interface scale: the plug-in reads it once, at start-up, so a run
/// stores it before, as it stores --scale.
const std::string kScaleSetting = "ui-scale";

/// Where the run's clock starts, in ms: any time will do, the same in every run.
constexpr uint32_t kRunStartMs = 1000000;
/// How long the signal plays before the picture, in ms of the run's clock: about a second,
/// 90 blocks of 512 frames at 44.1 kHz, within the meters' hold time of the picture.
constexpr int32_t kSignalMs = 1045;

/// The highest internal channel --in-routing takes: beyond what any routing carries.
constexpr long kMostChannels = 64;

/// The outline colours of --areas, by depth below the window (cycled).
constexpr uint32_t kAreaColours[] = {0xFFD040, 0x40D0FF, 0xFF50C8, 0x70FF70};

struct UsageError
{
};

struct DrawRequest
{
    std::string out, window, palette = "Military", scaleText = "1.0", error;
    bool scaleFromSetting = false;   // the scale is the last --setting ui-scale, not --scale
    bool areas = false;
    bool texts = false;
    bool sampleButtons = false;
    std::vector<std::pair<std::string, std::string>> settings;     // parameters
    std::vector<std::pair<std::string, std::string>> editorSettings;
    std::vector<std::pair<std::string, std::string>> states;        // view path, names
    std::string popup;                                              // template of a popup to open
    std::vector<std::pair<std::string, std::string>> popupAttributes;
    std::string signal = "loop";
    int32_t program = -1;                                           // none chosen
    bool hasPointer = false;                                        // --pointer given
    int32_t pointerX = 0, pointerY = 0;                             // in the window drawn
    std::vector<int32_t> inRouting;                                 // channel of each input
    bool hasAltDrag = false;                                        // --alt-drag given
    int32_t altDragX = 0, altDragY = 0;                             // in the window drawn
};

/// A window position of --pointer or --alt-drag.
int32_t coordinate(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535)
        throw Failure("a pointer position is two numbers from 0 to 65535: '" + text + "'");
    return static_cast<int32_t>(value);
}

/// The channels of --in-routing: numbers from 0 to 64 separated by commas.
std::vector<int32_t> routingList(const std::string& text)
{
    std::vector<int32_t> channels;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const long value = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || value < 0 || value > kMostChannels)
            throw Failure("an input routing is channel numbers from 0 to " + std::to_string(kMostChannels) +
                          " separated by commas: '" + text + "'");
        channels.push_back(static_cast<int32_t>(value));
        if (comma == std::string::npos)
            return channels;
        start = comma + 1;
    }
}

/// The plug-in's diagnostic lines, on standard error while the run lasts.
class LogToStandardError : public brv::CDebugLogHook
{
public:
    LogToStandardError() : previous(brv::debugLogHook) { brv::debugLogHook = this; }
    ~LogToStandardError() override { brv::debugLogHook = previous; }
    void logLine(const brv::CString& line) override
    {
        brv::CString utf8;
        line.toUtf8(utf8);
        std::fprintf(stderr, "pwuiview: log: %s\n", utf8.text8());
    }

private:
    brv::CDebugLogHook* previous;
};

/// The plug-in's start-up for the life of the run, as a host's load of the library runs it.
class StartedPlugin
{
public:
    StartedPlugin()
    {
        if (!punchwright::attachLibrary()) {
            punchwright::detachLibrary();
            throw Failure("the plug-in's start-up failed");
        }
    }
    ~StartedPlugin() { punchwright::detachLibrary(); }
};

/// The user-interface scale as the settings hold it (four decimals, as the scale selector
/// writes it); throws Failure, naming what (as "the scale"), for anything but a number within
/// the accepted range.
std::string scaleSetting(const std::string& typed, const std::string& what)
{
    char* end = nullptr;
    const double scale = std::strtod(typed.c_str(), &end);
    if (typed.empty() || end != typed.c_str() + typed.size() || !std::isfinite(scale) || scale < kSmallestScale ||
        scale > kLargestScale) {
        char range[64];
        std::snprintf(range, sizeof range, "%.2f to %.2f", kSmallestScale, kLargestScale);
        throw Failure(what + " must be a number from " + std::string(range) +
                      ", the plug-in's range (its settings offer 0.8, 1.0 and 1.25): '" + typed + "'");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", scale);
    return text;
}

/// The palettes of the shared document, in its order.
std::vector<std::string> paletteNames()
{
    brv::CObject* root = nullptr;
    if (brv::CErrorChain* error = brv::g_application->initRootObject(&root, brv::CString::emptyString))
        throw Failure("cannot look at the plug-in's palettes: " + takeFirstLine(error));
    std::vector<std::string> names;
    if (brv::CObject* group = root->findObject(brv::CString("shared::pal")))
        for (brv::CObject* palette : group->children) {
            brv::CString utf8;
            palette->getAttrString(brv::CString("name")).toUtf8(utf8);
            names.push_back(utf8.text8());
        }
    brv::destroyObject(root);
    if (names.empty())
        throw Failure("the plug-in has no palettes");
    return names;
}

int list(int argc, char** argv, brv::CPumpManualClock& clock)
{
    if (argc != 2)
        throw UsageError();
    const bool namesOnly = std::string(argv[1]) == "windows";
    PrivateSettings settings;
    StartedPlugin started;
    LogToStandardError log;
    pwhost::HostedPlugin plugin("the linked plug-in", &punchwright::createPluginInstance);
    HeadlessEditor editor(plugin, clock);
    if (namesOnly) {
        for (const std::string& name : editor.windowNames())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    std::printf("Windows (--window NAME), at scale 1.0:\n");
    for (const std::string& name : editor.windowNames()) {
        const Picture picture = editor.draw(name, nullptr);
        std::printf("  %s (%d x %d)\n", name.c_str(), picture.width(), picture.height());
    }
    std::printf("\nPalettes (--palette NAME):\n");
    for (const std::string& name : paletteNames())
        std::printf("  %s\n", name.c_str());
    std::printf("\nParameters (NAME=VALUE):\n");
    for (const std::string& line : pwhost::ParameterText::listLines(plugin))
        std::printf("%s\n", line.c_str());
    return 0;
}

/// The instance's audio as a host's audio thread processes it, in blocks of 512 at 44.1 kHz
/// on a thread of its own, but in step with the run's clock: playUntil processes the blocks
/// that begin before a time of the clock and returns once they are done, so that the
/// meters take exactly the same levels at the same times of the editor's clock in every run.
/// The source is the demo loop (two bars, 4 s) or a sine at half scale, played from its
/// start and round again. Made and used on the editor's thread; borrows the plug-in, which
/// it prepares.
class SignalPlayer
{
public:
    static constexpr double kRate = 44100.0;
    static constexpr int32_t kBlock = 512;
    /// The blocks of the source: 4 s, the demo loop's two bars at 120 BPM.
    static constexpr int32_t kSourceBlocks = 345;

    SignalPlayer(pwhost::HostedPlugin& plugin, bool tone, uint32_t startMs) : plugin(plugin), startMs(startMs)
    {
        const int32_t channels = plugin.inputs() > 0 ? plugin.inputs() : 2;
        plugin.prepare(kRate, kBlock, channels, channels);
        const int32_t frames = kBlock * kSourceBlocks;
        for (int32_t c = 0; c < channels; ++c) {
            if (tone) {
                std::vector<double> sine(static_cast<size_t>(frames));
                for (size_t i = 0; i < sine.size(); ++i)
                    sine[i] = 0.5 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * static_cast<double>(i) / kRate);
                source.push_back(std::move(sine));
            } else {
                source.push_back(pwdemo::drumLoop(kRate, frames, c));
            }
        }
        in.assign(static_cast<size_t>(channels), std::vector<double>(kBlock));
        out.assign(static_cast<size_t>(channels), std::vector<double>(kBlock));
        audio = std::thread([this] { serve(); });
    }

    ~SignalPlayer()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
        }
        wake.notify_all();
        audio.join();
    }

    /// Processes every block that begins before untilMs of the clock (ms since the player
    /// was made, as untilMs - startMs) and has not been processed yet.
    void playUntil(uint32_t untilMs)
    {
        const double until = static_cast<double>(untilMs - startMs);
        while (1000.0 * static_cast<double>(played) * kBlock / kRate < until) {
            std::unique_lock<std::mutex> hold(lock);
            pending = true;
            wake.notify_all();
            wake.wait(hold, [this] { return !pending || failed; });
            if (failed)
                throw Failure(failure);
            ++played;
        }
    }

private:
    /// The audio thread: one block at each request.
    void serve()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return pending || quit; });
            if (quit)
                return;
            const size_t first = static_cast<size_t>(played % kSourceBlocks) * kBlock;
            for (size_t c = 0; c < in.size(); ++c)
                std::copy_n(source[c].begin() + static_cast<std::ptrdiff_t>(first), kBlock, in[c].begin());
            try {
                plugin.process(in, out, kBlock);
            } catch (const Failure& error) {
                failure = error.what();
                failed = true;
            }
            pending = false;
            wake.notify_all();
        }
    }

    pwhost::HostedPlugin& plugin;
    const uint32_t startMs;
    std::vector<std::vector<double>> source, in, out;
    int64_t played = 0;              // blocks processed
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;            // a block is asked for
    bool quit = false;
    bool failed = false;
    std::string failure;
    std::thread audio;               // last: started once the rest is made

    SignalPlayer(const SignalPlayer&) = delete;
    SignalPlayer& operator=(const SignalPlayer&) = delete;
};

DrawRequest readDrawArguments(int argc, char** argv)
{
    if (argc < 3)
        throw UsageError();
    DrawRequest request;
    request.out = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--window" && hasValue) {
            request.window = argv[++i];
        } else if (arg == "--palette" && hasValue) {
            request.palette = argv[++i];
        } else if (arg == "--scale" && hasValue) {
            request.scaleText = argv[++i];
            request.scaleFromSetting = false;
        } else if (arg == "--error" && hasValue) {
            request.error = argv[++i];
        } else if (arg == "--areas") {
            request.areas = true;
        } else if (arg == "--texts") {
            request.texts = true;
        } else if (arg == "--sample-buttons") {
            request.sampleButtons = true;
        } else if (arg == "--setting" && hasValue) {
            const std::string setting = argv[++i];
            const size_t equals = setting.find('=');
            if (equals == std::string::npos || equals == 0)
                throw Failure("a setting is NAME=VALUE: '" + setting + "'");
            request.editorSettings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
            if (request.editorSettings.back().first == kScaleSetting) {
                request.scaleText = request.editorSettings.back().second;
                request.scaleFromSetting = true;
            }
        } else if (arg == "--popup" && hasValue) {
            request.popup = argv[++i];
        } else if (arg == "--popup-attr" && hasValue) {
            const std::string attribute = argv[++i];
            const size_t equals = attribute.find('=');
            if (equals == std::string::npos || equals == 0)
                throw Failure("a popup attribute is NAME=VALUE: '" + attribute + "'");
            request.popupAttributes.emplace_back(attribute.substr(0, equals), attribute.substr(equals + 1));
        } else if (arg == "--signal" && hasValue) {
            request.signal = argv[++i];
            if (request.signal != "loop" && request.signal != "tone" && request.signal != "none")
                throw Failure("a signal is loop, tone or none: '" + request.signal + "'");
        } else if (arg == "--program" && hasValue) {
            const std::string text = argv[++i];
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || value < 0 || value > INT32_MAX)
                throw Failure("a program is a number from 0: '" + text + "'");
            request.program = static_cast<int32_t>(value);
        } else if (arg == "--in-routing" && hasValue) {
            request.inRouting = routingList(argv[++i]);
        } else if (arg == "--alt-drag" && i + 2 < argc) {
            request.altDragX = coordinate(argv[i + 1]);
            request.altDragY = coordinate(argv[i + 2]);
            request.hasAltDrag = true;
            i += 2;
        } else if (arg == "--pointer" && i + 2 < argc) {
            request.pointerX = coordinate(argv[i + 1]);
            request.pointerY = coordinate(argv[i + 2]);
            request.hasPointer = true;
            i += 2;
        } else if (arg == "--state" && i + 2 < argc) {
            request.states.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (const size_t equals = arg.find('='); equals != std::string::npos && equals > 0 && arg[0] != '-') {
            request.settings.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
        } else {
            throw Failure("unknown argument '" + arg + "'");
        }
    }
    if (request.out.empty() || request.out[0] == '-')
        throw UsageError();
    return request;
}

int draw(int argc, char** argv, brv::CPumpManualClock& clock)
{
    const DrawRequest request = readDrawArguments(argc, argv);
    const std::string scale = scaleSetting(request.scaleText, request.scaleFromSetting
                                                                  ? "the setting '" + kScaleSetting + "'"
                                                                  : std::string("the scale"));

    PrivateSettings settings;
    // Start-up reads the scale: it is stored first.
    settings.storeProductSetting("ui-scale", scale);
    StartedPlugin started;
    // Start-up and shut-down say what they do in the log; the lines in between are the run's.
    LogToStandardError log;
    // What start-up took is what the picture is drawn at, and what the answer says.
    if (std::fabs(brv::g_uiScale - std::strtod(scale.c_str(), nullptr)) > 1e-9)
        throw Failure("the plug-in took the scale " + std::to_string(brv::g_uiScale) + ", not " + scale);

    const std::vector<std::string> palettes = paletteNames();
    NameChoice paletteChoice(palettes, "palette", false);
    const int palette = paletteChoice.find(request.palette);
    if (palette < 0)
        throw Failure(paletteChoice.failure());
    settings.storeProductSetting("ui-color-scheme", palettes[static_cast<size_t>(palette)]);
    settings.storeSampleUserBank();

    pwhost::HostedPlugin plugin("the linked plug-in", &punchwright::createPluginInstance);
    if (request.program >= 0) {
        if (request.program >= plugin.programCount())
            throw Failure("there is no program " + std::to_string(request.program) + ": the plug-in has " +
                          std::to_string(plugin.programCount()));
        plugin.dispatch(brv::vst::effSetProgram, 0, request.program);
    }
    const std::vector<std::string> taken = pwhost::ParameterText::applyAll(plugin, request.settings);
    HeadlessEditor editor(plugin, clock);
    for (const auto& [name, text] : request.editorSettings)
        if (name != kScaleSetting)
            editor.applySetting(name, text);
    if (request.sampleButtons)
        editor.addSampleButtons();
    for (const auto& [path, names] : request.states)
        editor.setViewStates(path, names);
    if (!request.inRouting.empty())
        editor.setInputRouting(request.inRouting);
    // The signal plays from here to the picture, also while the pointer's animations run.
    std::optional<SignalPlayer> player;
    if (request.signal != "none") {
        player.emplace(plugin, request.signal == "tone", clock.now());
        editor.setPlayer([&player](uint32_t untilMs) { player->playUntil(untilMs); });
        editor.passTime(kSignalMs);
    }
    const std::string errorWindow = request.error.empty() ? std::string() : editor.showError(request.error);
    const std::string popup = request.popup.empty() ? std::string() : editor.openPopup(request.popup, request.popupAttributes);
    const std::string shown = !popup.empty() ? popup : errorWindow;
    const std::vector<std::string> windows = editor.windowNames();
    int window = 0;
    if (!shown.empty() && request.window.empty()) {
        window = static_cast<int>(std::find(windows.begin(), windows.end(), shown) - windows.begin());
        if (window >= static_cast<int>(windows.size()))
            throw Failure("the window opened is not among the editor's windows");
    } else if (!request.window.empty()) {
        NameChoice windowChoice(windows, "window", false);
        window = windowChoice.find(request.window);
        if (window < 0)
            throw Failure(windowChoice.failure());
    } else if (windows.empty()) {
        throw Failure("the editor has no window");
    }
    const std::string& name = windows[static_cast<size_t>(window)];
    if (request.hasPointer)
        editor.movePointer(name, request.pointerX, request.pointerY);
    if (request.hasAltDrag)
        editor.altDrag(name, request.altDragX, request.altDragY);
    std::vector<HeadlessEditor::Area> areas;
    std::vector<HeadlessEditor::Ink> inks;
    Picture picture = editor.draw(name, request.areas ? &areas : nullptr, request.texts ? &inks : nullptr);
    for (const HeadlessEditor::Area& area : areas)
        picture.outline(area.x, area.y, area.width, area.height,
                        kAreaColours[static_cast<size_t>(area.depth - 1) % std::size(kAreaColours)]);
    picture.writePng(request.out);

    std::printf("Window:    %s, %d x %d pixels", name.c_str(), picture.width(), picture.height());
    if (name == windows.front())
        std::printf(" (hosts are told %d x %d)", editor.hostRectWidth(), editor.hostRectHeight());
    std::printf("\nPalette:   %s\nScale:     %s\n", palettes[static_cast<size_t>(palette)].c_str(), scale.c_str());
    for (const auto& [settingName, text] : request.editorSettings)
        std::printf("Setting:   %s = %s\n", settingName.c_str(), text.c_str());
    if (request.sampleButtons)
        std::printf("Buttons:   normal, hovered, pushed, active, disabled\n");
    for (const auto& [path, names] : request.states)
        std::printf("States:    %s: %s\n", path.c_str(), names.c_str());
    if (request.hasPointer)
        std::printf("Pointer:   %d, %d\n", request.pointerX, request.pointerY);
    if (!request.inRouting.empty()) {
        std::printf("Routing:   in");
        for (int32_t channel : request.inRouting) {
            if (channel > 0)
                std::printf(" %d", channel);
            else
                std::printf(" -");
        }
        std::printf("\n");
    }
    if (request.hasAltDrag)
        std::printf("ALT drag:  %d, %d\n", request.altDragX, request.altDragY);
    if (request.program >= 0)
        std::printf("Program:   %d, %s\n", request.program, plugin.text(brv::vst::effGetProgramName).c_str());
    for (const std::string& line : taken)
        std::printf("Parameter: %s\n", line.c_str());
    for (const HeadlessEditor::Area& area : areas)
        std::printf("Area:      %*s%s at %d, %d, %d x %d\n", 2 * (area.depth - 1), "", area.name.c_str(), area.x,
                    area.y, area.width, area.height);
    for (const HeadlessEditor::Ink& ink : inks)
        std::printf("Ink:       %s line %d at %d, %d, %d x %d in %d, %d, %d x %d chars %d-%d (%d drawn)%s%s%s \"%s\"\n",
                    ink.name.c_str(), ink.line, ink.x, ink.y, ink.width, ink.height, ink.view.x, ink.view.y,
                    ink.view.width, ink.view.height, ink.firstChar, ink.endChar, ink.drawnChars,
                    ink.disabled ? " disabled" : "", ink.scrolls ? " scrolls" : "", ink.covered ? " covered" : "",
                    ink.text.c_str());
    std::printf("Picture:   %s\n", request.out.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (brv::asksForHelp(argc, argv))
            return brv::printHelp(kHelp);
        // The editor's time, from before the plug-in starts up to the end of the run.
        brv::CPumpManualClock clock(kRunStartMs);
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "list" || command == "windows")
            return list(argc, argv, clock);
        if (command == "draw")
            return draw(argc, argv, clock);
        throw UsageError();
    } catch (const UsageError&) {
        std::fprintf(stderr, "%s\n", kUsage);
        return brv::kExitUsage;
    } catch (const Failure& failure) {
        pwuiview::awaitStopUnderWay();
        std::fprintf(stderr, "pwuiview: %s\n", pwhost::oneLine(failure.what()).c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pwuiview: out of memory\n");
    } catch (const std::exception& error) {
        pwuiview::awaitStopUnderWay();
        std::fprintf(stderr, "pwuiview: %s\n", pwhost::oneLine(error.what()).c_str());
    }
    return brv::kExitFailure;
}
