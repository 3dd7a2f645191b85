// The hosted editor on the virtual display, through the built plug-in as a host drives it:
// the test plays the host with a connection and a window of its own. Runs only on a display
// named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"
#include "VstHost.h"
#include "VstProcessing.h"
#include "VstSignals.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

// Errors the host's own handler heard: none of the plug-in's may reach it.
std::atomic<int> g_hostHandlerErrors{0};
int hostErrorHandler(Display*, XErrorEvent*)
{
    ++g_hostHandlerErrors;
    return 0;
}

std::vector<Window> childrenOf(Display* display, Window window)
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

class X11Editor : public HostFixture
{
protected:
    void SetUp() override
    {
        const char* name = useX11TestDisplay();
        if (name == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        HostFixture::SetUp();
        display = XOpenDisplay(name);
        ASSERT_NE(display, nullptr);
        previousHandler = XSetErrorHandler(&hostErrorHandler);
        g_hostHandlerErrors = 0;
        hostWindow = mapX11HostWindow(display);
    }
    void TearDown() override
    {
        HostFixture::TearDown();
        if (display == nullptr)
            return;
        if (hostWindow != 0)
            XDestroyWindow(display, hostWindow);
        XSync(display, False);
        XSetErrorHandler(previousHandler);
        XCloseDisplay(display);
    }

    /// Idle calls, as a host makes them, until the editor's window shows what is asked or
    /// 3 s have passed.
    template <typename Done>
    bool idleUntil(Instance& instance, Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        do {
            instance.dispatch(effEditIdle);
            XSync(display, False);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    void* handle(Window window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

    Display* display = nullptr;     // the host's own connection
    Window hostWindow = 0;
    XErrorHandler previousHandler = nullptr;
};

std::vector<uint32_t> pixelsOf(Display* display, Window window, int width, int height)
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

// The editor is the host window's one child at its corner, the editor rectangle's size, shown;
// what the host paints over it comes back from the tiles at the next idle; the has-editor
// flag stays off while no views fill the window; closing takes the window away.
TEST_F(X11Editor, TheEditorFillsTheHostWindowsCornerAndRepaintsFromItsTiles)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    ERect* rect = nullptr;
    ASSERT_EQ(instance.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(hostWindow)), 1);
    EXPECT_EQ(instance.effect->flags & kFlagHasEditor, 0);

    std::vector<Window> children = childrenOf(display, hostWindow);
    ASSERT_EQ(children.size(), 1u);
    const Window editor = children[0];
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, editor, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, rect->right - rect->left);
    EXPECT_EQ(attributes.height, rect->bottom - rect->top);
    EXPECT_EQ(attributes.width, 540);
    EXPECT_EQ(attributes.height, 338);
    EXPECT_EQ(attributes.map_state, IsViewable);

    ASSERT_TRUE(idleUntil(instance, [] { return true; }));
    const std::vector<uint32_t> shown = pixelsOf(display, editor, 540, 338);
    ASSERT_EQ(shown.size(), 540u * 338u);

    // The host scribbles over the editor and asks it to paint again.
    GC gc = XCreateGC(display, editor, 0, nullptr);
    XSetForeground(display, gc, 0xFF00FF);
    XFillRectangle(display, editor, gc, 0, 0, 540, 338);
    XFreeGC(display, gc);
    ASSERT_NE(pixelsOf(display, editor, 540, 338), shown);
    XClearArea(display, editor, 0, 0, 0, 0, True);
    EXPECT_TRUE(idleUntil(instance, [&] { return pixelsOf(display, editor, 540, 338) == shown; }))
        << "the exposed window shows its tiles again";

    instance.dispatch(effEditClose);
    XSync(display, False);
    EXPECT_TRUE(childrenOf(display, hostWindow).empty());
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

// A host that destroys its window before it closes the editor: the events of the dead window
// are dropped and the plug-in's requests for it are trapped; the host's error handler hears
// nothing and stays installed, the process goes on, and the editor opens again afterwards.
TEST_F(X11Editor, TheHostDestroysItsWindowBeforeTheEditorCloses)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(hostWindow)), 1);
    idleUntil(instance, [] { return true; });
    XDestroyWindow(display, hostWindow);
    hostWindow = 0;
    XSync(display, False);
    for (int i = 0; i < 5; ++i)
        instance.dispatch(effEditIdle);
    instance.dispatch(effEditClose);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    EXPECT_EQ(XSetErrorHandler(&hostErrorHandler), &hostErrorHandler) << "the host's handler is back";

    hostWindow = mapX11HostWindow(display);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(hostWindow)), 1);
    EXPECT_EQ(childrenOf(display, hostWindow).size(), 1u);
    instance.dispatch(effEditClose);
}

// A "window" the display does not know: the open answers 0 at once, without the error window
// (nothing on standard error) and without a window anywhere; the next open with a real
// window works.
TEST_F(X11Editor, AParentWindowThatIsNoWindowFailsTheOpenCleanly)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const size_t topLevels = childrenOf(display, DefaultRootWindow(display)).size();
    testing::internal::CaptureStderr();
    const intptr_t answer = instance.dispatch(effEditOpen, 0, 0, handle(0x1FFFFFF0));
    const std::string standardError = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(standardError, "");
    XSync(display, False);
    EXPECT_EQ(childrenOf(display, DefaultRootWindow(display)).size(), topLevels);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    instance.dispatch(effEditIdle);
    instance.dispatch(effEditClose);

    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(hostWindow)), 1);
    EXPECT_EQ(childrenOf(display, hostWindow).size(), 1u);
    instance.dispatch(effEditClose);
}

// ---------------------------------------------------------------------------------------
// Opening and closing many times

/// What the plug-in holds of the system, to compare before and after.
struct Holdings
{
    int clients = 0;                // X clients of the display (X-Resource)
    long resources = 0;             // X resources of the plug-in's client
    int sharedMemory = 0;           // System V segments this process created
    int descriptors = 0;            // open file descriptors of this process

    bool operator==(const Holdings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Holdings& h)
{
    return out << "{clients " << h.clients << ", resources " << h.resources << ", shm " << h.sharedMemory
               << ", fds " << h.descriptors << "}";
}

int countDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

int countOwnSharedMemory()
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
Holdings holdingsOf(Display* display, XID client)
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

// One of four rounds of 50: a first instance's editor stays open; a second instance opens and
// closes its editor 50 times, idling in between, while another thread runs it through
// processReplacing. The display's clients, the plug-in's X resources, this process's
// shared-memory segments and descriptors end as they began, and what the second instance
// played equals what a third one plays without any editor.
class X11EditorCycles : public X11Editor, public testing::WithParamInterface<int>
{
};

TEST_P(X11EditorCycles, OpeningAndClosingLeavesNothingBehindAndLeavesTheSoundAlone)
{
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XResQueryExtension(display, &eventBase, &errorBase));
    Instance steady(*library);
    Instance cycled(*library);
    Instance plain(*library);
    ASSERT_NE(steady.effect, nullptr);
    ASSERT_NE(cycled.effect, nullptr);
    ASSERT_NE(plain.effect, nullptr);
    const Window steadyWindow = mapX11HostWindow(display);
    ASSERT_EQ(steady.dispatch(effEditOpen, 0, 0, handle(steadyWindow)), 1);
    idleUntil(steady, [] { return true; });
    const std::vector<Window> steadyChildren = childrenOf(display, steadyWindow);
    ASSERT_EQ(steadyChildren.size(), 1u);
    const XID pluginClient = steadyChildren[0];

    constexpr int kRounds = 50;
    const int32_t channels = cycled.effect->numInputs;
    const int32_t frames = 48000 * 4;
    Channels input;
    for (int32_t c = 0; c < channels; ++c)
        input.push_back(makeSignal(Signal::Drums, 48000.0, frames, c));
    const std::vector<int32_t> blocks{512, 37, 256, 1024};
    cycled.start(48000.0f, 1024);
    plain.start(48000.0f, 1024);

    // One open and close first: what a first editor makes once per process (the window
    // class, the input method's state) is not a leak.
    ASSERT_EQ(cycled.dispatch(effEditOpen, 0, 0, handle(hostWindow)), 1);
    cycled.dispatch(effEditIdle);
    cycled.dispatch(effEditClose);
    XSync(display, False);
    const Holdings before = holdingsOf(display, pluginClient);
    ASSERT_GT(before.clients, 1) << "the test's connection and the plug-in's";
    ASSERT_GT(before.resources, 0) << "the steady editor's window at least";

    Channels played;
    std::thread audio([&] { played = runBlocks(cycled, false, input, blocks); });
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(cycled.dispatch(effEditOpen, 0, 0, handle(hostWindow)), 1) << "round " << i;
        cycled.dispatch(effEditIdle);
        steady.dispatch(effEditIdle);
        cycled.dispatch(effEditClose);
    }
    audio.join();
    XSync(display, False);
    const Holdings after = holdingsOf(display, pluginClient);
    EXPECT_EQ(after, before);
    EXPECT_EQ(childrenOf(display, steadyWindow).size(), 1u) << "the other editor stays";

    // Each instance's denormal guard adds noise of its own seed, so two instances agree to
    // far below what any dropout, glitch or parameter change would leave.
    const Channels reference = runBlocks(plain, false, input, blocks);
    ASSERT_EQ(played.size(), reference.size());
    for (size_t c = 0; c < played.size(); ++c) {
        double largest = 0.0;
        for (size_t i = 0; i < played[c].size(); ++i)
            largest = std::max(largest, std::abs(played[c][i] - reference[c][i]));
        EXPECT_LT(largest, 1e-9) << "channel " << c;
    }

    steady.dispatch(effEditClose);
    XDestroyWindow(display, steadyWindow);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(, X11EditorCycles, testing::Range(0, 4));

} // namespace
