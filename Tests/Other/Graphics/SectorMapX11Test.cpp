/*
 * Draws a tile grid, sends it to a real X window and compares the pixels the server returns with
 * the same tiles blitted to a headless framebuffer. The fixture opens the display and waits for a
 * mapped window before a test body runs. The surface display is process-wide state: tests set it
 * before making bitmaps, and TearDown resets it. The last test blits to a destroyed window and
 * expects a plain false.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "Other/Graphics/BitmapTestSupport.h"
#include "Other/Graphics/CSectorMap.h"
#include "Platform/PixelSurface.h"

// The tile grid on a real X server: scripts/run-x11-tests.sh starts a virtual display and
// runs these with PW_TEST_X11_DISPLAY set; otherwise they are skipped.

using namespace brv;

namespace {

// Neither is a multiple of the 128-pixel tile step: 540 = 4 * 128 + 28 and 338 = 2 * 128 + 82, so
// the window ends inside the last column and row.
constexpr int kWidth = 540;
constexpr int kHeight = 338;

class X11PixelSurface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* name = std::getenv("PW_TEST_X11_DISPLAY");
        if (name == nullptr || (display = XOpenDisplay(name)) == nullptr)
            GTEST_SKIP() << "no X display named by PW_TEST_X11_DISPLAY";
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        // XGetImage fails on a window that is not viewable, so wait for the map event; it was
        // selected before XMapWindow so that it cannot be missed.
        for (XEvent event;;) {
            XNextEvent(display, &event);
            if (event.type == MapNotify)
                break;
        }
    }
    void TearDown() override
    {
        // Runs after a skip as well, hence the checks below. The surfaces must let go of the
        // display before it is closed.
        setPixelSurfaceDisplay(nullptr, true);
        if (display != nullptr) {
            if (window != 0)
                XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    // Draws a grid of the window's size with a different picture in every tile, blits it to
    // the window and to a headless framebuffer, and compares what the server shows.
    void blitGridAndCompare(bool sharedMemory)
    {
        setPixelSurfaceDisplay(display, sharedMemory);
        CSectorMap map;
        ASSERT_EQ(map.resize(nullptr, kWidth, kHeight), nullptr);
        CColor colour;
        bmtest::makeColour(colour, 1.0);
        for (int r = 0; r < map.rows; ++r)
            for (int c = 0; c < map.columns; ++c) {
                CSector* tile = map.sector(c, r);
                EXPECT_EQ(pixelSurfaceUsesSharedMemory(tile->bitmap.pixelSurface()), sharedMemory);
                bmtest::pattern(tile->bitmap, static_cast<uint32_t>(c + 7 * r));
                tile->bitmap.fillRect({10 + c, 20 + r, 40, 30}, colour, 30 * c + r, 0.7);
            }
        CHeadlessFramebuffer expected(kWidth, kHeight);
        for (int r = 0; r < map.rows; ++r)
            for (int c = 0; c < map.columns; ++c) {
                CLinearBitmapDC& bitmap = map.sector(c, r)->bitmap;
                ASSERT_TRUE(bitmap.blitTo({nullptr, window}, 128 * c, 128 * r));
                ASSERT_TRUE(bitmap.blitTo({&expected, 0}, 128 * c, 128 * r));
            }
        XImage* shown = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        ASSERT_NE(shown, nullptr);
        // Counting gives one failure with a total instead of one per pixel; the top byte is masked
        // off on both sides.
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                differing += (XGetPixel(shown, x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
        XDestroyImage(shown);
        EXPECT_EQ(differing, 0);
    }

    Display* display = nullptr;
    Window window = 0;
};

} // namespace

TEST_F(X11PixelSurface, AGridBlittedThroughSharedMemoryReadsBackAsTheHeadlessFramebuffer)
{
    blitGridAndCompare(true);
}

TEST_F(X11PixelSurface, AGridSentWithPutImageReadsBackAsTheHeadlessFramebuffer)
{
    blitGridAndCompare(false);
}

TEST_F(X11PixelSurface, ABlitToADestroyedWindowFailsAndTheProcessLives)
{
    for (bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "MIT-SHM" : "XPutImage");
        setPixelSurfaceDisplay(display, sharedMemory);
        CLinearBitmapDC tile;
        ASSERT_EQ(tile.resize(128, 128), nullptr);
        std::memset(tile.pixels, 0x40, 128 * 128 * 4);
        const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
        XDestroyWindow(display, gone);
        // Makes the server carry out the destruction before the blit. Xlib's default error handler
        // ends the process, so reaching the next pass shows that the blit dealt with the error
        // itself.
        XSync(display, False);
        EXPECT_FALSE(tile.blitTo({nullptr, gone}, 0, 0));
        EXPECT_TRUE(tile.blitTo({nullptr, window}, 0, 0)) << "the surface still works";
    }
}
