#pragma once

// The host's side of the hosted-editor tests on the virtual display: a connection and a
// window of the host's own, what the plug-in holds of the system, and the open-and-close
// cycles with a second editor open and another thread processing. Shared by the test that
// loads the built library and the one that links the library's code into the test program.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/X11TestConnection.h"
#include "VstHost.h"
#include "VstProcessing.h"
#include "VstSignals.h"
#ifdef PW_PWUIVIEW_PATH
#include "PwuiviewAreas.h"
#endif

namespace pwtest {

/// Errors the host's own handler heard: none of the plug-in's may reach it.
inline std::atomic<int> g_hostHandlerErrors{0};

inline int hostErrorHandler(Display*, XErrorEvent*)
{
    ++g_hostHandlerErrors;
    return 0;
}

inline std::vector<Window> childrenOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children != nullptr) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

/// The pixels of window's top left width × height, row by row, as 0xRRGGBB, read back from
/// the server; empty when they cannot be read.
inline std::vector<uint32_t> pixelsOf(Display* display, Window window, int width, int height)
{
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
}

/// A window as effEditOpen takes it.
inline void* windowHandle(Window window)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(window));
}

/// The host's connection to the test display, with its own error handler installed, and
/// its mapped editor frame.
class X11HostSide
{
public:
    /// Opens the connection to the display name; failures are test failures.
    void open(const char* name)
    {
        display = XOpenDisplay(name);
        ASSERT_NE(display, nullptr);
        previousHandler = XSetErrorHandler(&hostErrorHandler);
        g_hostHandlerErrors = 0;
        hostWindow = mapX11HostWindow(display);
    }
    /// Destroys the host window (unless the test did) and closes the connection.
    void close()
    {
        if (display == nullptr)
            return;
        if (hostWindow != 0)
            XDestroyWindow(display, hostWindow);
        XSync(display, False);
        XSetErrorHandler(previousHandler);
        XCloseDisplay(display);
        display = nullptr;
    }

    /// Idle calls, as a host makes them, until done() or 3 s have passed.
    template <typename Done>
    bool idleUntil(Instance& instance, Done done)
    {
        return serveUntil(
            [&] {
                instance.dispatch(brv::vst::effEditIdle);
                XSync(display, False);
            },
            done, 3000);
    }

    /// Idle calls for ms milliseconds, a host's 5 ms apart.
    void idleFor(Instance& instance, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        idleUntil(instance, [&] { return std::chrono::steady_clock::now() >= end; });
    }

    /// The pointer to a place outside every window of the tests, where it hovers no view.
    void parkPointer()
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), 1000, 700, CurrentTime);
        XSync(display, False);
    }

    /// The screen position of the point (x, y) of window.
    void screenPoint(Window window, int x, int y, int& screenX, int& screenY)
    {
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screenX, &screenY, &child);
    }

    /// Moves the pointer onto the screen point (x, y) and presses the left button, serving
    /// the editor meanwhile.
    void pressAt(Instance& instance, int x, int y)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        idleFor(instance, 60);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        idleFor(instance, 60);
    }
    void release(Instance& instance)
    {
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        idleFor(instance, 60);
    }
    /// Drags the knob whose cap's middle is the screen point (x, y) 30 pixels up in steps of
    /// 5, as a user does.
    void dragUpAt(Instance& instance, int x, int y, bool releaseAtEnd = true)
    {
        pressAt(instance, x, y);
        for (int step = 0; step < 6; ++step) {
            XTestFakeRelativeMotionEvent(display, 0, -5, CurrentTime);
            XSync(display, False);
            idleFor(instance, 40);
        }
        if (releaseAtEnd)
            release(instance);
    }

#ifdef PW_PWUIVIEW_PATH
    /// Moves the pointer onto the middle of area of the editor window and presses the left
    /// button, serving the editor meanwhile.
    void pressOn(Instance& instance, Window editor, const Area& area)
    {
        int x = 0, y = 0;
        screenPoint(editor, area.x + area.width / 2, area.y + area.height / 2, x, y);
        pressAt(instance, x, y);
    }

    /// Drags the knob whose cap is knob 30 pixels up in steps of 5, as a user does.
    void dragUp(Instance& instance, Window editor, const Area& knob, bool releaseAtEnd = true)
    {
        int x = 0, y = 0;
        screenPoint(editor, knob.x + knob.width / 2, knob.y + knob.height / 2, x, y);
        dragUpAt(instance, x, y, releaseAtEnd);
    }

    /// The cap of the knob named by its row and view ("row1.transgain" ...): the knob's area
    /// above its read-out.
    static Area knobCap(const std::string& name)
    {
        const std::string base = "knobs." + name + ".knob-base";
        Area knob = areaOf(base);
        knob.height -= areaOf(base + ".readout").height;
        return knob;
    }
#endif

    Display* display = nullptr;
    Window hostWindow = 0;
    XErrorHandler previousHandler = nullptr;
};

#ifdef PW_PLUGIN_PATH
/// The suites of the loaded library's hosted editor: the host's connection and its mapped
/// editor frame, made for each test on the test display; skipped without one.
class X11EditorFixture : public HostFixture
{
protected:
    void SetUp() override
    {
        const char* name = useX11TestDisplay();
        if (name == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        HostFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(x11.open(name));
        display = x11.display;
    }
    void TearDown() override
    {
        HostFixture::TearDown();
        x11.close();
    }

    template <typename Done>
    bool idleUntil(Instance& instance, Done done)
    {
        return x11.idleUntil(instance, done);
    }

    void* handle(Window window) { return windowHandle(window); }

    X11HostSide x11;                // the host's connection and editor frame
    Display* display = nullptr;     // x11.display, the host's own connection
};
#endif

/// What the plug-in holds of the system, to compare before and after.
struct Holdings
{
    int clients = 0;                // X clients of the display (X-Resource)
    long resources = 0;             // X resources of the plug-in's client
    int sharedMemory = 0;           // System V segments this process created
    int descriptors = 0;            // open file descriptors of this process

    bool operator==(const Holdings&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Holdings& h)
{
    return out << "{clients " << h.clients << ", resources " << h.resources << ", shm " << h.sharedMemory
               << ", fds " << h.descriptors << "}";
}

inline int countDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

inline int countOwnSharedMemory()
{
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the header
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, creator = 0;
        if (fields >> key >> id >> perms >> size >> creator && creator == getpid())
            ++count;
    }
    return count;
}

/// client: any XID the plug-in's connection made (its editor window).
inline Holdings holdingsOf(Display* display, XID client)
{
    Holdings h;
    XResClient* clients = nullptr;
    // Both answer an Xlib Status: non-zero on success.
    if (XResQueryClients(display, &h.clients, &clients) == 0)
        h.clients = -1;
    if (clients != nullptr)
        XFree(clients);
    int types = 0;
    XResType* counts = nullptr;
    if (XResQueryClientResources(display, client, &types, &counts) == 0)
        h.resources = -1;
    for (int i = 0; i < types && counts != nullptr; ++i)
        h.resources += counts[i].count;
    if (counts != nullptr)
        XFree(counts);
    h.sharedMemory = countOwnSharedMemory();
    h.descriptors = countDescriptors();
    return h;
}

/// What a cycles run lets its caller count beyond the system's holdings: start() right
/// before the first counted open, openNow() once while the cycled editor stands,
/// end() after the last close, with the audio thread done. quiet() answers whether nothing
/// is in flight to the editors' thread: the steady editor's timer asks the audio side for
/// its meters' data many times a second, and each answer waits in the thread's queue for
/// the next idle call, so the counts are taken only where none waits.
struct CycleProbe
{
    std::function<void()> start = [] {};
    std::function<void()> openNow = [] {};
    std::function<void()> end = [] {};
    std::function<bool()> quiet = [] { return true; };
};

/// frames of input from offset on, the signal taken as a loop.
inline Channels loopedSlice(const Channels& input, int64_t offset, int32_t frames)
{
    Channels slice(input.size());
    for (size_t c = 0; c < input.size(); ++c) {
        const int64_t length = static_cast<int64_t>(input[c].size());
        slice[c].resize(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i)
            slice[c][static_cast<size_t>(i)] = input[c][static_cast<size_t>((offset + i) % length)];
    }
    return slice;
}

/// One round of 50 opens and closes: a first instance's editor stays open; a second
/// instance opens and closes its editor 50 times, idling in between, while another thread
/// runs it through processReplacing at the pace of a host's audio thread, from before the
/// first open until after the last close. The display's clients, the plug-in's X resources,
/// this process's shared-memory segments and descriptors end as they began (and what probe
/// counts, as it checks), and what the second instance played equals what a third one plays
/// without any editor. Call under ASSERT_NO_FATAL_FAILURE.
inline void cycleEditors(X11HostSide& host, PluginLibrary& library, const CycleProbe& probe)
{
    using namespace brv::vst;
    Display* display = host.display;
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XResQueryExtension(display, &eventBase, &errorBase));
    Instance steady(library);
    Instance cycled(library);
    Instance plain(library);
    ASSERT_NE(steady.effect, nullptr);
    ASSERT_NE(cycled.effect, nullptr);
    ASSERT_NE(plain.effect, nullptr);
    const Window steadyWindow = mapX11HostWindow(display);
    ASSERT_EQ(steady.dispatch(effEditOpen, 0, 0, windowHandle(steadyWindow)), 1);
    host.idleUntil(steady, [] { return true; });
    const std::vector<Window> steadyChildren = childrenOf(display, steadyWindow);
    ASSERT_EQ(steadyChildren.size(), 1u);
    const XID pluginClient = steadyChildren[0];

    constexpr int kRounds = 50;
    const int32_t channels = cycled.effect->numInputs;
    constexpr int32_t kRate = 48000;
    const std::vector<int32_t> blocks{512, 37, 256, 1024};
    cycled.start(static_cast<float>(kRate), 1024);
    plain.start(static_cast<float>(kRate), 1024);

    // One open and close first: what a first editor makes once per process (the window
    // class, the input method's state) is not a leak. Both players take their first blocks
    // alike too: what those make once is not a leak either. The cycled instance takes
    // blocks while that editor watches its meters, and again after it closed: the meters'
    // first build makes what the instance keeps for them from then on (the parameter
    // collector's records of the meters' parameters with their change queues, the
    // container's link records, the enable parameters' group values), which no later
    // build makes again; the meters themselves go with the blocks after the close.
    Channels warmUp;
    for (int32_t c = 0; c < channels; ++c)
        warmUp.push_back(makeSignal(Signal::Drums, kRate, kRate / 10, c));
    ASSERT_EQ(cycled.dispatch(effEditOpen, 0, 0, windowHandle(host.hostWindow)), 1);
    cycled.dispatch(effEditIdle);
    runBlocks(cycled, false, warmUp, blocks);
    cycled.dispatch(effEditIdle);
    cycled.dispatch(effEditClose);
    runBlocks(cycled, false, warmUp, blocks);
    runBlocks(plain, false, warmUp, blocks);
    runBlocks(plain, false, warmUp, blocks);
    // The steady editor's opening fades (its hidden overlays take their fade time to rest at
    // their first look, following the frames meanwhile) end before the count starts, and
    // no answer to it is on its way.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    host.idleUntil(steady, [&] { return std::chrono::steady_clock::now() >= settled && probe.quiet(); });
    XSync(display, False);
    const Holdings before = holdingsOf(display, pluginClient);
    ASSERT_GT(before.clients, 1) << "the test's connection and the plug-in's";
    ASSERT_GT(before.resources, 0) << "the steady editor's window at least";
    probe.start();

    Channels input;
    for (int32_t c = 0; c < channels; ++c)
        input.push_back(makeSignal(Signal::Drums, kRate, kRate * 4, c));
    // The host's audio thread: one pass of the block sizes at a time, the signal looped,
    // each pass followed by a pause as long as it plays. It runs until a pass that began
    // after the last close is through, so the instance hears of every close, the last one
    // too, as under a host (the meters an editor watched go at the next block).
    int32_t passFrames = 0;
    for (int32_t block : blocks)
        passFrames += block;
    std::atomic<bool> cyclesDone{false};
    std::vector<Channels> played;
    std::thread audio([&] {
        int64_t offset = 0;
        for (bool last = false; !last; offset += passFrames) {
            last = cyclesDone.load();
            played.push_back(runBlocks(cycled, false, loopedSlice(input, offset, passFrames), blocks));
            std::this_thread::sleep_for(std::chrono::microseconds(int64_t{1000000} * passFrames / kRate));
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        // No return before the audio thread is joined.
        if (cycled.dispatch(effEditOpen, 0, 0, windowHandle(host.hostWindow)) != 1) {
            ADD_FAILURE() << "the open of round " << i << " failed";
            break;
        }
        cycled.dispatch(effEditIdle);
        steady.dispatch(effEditIdle);
        if (i == 0)
            probe.openNow();
        cycled.dispatch(effEditClose);
    }
    cyclesDone = true;
    audio.join();
    host.idleUntil(steady, probe.quiet);
    XSync(display, False);
    const Holdings after = holdingsOf(display, pluginClient);
    probe.end();
    EXPECT_EQ(after, before);
    EXPECT_EQ(childrenOf(display, steadyWindow).size(), 1u) << "the other editor stays";

    // Each instance's denormal guard adds noise of its own seed, so two instances agree to
    // far below what any dropout, glitch or parameter change would leave.
    EXPECT_GE(played.size(), 2u) << "the audio thread ran through the cycles";
    std::vector<double> largest(static_cast<size_t>(channels), 0.0);
    for (size_t pass = 0; pass < played.size(); ++pass) {
        const Channels reference =
            runBlocks(plain, false, loopedSlice(input, static_cast<int64_t>(pass) * passFrames, passFrames), blocks);
        ASSERT_EQ(played[pass].size(), reference.size());
        for (size_t c = 0; c < reference.size(); ++c)
            for (size_t i = 0; i < reference[c].size(); ++i)
                largest[c] = std::max(largest[c], std::abs(played[pass][c][i] - reference[c][i]));
    }
    for (size_t c = 0; c < largest.size(); ++c)
        EXPECT_LT(largest[c], 1e-9) << "channel " << c;

    steady.dispatch(effEditClose);
    XDestroyWindow(display, steadyWindow);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

} // namespace pwtest
