/*
 * Checks strokes drawn with drawPolyline, which places brush stamps along a path, gathers them in
 * a coverage mask and blends that mask into the bitmap within a clip. Each test draws on a fresh
 * black canvas and reads back the red channel, which is 255 at full strength for the test colour.
 * The mask hangs off the bitmap and keeps its spans after the stroke, so tests that look into it
 * must draw first. Expected values are worked by hand from a step of a quarter of the pen width
 * and from the integer shifts of the blend.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Other/Graphics/BitmapTestSupport.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CStrokeMask.h"

using namespace brv;

namespace {

// Shade 255 of the test colour: red 255, green 0, blue 127.
constexpr int kShade = 255;

struct Canvas
{
    explicit Canvas(int32_t w, int32_t h)
    {
        // A fatal assertion cannot be used in a constructor, so a failed resize is only recorded
        // here.
        EXPECT_EQ(bitmap.resize(w, h), nullptr);
        // This and nonBlack treat the pixels as one unbroken run, which holds while the stride is
        // width × 4; red goes through the stride.
        std::memset(bitmap.pixels, 0, static_cast<size_t>(w) * h * 4);
        bmtest::makeColour(colour, 1.0);
    }
    int red(int x, int y) const { return bitmap.pixels[y * bitmap.stride + x * 4 + 2]; }
    // Looks at red alone, so very faint coverage counts as black: coverage 1 gives (255 × 1) >> 8
    // = 0. Stamps in these tests are strong enough to show.
    int nonBlack() const
    {
        int n = 0;
        for (int32_t i = 0; i < bitmap.width * bitmap.height; ++i)
            n += bitmap.pixels[i * 4 + 2] != 0;
        return n;
    }

    CLinearBitmap bitmap;
    CColor colour;
};

} // namespace

// A 2 × 2 stamp (200 100 / 50 150), one sub-pixel position, pen width 4 (step 1), along
// (0, 0) to (3, 0): L = 3, three stamps at x = 0, 0.75, 1.5, i.e. columns 0, 0, 1. The third
// overlaps the span [8, 10) of mask row 8 and extends it to 11; overlaps take the maximum.
TEST(CStrokeMask, OneStampBrushAlongASegmentGivesTheHandComputedSpansAndPixels)
{
    Canvas canvas(8, 4);
    CBrush brush;
    bmtest::makeBrush(brush, 4.0, 0, 2, 0.0, {200, 100, 50, 150});
    const CPointD line[] = {{0.0, 0.0}, {3.0, 0.0}};
    canvas.bitmap.drawPolyline(line, 2, 0, 0, brush, {0, 0, 8, 4}, canvas.colour, kShade, 1.0);

    const CStrokeMask& mask = *canvas.bitmap.strokeMask;
    // The mask has a border of 8 before the bitmap's first row and column, so pixel (0, 0) is mask
    // position (8, 8). A span's end is exclusive, and a start of -1 marks a row that no stamp
    // touched.
    EXPECT_EQ(mask.spanStart(8), 8);
    EXPECT_EQ(mask.spanEnd(8), 11);
    EXPECT_EQ(mask.spanStart(9), 8);
    EXPECT_EQ(mask.spanEnd(9), 11);
    EXPECT_EQ(mask.spanStart(7), -1);
    EXPECT_EQ(mask.spanStart(10), -1);
    const uint8_t row8[] = {200, 200, 100};    // column 9: max(100, 200)
    const uint8_t row9[] = {50, 150, 150};     // column 9: max(150, 50)
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(mask.coverage(8)[8 + c], row8[c]) << c;
        EXPECT_EQ(mask.coverage(9)[8 + c], row9[c]) << c;
    }
    // Full weight over black: (255 × c) >> 8.
    const int expected[2][4] = {{199, 199, 99, 0}, {49, 149, 149, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(canvas.red(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(canvas.nonBlack(), 6);
}

TEST(CStrokeMask, TenStepsPlaceTenStampsAtTenEleventhsOfAStep)
{
    Canvas canvas(120, 4);
    CBrush brush;
    bmtest::makeBrush(brush, 40.0, 0, 1, 0.0, {255});    // step 10
    const CPointD line[] = {{0.0, 1.0}, {100.0, 1.0}};
    canvas.bitmap.drawPolyline(line, 2, 0, 0, brush, {0, 0, 120, 4}, canvas.colour, kShade, 1.0);
    EXPECT_EQ(canvas.nonBlack(), 10);
    // Ten stamps are spaced by 100 / 11 = 9.09, giving columns 0, 9, 18 and so on up to 81. The
    // end of the line gets no stamp of its own.
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(canvas.red(static_cast<int>(std::floor(i * 100.0 / 11.0)), 1), 0) << i;
}

TEST(CStrokeMask, SubpixelPhaseChoosesTheStamp)
{
    // g = 1: four 1 × 1 stamps; a stamp at x + 0.5 takes stamp 1, at y + 0.5 stamp 2.
    struct Case { const char* what; double x, y; int column, row, red; };
    // With two positions per axis the fraction is cut down to halves, so 2.75 picks the same
    // column of stamps as 2.5 would. The pixel stays (2, 1) throughout; only the coverage tells
    // which stamp was used.
    const Case cases[] = {
        {"whole pixel", 2.0, 1.0, 2, 1, (255 * 10) >> 8},
        {"half in x", 2.5, 1.0, 2, 1, (255 * 20) >> 8},
        {"half in y", 2.0, 1.5, 2, 1, (255 * 40) >> 8},
        {"half in both", 2.75, 1.5, 2, 1, (255 * 80) >> 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(8, 4);
        CBrush brush;
        bmtest::makeBrush(brush, 4.0, 1, 1, 0.0, {10, 20, 40, 80});
        // A length of 1.2 at step 1 holds one whole step, hence one stamp.
        const CPointD line[] = {{c.x, c.y}, {c.x + 1.2, c.y}};    // one stamp, at the start
        canvas.bitmap.drawPolyline(line, 2, 0, 0, brush, {0, 0, 8, 4}, canvas.colour, kShade, 1.0);
        EXPECT_EQ(canvas.red(c.column, c.row), c.red);
        EXPECT_EQ(canvas.nonBlack(), 1);
    }
}

TEST(CStrokeMask, CoverageBlendsAtFullAndWeightedOpacity)
{
    struct Case { const char* what; double opacity; int red; };
    // Weight 32768 is 2^15, which is why the weighted shift is 8 + 15 = 23. At half opacity the
    // result is 63.75, cut to 63.
    const Case cases[] = {
        {"k 32768: (255 × 128) >> 8", 1.0, 127},
        {"k 16384: (255 × 128 × 16384) >> 23", 0.5, (255 * 128 * 16384) >> 23},
        {"NaN draws nothing", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(4, 4);
        CBrush brush;
        bmtest::makeBrush(brush, 4.0, 0, 1, 0.0, {128});
        const CPointD line[] = {{1.0, 1.0}, {2.2, 1.0}};
        canvas.bitmap.drawPolyline(line, 2, 0, 0, brush, {0, 0, 4, 4}, canvas.colour, kShade, c.opacity);
        EXPECT_EQ(canvas.red(1, 1), c.red);
    }
}

TEST(CStrokeMask, StrokesThatCannotStampLeaveTheBitmapUnchanged)
{
    CBrush one;
    bmtest::makeBrush(one, 4.0, 0, 2, 0.0, {255, 255, 255, 255});
    CBrush noWidth;
    bmtest::makeBrush(noWidth, 0.0, 0, 2, 0.0, {255, 255, 255, 255});
    // Has a width and a stamp size but no stamp bytes, so the stroke must stop before reading any.
    CBrush noStamps;
    noStamps.width = 4.0;
    noStamps.stampSize = 2;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; std::vector<CPointD> points; const CBrush* brush; };
    // The stamps are solid 255, so a single one inside the canvas would be seen. The second case
    // is 0.9 long against a step of 1, and the two strokes outside the band are too far away for a
    // 2-pixel stamp to reach it.
    const Case cases[] = {
        {"one point", {{2.0, 2.0}}, &one},
        {"shorter than a step", {{2.0, 2.0}, {2.9, 2.0}}, &one},
        {"pen of width 0", {{0.0, 2.0}, {10.0, 2.0}}, &noWidth},
        {"brush without stamps", {{0.0, 2.0}, {10.0, 2.0}}, &noStamps},
        {"wholly left of the band", {{-20.0, 0.0}, {-9.5, 3.0}}, &one},
        {"wholly below the band", {{0.0, 30.0}, {8.0, 40.0}}, &one},
        {"NaN point", {{0.0, 2.0}, {nan, 2.0}}, &one},
        {"infinite point", {{inf, 2.0}, {4.0, 2.0}}, &one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(8, 6);
        canvas.bitmap.drawPolyline(c.points.data(), static_cast<int32_t>(c.points.size()), 0, 0, *c.brush,
                                   {0, 0, 8, 6}, canvas.colour, kShade, 1.0);
        EXPECT_EQ(canvas.nonBlack(), 0);
    }
}

TEST(CStrokeMask, CoverageOutsideTheClipIsNeverBlended)
{
    Canvas canvas(12, 6);
    CBrush brush;
    bmtest::makeBrush(brush, 4.0, 0, 3, 0.0, std::vector<uint8_t>(9, 255));
    // Runs past both sides of the bitmap, and its 3 × 3 stamps cover rows 2 to 4, while the clip
    // ends after row 2 and spans columns 3 to 7. Coverage therefore spills over the clip on the
    // left, right and bottom.
    const CPointD line[] = {{-5.0, 2.0}, {16.0, 2.0}};
    canvas.bitmap.drawPolyline(line, 2, 0, 0, brush, {3, 1, 5, 2}, canvas.colour, kShade, 1.0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inClip = x >= 3 && x < 8 && y >= 1 && y < 3;
            if (!inClip) {
                EXPECT_EQ(canvas.red(x, y), 0) << x << "," << y;
            }
        }
    // Without this, a stroke that drew nothing would pass.
    EXPECT_GT(canvas.nonBlack(), 0);
}

TEST(CStrokeMask, MaskSizeFollowsThePowersOfTwoAboveTheBitmap)
{
    Canvas canvas(100, 50);
    CBrush brush;
    bmtest::makeBrush(brush, 4.0, 0, 1, 0.0, {255});
    const CPointD line[] = {{1.0, 1.0}, {20.0, 1.0}};
    canvas.bitmap.drawPolyline(line, 2, 0, 0, brush, {0, 0, 100, 50}, canvas.colour, kShade, 1.0);
    const CStrokeMask* mask = canvas.bitmap.strokeMask;
    ASSERT_NE(mask, nullptr);
    // 100 needs 7 bits and 50 needs 6, giving 2^7 = 128 and 2^6 = 64. The extra 16 rows and 24
    // columns are room around that area.
    EXPECT_EQ(mask->maskWidth, 128);
    EXPECT_EQ(mask->maskHeight, 64);
    EXPECT_EQ(mask->rowStride, 128 + 24);
    EXPECT_EQ(mask->maskRows.size(), (64 + 16) * (128 + 24));
    // Kept to compare after a second stroke: an unchanged address shows that the mask was not
    // allocated again.
    const uint8_t* rows = mask->maskRows.data();
    canvas.bitmap.drawPolyline(line, 2, 0, 0, brush, {0, 0, 100, 50}, canvas.colour, kShade, 1.0);
    EXPECT_EQ(canvas.bitmap.strokeMask->maskRows.data(), rows) << "a mask of the right size is reused";

    struct Bits { int32_t v, bits; };
    // Zero counts as one bit. 128 takes 8 bits where 127 would take 7, and 540 lies past 512 and
    // so takes 10.
    for (Bits b : {Bits{0, 1}, {1, 1}, {2, 2}, {3, 2}, {128, 8}, {540, 10}})
        EXPECT_EQ(CStrokeMask::significantBits(b.v), b.bits) << b.v;
}

// Positions past 512 pixels overflow 32-bit 10.22 fixed point; a stroke moved right by 512
// whole pixels must give the same pixels moved by 512.
TEST(CStrokeMask, StrokesBeyond512PixelsMatchTheSameStrokeNearTheOrigin)
{
    Canvas canvas(1100, 12);
    CBrush brush;
    // Two sub-pixel positions per axis make four stamps of 3 × 3 bytes. The values climb from 30
    // to 30 + 6 × 35 = 240, all different and within a byte, so a wrong stamp or a shifted byte
    // changes the picture.
    std::vector<uint8_t> stamps(4 * 9);
    for (size_t i = 0; i < stamps.size(); ++i)
        stamps[i] = static_cast<uint8_t>(30 + 6 * i);
    bmtest::makeBrush(brush, 2.5, 1, 3, 1.25, stamps);
    const CPointD near[] = {{10.3, 2.2}, {60.7, 8.9}, {90.1, 3.3}};
    const CPointD far[] = {{10.3 + 1024, 2.2}, {60.7 + 1024, 8.9}, {90.1 + 1024, 3.3}};
    canvas.bitmap.drawPolyline(near, 3, -5, 0, brush, {0, 0, 1100, 12}, canvas.colour, kShade, 1.0);
    // The points lie 1024 further right and the offset takes 1024 back and adds 900, so the far
    // stroke lands 900 columns from the near one on the same canvas.
    canvas.bitmap.drawPolyline(far, 3, -5 - 1024 + 900, 0, brush, {0, 0, 1100, 12}, canvas.colour, kShade, 1.0);
    int drawn = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 100; ++x) {
            EXPECT_EQ(canvas.red(x + 900, y), canvas.red(x, y)) << x << "," << y;
            drawn += canvas.red(x, y) != 0;
        }
    // Two blank areas would match as well, so some pixels must have been drawn.
    EXPECT_GT(drawn, 20);
}

// A pen narrower than a read set may hold (made in memory) is stroked at the finest step
// the rasteriser resolves, 2^−8 pixels: a stroke places at most 256 stamps per pixel of its
// length, and still draws. Width 1e-6 placed 4 × 10^6 stamps per pixel (seconds a stroke);
// 5e-324 gave an infinite count, converted to an integer, and drew nothing.
TEST(CStrokeMask, APenNarrowerThanTheFinestStepPlacesAtMost256StampsAPixel)
{
    constexpr double kLength = 90.0;
    struct Case { const char* what; double width; int64_t stamps; };
    // Width 1/64 gives a step of exactly 1/256, the finest, so it and the two narrower pens place
    // 90 × 256 = 23040 stamps. Width 1 gives a step of 1/4 and 360 stamps.
    const Case cases[] = {
        {"a millionth of a pixel", 1e-6, static_cast<int64_t>(kLength * 256)},
        {"the smallest denormal", 5e-324, static_cast<int64_t>(kLength * 256)},
        {"the narrowest read, 1/64", 1.0 / 64, static_cast<int64_t>(kLength * 256)},
        {"a quarter-pixel step", 1.0, static_cast<int64_t>(kLength * 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(96, 64);
        CBrush brush;
        bmtest::makeBrush(brush, c.width, 0, 1, 0.0, {255});
        const CPointD line[] = {{2.0, 3.0}, {2.0 + kLength, 3.0}};
        canvas.bitmap.drawPolyline(line, 2, 0, 0, brush, {0, 0, 96, 64}, canvas.colour, kShade, 1.0);
        EXPECT_EQ(canvas.bitmap.strokeMask->placedStamps, c.stamps);
        // The line starts at column 2 and its last stamp falls just short of 92, so columns 2 to
        // 91 are drawn, 90 in all.
        EXPECT_EQ(canvas.nonBlack(), static_cast<int>(kLength)) << "every pixel along the line, once";
    }
}
