/*
 * Pins down the pixel arithmetic of the in-memory bitmap: sizing, fills, XOR, blends, copies and
 * layers stored as runs. Small cases state exact bytes worked out by hand, while the wide ones
 * compute the expected bytes with a plain formula or a reference decoder and compare whole
 * bitmaps. Drawing changes the bitmap in place, so expected bytes are taken from it before the
 * call under test. A pixel is four bytes; fills and layers leave byte 3 alone, whereas blends and
 * XOR treat it like the others.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Other/Graphics/BitmapTestSupport.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Support/TestSupport.h"

using namespace brv;
using bmtest::Run;

namespace {

// The stride counts bytes and x counts pixels, hence the 4. Nothing is checked against the size,
// so x and y must lie inside the bitmap. The pointer looks into the live pixels: a value needed
// from before a drawing call has to be copied out first.
uint8_t* at(CLinearBitmap& b, int x, int y)
{
    return b.pixels + y * b.stride + x * 4;
}

// Takes the bytes in memory order, which for the colour drawing below is blue, green, red and then
// the byte that drawing leaves alone.
void setPixel(CLinearBitmap& b, int x, int y, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    uint8_t* p = at(b, x, y);
    p[0] = b0;
    p[1] = b1;
    p[2] = b2;
    p[3] = b3;
}

} // namespace

TEST(CLinearBitmap, ResizeKeepsPixelsAtTheSameSizeAndEmptiesAtZero)
{
    CLinearBitmap b;
    ASSERT_EQ(b.resize(4, 3), nullptr);
    EXPECT_EQ(b.stride, 16);
    bmtest::pattern(b, 1);
    const uint8_t* before = b.pixels;
    const std::vector<uint8_t> bytes = bmtest::bytesOf(b);
    ASSERT_EQ(b.resize(4, 3), nullptr);
    EXPECT_EQ(b.pixels, before);
    EXPECT_EQ(bmtest::bytesOf(b), bytes);

    ASSERT_EQ(b.resize(0, 7), nullptr);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.stride, 0);
}

TEST(CLinearBitmap, ResizeRefusesNegativeAndOversizedBitmapsAndLeavesThemEmpty)
{
    struct Case { const char* what; int32_t w, h; };
    // The third case is the exact edge: 32768 × 16384 × 4 = 2^15 × 2^14 × 2^2 = 2^31, one more
    // than a signed 32-bit size can hold.
    const Case cases[] = {
        {"negative width", -1, 4},
        {"negative height", 4, -5},
        {"2^31 bytes", 32768, 16384},
        {"far past", 100000, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLinearBitmap b;
        // Starting from a valid 3 × 3 bitmap shows that a refused size also drops the old pixels
        // and does not keep them.
        ASSERT_EQ(b.resize(3, 3), nullptr);
        std::vector<std::string> lines = pwtest::takeLines(b.resize(c.w, c.h));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("out of range"), std::string::npos) << lines[0];
        EXPECT_EQ(b.pixels, nullptr);
        EXPECT_EQ(b.width, 0);
        EXPECT_EQ(b.height, 0);
    }
}

TEST(CLinearBitmap, FillRectWritesTheShadeBlendsAtHalfAndSkipsWhatRoundsToZero)
{
    CColor colour;
    bmtest::makeColour(colour, 1.0);
    CLinearBitmap b;
    ASSERT_EQ(b.resize(3, 1), nullptr);
    // The mark 0x5A in byte 3 makes a stray write to that byte visible.
    for (int x = 0; x < 3; ++x)
        setPixel(b, x, 0, 0, 0, 0, 0x5A);

    // Shade 200: red 200, green 55, blue 100.
    EXPECT_EQ(b.fillRect({0, 0, 1, 1}, colour, 200, 1.0), 255);
    EXPECT_EQ(at(b, 0, 0)[0], 100);
    EXPECT_EQ(at(b, 0, 0)[1], 55);
    EXPECT_EQ(at(b, 0, 0)[2], 200);
    EXPECT_EQ(at(b, 0, 0)[3], 0x5A) << "byte 3 is never written by a fill";

    // α = rounded(127.5) = 128 over black: (s × 128) >> 8.
    EXPECT_EQ(b.fillRect({1, 0, 1, 1}, colour, 200, 0.5), 128);
    EXPECT_EQ(at(b, 1, 0)[0], 50);
    EXPECT_EQ(at(b, 1, 0)[1], 27);
    EXPECT_EQ(at(b, 1, 0)[2], 100);
    EXPECT_EQ(at(b, 1, 0)[3], 0x5A);

    // 0.001 × 255 = 0.255 rounds to alpha 0, so the black pixel stays as it was.
    EXPECT_EQ(b.fillRect({2, 0, 1, 1}, colour, 200, 0.001), 0);
    EXPECT_EQ(at(b, 2, 0)[2], 0);
}

TEST(CLinearBitmap, FillRectClampsOpacitiesAndDrawsNothingForNaN)
{
    CColor half;
    bmtest::makeColour(half, 0.5);
    CLinearBitmap b;
    ASSERT_EQ(b.resize(1, 1), nullptr);
    struct Case { const char* what; double opacity; int alpha; };
    // The colour's own 0.5 is multiplied by the clamped argument: 7.0 becomes 1 and gives 0.5 ×
    // 255 = 127.5, rounded to 128. Had the product been clamped instead, 3.5 would have become 1
    // and the alpha 255.
    const Case cases[] = {
        {"colour opacity multiplies", 1.0, 128},
        {"above 1 counts as 1", 7.0, 128},
        {"below 0 counts as 0", -3.0, 0},
        {"NaN draws nothing", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPixel(b, 0, 0, 9, 9, 9, 9);
        EXPECT_EQ(b.fillRect({0, 0, 1, 1}, half, 10, c.opacity), c.alpha);
        // With alpha 0 the red byte must keep its 9; a fill at shade 10 would have changed it.
        if (c.alpha == 0) {
            EXPECT_EQ(at(b, 0, 0)[2], 9);
        }
    }
}

TEST(CLinearBitmap, XorRectTwiceRestoresAndInvertsTheBytesNamed)
{
    CLinearBitmap b;
    ASSERT_EQ(b.resize(5, 4), nullptr);
    bmtest::pattern(b, 3);
    const std::vector<uint8_t> before = bmtest::bytesOf(b);
    const uint8_t* p = at(b, 1, 1);
    // Copied out because p points into the bitmap that xorRect is about to change.
    const uint8_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    // The last value, 64, lands in byte 0, the first in memory; the other three bytes are inverted
    // by 255.
    b.xorRect({1, 1, 3, 2}, 255, 255, 255, 64);
    EXPECT_EQ(p[0], b0 ^ 64);
    EXPECT_EQ(p[1], b1 ^ 255);
    EXPECT_EQ(p[2], b2 ^ 255);
    EXPECT_EQ(p[3], b3 ^ 255);
    b.xorRect({1, 1, 3, 2}, 255, 255, 255, 64);
    EXPECT_EQ(bmtest::bytesOf(b), before);
}

TEST(CLinearBitmap, BlendRectRoundsTheMeanCopiesAtOneAndIgnoresOtherSizes)
{
    CLinearBitmap d, s, other;
    ASSERT_EQ(d.resize(2, 1), nullptr);
    ASSERT_EQ(s.resize(2, 1), nullptr);
    // 1 × 2 has as many pixels as 2 × 1, so only a comparison of both sides, not of the byte
    // count, can refuse it.
    ASSERT_EQ(other.resize(1, 2), nullptr);
    setPixel(d, 0, 0, 0, 0, 0, 0);
    setPixel(s, 0, 0, 255, 255, 255, 255);
    setPixel(d, 1, 0, 10, 20, 30, 40);
    setPixel(s, 1, 0, 200, 150, 100, 7);

    d.blendRect(s, 0.5, {0, 0, 1, 1});
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(at(d, 0, 0)[b], 128) << "(0 + 255 × 32768 + 32768) >> 16, byte " << b;
    // At fraction 1 the weight is 65536, the terms of the old value cancel and the source byte
    // comes out exactly, byte 3 included.
    d.blendRect(s, 1.0, {1, 0, 1, 1});
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(at(d, 1, 0)[b], at(s, 1, 0)[b]) << "byte " << b;

    const std::vector<uint8_t> before = bmtest::bytesOf(d);
    d.blendRect(other, 0.5, {0, 0, 1, 1});
    // A NaN fraction has no weight to round to, and the blend must leave the bitmap as it is.
    d.blendRect(s, std::numeric_limits<double>::quiet_NaN(), {0, 0, 2, 1});
    EXPECT_EQ(bmtest::bytesOf(d), before);
}

// The blend runs sixteen bytes at a time; on random pixels, fractions that reach every
// rounding case (the ends, one step, the half) and rectangles whose rows end off the
// sixteen-byte grid, it gives the bytes of the plain formula, and the fused copy holds
// exactly the blended rectangle.
// Every pair of bytes, at weights on both sides of one half and of both parities, and in
// rows of every length class: whole sixteen-byte blocks, a last part, shorter than sixteen.
TEST(CLinearBitmap, BlendRectMatchesThePlainFormulaForEveryPairOfBytes)
{
    const int32_t weights[] = {1, 2, 3, 255, 256, 4097, 32767, 32768, 32769, 32770, 49151, 65534, 65535};
    // Row lengths in bytes are 512 (32 blocks), 500 (31 blocks and 4 bytes), 12 and 4. The last
    // two are shorter than one block, and the third also starts away from the left edge and the
    // top.
    const CPixelRect rects[] = {{0, 0, 128, 128}, {1, 0, 125, 128}, {5, 3, 3, 120}, {0, 0, 1, 128}};
    for (int32_t k : weights) {
        for (const CPixelRect& rect : rects) {
            SCOPED_TRACE(testing::Message() << "k " << k << " rect x " << rect.x << " w " << rect.width);
            CLinearBitmap d, s;
            ASSERT_EQ(d.resize(128, 128), nullptr);
            ASSERT_EQ(s.resize(128, 128), nullptr);
            // Byte i holds the pair (i mod 256, i / 256): all 65536 pairs once.
            for (int32_t i = 0; i < 128 * 128 * 4; ++i) {
                d.pixels[i] = static_cast<uint8_t>(i & 255);
                s.pixels[i] = static_cast<uint8_t>(i >> 8);
            }
            std::vector<uint8_t> expected = bmtest::bytesOf(d);
            for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
                for (int32_t x = rect.x * 4; x < (rect.x + rect.width) * 4; ++x) {
                    const size_t i = static_cast<size_t>(y) * 128 * 4 + static_cast<size_t>(x);
                    const int32_t dv = expected[i];
                    // Example: d 10, s 200, k 32768 gives (655360 + 6225920 + 32768) >> 16 = 105.
                    // The sum never goes below 0 for k up to 65536, and its largest value, 255 ×
                    // 65536 + 32768, fits an int32_t.
                    expected[i] = static_cast<uint8_t>((dv * 65536 + (s.pixels[i] - dv) * k + 32768) >> 16);
                }
            // k / 65536.0 is exact in a double, so the blend gets back the very k used in the
            // formula.
            d.blendRect(s, k / 65536.0, rect);
            const std::vector<uint8_t> got = bmtest::bytesOf(d);
            ASSERT_EQ(got.size(), expected.size());
            size_t wrong = 0;
            // The counter goes up only for differing bytes, and only the first of them is printed,
            // as a wrong formula could otherwise report tens of thousands. The pair is recovered
            // from the index, as it was laid out above.
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != expected[i] && wrong++ == 0)
                    ADD_FAILURE() << "first wrong byte " << i << ": d " << (i & 255) << " s " << (i >> 8) << " gives "
                                  << int(got[i]) << ", not " << int(expected[i]);
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(CLinearBitmap, BlendRectMatchesThePlainFormulaOnRandomPixels)
{
    // The fixed seed repeats the same pixels on each run, so a failure can be reproduced.
    std::mt19937 random(47);
    std::uniform_int_distribution<int> byte(0, 255);
    // 0.5 + 0.5 / 65536 is a weight of 32768.5, which must round away from zero to 32769.
    const double fractions[] = {0.0, 1.0 / 65536.0, 0.25, 0.5, 0.5 + 0.5 / 65536.0, 0.731, 65535.0 / 65536.0, 1.0,
                                0.1, 0.9, 0.3333};
    // A row of 37 pixels is 148 bytes, nine blocks and 4 bytes over. The fourth rectangle is
    // exactly one block, and the last one ends on the bitmap's final pixel, where running on to a
    // full block would pass the end of the pixels.
    const CPixelRect rects[] = {{0, 0, 37, 9}, {3, 1, 1, 5}, {5, 2, 13, 7}, {0, 0, 4, 1}, {31, 8, 6, 1}};
    for (double fraction : fractions) {
        for (const CPixelRect& rect : rects) {
            SCOPED_TRACE(testing::Message() << "fraction " << fraction << " rect x " << rect.x << " w " << rect.width);
            CLinearBitmap d, s, fused, copy;
            ASSERT_EQ(d.resize(37, 9), nullptr);
            ASSERT_EQ(s.resize(37, 9), nullptr);
            for (int32_t i = 0; i < 37 * 9 * 4; ++i) {
                d.pixels[i] = static_cast<uint8_t>(byte(random));
                s.pixels[i] = static_cast<uint8_t>(byte(random));
            }
            // Every pair of extremes among the first bytes.
            for (int32_t i = 0; i < 16; ++i) {
                // The pattern repeats every four bytes: (0, 0), (255, 0), (0, 255), (255, 255) as
                // d and s.
                d.pixels[i] = (i & 1) ? 255 : 0;
                s.pixels[i] = (i & 2) ? 255 : 0;
            }
            std::vector<uint8_t> expected = bmtest::bytesOf(d);
            const int32_t k = static_cast<int32_t>(std::lround(fraction * 65536.0));
            for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
                for (int32_t x = rect.x * 4; x < (rect.x + rect.width) * 4; ++x) {
                    const size_t i = static_cast<size_t>(y) * 37 * 4 + static_cast<size_t>(x);
                    const int32_t dv = expected[i];
                    expected[i] = static_cast<uint8_t>((dv * 65536 + (s.pixels[i] - dv) * k + 32768) >> 16);
                }
            ASSERT_EQ(fused.resize(37, 9), nullptr);
            // Taken before d is blended, so that both calls start from the same pixels; after it,
            // the fused bitmap would be blended twice.
            std::memcpy(fused.pixels, d.pixels, 37 * 9 * 4);
            d.blendRect(s, fraction, rect);
            EXPECT_EQ(bmtest::bytesOf(d), expected);

            // copy has never been sized: the call itself must bring it to 37 × 9. Only the rows of
            // the rectangle are compared below, so nothing is asked of the copy's pixels outside
            // it.
            fused.blendRectAndCopy(s, fraction, rect, &copy);
            EXPECT_EQ(bmtest::bytesOf(fused), expected);
            ASSERT_EQ(copy.width, 37);
            ASSERT_EQ(copy.height, 9);
            for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
                EXPECT_EQ(std::memcmp(at(copy, rect.x, y), at(fused, rect.x, y), static_cast<size_t>(rect.width) * 4), 0)
                    << "the copy holds the blended rect, row " << y;
        }
    }
}

TEST(CLinearBitmap, CopyFromAndCopyRectResizeToTheSource)
{
    CLinearBitmap source, whole, part;
    ASSERT_EQ(source.resize(6, 3), nullptr);
    bmtest::pattern(source, 5);
    whole.copyFrom(source);
    EXPECT_EQ(whole.width, 6);
    EXPECT_EQ(bmtest::bytesOf(whole), bmtest::bytesOf(source));

    ASSERT_EQ(part.resize(6, 3), nullptr);
    // part gets a pattern of its own, so that pixels outside the copied rectangle can be seen to
    // survive.
    bmtest::pattern(part, 9);
    std::vector<uint8_t> expected = bmtest::bytesOf(part);
    for (int y = 1; y < 3; ++y)
        for (int x = 2; x < 5; ++x)
            std::memcpy(&expected[(y * 6 + x) * 4], at(source, x, y), 4);
    part.copyRect(source, {2, 1, 3, 2});
    EXPECT_EQ(bmtest::bytesOf(part), expected);
}

// A layer with every run kind in both header forms, zero-length runs first in a row and an
// empty row, drawn through every clip edge and compared with the decoded reference.
TEST(CLinearBitmap, DrawImageLayerMatchesTheDecodedLayerAcrossEveryClipEdge)
{
    CColor colour;
    bmtest::makeColour(colour, 1.0);
    for (uint32_t p : {1u, 2u, 4u}) {
        // One stored pixel of p bytes, the last of them its coverage. Values stay below 256 for
        // the runs used here: the largest is 30 + 13 × 8 + 40 × 3 = 254.
        auto px = [&](uint8_t v) {
            std::vector<uint8_t> out;
            for (uint32_t i = 0; i < p; ++i)
                out.push_back(static_cast<uint8_t>(v + 40 * i));
            return out;
        };
        auto pixels = [&](int n, bool opaque, uint8_t first) {
            std::vector<uint8_t> out;
            for (int i = 0; i < n; ++i) {
                std::vector<uint8_t> one = px(static_cast<uint8_t>(first + 13 * i));
                // An opaque run stores no coverage, so the last byte goes. With p = 1 nothing is
                // left, and the run is a bare count.
                if (opaque)
                    one.pop_back();
                out.insert(out.end(), one.begin(), one.end());
            }
            return out;
        };
        CImageLayer layer;
        // Each run is its kind (0 skips, 1 has coverage, 2 is opaque), its pixel count and its
        // bytes; a trailing true picks the other header form. The counts of every row that isn't
        // empty must add up to the width, 9: the first row is 0 + 0 + 3 + 4 + 2.
        bmtest::buildLayer(layer, p, 9,
                           {
                               {{0, 0, {}}, {1, 0, {}, true}, {2, 3, pixels(3, true, 10)}, {1, 4, pixels(4, false, 90)},
                                {0, 2, {}}},
                               {},
                               {{1, 9, pixels(9, false, 30), true}},
                               {{0, 4, {}, true}, {2, 5, pixels(5, true, 70), true}},
                           },
                           -1, 1);
        // The clips hang over the bitmap on purpose: they begin at -1, left of it, and reach 9 +
        // 12 = 21 on a bitmap 10 wide. A width of 0 must draw nothing. Of the opacities, 0.996 and
        // 0.9962 lie on the two sides of the switch to full mode.
        for (int clipX = -1; clipX <= 9; ++clipX)
            for (int clipW : {0, 1, 3, 12})
                for (int clipY : {0, 2, 4})
                    for (double opacity : {1.0, 0.6, 0.996, 0.9962}) {
                        SCOPED_TRACE(testing::Message() << "p " << p << " clip " << clipX << "," << clipY << " w "
                                                        << clipW << " opacity " << opacity);
                        CLinearBitmap b;
                        ASSERT_EQ(b.resize(10, 7), nullptr);
                        bmtest::pattern(b, static_cast<uint32_t>(clipX + 7));
                        std::vector<uint8_t> expected = bmtest::bytesOf(b);
                        const CPixelRect clip{clipX, clipY, clipW, 3};
                        bmtest::referenceLayer(expected, 10, 7, layer, 2, 1, clip, colour, opacity, false);
                        b.drawImageLayer(layer, 2, 1, clip, colour, opacity, false);
                        // ASSERT and not EXPECT: the loops make 3 × 11 × 4 × 3 × 4 = 1584 cases,
                        // and one broken run would fail in many of them.
                        ASSERT_EQ(bmtest::bytesOf(b), expected);
                    }
    }
}

TEST(CLinearBitmap, DrawImageLayerSwitchesToFullModeAt32640AndAlwaysWhenForced)
{
    // An opaque 1-byte pixel of shade 255 (red 255) over black: weighted gives
    // (255 × 32636) >> 15 = 253, full mode writes 255.
    CColor colour;
    bmtest::makeColour(colour, 1.0);
    CImageLayer opaque;
    bmtest::buildLayer(opaque, 1, 1, {{{2, 1, {}}}});
    struct Case { const char* what; double opacity; bool force; int red; };
    // k is the opacity times 32768 with the fraction cut: 0.996 × 32768 = 32636.9 gives 32636,
    // below 32640, and 0.9962 gives 32643, above it. The last case is (255 × 16384) >> 15 = 127.
    const Case cases[] = {
        {"0.996 is k 32636: weighted", 0.996, false, 253},
        {"0.9962 is k 32643: full", 0.9962, false, 255},
        {"forced full at 0.3", 0.3, true, 255},
        {"weighted at 0.5", 0.5, false, (255 * 16384) >> 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLinearBitmap b;
        ASSERT_EQ(b.resize(1, 1), nullptr);
        setPixel(b, 0, 0, 0, 0, 0, 0x77);
        b.drawImageLayer(opaque, 0, 0, {0, 0, 1, 1}, colour, c.opacity, c.force);
        EXPECT_EQ(at(b, 0, 0)[2], c.red);
        EXPECT_EQ(at(b, 0, 0)[3], 0x77);
    }

    // Full mode, a partial pixel of coverage 255 at s 255 over 0: (255 × 255) >> 8 = 254.
    CImageLayer partial;
    bmtest::buildLayer(partial, 1, 1, {{{1, 1, {255}}}});
    CLinearBitmap b;
    ASSERT_EQ(b.resize(1, 1), nullptr);
    setPixel(b, 0, 0, 0, 0, 0, 0);
    // Even at coverage 255 a pixel that goes through the blend ends one short of the opaque 255,
    // so the two run kinds are not interchangeable.
    b.drawImageLayer(partial, 0, 0, {0, 0, 1, 1}, colour, 1.0, false);
    EXPECT_EQ(at(b, 0, 0)[2], 254);
}

TEST(CLinearBitmap, DrawImageLayerPassesOverTheRunsLeftOfTheClip)
{
    // Left edge 5 pixels left of the clip: drawing starts at the clip's edge with the
    // sixth pixel, the runs before it passed over one by one.
    CColor colour;
    bmtest::makeColour(colour, 1.0);
    CImageLayer layer;
    // With p = 2 an opaque pixel is one shade byte. The shades 50 to 80 stand in columns 4 to 7,
    // so the clip at 5 begins inside the third run, after its first pixel.
    bmtest::buildLayer(layer, 2, 8, {{{2, 2, {1, 2}}, {0, 2, {}}, {2, 4, {50, 60, 70, 80}}}});
    CLinearBitmap b;
    ASSERT_EQ(b.resize(10, 1), nullptr);
    std::memset(b.pixels, 0, 40);
    b.drawImageLayer(layer, 0, 0, {5, 0, 5, 1}, colour, 1.0, false);
    for (int x = 0; x < 10; ++x) {
        SCOPED_TRACE(x);
        // Columns 5, 6 and 7 show 60, 70 and 80. A run passed over without its bytes would shift
        // these shades; columns 8 and 9 lie beyond the layer's width of 8 and stay black.
        const int expected = x >= 5 && x < 8 ? 60 + 10 * (x - 5) : 0;
        EXPECT_EQ(at(b, x, 0)[2], expected);
    }
}
