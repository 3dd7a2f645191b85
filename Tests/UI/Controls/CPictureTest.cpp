// Pictures and their overlays: alignment, crop, compact size and drawing of the picture;
// the window-anchored light with its parallax; the gradient band, its rows and when it is
// rebuilt.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "Core/App/Application.h"
#include "Other/Graphics/CImageLayer.h"
#include "UI/Controls/CGlobalTexture.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CPicture.h"

using namespace brv;
using controlstest::Canvas;
using controlstest::kOuter;

namespace {

/// Restores the interface scale a test changed.
struct ScaleScope
{
    // The scale is a process-wide global, so a scope declared ahead of the canvas is in force
    // while the canvas and its controls are built, and ends only after they are destroyed.
    explicit ScaleScope(double scale) : saved(g_uiScale) { g_uiScale = scale; }
    ~ScaleScope() { g_uiScale = saved; }
    double saved;
};

} // namespace

TEST(CPicture, AlignmentWordsAreExactAndEverythingElseIsLeftOrTop)
{
    struct Case
    {
        const char* text;
        int32_t h;
        int32_t v;
    };
    // The second argument of alignmentOf is the word for the far edge: it yields 1, "center"
    // yields 0, and any other text yields -1. So "right" counts as -1 when the far word is
    // "bottom", and "Center" fails because case matters.
    const Case cases[] = {{"center", 0, 0}, {"right", 1, -1}, {"bottom", -1, 1}, {"Center", -1, -1},
                          {"left", -1, -1}, {"", -1, -1}, {"top", -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CPicture::alignmentOf(CString(c.text), "right"), c.h);
        EXPECT_EQ(CPicture::alignmentOf(CString(c.text), "bottom"), c.v);
    }
}

TEST(CPicture, TheImageIsAlignedInItsRectangleRoundingHalvesAwayFromZero)
{
    struct Case
    {
        const char* extra;
        CRealRect area;
        int32_t x;
        int32_t y;
    };
    // The image is 31 × 4. Right and bottom give 10 + 100 - 31 = 79 and 5 + 20 - 4 = 21. In the
    // last case (20 - 31) / 2 = -5.5 becomes -6, so an oversized image sticks out on both sides
    // and the position may be negative.
    const Case cases[] = {
        {"pic-alignment-h=center", {10, 0, 100, 20}, 45, 0},      // 10 + 34.5
        {"pic-alignment-h=right;pic-alignment-v=bottom", {10, 5, 100, 20}, 79, 21},
        {"pic-alignment-v=center", {0, 0, 100, 9}, 0, 3},         // 2.5 away from zero
        {"pic-alignment-h=center", {0, 0, 20, 4}, -6, 0},         // larger than the rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Canvas canvas;
        canvas.setSolidImage(0, 31, 4, 1);
        auto* picture = canvas.make<CPicture>("ui:picture", "p", std::string("crop=0;image-set=shared::is;") + c.extra);
        ASSERT_NE(picture, nullptr);
        // The area update is what computes imagePos, so it has to run before the position is read.
        // A null result means success, as with the other calls here that return an error chain.
        ASSERT_EQ(picture->handleViewAreaUpdate(c.area, c.area), nullptr);
        EXPECT_EQ(picture->imagePos[0], c.x);
        EXPECT_EQ(picture->imagePos[1], c.y);
    }
}

TEST(CPicture, CropMarginsGiveAPaintingRectangleOfItsOwnScaledButNotRounded)
{
    struct Case
    {
        const char* crop;
        double scale;
        bool ownSlot;
        CRealRect rect;
    };
    // Only "0" turns the crop off; an empty text keeps it on with no margins. LR2 takes 2 units
    // from each side, so at scale 1.5 it leaves x = 3 and width 50 - 2 × 3 = 44. TB2 at 1.25 gives
    // y = 2.5 and height 20 - 5 = 15, fractions kept.
    const Case cases[] = {
        {"0", 1.0, false, {0, 0, 50, 20}},
        {"", 1.0, true, {0, 0, 50, 20}},
        {"LR2", 1.0, true, {2, 0, 46, 20}},
        {"LR2", 1.5, true, {3, 0, 44, 20}},
        {"TB2", 1.25, true, {0, 2.5, 50, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.crop + "\" at " + std::to_string(c.scale));
        ScaleScope scale(c.scale);
        Canvas canvas;
        auto* picture = canvas.make<CPicture>("ui:picture", "p", std::string("crop=") + c.crop);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->isCrop, c.ownSlot);
        // Both sides are bools: a picture without a crop paints through the view's main slot, one
        // with a crop through a different slot.
        EXPECT_EQ(picture->drawSlot == picture->mainDrawSlot, !c.ownSlot);
        ASSERT_EQ(picture->handleViewAreaUpdate({0, 0, 50, 20}, {0, 0, 50, 20}), nullptr);
        const CRealRect& rect = picture->drawSlots[picture->drawSlot]->requestedRect;
        EXPECT_DOUBLE_EQ(rect.x, c.rect.x);
        EXPECT_DOUBLE_EQ(rect.y, c.rect.y);
        EXPECT_DOUBLE_EQ(rect.width, c.rect.width);
        EXPECT_DOUBLE_EQ(rect.height, c.rect.height);
    }
}

TEST(CPicture, DrawingIsCutToTheCropAndTilingFillsIt)
{
    struct Case
    {
        const char* extra;
        int32_t firstLit;
        int32_t lastLit;    // -1: nothing
    };
    // The image is 10 wide in a view of 50, so right alignment starts at 50 - 10 = 40. With LR2
    // the tiles fill 2 up to 50 - 2 - 1 = 47. L60 would leave a width of -10, which must paint
    // nothing rather than fail.
    const Case cases[] = {
        {"", 0, 9},
        {"pic-alignment-h=right", 40, 49},
        {"is-tiling-x=true", 0, 49},
        {"is-tiling-x=true;crop=LR2", 2, 47},
        {"crop=L60", 0, -1},        // a crop wider than the view paints nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Canvas canvas;
        canvas.setSolidImage(0, 10, 4, 1);
        // The solid image is encoded in colour slot 1, which the second entry of color-slots
        // fills; that is why lit pixels are expected to be kOuter.
        auto* picture = canvas.make<CPicture>("ui:picture", "p", std::string("image-set=shared::is;color-slots=.|Outer;") + c.extra);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->handleViewAreaUpdate({0, 0, 50, 20}, {0, 0, 50, 20}), nullptr);
        canvas.begin(*picture);
        picture->draw();
        std::vector<int32_t> lit;
        // The scan covers the tile's full 128 columns, not just the view's 50, so paint spilling
        // past the view would show up. Row 1 lies inside the image, which is 4 rows high.
        for (int32_t x = 0; x < 128; ++x)
            if (canvas.pixel(x, 1) != 0) {
                EXPECT_EQ(canvas.pixel(x, 1), kOuter);
                lit.push_back(x);
            }
        if (c.lastLit < 0) {
            EXPECT_TRUE(lit.empty());
            // front() and back() must not be called on an empty vector, so the case that paints
            // nothing ends here.
            continue;
        }
        ASSERT_FALSE(lit.empty());
        EXPECT_EQ(lit.front(), c.firstLit);
        EXPECT_EQ(lit.back(), c.lastLit);
        // The first and last lit columns alone would not reveal a gap between tiles; the count
        // does. For 2 to 47 it has to be 46.
        EXPECT_EQ(static_cast<int32_t>(lit.size()), c.lastLit - c.firstLit + 1);
        EXPECT_EQ(canvas.pixel(c.firstLit, 4), 0u) << "one row of copies only without tiling in y";
    }
}

TEST(CPicture, TheCompactSizeIsTheImageInDocumentUnits)
{
    // Pixels are divided by the interface scale: 30 / 1.5 = 20 and 18 / 1.5 = 12.
    ScaleScope scale(1.5);
    Canvas canvas;
    canvas.setSolidImage(0, 30, 18, 1);
    auto* picture = canvas.make<CPicture>("ui:picture", "p", "image-set=shared::is");
    ASSERT_NE(picture, nullptr);
    EXPECT_DOUBLE_EQ(picture->getAttrReal(CString("compact-width")), 20.0);
    EXPECT_DOUBLE_EQ(picture->getAttrReal(CString("compact-height")), 12.0);

    // Without an image set the compact size is zero, not an error.
    auto* none = canvas.make<CPicture>("ui:picture", "q", "");
    ASSERT_NE(none, nullptr);
    EXPECT_DOUBLE_EQ(none->getAttrReal(CString("compact-width")), 0.0);
    EXPECT_DOUBLE_EQ(none->getAttrReal(CString("compact-height")), 0.0);
}

TEST(CGlobalTexture, TheLightIsPlacedByTheWindowWithAQuarterOfTheOverlaysOffset)
{
    struct Case
    {
        const char* what;
        double posX;
        double posY;
        CRealRect area;
        int32_t x;
        int32_t y;
    };
    // The position is window size × pos, minus half the image, plus a quarter of the overlay's
    // offset. First case: 800 × 0.3 - 200 + 200 / 4 = 90 and 500 × 0.2 - 200 + 100 / 4 = -75.
    // Moving the overlay by 40 therefore shifts the light by only 10.
    const Case cases[] = {
        {"an overlay at (200, 100)", 0.3, 0.2, {200, 100, 300, 200}, 90, -75},
        {"the same moved 40 right", 0.3, 0.2, {240, 100, 300, 200}, 100, -75},
        {"at the window's corner with 0, 0", 0.0, 0.0, {0, 0, 300, 200}, -200, -200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(800, 500);
        canvas.setSolidImage(0, 400, 400, 1);
        auto* light = canvas.make<CGlobalTexture>(
            "ui:overlay-global-light", "light",
            "crop=0;image-set=shared::is;pos-x=" + std::to_string(c.posX) + ";pos-y=" + std::to_string(c.posY));
        ASSERT_NE(light, nullptr);
        ASSERT_EQ(light->handleViewAreaUpdate(c.area, c.area), nullptr);
        EXPECT_EQ(light->imagePos[0], c.x);
        EXPECT_EQ(light->imagePos[1], c.y);
    }
}

TEST(CGradient, RowsRiseToFullInTheMiddleAndFallAgain)
{
    struct Case
    {
        int32_t rows;
        std::vector<std::pair<int32_t, int32_t>> alphaAt;
    };
    // The peak sits at half the rows, rounded up: row 50 of 100, row 51 of 101. With 101 rows each
    // step is 255 / 51 = 5, so row 50 has 250 and row 100, 49 steps past the peak, has 255 - 245 =
    // 10. The ramp starts at zero but its last row stays slightly visible.
    const Case cases[] = {
        {100, {{0, 0}, {1, 5}, {25, 127}, {50, 255}, {51, 250}, {75, 127}, {99, 5}}},
        {101, {{0, 0}, {50, 250}, {51, 255}, {100, 10}}},
        {2, {{0, 0}, {1, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        // buildRamp writes one byte per row into memory the caller provides, so the buffer must
        // hold at least as many bytes as there are rows.
        std::vector<uint8_t> alpha(static_cast<size_t>(c.rows));
        CGradient::buildRamp(c.rows, alpha.data());
        for (const auto& [row, value] : c.alphaAt)
            EXPECT_EQ(alpha[static_cast<size_t>(row)], value) << "row " << row;
    }
}

TEST(CGradient, TheBandIsRebuiltOnlyWhenTheHeightMovesByMoreThanOneRowAndStopsAt512)
{
    Canvas canvas(800, 800);
    canvas.setSolidImage(0, 5, 5, 1);
    auto* gradient = canvas.make<CGradient>("ui:overlay-gradient", "g",
                                            "image-set=shared::is;is-tiling-x=true;is-tiling-y=true");
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->imageSet, gradient->gradientImageSet) << "the document's image set is ignored";
    struct Step
    {
        double height;
        int32_t rows;   // the band's rows afterwards
    };
    // The steps share one gradient, so each result depends on the one before. From 100 rows, 101
    // and 99 are one row away and keep the band, while 102 rebuilds it. 700 is capped at 512, and
    // 511.4 is then too close to rebuild. 1.4 is too close to the initial 0.
    const Step steps[] = {{1.4, 0}, {100, 100}, {101, 100}, {99, 100}, {102, 102}, {700, 512}, {511.4, 512}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.height);
        ASSERT_EQ(gradient->handleViewAreaUpdate({0, 0, 64, s.height}, {0, 0, 64, s.height}), nullptr);
        EXPECT_EQ(gradient->gradientRows, s.rows);
        // The layer is read at zero rows too, so it must exist before the first band is built.
        EXPECT_EQ(gradient->gradientLayer->height, static_cast<uint32_t>(s.rows));
        if (s.rows > 0) {
            EXPECT_EQ(gradient->gradientLayer->width, static_cast<uint32_t>(CGradient::kWidth));
        }
    }
    // Setting the attribute later must not replace the gradient's own image set either; the call
    // still reports success.
    ASSERT_EQ(gradient->setAttrText(CString("image-set"), CString("shared::is"), true), nullptr);
    EXPECT_EQ(gradient->imageSet, gradient->gradientImageSet);
}

TEST(CGradient, TheBandIsDrawnInTheViewsColourAcrossTheView)
{
    Canvas canvas;
    auto* gradient = canvas.make<CGradient>("ui:overlay-gradient", "g",
                                            "color-slots=Outer;is-tiling-x=true;is-tiling-y=true");
    ASSERT_NE(gradient, nullptr);
    ASSERT_EQ(gradient->handleViewAreaUpdate({0, 0, 100, 100}, {0, 0, 100, 100}), nullptr);
    canvas.begin(*gradient);
    gradient->draw();
    EXPECT_EQ(canvas.pixel(0, 0), 0u) << "transparent first row";
    EXPECT_EQ(canvas.pixel(99, 50), kOuter) << "opaque middle row, the tiles run across";
    EXPECT_EQ(canvas.pixel(100, 50), 0u) << "nothing past the view";
    // Row 25 of 100 has alpha 127 over a cleared tile, so red comes out near 160 × 127 / 255 =
    // 79.7. The tolerance of 2 leaves room for rounding in the blend.
    const uint32_t quarter = canvas.pixel(40, 25);
    EXPECT_NEAR(static_cast<int>(quarter >> 16), (kOuter >> 16) / 2, 2) << std::hex << quarter;
}
