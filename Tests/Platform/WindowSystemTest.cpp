/*
 * Drives the window layer on its headless backend and asks the headless queries what became of
 * each window. Invalidating a rectangle queues a paint, pumping hands it to the class's procedure,
 * and the procedure blits pixels whose values encode their position, which the tests read back
 * from the framebuffer. The records seen go into one global vector and the monitor layout is
 * global too, so the fixture clears the first before each test and resets the second after it.
 */
#include "Platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace brv {
namespace {

std::vector<WindowRecord> g_records;

void recordingProc(PlatformWindow window, const WindowRecord& record)
{
    g_records.push_back(record);
    // A paint draws a gradient row by row, the way the renderer copies its tiles.
    if (record.event == WindowEvent::Paint) {
        // Each pixel holds its window column from bit 8 up and its window row in the low byte, so
        // a value read back tells where it was meant to land: column 299, row 199 gives 0x12BC7.
        // Rows must stay below 256, or they would run into the column.
        std::vector<uint32_t> pixels(static_cast<size_t>(record.width) * record.height);
        for (int32_t row = 0; row < record.height; ++row)
            for (int32_t col = 0; col < record.width; ++col)
                pixels[static_cast<size_t>(row) * record.width + col] =
                    0xFF000000u | static_cast<uint32_t>((record.x + col) << 8 | (record.y + row));
        windowBlit(window, pixels.data(), record.width, record.x, record.y, record.width, record.height);
    }
}

class WindowSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_records.clear();
        ASSERT_EQ(windowRegisterClass("test-class", &recordingProc), 0);
    }
    void TearDown() override
    {
        // The class has to go, or the next test's registration would get EEXIST instead of 0.
        EXPECT_EQ(windowUnregisterClass("test-class"), 0);
        // Put back whether or not the test changed it, so that a layout of two monitors does not
        // reach a later test.
        const int32_t single[1][4] = {{0, 0, 1920, 1080}};
        headlessSetMonitors(single, 1);
    }
};

TEST_F(WindowSystemTest, ClassesRegisterOnceAndCreationNeedsOne)
{
    EXPECT_EQ(windowRegisterClass("test-class", &recordingProc), EEXIST);
    EXPECT_EQ(windowRegisterClass("", &recordingProc), EINVAL);
    EXPECT_EQ(windowRegisterClass("x", nullptr), EINVAL);
    EXPECT_EQ(windowUnregisterClass("no-such-class"), ENOENT);
    // The parameters break one rule at a time, so each error has a single cause: the parent is set
    // while the class is unknown, then the width is 0, then the width is good again and the parent
    // is missing.
    WindowCreateParams params;
    params.className = "no-such-class";
    params.parent = 1;
    int error = 0;
    EXPECT_EQ(windowCreate(params, &error), kNoPlatformWindow);
    EXPECT_EQ(error, ENOENT);
    params.className = "test-class";
    params.width = 0;
    EXPECT_EQ(windowCreate(params, &error), kNoPlatformWindow);
    EXPECT_EQ(error, EINVAL);
    params.width = 10;
    params.parent = kNoPlatformWindow;
    EXPECT_EQ(windowCreate(params, &error), kNoPlatformWindow) << "a hosted window needs its host's";
    EXPECT_EQ(error, EINVAL);
}

TEST_F(WindowSystemTest, WindowsLiveFromCreationToDestructionAndPaintTheirFramebuffer)
{
    const int32_t before = headlessWindowCount();
    WindowCreateParams params;
    params.className = "test-class";
    // The host is only a number here: no window 55 is created, and the layer just has to report it
    // back as the top level.
    params.parent = 55;
    params.width = 300;
    params.height = 200;
    const PlatformWindow window = windowCreate(params, nullptr);
    ASSERT_NE(window, kNoPlatformWindow);
    EXPECT_EQ(headlessWindowCount(), before + 1);
    EXPECT_FALSE(headlessWindowShown(window));
    EXPECT_EQ(windowShow(window), 0);
    EXPECT_TRUE(headlessWindowShown(window));
    EXPECT_EQ(inputTopLevelOf(window), 55u) << "hosted: its top level is the host's";

    // The rectangle runs past the window, to 350 of 300 columns and 250 of 200 rows. The corner
    // pixel 299, 199 must still be painted, and column 249, just left of the rectangle, must keep
    // its initial 0.
    EXPECT_EQ(windowInvalidate(window, 250, 150, 100, 100), 0);
    EXPECT_EQ(windowSystemPump(), 1);
    // The paint is the only record: creating and showing the window reach the procedure with none.
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(headlessWindowPixel(window, 299, 199), static_cast<uint32_t>(299 << 8 | 199)) << "the top byte is dropped";
    EXPECT_EQ(headlessWindowPixel(window, 249, 150), 0u) << "outside the paint";
    EXPECT_EQ(headlessWindowPixel(window, 300, 150), 0u) << "outside the window";
    // The paint alone, as the editor's idle delivers what its frame drew: once per queue.
    EXPECT_EQ(windowInvalidate(window, 0, 0, 10, 10), 0);
    EXPECT_EQ(windowSystemPaint(), 1);
    EXPECT_EQ(windowSystemPaint(), 0);
    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[1].event, WindowEvent::Paint);
    EXPECT_EQ(headlessWindowPixel(window, 9, 9), static_cast<uint32_t>(9 << 8 | 9));

    EXPECT_EQ(windowSetTitle(window, "Punchwright"), 0);
    EXPECT_STREQ(headlessWindowTitle(window), "Punchwright");
    EXPECT_EQ(windowSetBounds(window, 40, 50, 320, 210), 0);
    // x starts at -1, so the 0 expected below must really have been written by the call.
    int32_t x = -1, y = -1, w = 0, h = 0;
    ASSERT_TRUE(windowBounds(window, x, y, w, h));
    EXPECT_EQ(x, 0) << "a hosted window only resizes";
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 210);
    EXPECT_EQ(headlessWindowPixel(window, 299, 199), static_cast<uint32_t>(299 << 8 | 199)) << "resizing keeps pixels";

    EXPECT_EQ(windowCapture(window), 0);
    EXPECT_EQ(headlessCaptureWindow(), window);
    // Destroyed while it still holds the capture, which has to be given up with it.
    EXPECT_EQ(windowDestroy(window), 0);
    EXPECT_EQ(headlessCaptureWindow(), kNoPlatformWindow) << "a destroyed window holds no capture";
    EXPECT_EQ(windowDestroy(window), EBADF);
    EXPECT_EQ(windowShow(window), EBADF);
    WindowRecord record;
    EXPECT_FALSE(headlessWindowInject(window, record)) << "events of a gone window are dropped";
    EXPECT_EQ(headlessWindowCount(), before);
}

// A block sent partly outside the window lands only where it overlaps, each pixel where it
// belongs: over the left, top, right and bottom edges and over all four at once.
TEST_F(WindowSystemTest, ABlitOverTheWindowsEdgesKeepsToTheWindow)
{
    WindowCreateParams params;
    params.className = "test-class";
    params.parent = 55;
    params.width = 20;
    params.height = 10;
    const PlatformWindow window = windowCreate(params, nullptr);
    ASSERT_NE(window, kNoPlatformWindow);
    // The first block covers window columns -3 to 2, so columns 0 to 2 must show its columns 3 to
    // 5. The second starts at row -4 with 6 rows, so only its rows 4 and 5 show, at the top. The
    // last covers the whole window and sticks out on each side.
    const struct
    {
        int32_t x, y, width, height;
    } blocks[] = {{-3, 2, 6, 4}, {5, -4, 3, 6}, {17, 1, 8, 3}, {2, 8, 4, 5}, {-2, -2, 25, 15}};
    for (const auto& block : blocks) {
        SCOPED_TRACE(testing::Message() << block.x << ", " << block.y << ", " << block.width << " x " << block.height);
        // A stride wider than the block: the rows are read where the stride puts them.
        const int32_t stride = block.width + 3;
        // The three spare columns of each row keep 0xFFFFFFFF, which would appear in the window if
        // rows were read at the block's width instead of the stride.
        std::vector<uint32_t> pixels(static_cast<size_t>(stride) * block.height, 0xFFFFFFFFu);
        for (int32_t row = 0; row < block.height; ++row)
            for (int32_t col = 0; col < block.width; ++col)
                pixels[static_cast<size_t>(row) * stride + col] = 0xAB000000u | static_cast<uint32_t>(col << 8 | row);
        // The window is refilled for each block, so pixels of the one before cannot pass for this
        // one's. The blank value cannot be mistaken for a block pixel either: the largest of those
        // is column 24, row 14, 0x180E.
        const uint32_t blank = 0x00123456u;
        std::vector<uint32_t> fill(200, blank);
        ASSERT_EQ(windowBlit(window, fill.data(), 20, 0, 0, 20, 10), 0);
        ASSERT_EQ(windowBlit(window, pixels.data(), stride, block.x, block.y, block.width, block.height), 0);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                // Maps the window pixel back into the block: with the block at -2, -2, window
                // pixel 0, 0 is block column 2, row 2 and must read 0x0202.
                const int32_t col = x - block.x;
                const int32_t row = y - block.y;
                const bool inside = col >= 0 && col < block.width && row >= 0 && row < block.height;
                ASSERT_EQ(headlessWindowPixel(window, x, y), inside ? static_cast<uint32_t>(col << 8 | row) : blank)
                    << "at " << x << ", " << y;
            }
    }
    EXPECT_EQ(windowDestroy(window), 0);
}

TEST_F(WindowSystemTest, PopupsKeepTheirPlaceAndTheWorkAreaIsThatOfTheNearestMonitor)
{
    WindowCreateParams params;
    params.className = "test-class";
    // No parent is set: a popup is created without naming a host and, unlike a hosted window,
    // takes the position it is given.
    params.popup = true;
    params.x = 100;
    params.y = 120;
    params.width = 50;
    params.height = 40;
    const PlatformWindow popup = windowCreate(params, nullptr);
    ASSERT_NE(popup, kNoPlatformWindow);
    EXPECT_EQ(windowSetBounds(popup, 2000, 30, 50, 40), 0);
    int32_t x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(windowBounds(popup, x, y, w, h));
    EXPECT_EQ(x, 2000);
    EXPECT_EQ(y, 30);

    // Each row is x, y, width, height. The second monitor begins at 1920, where the first ends, so
    // the x of the work area is enough to tell which one was chosen.
    const int32_t monitors[2][4] = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    headlessSetMonitors(monitors, 2);
    struct Case
    {
        const char* what;
        int32_t rect[4];
        int32_t expectX;
    };
    // The rectangle at 1900 has 20 columns on the first monitor and 80 on the second, so the
    // larger share decides. The one at 5000 touches neither, and the second monitor's right edge
    // at 3200 is the closest.
    const Case cases[] = {
        {"on the first", {100, 100, 50, 50}, 0},
        {"mostly on the second", {1900, 100, 100, 50}, 1920},
        {"off screen to the right: the nearest", {5000, 100, 10, 10}, 1920},
        {"off screen to the left", {-500, 100, 10, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(windowMonitorWorkArea(c.rect[0], c.rect[1], c.rect[2], c.rect[3], x, y, w, h));
        EXPECT_EQ(x, c.expectX);
    }
    // The warp is checked twice: in the backend's note of the last warp, and in the pointer state
    // that input reads, which must have moved along.
    windowWarpPointer(33, 44);
    ASSERT_TRUE(headlessLastWarp(x, y));
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
    PointerState pointer;
    ASSERT_TRUE(inputReadPointer(pointer));
    EXPECT_EQ(pointer.x, 33.0);
    windowShowPointer(false);
    EXPECT_FALSE(headlessPointerShown());
    windowShowPointer(true);
    EXPECT_EQ(windowDestroy(popup), 0);
}

} // namespace
} // namespace brv
