#include "Platform/PixelSurface.h"
#include "Platform/WindowSystem.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Support/X11TestDisplay.h"

using namespace brv;

// The window system on screens that are not 24-bit: each case starts a virtual display of its
// own at a depth and default visual class, shows a window there, draws colours into it both
// ways pixels reach a window (a blit of rows, and a pixel surface, the tiles' way) and reads
// the window back. Runs with the X11 tests (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh);
// otherwise skipped, and skipped with the reason where no Xvfb can be started.

namespace {

void ignore(PlatformWindow, const WindowRecord&) {}

struct CDepthCase
{
    const char* name;
    const char* screen;
    int visualClass;    // Xvfb's -cc, -1 for the server's own
    bool gray;
    int tolerance;      // per channel (luminance for grey): half the screen's coarsest step, rounded up;
                        // dithered, the whole step
};

// Steps: 5-6-5 TrueColor 255/31; the server's 256-cell colour map, which already holds
// colours of its own, has room for a cube of at least 5 levels (255/4), dithered; a grey map
// for at least 64 levels (255/63), the luminance itself rounded by 1.
const CDepthCase kDepths[] = {
    {"16-bit TrueColor", "320x240x16", -1, false, 5},
    {"8-bit PseudoColor", "320x240x8", 3, false, 64},
    {"8-bit GrayScale", "320x240x8", 1, true, 3},
};

constexpr int kSide = 64;

// A window of class className, width × kSide, shown in a host window on server (the window
// system connected to it and DISPLAY naming it), and what goes with it; torn down in turn.
struct CShownWindow
{
    Display* host = nullptr;
    Window hostWindow = 0;
    PlatformWindow window = kNoPlatformWindow;

    void show(const pwtest::PrivateX11Display& server, const char* className, int width)
    {
        setenv("DISPLAY", server.name.c_str(), 1);
        host = XOpenDisplay(server.name.c_str());
        ASSERT_NE(host, nullptr);
        hostWindow = pwtest::mapX11HostWindow(host);
        ASSERT_EQ(windowSystemConnect(), 0) << "a screen of this depth is drawn on, not refused";
        WindowCreateParams params;
        params.className = className;
        params.parent = hostWindow;
        params.width = width;
        params.height = kSide;
        window = windowCreate(params, nullptr);
        ASSERT_NE(window, kNoPlatformWindow);
        ASSERT_EQ(windowShow(window), 0);
        windowSystemPump();
    }
    void close()
    {
        windowDestroy(window);
        windowSystemDisconnect();
        XDestroyWindow(host, hostWindow);
        XCloseDisplay(host);
    }
};

// Primaries, their mixes, greys and an even spread of the rest, one colour a pixel.
std::vector<uint32_t> testColours()
{
    std::vector<uint32_t> colours{0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF,
                                  0x808080, 0x404040, 0xC0C0C0, 0x7F3F1F};
    while (colours.size() < kSide * kSide)
        colours.push_back(static_cast<uint32_t>(colours.size() * 2654435761u) & 0xFFFFFF);
    return colours;
}

uint32_t luminance(uint32_t rgb)
{
    return (77 * (rgb >> 16 & 0xFF) + 150 * (rgb >> 8 & 0xFF) + 29 * (rgb & 0xFF) + 128) >> 8;
}

int largestDifference(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& drawn, bool gray)
{
    int largest = shown.size() == drawn.size() ? 0 : 256;
    for (size_t p = 0; p < shown.size() && p < drawn.size(); ++p) {
        if (gray) {
            largest = std::max(largest, std::abs(static_cast<int>(shown[p] & 0xFF) - static_cast<int>(luminance(drawn[p]))));
            continue;
        }
        for (int shift : {16, 8, 0})
            largest = std::max(largest, std::abs(static_cast<int>(shown[p] >> shift & 0xFF) -
                                                 static_cast<int>(drawn[p] >> shift & 0xFF)));
    }
    return largest;
}

TEST(X11WindowDepth, WindowsShowTheirColoursOnScreensOfOtherDepthsWithinTheirQuantisation)
{
    if (pwtest::useX11TestDisplay() == nullptr)
        GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
    const std::string shared = std::getenv("DISPLAY");
    ASSERT_EQ(windowRegisterClass("x11-depth-test", &ignore), 0);
    const std::vector<uint32_t> colours = testColours();
    for (const CDepthCase& depth : kDepths) {
        SCOPED_TRACE(depth.name);
        pwtest::PrivateX11Display server;
        std::string why;
        if (!server.start(depth.screen, depth.visualClass, why)) {
            windowUnregisterClass("x11-depth-test");
            GTEST_SKIP() << why;
        }
        CShownWindow shownWindow;
        ASSERT_NO_FATAL_FAILURE(shownWindow.show(server, "x11-depth-test", 2 * kSide));
        Display* host = shownWindow.host;
        const PlatformWindow window = shownWindow.window;

        // Rows blitted at the left, a pixel surface at the right.
        ASSERT_EQ(windowBlit(window, colours.data(), kSide, 0, 0, kSide, kSide), 0);
        CPixelSurfaceFailure failure;
        CPixelSurface* surface = pixelSurfaceCreate(kSide, kSide, failure);
        ASSERT_NE(surface, nullptr) << "step " << static_cast<int>(failure.step) << ", code " << failure.code;
        std::memcpy(pixelSurfacePixels(surface), colours.data(), colours.size() * 4);
        EXPECT_TRUE(pixelSurfaceBlit(surface, CBlitTarget{nullptr, window}, kSide, 0));
        XSync(host, False);

        const std::vector<uint32_t> shown = pwtest::coloursOf(host, static_cast<Window>(window), 2 * kSide, kSide);
        ASSERT_EQ(shown.size(), size_t{2 * kSide * kSide});
        std::vector<uint32_t> blitted, surfaced;
        for (int y = 0; y < kSide; ++y) {
            blitted.insert(blitted.end(), shown.begin() + y * 2 * kSide, shown.begin() + y * 2 * kSide + kSide);
            surfaced.insert(surfaced.end(), shown.begin() + y * 2 * kSide + kSide, shown.begin() + (y + 1) * 2 * kSide);
        }
        EXPECT_LE(largestDifference(blitted, colours, depth.gray), depth.tolerance) << "blitted rows";
        EXPECT_LE(largestDifference(surfaced, colours, depth.gray), depth.tolerance) << "the pixel surface";

        pixelSurfaceRelease(surface);
        shownWindow.close();
    }
    windowUnregisterClass("x11-depth-test");
    setenv("DISPLAY", shared.c_str(), 1);
}

// A colour between the cube's levels on an 8-bit colour-mapped screen: drawn whole, its
// pixels mix the levels around it so that it averages to itself, not snapped to one of them;
// drawn in narrow pieces, rows blitted 3 pixels wide and pixel surfaces (the tiles' way) 5
// wide, it shows the very same pattern, which is the window's and so joins without a seam.
TEST(X11WindowDepth, AColourBetweenTheCubesLevelsIsDitheredInOnePatternOverTheWindow)
{
    if (pwtest::useX11TestDisplay() == nullptr)
        GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
    const std::string shared = std::getenv("DISPLAY");
    pwtest::PrivateX11Display server;
    std::string why;
    if (!server.start("320x240x8", 3, why))
        GTEST_SKIP() << why;
    ASSERT_EQ(windowRegisterClass("x11-dither-test", &ignore), 0);
    CShownWindow shownWindow;
    ASSERT_NO_FATAL_FAILURE(shownWindow.show(server, "x11-dither-test", 3 * kSide));
    Display* host = shownWindow.host;
    const PlatformWindow window = shownWindow.window;

    // Each channel at another place between two of the cube's levels (63.75 apart).
    constexpr uint32_t kColour = 0x60A048;
    const std::vector<uint32_t> flat(kSide * kSide, kColour);
    ASSERT_EQ(windowBlit(window, flat.data(), kSide, 0, 0, kSide, kSide), 0);
    for (int x = 0; x < kSide; x += 3)
        ASSERT_EQ(windowBlit(window, flat.data(), kSide, kSide + x, 0, std::min(3, kSide - x), kSide), 0);
    CPixelSurfaceFailure failure;
    CPixelSurface* strip = pixelSurfaceCreate(5, kSide, failure);
    ASSERT_NE(strip, nullptr) << "step " << static_cast<int>(failure.step) << ", code " << failure.code;
    std::memcpy(pixelSurfacePixels(strip), flat.data(), 5 * kSide * 4);
    for (int x = 0; x < kSide; x += 5)
        EXPECT_TRUE(pixelSurfaceBlit(strip, CBlitTarget{nullptr, window}, 2 * kSide + x, 0));
    XSync(host, False);

    const std::vector<uint32_t> shown = pwtest::coloursOf(host, static_cast<Window>(window), 3 * kSide, kSide);
    ASSERT_EQ(shown.size(), size_t{3 * kSide * kSide});
    double sum[3] = {0.0, 0.0, 0.0};
    std::vector<uint32_t> distinct;
    int blittedApart = 0, surfacedApart = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint32_t whole = shown[static_cast<size_t>(y * 3 * kSide + x)];
            for (int k = 0; k < 3; ++k)
                sum[k] += whole >> (16 - 8 * k) & 0xFF;
            if (std::find(distinct.begin(), distinct.end(), whole) == distinct.end())
                distinct.push_back(whole);
            blittedApart += shown[static_cast<size_t>(y * 3 * kSide + kSide + x)] != whole;
            surfacedApart += shown[static_cast<size_t>(y * 3 * kSide + 2 * kSide + x)] != whole;
        }
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k == 0 ? "red" : k == 1 ? "green" : "blue");
        EXPECT_NEAR(sum[k] / (kSide * kSide), kColour >> (16 - 8 * k) & 0xFF, 4.0);
    }
    EXPECT_GT(distinct.size(), 1u) << "mixed of the levels around it";
    EXPECT_EQ(blittedApart, 0) << "pixels of the rows blitted in pieces unlike the whole";
    EXPECT_EQ(surfacedApart, 0) << "pixels of the surfaces put side by side unlike the whole";

    pixelSurfaceRelease(strip);
    shownWindow.close();
    windowUnregisterClass("x11-dither-test");
    setenv("DISPLAY", shared.c_str(), 1);
}

} // namespace
