// The hosted editor on screens that are not 24-bit, through the built plug-in as a host drives
// it: each case starts a virtual display of its own at a depth and default visual class, opens
// the editor in a host window there and reads the window back. Runs with the X11 tests
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped, and skipped with the
// reason where no Xvfb can be started.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Support/PngPicture.h"
#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"
#include "Tools/ToolProcess.h"
#include "VstHost.h"
#include "X11EditorHost.h"
#include "PwuiviewAreas.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

struct CScreenCase
{
    const char* name;
    const char* screen;     // Xvfb's -screen 0 geometry and depth
    int visualClass;        // Xvfb's -cc: the default visual's class, -1 for the server's own
    bool gray;              // compared by luminance
    int tolerance;          // per channel (luminance for grey): half the screen's coarsest step, rounded up;
                            // dithered, the whole step
    int blockTolerance;     // dithered: per channel, over each 4 × 4 block of the window; 0: not dithered
};

// Each screen's step: 5-6-5 and 5-5-5 TrueColor 255/31; the server's 256-cell colour map,
// which already holds colours of its own, has room for a cube of at least 5 levels (255/4);
// 8-bit TrueColor and the StaticColor map beside it are 3-3-2 (blue
// 255/3); a grey map holds at least 64 levels (255/63), the luminance itself rounded by 1.
// A DirectColor default visual is drawn on the 3-3-2 TrueColor visual beside it. The
// colour maps are dithered: a pixel may lie a whole step off, but each 4 × 4 block of the
// window averages to what was drawn within a fraction of the step (edges, where the block
// holds colours of both sides, keep it from being exact).
const CScreenCase kScreens[] = {
    {"16-bit TrueColor", "640x480x16", -1, false, 5, 0},
    {"15-bit TrueColor", "640x480x15", -1, false, 5, 0},
    {"8-bit PseudoColor", "640x480x8", 3, false, 64, 20},
    {"8-bit StaticColor", "640x480x8", 2, false, 85, 24},
    {"8-bit TrueColor", "640x480x8", 4, false, 43, 0},
    {"8-bit DirectColor", "640x480x8", 5, false, 43, 0},
    {"8-bit GrayScale", "640x480x8", 1, true, 3, 0},
    {"8-bit StaticGray", "640x480x8", 0, true, 3, 0},
};

uint32_t luminance(uint32_t rgb)
{
    return (77 * (rgb >> 16 & 0xFF) + 150 * (rgb >> 8 & 0xFF) + 29 * (rgb & 0xFF) + 128) >> 8;
}

// The largest difference between what was drawn and what the window shows.
int largestDifference(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& drawn, bool gray,
                      size_t& where)
{
    int largest = 0;
    where = 0;
    for (size_t p = 0; p < shown.size() && p < drawn.size(); ++p) {
        int difference = 0;
        if (gray) {
            difference = std::abs(static_cast<int>(shown[p] & 0xFF) - static_cast<int>(luminance(drawn[p])));
        } else {
            for (int shift : {16, 8, 0})
                difference = std::max(difference, std::abs(static_cast<int>(shown[p] >> shift & 0xFF) -
                                                            static_cast<int>(drawn[p] >> shift & 0xFF)));
        }
        if (difference > largest) {
            largest = difference;
            where = p;
        }
    }
    return largest;
}

// The largest difference of one channel between the averages of what was drawn and what the
// window shows over a block of 4 × 4 pixels, the blocks laid from the window's top left.
int largestBlockDifference(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& drawn, int width,
                           size_t& where)
{
    int largest = 0;
    where = 0;
    const int height = static_cast<int>(std::min(shown.size(), drawn.size())) / width;
    for (int top = 0; top + 4 <= height; top += 4)
        for (int left = 0; left + 4 <= width; left += 4)
            for (int shift : {16, 8, 0}) {
                int sum = 0;
                for (int y = top; y < top + 4; ++y)
                    for (int x = left; x < left + 4; ++x) {
                        const size_t p = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                        sum += static_cast<int>(shown[p] >> shift & 0xFF) - static_cast<int>(drawn[p] >> shift & 0xFF);
                    }
                const int difference = (std::abs(sum) + 8) / 16;
                if (difference > largest) {
                    largest = difference;
                    where = static_cast<size_t>(top) * static_cast<size_t>(width) + static_cast<size_t>(left);
                }
            }
    return largest;
}

// The largest difference of one channel between the averages of what was drawn and what the
// window shows over area.
int regionDifference(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& drawn, int width,
                     const Area& area)
{
    int largest = 0;
    for (int shift : {16, 8, 0}) {
        int64_t sum = 0;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x) {
                const size_t p = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                sum += static_cast<int>(shown[p] >> shift & 0xFF) - static_cast<int>(drawn[p] >> shift & 0xFF);
            }
        const int64_t count = int64_t{area.width} * area.height;
        largest = std::max(largest, static_cast<int>((std::abs(sum) + count / 2) / std::max<int64_t>(count, 1)));
    }
    return largest;
}

class X11EditorDepth : public HostFixture
{
protected:
    void SetUp() override
    {
        if (useX11TestDisplay() == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        HostFixture::SetUp();
    }
};

// The editor opens on each screen and shows what pwuiview draws of the main window headless
// (this suite's fresh settings and pwuiview's hold the defaults), every pixel within the
// screen's quantisation: not the black window a refused visual leaves.
TEST_F(X11EditorDepth, TheEditorShowsWhatPwuiviewDrawsOnScreensOfEveryDepth)
{
    ScratchFolder scratch;
    const ToolRun run = runTool(PW_PWUIVIEW_PATH, {"draw", scratch / "main.png", "--signal", "none"}, scratch.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const PngPicture drawn = readPngPicture(scratch / "main.png");
    ASSERT_EQ(drawn.width, 540);
    ASSERT_EQ(drawn.height, 338);
    const std::string shared = std::getenv("DISPLAY");

    for (const CScreenCase& screen : kScreens) {
        SCOPED_TRACE(screen.name);
        PrivateX11Display server;
        std::string why;
        if (!server.start(screen.screen, screen.visualClass, why))
            GTEST_SKIP() << why;
        setenv("DISPLAY", server.name.c_str(), 1);
        X11HostSide host;
        ASSERT_NO_FATAL_FAILURE(host.open(server.name.c_str()));
        {
            Instance instance(*library);
            ASSERT_NE(instance.effect, nullptr);
            ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, windowHandle(host.hostWindow)), 1);
            const std::vector<Window> children = childrenOf(host.display, host.hostWindow);
            ASSERT_EQ(children.size(), 1u);
            const Window editor = children[0];
            std::vector<uint32_t> shown;
            size_t where = 0, blockWhere = 0;
            int largest = 0, largestBlock = 0;
            host.idleUntil(instance, [&] {
                shown = coloursOf(host.display, editor, 540, 338);
                largest = largestDifference(shown, drawn.pixels, screen.gray, where);
                if (screen.blockTolerance > 0)
                    largestBlock = largestBlockDifference(shown, drawn.pixels, 540, blockWhere);
                return shown.size() == drawn.pixels.size() && largest <= screen.tolerance &&
                       largestBlock <= screen.blockTolerance;
            });
            ASSERT_EQ(shown.size(), drawn.pixels.size());
            char at[96];
            std::snprintf(at, sizeof at, "at %zu, %zu: shown %06x, drawn %06x", where % 540, where / 540, shown[where],
                          drawn.pixels[where]);
            EXPECT_LE(largest, screen.tolerance) << at;
            EXPECT_LE(largestBlock, screen.blockTolerance) << "the block at " << blockWhere % 540 << ", "
                                                           << blockWhere / 540;
            if (screen.blockTolerance > 0) {
                // The meters at rest, their unlit lamps a shade apart from the panel: each field
                // keeps its own shade, not the level nearest to both.
                const Area lamps = areaOf("meters.out-meter.meter-box.main-container.level-meter");
                const Area transientLamps = areaOf("meters.trans-meter.meter-box.main-container.level-meter");
                const Area panel{lamps.x, lamps.y - 6, lamps.width, 5};
                ASSERT_GE(panel.y, 0);
                EXPECT_LE(regionDifference(shown, drawn.pixels, 540, lamps), 3) << "the output meter's lamps";
                EXPECT_LE(regionDifference(shown, drawn.pixels, 540, transientLamps), 3)
                    << "the transient meter's lamps";
                EXPECT_LE(regionDifference(shown, drawn.pixels, 540, panel), 3) << "the panel above the output meter";
            }
            instance.dispatch(effEditClose);
        }
        host.close();
        EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    }
    setenv("DISPLAY", shared.c_str(), 1);
}

} // namespace
