// Serving pointer motion on the X11 display: a burst of 64 motion events that the host's
// connection sends to the editor's hosted window, served by the window system's pump until
// the window's procedure has had each, beside the same burst read by a plain Xlib loop
// (XPending, XNextEvent and nothing else) on a connection and window of its own. The time
// counted is the serving only: the burst is sent, and the server has read it, before each
// iteration's clock starts. Target: serving costs no more than a few plain reads, and waits
// for no answer from the server (on a remote display each wait is a network round trip);
// the ratio and the round trips the error traps waited for, per event, are printed.
// Runs on the X11 tests' display (PW_TEST_X11_DISPLAY) or, without one, on a virtual display
// of its own (Xvfb); without either it says so and measures nothing. Figures are from a
// shared, loaded machine: each benchmark keeps its fastest repetition.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/WindowSystem.h"
#include "Platform/X11ErrorTrap.h"
#include "RatioReporter.h"
#include "Support/X11TestDisplay.h"

using namespace brv;

namespace {

constexpr int kBurst = 64;
// Looks for events that never come give up after this many (each a poll of the connection,
// about a microsecond): the events were sent before, so only a fault keeps them away.
constexpr long kGiveUp = 10'000'000;

int g_moves = 0;

void countMoves(PlatformWindow, const WindowRecord& record)
{
    g_moves += record.event == WindowEvent::PointerMove ? 1 : 0;
}

/// The host's connection, with the window it hands the editor, and the window the reference
/// loop reads on a plain connection of its own.
struct Displays
{
    Display* host = nullptr;
    Window hostWindow = 0;
    PlatformWindow editor = kNoPlatformWindow;
    Display* plain = nullptr;
    Window plainWindow = 0;
};
Displays g_x;

/// Sends a burst of motion in window from the host's connection and waits until the server
/// has read it.
void sendBurst(Window window)
{
    XEvent motion = {};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.window = window;
    motion.xmotion.root = DefaultRootWindow(g_x.host);
    motion.xmotion.same_screen = True;
    for (int i = 0; i < kBurst; ++i) {
        motion.xmotion.x = motion.xmotion.x_root = 10 + i;
        motion.xmotion.y = motion.xmotion.y_root = 20 + i % 32;
        XSendEvent(g_x.host, window, False, PointerMotionMask, &motion);
    }
    XSync(g_x.host, False);
}

void BM_PumpServesMotion(benchmark::State& state)
{
    const uint64_t roundTrips = CX11ErrorTrap::roundTrips();
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sendBurst(static_cast<Window>(g_x.editor));
        g_moves = 0;
        state.ResumeTiming();
        for (long spins = 0; g_moves < kBurst; ++spins)
            if (windowSystemPump() == 0 && spins > kGiveUp) {
                state.SkipWithError("the burst did not reach the editor's window");
                break;
            }
        events += kBurst;
    }
    state.counters["round trips/event"] =
        static_cast<double>(CX11ErrorTrap::roundTrips() - roundTrips) / static_cast<double>(events);
    state.SetItemsProcessed(events);
}
BENCHMARK(BM_PumpServesMotion)->Unit(benchmark::kMicrosecond);

void BM_ReferencePlainRead(benchmark::State& state)
{
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sendBurst(g_x.plainWindow);
        state.ResumeTiming();
        int moves = 0;
        for (long spins = 0; moves < kBurst; ++spins) {
            if (XPending(g_x.plain) == 0 && spins > kGiveUp) {
                state.SkipWithError("the burst did not reach the plain window");
                break;
            }
            while (XPending(g_x.plain) > 0) {
                XEvent event;
                XNextEvent(g_x.plain, &event);
                moves += event.type == MotionNotify ? 1 : 0;
            }
        }
        events += kBurst;
    }
    state.SetItemsProcessed(events);
}
BENCHMARK(BM_ReferencePlainRead)->Unit(benchmark::kMicrosecond);

/// The editor's window in the host's, shown, and the plain loop's window, each with nothing
/// left to serve; false when the display cannot be had.
bool openDisplays(const char* name)
{
    g_x.host = XOpenDisplay(name);
    g_x.plain = XOpenDisplay(name);
    if (g_x.host == nullptr || g_x.plain == nullptr)
        return false;
    g_x.hostWindow = pwtest::mapX11HostWindow(g_x.host);
    if (windowRegisterClass("x11-pump-bench", &countMoves) != 0 || windowSystemConnect() != 0)
        return false;
    WindowCreateParams params;
    params.className = "x11-pump-bench";
    params.parent = g_x.hostWindow;
    params.width = 200;
    params.height = 150;
    g_x.editor = windowCreate(params, nullptr);
    if (g_x.editor == kNoPlatformWindow || windowShow(g_x.editor) != 0)
        return false;
    g_x.plainWindow = XCreateSimpleWindow(g_x.plain, DefaultRootWindow(g_x.plain), 0, 0, 200, 150, 0, 0, 0);
    XSelectInput(g_x.plain, g_x.plainWindow, PointerMotionMask);
    XMapWindow(g_x.plain, g_x.plainWindow);
    XSync(g_x.plain, False);
    XSync(g_x.host, False);
    for (int i = 0; i < 20; ++i)
        windowSystemPump();
    while (XPending(g_x.plain) > 0) {
        XEvent event;
        XNextEvent(g_x.plain, &event);
    }
    return true;
}

void closeDisplays()
{
    if (g_x.editor != kNoPlatformWindow)
        windowDestroy(g_x.editor);
    windowSystemDisconnect();
    windowUnregisterClass("x11-pump-bench");
    if (g_x.plain != nullptr)
        XCloseDisplay(g_x.plain);
    if (g_x.host != nullptr)
        XCloseDisplay(g_x.host);
}

} // namespace

int main(int argc, char** argv)
{
    pwtest::PrivateX11Display own;
    const char* name = pwtest::useX11TestDisplay();
    if (name == nullptr) {
        std::string why;
        if (!own.start("1024x768x24", -1, why)) {
            std::printf("X11PumpBench: no X display to measure on (%s): nothing measured\n", why.c_str());
            return 0;
        }
        name = own.name.c_str();
        setenv("DISPLAY", name, 1);
    }
    if (!openDisplays(name)) {
        std::fprintf(stderr, "X11PumpBench: the display %s or the editor's window cannot be had\n", name);
        closeDisplays();
        return 1;
    }
    bench::RatioReporter reporter;
    const bool ran = bench::runBenchmarks(argc, argv, reporter);
    closeDisplays();
    if (!ran)
        return 1;
    const double pump = reporter.nsPerRun["BM_PumpServesMotion"] * 1e3 / kBurst;
    const double plain = reporter.nsPerRun["BM_ReferencePlainRead"] * 1e3 / kBurst;
    std::printf("\nus per motion event served: pump %.2f, plain read %.2f; pump / plain: %.1f\n", pump * 1e-3,
                plain * 1e-3, plain > 0.0 ? pump / plain : 0.0);
    return 0;
}
