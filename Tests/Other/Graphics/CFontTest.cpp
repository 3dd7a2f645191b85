/*
 * Checks fonts read from embedded files and from hand-built bytes: line metrics, which code points
 * have a glyph, glyph geometry at a given scale, and what a foreign version number does to a font
 * already filled. Glyphs sit in an array indexed by code point, with null where the font has none,
 * and a glyph is an image whose first layer carries the bitmap and advance. The embedded reads go
 * through readEmbeddedFont; the version test feeds its own bytes to the same read method.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/GraphicTestSupport.h"

using namespace gfxtest;
using brv::CFont;

namespace {

// A failed ASSERT returns from this helper alone, so the calling test still runs on.
void readEmbeddedFont(CFont& font, const std::string& file, double scale)
{
    brv::CEmbeddedFile data = embedded("../../../Gfx/Fonts/" + file);
    brv::CMemoryReader reader(data.data, data.size);
    ASSERT_EQ(font.readFontAtScale(reader, scale), nullptr) << file;
}

// The 189 code points every font holds.
std::vector<int> glyphCodes()
{
    // The codes must be added in ascending order, because the glyph test walks them with one index
    // while it counts code points upwards.
    std::vector<int> codes;
    auto span = [&](int a, int b) {
        for (int c = a; c <= b; ++c)
            codes.push_back(c);
    };
    // Both ends are included: 95 + 5 + 24 + 31 + 8 + 26 codes make 189.
    span(32, 126);
    for (int c : {161, 170, 181, 183, 186})
        codes.push_back(c);
    span(191, 214);
    span(216, 246);
    span(248, 255);
    for (int c : {305, 321, 322, 338, 339, 352, 353, 376, 381, 382, 402, 731, 915, 920, 931, 934, 937, 945, 948, 949,
                  956, 960, 963, 964, 966, 8710})
        codes.push_back(c);
    return codes;
}

} // namespace

TEST(CFont, EmbeddedFontsHoldTheirMetricsAndExactlyTheGlyphList)
{
    struct Case { const char* file; uint32_t lineHeight, lineGap, descent; };
    const Case cases[] = {{"base.fnt", 14, 3, 3},     {"base_b.fnt", 14, 3, 3},     {"micro.fnt", 14, 3, 2},
                          {"micro_b.fnt", 14, 3, 2},  {"micro-sm.fnt", 11, 3, 2},   {"micro-sm_b.fnt", 11, 3, 2},
                          {"small.fnt", 10, 3, 3},    {"small_b.fnt", 10, 3, 3},    {"title.fnt", 16, 5, 4},
                          {"title_b.fnt", 17, 5, 5}};
    const std::vector<int> codes = glyphCodes();
    ASSERT_EQ(codes.size(), 189u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CFont font;
        readEmbeddedFont(font, c.file, 1.0);
        EXPECT_EQ(font.lineHeight, c.lineHeight);
        EXPECT_EQ(font.lineGap, c.lineGap);
        EXPECT_EQ(font.descent, c.descent);
        EXPECT_EQ(font.ranges.size(), 0);
        // One slot more than the highest code point, 8710.
        ASSERT_EQ(font.images.count(), 8711);
        size_t next = 0;
        for (int i = 0; i < font.images.count(); ++i) {
            // next points at the smallest code not met yet, so a surplus or a missing glyph fails
            // at its own code point.
            const bool listed = next < codes.size() && codes[next] == i;
            ASSERT_EQ(font.images[i] != nullptr, listed) << "code point " << i;
            if (!listed)
                continue;
            ++next;
            ASSERT_EQ(font.images[i]->layers.count(), 1);
            const brv::CImageLayer& glyph = *font.images[i]->layers[0];
            EXPECT_EQ(glyph.bytesPerPixel, 1u);
            EXPECT_EQ(glyph.colorSlot, 0u);
            EXPECT_EQ(glyph.advance, std::floor(glyph.advance)) << "whole pixels";
        }
    }
}

TEST(CFont, BaseGlyphsAtTheScales)
{
    CFont small;
    readEmbeddedFont(small, "base.fnt", 0.8);
    const brv::CImageLayer& space = *small.images[32]->layers[0];
    EXPECT_EQ(space.bitmapWidth, 14u);
    EXPECT_EQ(space.bitmapHeight, 14u);
    EXPECT_EQ(space.width, 14u);
    EXPECT_EQ(space.height, 14u);
    // 2 + 14 × 4 + 14 × 1 = 72.
    EXPECT_EQ(space.pixelBytes, 72) << "row count, 14 offsets of 0, 14 one-byte transparent runs";
    // The first row is empty, so probing starts at byte 0: the row count 14 has kind 2 in its low
    // two bits, and the shade two bytes on is part of a zero offset.
    EXPECT_EQ(space.fillShade, 0u);

    CFont base;
    readEmbeddedFont(base, "base.fnt", 1.0);
    EXPECT_EQ(base.images[33]->layers[0]->advance, 5.0);
    EXPECT_EQ(base.images[33]->layers[0]->width, 17u);

    // At 1.25: line height 17.5 rounds to 18, descent 3.75 to 4, ascent 18 - 4.
    auto scaled = [](uint32_t v, double s) { return static_cast<int>(std::round(v * s)); };
    EXPECT_EQ(scaled(base.lineHeight, 1.25), 18);
    EXPECT_EQ(scaled(base.descent, 1.25), 4);
}

TEST(CFont, VersionsOtherThanOneLeaveTheFontOrTheGlyphsAlone)
{
    CFont font;
    readEmbeddedFont(font, "small.fnt", 1.0);
    Bytes version2;
    putU32(version2, 2);
    // Four bytes hold the version and nothing else, so reading has to end there without an error.
    brv::CMemoryReader reader(version2.data(), 4);
    ASSERT_EQ(font.readFontAtScale(reader, 1.0), nullptr);
    EXPECT_EQ(font.images.count(), 8711) << "unchanged";
    EXPECT_EQ(font.lineHeight, 10u);

    // Own version 1, inner version 2: no glyphs, and the metrics right after the inner version.
    Bytes inner;
    putU32(inner, 1);
    putU32(inner, 2);
    putU32(inner, 21);
    putU32(inner, 4);
    putU32(inner, 6);
    brv::CMemoryReader innerReader(inner.data(), static_cast<int32_t>(inner.size()));
    ASSERT_EQ(font.readFontAtScale(innerReader, 1.0), nullptr);
    // The 8711 slots read from small.fnt are gone: once the outer version is accepted, the old
    // glyphs do not survive.
    EXPECT_EQ(font.images.count(), 0);
    EXPECT_EQ(font.lineHeight, 21u);
    EXPECT_EQ(font.lineGap, 4u);
    EXPECT_EQ(font.descent, 6u);
}
