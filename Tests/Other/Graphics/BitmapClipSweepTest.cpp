/*
 * Runs the raster operations of CLinearBitmap with one rectangle as both target and clip, and
 * compares the whole bitmap with a reference built pixel by pixel. checkAll repaints the bitmap
 * from its seed before each operation, so no result leans on the one before. The tests differ in
 * the rectangles they feed it: a full sweep around a tiny bitmap, random ones around a large one,
 * and coordinates at the int32 limits. drawPolyline has no reference here, so for it just the
 * pixels outside the clip are checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Other/Graphics/BitmapTestSupport.h"
#include "Other/Graphics/CLinearBitmap.h"

// Every operation over every rectangle and clip around a small bitmap, and random ones
// around a window-sized one, against plain references that test each pixel against the
// rectangle. Built with the sanitizers (make check), a write outside a bitmap fails here.

using namespace brv;
using bmtest::Run;

namespace {

struct Fixture
{
    Fixture()
    {
        // With colour opacity 0.9 even a layer opacity of 1.0 gives k = 32768 × 0.9 = 29491, below
        // the 32640 that referenceLayer treats as full, so the layer draws below compare the
        // weighted blends.
        bmtest::makeColour(colour, 0.9);
        // The rows cover the coding's forms: partial, opaque and transparent runs in one row, an
        // empty row stored as offset 0, and a run of length 0 before one with the two-byte header.
        bmtest::buildLayer(layer, 2, 6,
                           {{{1, 2, {10, 200, 20, 100}}, {2, 3, {30, 40, 50}}, {0, 1, {}}},
                            {},
                            {{0, 0, {}}, {2, 6, {60, 61, 62, 63, 64, 65}, true}}},
                           -1, 0);
        // One subpixel bit means 2^(2·1) = 4 stamps of 2 × 2 bytes, hence 16 values.
        bmtest::makeBrush(brush, 2.0, 1, 2, 0.5, {255, 128, 64, 32, 200, 100, 50, 25, 250, 125, 60, 30, 10, 20, 30, 40});
    }

    CColor colour;
    CImageLayer layer;
    CBrush brush;
};

// Runs every operation with rect (and as clip) on bitmaps of w × h, comparing each with its
// reference.
void checkAll(const Fixture& f, int32_t w, int32_t h, const CPixelRect& r, uint32_t seed)
{
    CLinearBitmap b, other;
    ASSERT_EQ(b.resize(w, h), nullptr);
    ASSERT_EQ(other.resize(w, h), nullptr);
    // The next seed shifts every byte by 101 modulo 256, so source and target differ everywhere
    // and a missed or stray copy shows.
    bmtest::pattern(other, seed + 1);

    for (double opacity : {1.0, 0.5}) {
        bmtest::pattern(b, seed);
        std::vector<uint8_t> expected = bmtest::bytesOf(b);
        // The reference blends with the alpha that fillRect returns: the pixels reached and the
        // blend are checked, not how alpha is derived.
        const int alpha = b.fillRect(r, f.colour, 77, opacity);
        bmtest::referenceFill(expected, w, h, r, f.colour, 77, alpha);
        ASSERT_EQ(bmtest::bytesOf(b), expected) << "fillRect " << opacity;
    }

    bmtest::pattern(b, seed);
    std::vector<uint8_t> expected = bmtest::bytesOf(b);
    // The last argument lands in byte 0 of a pixel and the first in byte 3, hence 4 − k below.
    b.xorRect(r, 1, 2, 3, 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (bmtest::inside(r, x, y))
                for (int k = 0; k < 4; ++k)
                    expected[(y * w + x) * 4 + k] ^= static_cast<uint8_t>(4 - k);
    ASSERT_EQ(bmtest::bytesOf(b), expected) << "xorRect";

    bmtest::pattern(b, seed);
    expected = bmtest::bytesOf(b);
    b.blendRect(other, 0.3, r);
    const int k = 19661;    // rounded(0.3 × 65536)
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (bmtest::inside(r, x, y))
                for (int i = 0; i < 4; ++i) {
                    uint8_t& d = expected[(y * w + x) * 4 + i];
                    const int s = other.pixels[(y * w + x) * 4 + i];
                    // Adding 32768 rounds to nearest: d = 10 and s = 250 give 5406768 >> 16 = 82.
                    d = static_cast<uint8_t>((d * 65536 + (s - d) * k + 32768) >> 16);
                }
    ASSERT_EQ(bmtest::bytesOf(b), expected) << "blendRect";

    bmtest::pattern(b, seed);
    expected = bmtest::bytesOf(b);
    b.copyRect(other, r);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (bmtest::inside(r, x, y))
                std::memcpy(&expected[(y * w + x) * 4], other.pixels + (y * w + x) * 4, 4);
    ASSERT_EQ(bmtest::bytesOf(b), expected) << "copyRect";

    // The 6 × 3 layer has offset −1, so at x = −2 it spans columns −3 to 2, and at w − 3 its last
    // two columns and its last row fall outside.
    for (CPixelRect at : {CPixelRect{-2, -1, 0, 0}, CPixelRect{1, 1, 0, 0}, CPixelRect{w - 3, h - 2, 0, 0}})
        for (double opacity : {1.0, 0.4}) {
            bmtest::pattern(b, seed);
            expected = bmtest::bytesOf(b);
            b.drawImageLayer(f.layer, at.x, at.y, r, f.colour, opacity, false);
            bmtest::referenceLayer(expected, w, h, f.layer, at.x, at.y, r, f.colour, opacity, false);
            ASSERT_EQ(bmtest::bytesOf(b), expected) << "drawImageLayer at " << at.x << "," << at.y;
        }

    bmtest::pattern(b, seed);
    expected = bmtest::bytesOf(b);
    // All four points lie outside the bitmap, so the strokes cross its edges.
    const CPointD line[] = {{-4.0, -3.0}, {w * 0.5, h + 3.0}, {w + 4.0, -2.0}, {-1.0, h * 0.5}};
    b.drawPolyline(line, 4, 0, 0, f.brush, r, f.colour, 200, 1.0);
    const std::vector<uint8_t> after = bmtest::bytesOf(b);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (!bmtest::inside(r, x, y)) {
                ASSERT_EQ(std::memcmp(&after[(y * w + x) * 4], &expected[(y * w + x) * 4], 4), 0)
                    << "drawPolyline wrote outside its clip at " << x << "," << y;
            }
}

} // namespace

TEST(BitmapClipSweep, EveryRectangleAroundASmallBitmapTouchesOnlyItsInside)
{
    const Fixture f;
    // The ranges include empty and negative sizes, rectangles that miss the 5 × 4 bitmap and ones
    // that cover it.
    for (int32_t x = -3; x <= 8; ++x)
        for (int32_t y = -3; y <= 8; ++y)
            for (int32_t w = -1; w <= 9; ++w)
                for (int32_t h = -1; h <= 9; ++h) {
                    SCOPED_TRACE(testing::Message() << "rect " << x << "," << y << " " << w << "x" << h);
                    checkAll(f, 5, 4, {x, y, w, h}, static_cast<uint32_t>(x * 7 + y * 3 + w + h));
                    // A failed ASSERT leaves checkAll only, so the sweep has to stop itself.
                    if (testing::Test::HasFatalFailure())
                        return;
                }
}

TEST(BitmapClipSweep, RandomRectanglesAroundAWindowSizedBitmapTouchOnlyTheirInside)
{
    const Fixture f;
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int32_t> position(-700, 1300);
    std::uniform_int_distribution<int32_t> size(-50, 900);
    for (int i = 0; i < 40; ++i) {
        // Braces evaluate left to right, which keeps the order of the random draws fixed.
        const CPixelRect r{position(random), position(random), size(random), size(random)};
        SCOPED_TRACE(testing::Message() << "rect " << r.x << "," << r.y << " " << r.width << "x" << r.height);
        checkAll(f, 540, 338, r, static_cast<uint32_t>(i));
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(BitmapClipSweep, ExtremeRectanglesDoNotOverflow)
{
    const Fixture f;
    const int32_t big = 0x7FFFFFFF;
    const int32_t small = -0x7FFFFFFF - 1;
    // In turn: right edge beyond int32, right edge at −1, the whole bitmap covered, and two
    // negative sizes whose edge sums would underflow or go far negative.
    const CPixelRect cases[] = {
        {big, big, big, big}, {small, small, big, big}, {-1, -1, big, big}, {small, 0, -1, 5}, {2, 1, small, small},
    };
    for (const CPixelRect& r : cases) {
        SCOPED_TRACE(testing::Message() << "rect " << r.x << "," << r.y << " " << r.width << "x" << r.height);
        checkAll(f, 5, 4, r, 3);
    }
}
