/*
 * Checks the bitmap that owns a pixel surface: when the surface is made and given back, what a
 * failed resize leaves behind, and how a blit is cut at the framebuffer's edges. resize answers
 * null on success and otherwise an error, which pwtest::takeLines turns into strings. The surface
 * counters belong to no single tile, so a test copies them first and compares differences.
 * Injected failures are set outside the tile too, and are withdrawn before the assertions.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Other/Graphics/BitmapTestSupport.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Platform/PixelSurface.h"
#include "Support/TestSupport.h"

using namespace brv;

// These run headless: no display is set for surfaces in this program outside the X11 tests,
// which set and clear their own.

TEST(CLinearBitmapDC, SameSizeKeepsTheSurfaceAndItsPixels)
{
    CLinearBitmapDC tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    EXPECT_EQ(tile.stride, 512);
    bmtest::pattern(tile, 4);
    const uint8_t* memory = tile.pixels;
    const CPixelSurfaceCounts before = pixelSurfaceCounts();
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    EXPECT_EQ(tile.pixels, memory);
    EXPECT_EQ(pixelSurfaceCounts().created, before.created);
    EXPECT_EQ(pixelSurfaceCounts().released, before.released);
}

TEST(CLinearBitmapDC, ZeroSizeReleasesAndBlitsNothing)
{
    CLinearBitmapDC tile;
    ASSERT_EQ(tile.resize(16, 16), nullptr);
    const CPixelSurfaceCounts before = pixelSurfaceCounts();
    // One zero side is enough: the height of 10 is dropped as well, and the surface goes back
    // during this call, not at destruction.
    ASSERT_EQ(tile.resize(0, 10), nullptr);
    EXPECT_EQ(pixelSurfaceCounts().released, before.released + 1);
    EXPECT_FALSE(tile.hasSurface());
    EXPECT_EQ(tile.pixels, nullptr);
    EXPECT_EQ(tile.width, 0);
    EXPECT_EQ(tile.height, 0);
    CHeadlessFramebuffer screen(32, 32);
    // A non-zero fill tells an untouched pixel from one that a blit cleared.
    std::memset(screen.pixels, 0xAB, 32 * 32 * 4);
    EXPECT_FALSE(tile.blitTo({&screen, 0}, 0, 0));
    EXPECT_EQ(screen.pixel(0, 0), 0xABABABABu);
}

TEST(CLinearBitmapDC, AnImpossibleSizeFailsWithTheCodeAndBothSizesLeavingNothing)
{
    CLinearBitmapDC tile;
    ASSERT_EQ(tile.resize(8, 8), nullptr);
    const CPixelSurfaceCounts before = pixelSurfaceCounts();
    // 100000 × 100000 × 4 is 40,000,000,000 bytes. The 8 × 8 surface made first shows that a
    // failure does not fall back to the old bitmap.
    std::vector<std::string> lines = pwtest::takeLines(tile.resize(100000, 100000));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CreateDIBSection() error 12 (width=100000, height=100000).");
    EXPECT_FALSE(tile.hasSurface());
    EXPECT_EQ(tile.pixels, nullptr);
    EXPECT_EQ(tile.width, 0);
    EXPECT_EQ(pixelSurfaceCounts().created, before.created);
    EXPECT_EQ(pixelSurfaceCounts().released, before.released + 1) << "only the old surface";
}

TEST(CLinearBitmapDC, EachFailingStepHasItsMessage)
{
    struct Case { PixelSurfaceStep step; int32_t code; const char* line; };
    // The memory step also reports the size asked for, and the visual step prints its code as a
    // depth.
    const Case cases[] = {
        {PixelSurfaceStep::context, 8, "CreateCompatibleDC() execution error 8."},
        {PixelSurfaceStep::memory, 28, "CreateDIBSection() error 28 (width=20, height=30)."},
        {PixelSurfaceStep::attach, 11, "SelectObject() error 11."},
        {PixelSurfaceStep::visual, 16, "The display's visual (depth 16) cannot show 32-bit tiles."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CLinearBitmapDC tile;
        headlessPixelSurfaceFailAfter(0, {c.step, c.code});
        std::vector<std::string> lines = pwtest::takeLines(tile.resize(20, 30));
        // Withdrawn before the first ASSERT, which would leave the test at once and keep the
        // failure set for later ones.
        headlessPixelSurfaceFailAfter(-1, {});
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.line);
        EXPECT_FALSE(tile.hasSurface());
    }
}

TEST(CLinearBitmapDC, NeverSizedReleasesNothing)
{
    const CPixelSurfaceCounts before = pixelSurfaceCounts();
    {
        // The inner scope destroys the tile before the counters are compared.
        CLinearBitmapDC tile;
    }
    EXPECT_EQ(pixelSurfaceCounts().released, before.released);
    EXPECT_EQ(pixelSurfaceCounts().flushed, before.flushed);
}

TEST(CLinearBitmapDC, BlitCopiesTheWholeBitmapCutToTheFramebuffer)
{
    CLinearBitmapDC tile;
    ASSERT_EQ(tile.resize(4, 3), nullptr);
    // Pixel i holds the number i, so a blitted value names the tile pixel it came from.
    for (int i = 0; i < 12; ++i)
        std::memcpy(tile.pixels + 4 * i, &i, 4);
    CHeadlessFramebuffer screen(5, 4);
    EXPECT_TRUE(tile.blitTo({&screen, 0}, 2, -1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const int tx = x - 2;
            const int ty = y + 1;
            // Screen (4, 1) shows tile (2, 2), value 10. The tile's row 0 falls above the screen,
            // so each visible value is at least 4 and can't be taken for the background's 0.
            const uint32_t expected = tx >= 0 && tx < 4 && ty < 3 ? static_cast<uint32_t>(ty * 4 + tx) : 0;
            EXPECT_EQ(screen.pixel(x, y), expected) << x << "," << y;
        }
}

TEST(CLinearBitmapDC, CopyIntoATileResizesItThroughItsSurface)
{
    CLinearBitmap source;
    ASSERT_EQ(source.resize(7, 5), nullptr);
    bmtest::pattern(source, 2);
    CLinearBitmapDC tile;
    tile.copyFrom(source);
    EXPECT_TRUE(tile.hasSurface());
    EXPECT_EQ(bmtest::bytesOf(tile), bmtest::bytesOf(source));
}
