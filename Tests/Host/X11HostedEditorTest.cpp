// What a host records of the editor on the virtual display, through the built plug-in as a
// host loads it: the user's drags as edits, the host's own writes and programs shown, the
// meters following the audio the host processes, two instances apart, and closes at awkward
// moments (mid-drag, with a window or popup open, from inside the editor's own call to the
// host). The pointer is the server's, moved and pressed through XTest; the controls are
// where pwuiview's --areas lists them. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/PngPicture.h"
#include "Support/TestSupport.h"
#include "Support/X11TestConnection.h"
#include "Tools/ToolProcess.h"
#include "VstHost.h"
#include "X11EditorHost.h"
#include "PwuiviewAreas.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 338;

/// pwuiview's picture of the main window with the arguments given after "draw OUT".
PngPicture pwuiviewPicture(const std::vector<std::string>& args)
{
    ScratchFolder scratch;
    std::vector<std::string> all{"draw", scratch / "main.png"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun run = runTool(PW_PWUIVIEW_PATH, all, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    return readPngPicture(scratch / "main.png");
}

std::vector<uint32_t> windowPixels(Display* display, Window window)
{
    return pixelsOf(display, window, kWidth, kHeight);
}

/// The pixels of area, row by row, from a whole window's pixels.
std::vector<uint32_t> cut(const std::vector<uint32_t>& pixels, const Area& area)
{
    std::vector<uint32_t> part;
    if (pixels.size() != static_cast<size_t>(kWidth) * kHeight)
        return part;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            part.push_back(pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)]);
    return part;
}

/// The pixels with area painted black.
std::vector<uint32_t> masked(std::vector<uint32_t> pixels, const Area& area)
{
    if (pixels.size() != static_cast<size_t>(kWidth) * kHeight)
        return pixels;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = 0;
    return pixels;
}

/// How many pixels of two whole-window pictures differ, and where the first one is.
std::string differences(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& drawn)
{
    if (shown.size() != drawn.size())
        return "sizes " + std::to_string(shown.size()) + " and " + std::to_string(drawn.size());
    size_t count = 0, first = 0;
    for (size_t p = 0; p < shown.size(); ++p)
        if (shown[p] != drawn[p] && count++ == 0)
            first = p;
    if (count == 0)
        return "";
    char text[128];
    std::snprintf(text, sizeof text, "%zu pixels differ, first at %zu, %zu: shown %06x, drawn %06x", count,
                  first % kWidth, first / kWidth, shown[first], drawn[first]);
    return text;
}

int green(uint32_t rgb)
{
    return static_cast<int>(rgb >> 8 & 0xFF);
}

int red(uint32_t rgb)
{
    return static_cast<int>(rgb >> 16 & 0xFF);
}

/// The host index of the parameter hosts show as name; -1 when none.
int32_t parameterIndex(Instance& instance, const std::string& name)
{
    for (int32_t i = 0; i < instance.effect->numParams; ++i)
        if (instance.text(effGetParamName, i) == name)
            return i;
    return -1;
}

/// A host's audio thread: blocks of 512 frames at 44.1 kHz, paced as a sound card paces
/// them, a stereo sine of amplitude on the first two inputs (0: silence).
class SineThread
{
public:
    SineThread(Instance& instance, double amplitude) : instance(instance), amplitude(amplitude)
    {
        instance.start(44100.0f, kBlock);
        thread = std::thread([this] { run(); });
    }
    ~SineThread() { join(); }
    void join()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

private:
    static constexpr int32_t kBlock = 512;
    void run()
    {
        const auto channels = static_cast<size_t>(instance.effect->numOutputs);
        std::vector<std::vector<float>> in(channels, std::vector<float>(kBlock, 0.0f));
        std::vector<std::vector<float>> out(channels, std::vector<float>(kBlock, 0.0f));
        std::vector<float*> inPtr, outPtr;
        for (size_t c = 0; c < channels; ++c) {
            inPtr.push_back(in[c].data());
            outPtr.push_back(out[c].data());
        }
        int64_t position = 0;
        while (!stop.load()) {
            for (size_t c = 0; c < channels && c < 2; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    in[c][static_cast<size_t>(i)] = static_cast<float>(
                        amplitude * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * static_cast<double>(position + i) /
                                             44100.0));
            instance.effect->processReplacing(instance.effect, inPtr.data(), outPtr.data(), kBlock);
            position += kBlock;
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(1e6 * kBlock / 44100.0)));
        }
    }

    Instance& instance;
    double amplitude;
    std::atomic<bool> stop{false};
    std::thread thread;
};

class X11HostedEditor : public X11EditorFixture
{
protected:
    void SetUp() override
    {
        X11EditorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(pwtest::hasXTest(display));
        // The pointer rests outside every window of the tests: no view starts hovered.
        parkPointer();
        topLevels = childrenOf(display, DefaultRootWindow(display)).size();
    }
    void TearDown() override
    {
        host.inEditorCall = nullptr;
        if (display != nullptr) {
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            parkPointer();
        }
        X11EditorFixture::TearDown();
    }

    void parkPointer() { x11.parkPointer(); }

    /// Opens instance's editor in frame (the fixture's host window unless given); the
    /// editor's window, 0 on failure.
    Window open(Instance& instance, Window frame = 0)
    {
        frame = frame != 0 ? frame : x11.hostWindow;
        if (instance.dispatch(effEditOpen, 0, 0, windowHandle(frame)) != 1)
            return 0;
        const std::vector<Window> children = childrenOf(display, frame);
        return children.size() == 1 ? children[0] : 0;
    }

    void idleFor(Instance& instance, int ms) { x11.idleFor(instance, ms); }
    void screenPoint(Window window, int x, int y, int& screenX, int& screenY)
    {
        x11.screenPoint(window, x, y, screenX, screenY);
    }
    void pressOn(Instance& instance, Window editor, const Area& area) { x11.pressOn(instance, editor, area); }
    void release(Instance& instance) { x11.release(instance); }

    static Area knobCap(const std::string& name) { return X11HostSide::knobCap(name); }
    static Area gainKnob() { return knobCap("row1.transgain"); }

    /// Drags the gain knob of the editor 30 pixels up in steps of 5, as a user does.
    void dragGainUp(Instance& instance, Window editor, bool releaseAtEnd = true)
    {
        dragUp(instance, editor, gainKnob(), releaseAtEnd);
    }
    /// Drags the knob whose cap is knob 30 pixels up in steps of 5.
    void dragUp(Instance& instance, Window editor, const Area& knob, bool releaseAtEnd = true)
    {
        x11.dragUp(instance, editor, knob, releaseAtEnd);
    }

    /// Whether no window of the plug-in's is left: none in frame, no more top-level windows
    /// than when the test began, and the pointer and the keyboard free for the host to grab.
    ::testing::AssertionResult noWindowOfOursLeft(Window frame)
    {
        XSync(display, False);
        if (!childrenOf(display, frame).empty())
            return ::testing::AssertionFailure() << "a window in the host's window";
        if (childrenOf(display, DefaultRootWindow(display)).size() != topLevels)
            return ::testing::AssertionFailure() << "a top-level window more";
        const int grab = XGrabPointer(display, frame, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                                      None, CurrentTime);
        XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        if (grab != GrabSuccess)
            return ::testing::AssertionFailure() << "the pointer is still grabbed (" << grab << ")";
        const int keyboard = XGrabKeyboard(display, frame, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
        if (keyboard != GrabSuccess)
            return ::testing::AssertionFailure() << "the keyboard is still grabbed (" << keyboard << ")";
        return ::testing::AssertionSuccess();
    }

    size_t topLevels = 0;
};

// ---------------------------------------------------------------------------------------
// Edits and writes

// Whether the pointer shows nothing where it is: every pixel of its image transparent.
bool pointerIsBlank(Display* display)
{
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr)
        return false;
    bool blank = true;
    for (int i = 0; i < image->width * image->height && blank; ++i)
        blank = (image->pixels[i] >> 24) == 0;
    XFree(image);
    return blank;
}

// A drag of the gain knob 30 pixels up is one edit for the host: begin, automates with the
// value rising, end, all on the knob's index; the host reads back the last value. While the
// knob is dragged the pointer is hidden; at the release it shows again where it was pressed.
TEST_F(X11HostedEditor, ADragOfTheGainKnobIsOneEditTheHostReadsBackAndThePointerComesBackWhereItWasPressed)
{
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(display, &eventBase, &errorBase)) << "the display reads no pointer image";
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const int32_t index = parameterIndex(instance, "1TrGain");
    ASSERT_GE(index, 0);
    const Window editor = open(instance);
    ASSERT_NE(editor, 0u);
    idleFor(instance, 100);
    const float before = instance.getParameter(index);
    const Area knob = gainKnob();
    int pressX = 0, pressY = 0;
    screenPoint(editor, knob.x + knob.width / 2, knob.y + knob.height / 2, pressX, pressY);

    host.recordEdits = true;
    dragGainUp(instance, editor, false);
    XSync(display, False);
    EXPECT_TRUE(pointerIsBlank(display)) << "the pointer shows while the knob is dragged";
    release(instance);
    host.recordEdits = false;
    const std::vector<FakeHostState::Edit> edits = host.takeEdits();
    XSync(display, False);
    Window rootWindow = 0, child = 0;
    int rootX = -1, rootY = -1, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    ASSERT_TRUE(XQueryPointer(display, DefaultRootWindow(display), &rootWindow, &child, &rootX, &rootY, &windowX,
                              &windowY, &mask));
    EXPECT_EQ(rootX, pressX);
    EXPECT_EQ(rootY, pressY);
    EXPECT_FALSE(pointerIsBlank(display)) << "the pointer stays hidden after the release";

    const float last = expectOneRisingEdit(edits, index, before);
    EXPECT_GT(last, before);
    EXPECT_EQ(instance.getParameter(index), last);
    instance.dispatch(effEditClose);
    EXPECT_TRUE(noWindowOfOursLeft(x11.hostWindow));
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

// The host writes 0.75 into the gain from its audio thread: after two idle calls the knob
// looks as pwuiview draws it at that value, and nothing comes back to the host.
TEST_F(X11HostedEditor, AHostWriteFromItsAudioThreadShowsOnTheKnobAndNothingComesBack)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const int32_t index = parameterIndex(instance, "1TrGain");
    ASSERT_GE(index, 0);
    char display75[16] = {};
    instance.dispatch(effVendorSpecific, effGetParamDisplay, index, display75, 0.75f);
    const PngPicture drawn = pwuiviewPicture({"--signal", "none", std::string("1TrGain=") + display75});
    ASSERT_EQ(drawn.width, kWidth);
    const Window editor = open(instance);
    ASSERT_NE(editor, 0u);
    idleFor(instance, 150);

    host.recordEdits = true;
    std::thread audio([&] { instance.setParameter(index, 0.75f); });
    audio.join();
    for (int idle = 0; idle < 2; ++idle) {
        // A host idles some 20 to 60 times a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        instance.dispatch(effEditIdle);
    }
    XSync(display, False);
    host.recordEdits = false;
    const Area knob = areaOf("knobs.row1.transgain.knob-base");
    const std::vector<uint32_t> shown = cut(windowPixels(display, editor), knob);
    EXPECT_EQ(shown, cut(drawn.pixels, knob)) << "the knob at " << display75;
    EXPECT_TRUE(host.takeEdits().empty()) << "calls back to the host";
    EXPECT_EQ(instance.getParameter(index), 0.75f);
    instance.dispatch(effEditClose);
}

// ---------------------------------------------------------------------------------------
// Meters and programs

// Bypassed, a sine at half scale processed on the host's audio thread lights the output
// meter up to -9 dB (72 % of its -48 … 6 dB from the bottom) and no higher; 0.3 s after
// the audio stops, both meters are as dark as pwuiview draws them silent.
TEST_F(X11HostedEditor, TheOutputMeterFollowsTheAudioAndFallsSilentWhenItStops)
{
    Watchdog watchdog(120, "the hosted meters");
    const PngPicture silent = pwuiviewPicture({"--signal", "none"});
    ASSERT_EQ(silent.width, kWidth);
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    instance.setParameter(kBypassIndex, 1.0f);
    const Window editor = open(instance);
    ASSERT_NE(editor, 0u);
    const Area meter = areaOf("meters.out-meter.meter-box.main-container.level-meter");
    const Area meterLamps[] = {meter, areaOf("meters.trans-meter.meter-box.main-container.level-meter")};
    {
        SineThread audio(instance, 0.5);
        idleFor(instance, 1500);
        const std::vector<uint32_t> lit = windowPixels(display, editor);
        ASSERT_EQ(lit.size(), static_cast<size_t>(kWidth) * kHeight);
        auto at = [&](double fx, double fy) {
            return lit[static_cast<size_t>(meter.y + static_cast<int>(fy * meter.height)) * kWidth +
                       static_cast<size_t>(meter.x + static_cast<int>(fx * meter.width))];
        };
        const uint32_t low = at(0.25, 0.8);
        const uint32_t justBelow = at(0.25, 0.3);
        const uint32_t high = at(0.25, 0.1);
        EXPECT_GT(green(low), 90) << std::hex << low;
        EXPECT_GT(green(low), red(low) + 30) << std::hex << low;
        EXPECT_GT(green(justBelow), 90) << std::hex << justBelow << " (-10 dB or so)";
        EXPECT_LT(green(high), green(low) / 2) << std::hex << high;
        audio.join();
    }
    idleFor(instance, 300);
    // Silent: the read-out of the output's level is pwuiview's, and every lamp of both meters
    // is as dim as pwuiview's silent ones (the lanes are the two the audio used, where
    // pwuiview, which processed nothing, has one).
    const std::vector<uint32_t> after = windowPixels(display, editor);
    ASSERT_EQ(after.size(), silent.pixels.size());
    const Area readout = areaOf("meters.io-diff.value");
    EXPECT_EQ(cut(after, readout), cut(silent.pixels, readout)) << "the level reads -inf";
    int brightestSilent = 0;
    for (const Area& lamps : meterLamps)
        for (uint32_t pixel : cut(silent.pixels, lamps))
            brightestSilent = std::max(brightestSilent, green(pixel));
    for (const Area& lamps : meterLamps) {
        int brightest = 0;
        for (uint32_t pixel : cut(after, lamps))
            brightest = std::max(brightest, green(pixel));
        EXPECT_LE(brightest, brightestSilent) << "a lamp still lit in the meter at " << lamps.x << ", " << lamps.y;
    }
    instance.stop();
    instance.dispatch(effEditClose);
}

// Each of the programs, chosen by the host: at the next idle the window is pwuiview's
// picture of that program, the meters left out, but for the group buttons the program
// switches on or off, which reach it when their fade ends.
TEST_F(X11HostedEditor, EachProgramTheHostChoosesShowsAtTheNextIdle)
{
    Watchdog watchdog(240, "the programs");
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const int32_t programs = instance.effect->numPrograms;
    ASSERT_EQ(programs, 12);
    const Area meters = areaOf("meters");
    std::vector<std::vector<uint32_t>> drawn;
    for (int32_t k = 0; k < programs; ++k) {
        const PngPicture picture = pwuiviewPicture({"--signal", "none", "--program", std::to_string(k)});
        ASSERT_EQ(picture.width, kWidth) << k;
        drawn.push_back(masked(picture.pixels, meters));
    }
    const Window editor = open(instance);
    ASSERT_NE(editor, 0u);
    idleFor(instance, 150);
    const Area groupButtons = areaOf("bottom-frame.group-bar.selector-group");
    for (int32_t k = programs - 1; k >= 0; --k) {
        SCOPED_TRACE(k);
        const std::vector<uint32_t>& expected = drawn[static_cast<size_t>(k)];
        instance.dispatch(effSetProgram, 0, k);
        // A host idles some 20 to 60 times a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        instance.dispatch(effEditIdle);
        XSync(display, False);
        EXPECT_EQ(differences(masked(masked(windowPixels(display, editor), meters), groupButtons),
                              masked(expected, groupButtons)),
                  "")
            << instance.text(effGetProgramName);
        // The group buttons a program switches on or off fade to their new look.
        std::string fading;
        x11.idleUntil(instance, [&] {
            fading = differences(masked(windowPixels(display, editor), meters), expected);
            return fading.empty();
        });
        EXPECT_EQ(fading, "") << instance.text(effGetProgramName);
    }
    instance.dispatch(effEditClose);
}

// Two instances, each with its editor in a window of the host's: a drag in the first reaches
// the host from the first only, and each editor's output meter shows its own audio (the
// first a sine, the second silence).
TEST_F(X11HostedEditor, TwoInstancesKeepTheirEditsAndTheirMetersApart)
{
    Watchdog watchdog(120, "two instances");
    Instance first(*library);
    Instance second(*library);
    ASSERT_NE(first.effect, nullptr);
    ASSERT_NE(second.effect, nullptr);
    const Window secondFrame = mapX11HostWindow(display);
    XMoveWindow(display, secondFrame, 660, 10);
    XSync(display, False);
    const Window firstEditor = open(first);
    const Window secondEditor = open(second, secondFrame);
    ASSERT_NE(firstEditor, 0u);
    ASSERT_NE(secondEditor, 0u);
    idleFor(first, 100);
    idleFor(second, 100);

    host.recordEdits = true;
    dragGainUp(first, firstEditor);
    idleFor(second, 100);
    host.recordEdits = false;
    const std::vector<FakeHostState::Edit> edits = host.takeEdits();
    ASSERT_FALSE(edits.empty());
    for (const FakeHostState::Edit& edit : edits)
        EXPECT_EQ(edit.effect, first.effect) << "opcode " << edit.opcode;

    first.setParameter(kBypassIndex, 1.0f);
    second.setParameter(kBypassIndex, 1.0f);
    const Area meter = areaOf("meters.out-meter.meter-box.main-container.level-meter");
    const int x = meter.x + meter.width / 4;
    const int y = meter.y + meter.height * 8 / 10;
    {
        SineThread loud(first, 0.5);
        SineThread quiet(second, 0.0);
        (void)pwtest::serveUntil(
            [&] {
                first.dispatch(effEditIdle);
                second.dispatch(effEditIdle);
            },
            [] { return false; }, 1500);
        XSync(display, False);
        const uint32_t lit = windowPixels(display, firstEditor)[static_cast<size_t>(y) * kWidth + x];
        const uint32_t dark = windowPixels(display, secondEditor)[static_cast<size_t>(y) * kWidth + x];
        EXPECT_GT(green(lit), 90) << std::hex << lit;
        EXPECT_LT(green(dark), green(lit) / 2) << std::hex << dark;
    }
    first.stop();
    second.stop();
    first.dispatch(effEditClose);
    second.dispatch(effEditClose);
    XDestroyWindow(display, secondFrame);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

// ---------------------------------------------------------------------------------------
// The change log and the undo history

/// The editor's change log (the list the history's select button opens) and its rows, read
/// back from the server.
class X11HostedChangeLog : public X11HostedEditor
{
protected:
    struct Log
    {
        Window window = 0;
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };

    /// Presses and releases the left button on the middle of area of the editor window.
    void clickOn(Instance& instance, Window editor, const Area& area)
    {
        pressOn(instance, editor, area);
        release(instance);
    }

    /// Clicks the select button and waits for the list's window to stand drawn; its window
    /// is 0 when none opened.
    Log openLog(Instance& instance, Window editor)
    {
        const std::vector<Window> before = childrenOf(display, DefaultRootWindow(display));
        clickOn(instance, editor, areaOf("bottom-frame.history.button-select"));
        Log log;
        idleUntil(instance, [&] {
            for (Window window : childrenOf(display, DefaultRootWindow(display))) {
                if (std::find(before.begin(), before.end(), window) != before.end())
                    continue;
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
                    attributes.width > 1) {
                    log.window = window;
                    log.width = attributes.width;
                    log.height = attributes.height;
                    return true;
                }
            }
            return false;
        });
        if (log.window != 0) {
            idleFor(instance, 150);
            log.pixels = pixelsOf(display, log.window, log.width, log.height);
        }
        return log;
    }

    /// Whether window is still a window of the server's.
    bool stands(Window window)
    {
        const std::vector<Window> all = childrenOf(display, DefaultRootWindow(display));
        return std::find(all.begin(), all.end(), window) != all.end();
    }

    /// Closes the open log with the select button, as a second click on it does.
    void closeLog(Instance& instance, Window editor, const Log& log)
    {
        clickOn(instance, editor, areaOf("bottom-frame.history.button-select"));
        EXPECT_TRUE(idleUntil(instance, [&] { return !stands(log.window); })) << "the log stays open";
    }

    /// Clicks the middle of row (from 0) of the log's rows rows.
    void clickRow(Instance& instance, const Log& log, int rows, int row)
    {
        int x = 0, y = 0;
        screenPoint(log.window, log.width / 2, log.height * row / rows + log.height / rows / 2, x, y);
        x11.pressAt(instance, x, y);
        release(instance);
    }

    /// The row (from 0) of the log's rows rows (at least three, of equal height) that the
    /// current-row band marks: the one row whose background, its most frequent colour, is
    /// not the others'; -1 when there is no such one row.
    static int markedRow(const Log& log, int rows)
    {
        if (rows < 3 || log.pixels.size() != static_cast<size_t>(log.width) * log.height)
            return -1;
        std::vector<uint32_t> backgrounds;
        for (int row = 0; row < rows; ++row) {
            std::map<uint32_t, int> counts;
            for (int y = log.height * row / rows; y < log.height * (row + 1) / rows; ++y)
                for (int x = 0; x < log.width; ++x)
                    ++counts[log.pixels[static_cast<size_t>(y) * log.width + x]];
            backgrounds.push_back(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                      return a.second < b.second;
                                  })->first);
        }
        int marked = -1;
        for (int row = 0; row < rows; ++row) {
            if (std::count(backgrounds.begin(), backgrounds.end(), backgrounds[row]) != 1)
                continue;
            if (marked != -1)
                return -1;
            marked = row;
        }
        return marked;
    }

    /// The values the host reads of indices.
    static std::vector<float> hostValues(Instance& instance, const std::vector<int32_t>& indices)
    {
        std::vector<float> values;
        for (int32_t index : indices)
            values.push_back(instance.getParameter(index));
        return values;
    }
};

// Three knob changes, then the change log: its band marks the newest change, and its
// entries name each change after its control. A pick of the first change moves the
// history there: the host reads back the values of that moment and was told of each value
// that moved, as one edit per parameter; the list closes and, opened again, marks the
// pick. After an undo the band marks the start; a pick of the newest change redoes all.
TEST_F(X11HostedChangeLog, ItsBandFollowsThePositionAndAPickMovesTheHistoryThereForTheHost)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    std::vector<int32_t> indices;
    for (const char* name : {"1TrGain", "1OGain", "1DetThr"}) {
        indices.push_back(parameterIndex(instance, name));
        ASSERT_GE(indices.back(), 0) << name;
    }
    const Window editor = open(instance);
    ASSERT_NE(editor, 0u);
    idleFor(instance, 100);
    std::vector<std::vector<float>> at{hostValues(instance, indices)};
    for (const char* knob : {"row1.transgain", "row1.outgain", "row2.detectthresh"}) {
        dragUp(instance, editor, knobCap(knob));
        at.push_back(hostValues(instance, indices));
        ASSERT_NE(at.back(), at[at.size() - 2]) << knob << " changed nothing";
    }
    constexpr int kRows = 4;   // the start and three changes

    Log log = openLog(instance, editor);
    ASSERT_NE(log.window, 0u) << "the select button opens no list";
    EXPECT_EQ(log.height % kRows, 0) << "rows of equal height";
    EXPECT_EQ(markedRow(log, kRows), 3) << "after three changes";

    host.recordEdits = true;
    clickRow(instance, log, kRows, 1);
    EXPECT_TRUE(idleUntil(instance, [&] { return hostValues(instance, indices) == at[1]; }))
        << "the host reads " << testing::PrintToString(hostValues(instance, indices)) << " for "
        << testing::PrintToString(at[1]);
    host.recordEdits = false;
    const std::vector<FakeHostState::Edit> edits = host.takeEdits();
    expectBalancedEdits(edits);
    for (size_t i = 1; i < indices.size(); ++i) {
        auto last = std::find_if(edits.rbegin(), edits.rend(), [&](const FakeHostState::Edit& edit) {
            return edit.opcode == audioMasterAutomate && edit.index == indices[i];
        });
        ASSERT_NE(last, edits.rend()) << "no automation of index " << indices[i];
        EXPECT_EQ(last->value, at[1][i]) << "index " << indices[i];
    }
    EXPECT_TRUE(idleUntil(instance, [&] { return !stands(log.window); })) << "the pick leaves the list open";

    log = openLog(instance, editor);
    ASSERT_NE(log.window, 0u);
    EXPECT_EQ(markedRow(log, kRows), 1) << "after the pick of the first change";
    closeLog(instance, editor, log);

    clickOn(instance, editor, areaOf("bottom-frame.history.button-undo"));
    EXPECT_TRUE(idleUntil(instance, [&] { return hostValues(instance, indices) == at[0]; })) << "the undo";
    log = openLog(instance, editor);
    ASSERT_NE(log.window, 0u);
    EXPECT_EQ(markedRow(log, kRows), 0) << "after the undo";

    clickRow(instance, log, kRows, 3);
    EXPECT_TRUE(idleUntil(instance, [&] { return hostValues(instance, indices) == at[3]; }))
        << "the pick of the newest change";
    log = openLog(instance, editor);
    ASSERT_NE(log.window, 0u);
    EXPECT_EQ(markedRow(log, kRows), 3) << "after the pick of the newest change";
    closeLog(instance, editor, log);
    instance.dispatch(effEditClose);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

// "Reset all" on an instance at its defaults changes nothing, so it adds no step: the
// change log still holds its start alone. After a knob change it puts the default back and
// is one step ("Master reset"), the newest, marked.
TEST_F(X11HostedChangeLog, ResetAllAddsAnUndoStepOnlyWhenItChangesAValue)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const int32_t gain = parameterIndex(instance, "1TrGain");
    ASSERT_GE(gain, 0);
    const Window editor = open(instance);
    ASSERT_NE(editor, 0u);
    idleFor(instance, 100);
    const float initial = instance.getParameter(gain);
    const Area resetAll = areaOf("title-strip.plugin-buttons.reset-all");

    Log log = openLog(instance, editor);
    ASSERT_NE(log.window, 0u);
    const int rowHeight = log.height;   // the start alone
    ASSERT_GT(rowHeight, 0);
    closeLog(instance, editor, log);

    clickOn(instance, editor, resetAll);
    idleFor(instance, 200);
    EXPECT_EQ(instance.getParameter(gain), initial);
    log = openLog(instance, editor);
    ASSERT_NE(log.window, 0u);
    EXPECT_EQ(log.height / rowHeight, 1) << "steps after a reset at the defaults";
    closeLog(instance, editor, log);

    dragUp(instance, editor, gainKnob());
    ASSERT_NE(instance.getParameter(gain), initial);
    clickOn(instance, editor, resetAll);
    EXPECT_TRUE(idleUntil(instance, [&] { return instance.getParameter(gain) == initial; })) << "the reset";
    log = openLog(instance, editor);
    ASSERT_NE(log.window, 0u);
    EXPECT_EQ(log.height / rowHeight, 3) << "the start, the change and the reset";
    EXPECT_EQ(markedRow(log, 3), 2);
    closeLog(instance, editor, log);
    instance.dispatch(effEditClose);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Closing

// The host closes the editor at awkward moments: mid-drag with the button still held, with
// the settings window open, with a popup list open, with the instance name's edit box
// taking the keyboard. Each time every begin edit has its end edit, no window of the
// plug-in's is left, the pointer is free, and the editor opens again.
TEST_F(X11HostedEditor, ClosingWhateverIsOpenEndsEveryEditAndLeavesNoWindow)
{
    struct Case
    {
        const char* name;
        const char* view;       // pressed, "" for the gain drag
        bool released;          // the button released before the close
    };
    const Case cases[] = {
        {"mid-drag", "", false},
        {"settings window", "title-strip.settings", true},
        {"popup list", "bottom-frame.history.button-select", true},
        {"edit box and keyboard", "title-strip.instance-name", true},
    };
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window editor = open(instance);
        ASSERT_NE(editor, 0u);
        idleFor(instance, 100);
        const size_t before = childrenOf(display, DefaultRootWindow(display)).size();
        host.recordEdits = true;
        if (*c.view == '\0') {
            dragGainUp(instance, editor, false);
        } else {
            pressOn(instance, editor, areaOf(c.view));
            release(instance);
            idleFor(instance, 150);
            EXPECT_GT(childrenOf(display, DefaultRootWindow(display)).size(), before) << "the window opened";
        }
        instance.dispatch(effEditClose);
        host.recordEdits = false;
        const std::vector<FakeHostState::Edit> edits = host.takeEdits();
        if (*c.view == '\0') {
            EXPECT_FALSE(edits.empty()) << "the drag began an edit";
        }
        expectBalancedEdits(edits);
        EXPECT_TRUE(noWindowOfOursLeft(x11.hostWindow));
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        parkPointer();
    }
    ASSERT_NE(open(instance), 0u);
    instance.dispatch(effEditClose);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

// A host that answers the editor's automation by calling the editor's idle and close from
// inside the call: the nested idle does nothing, the close waits until the editor's own
// call returns and then ends the drag's edit and takes the window away; nothing faults (the
// sanitizer build runs this too), and the editor opens again.
TEST_F(X11HostedEditor, AHostThatIdlesAndClosesFromInsideTheAutomationFaultsNothing)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const Window editor = open(instance);
    ASSERT_NE(editor, 0u);
    idleFor(instance, 100);
    const std::thread::id editorThread = std::this_thread::get_id();
    int nestedCalls = 0;
    bool openInside = true;
    host.inEditorCall = [&](AEffect* effect, int32_t opcode) {
        if (opcode != audioMasterAutomate || std::this_thread::get_id() != editorThread)
            return;
        ++nestedCalls;
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        // The close waits: the window is still there.
        openInside = openInside && childrenOf(display, x11.hostWindow).size() == 1;
    };
    host.recordEdits = true;
    dragGainUp(instance, editor, false);
    host.inEditorCall = nullptr;
    host.recordEdits = false;
    EXPECT_GE(nestedCalls, 1);
    EXPECT_TRUE(openInside);
    const std::vector<FakeHostState::Edit> edits = host.takeEdits();
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(edits.back().opcode, audioMasterEndEdit);
    expectBalancedEdits(edits);
    EXPECT_TRUE(noWindowOfOursLeft(x11.hostWindow));
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    parkPointer();
    for (int i = 0; i < 3; ++i)
        instance.dispatch(effEditIdle);

    ASSERT_NE(open(instance), 0u);
    idleFor(instance, 50);
    instance.dispatch(effEditClose);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

} // namespace
