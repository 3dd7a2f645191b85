/*
 * Checks how a brush set is read at a scale, searched, written back and refused when its bytes are
 * damaged. Each stored brush carries variants for several scales, and reading keeps the stamps of
 * one of them. A memory reader leaves the stamps in place, with brush.stamps pointing at them,
 * while a file reader copies them into stampBuffer; currentStamps serves both, so tests that
 * matter for both run through both. Good data comes from the embedded set, and damaged data is
 * assembled field by field. A null result from readAtScale means success, otherwise it yields
 * message lines.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Streams/CResourceReader.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/GraphicTestSupport.h"

using namespace gfxtest;
using brv::CBrush;
using brv::CBrushSet;

namespace {

const char* const kBrushes = "../../../Gfx/Brushes/brushes.bs";

// The embedded brush set read at scale.
void readEmbedded(CBrushSet& set, double scale)
{
    // The file record and the reader end with this helper while the set lives on, so the stamps
    // must point into the embedded table and not into either of them.
    brv::CEmbeddedFile file = embedded(kBrushes);
    brv::CMemoryReader reader(file.data, file.size);
    ASSERT_EQ(set.readAtScale(reader, scale), nullptr);
}

// A brush set of one brush with the given fields and one variant at scale 1.0.
Bytes oneBrush(uint32_t bits, uint32_t size, double origin, size_t blockBytes)
{
    // Field order: version, brush count, then for the brush its width, subpixel bits and variant
    // count, then for the variant its scale, stamp size, origin and stamp block. A valid block
    // holds 2^(2·bits) · size² bytes, so bits 1 and size 2 need 16.
    Bytes b;
    putU32(b, 1);
    putU32(b, 1);
    putF64(b, 1.0);
    putU32(b, bits);
    putU32(b, 1);
    putF64(b, 1.0);
    putU32(b, size);
    putF64(b, origin);
    putBlock(b, Bytes(blockBytes, 7));
    return b;
}

} // namespace

TEST(CBrushSet, EmbeddedSetHoldsFourPensWithTheStampsOfEachScale)
{
    // Every stamp byte is the pixel's area inside the disc, rounded: a stamp's sum is
    // 255·π·r² within half a unit per pixel.
    struct Case { double scale; uint32_t sizes[4]; };
    // Each size is the scaled width rounded up, plus 2: 4.5 × 1.25 = 5.625 gives 6 + 2 = 8, and
    // 2.5 × 0.8 = 2 gives 4.
    const Case cases[] = {{0.8, {2, 4, 4, 6}}, {1.0, {2, 4, 5, 7}}, {1.25, {2, 4, 6, 8}}};
    const double widths[4] = {0.0, 1.48, 2.5, 4.5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        CBrushSet set;
        readEmbedded(set, c.scale);
        ASSERT_EQ(set.brushes.count(), 4);
        for (int i = 0; i < 4; ++i) {
            const CBrush& brush = *set.brushes[i];
            SCOPED_TRACE(brush.width);
            EXPECT_EQ(brush.width, widths[i]);
            EXPECT_EQ(brush.subpixelBits, 4u);
            EXPECT_EQ(brush.stampSize, c.sizes[i]);
            const double radius = widths[i] * c.scale / 2;
            EXPECT_DOUBLE_EQ(brush.origin, radius + 0.5);
            ASSERT_NE(brush.stamps, nullptr) << "read in place from the embedded table";
            EXPECT_EQ(brush.stampBuffer.size(), 0) << "no bulk byte copied";
            const int s2 = static_cast<int>(brush.stampSize * brush.stampSize);
            const double expected = 255.0 * M_PI * radius * radius;
            // Four subpixel bits give 2^(2·4) = 256 stamps, stored one after another with s2 bytes
            // each.
            for (int stamp = 0; stamp < 256; ++stamp) {
                double sum = 0;
                for (int k = 0; k < s2; ++k)
                    sum += brush.stamps[stamp * s2 + k];
                // The tolerance below would let a 2 × 2 stamp sum to 2, so the pen of width 0 is
                // held to exactly 0 first.
                if (widths[i] == 0.0) {
                    ASSERT_EQ(sum, 0) << "the hairline draws nothing";
                }
                // For width 4.5 at scale 1.0 the sum is about 255 · π · 2.25² = 4056, give or take
                // 49 / 2 = 24.5.
                ASSERT_NEAR(sum, expected, s2 / 2.0) << "stamp " << stamp;
            }
        }
    }
}

TEST(CBrushSet, FindBrushPicksTheFirstOfTheNearestWidths)
{
    CBrushSet set;
    readEmbedded(set, 1.0);
    struct Case { double wanted; double width; };
    // 2.0 is 0.52 from 1.48 but 0.5 from 2.5, so the wider pen wins. 3.5 is exactly 1 from both
    // 2.5 and 4.5, and the one stored first is taken.
    const Case cases[] = {{1.0, 1.48}, {2.0, 2.5}, {0.2, 0.0}, {9.0, 4.5}, {3.5, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        ASSERT_NE(set.findBrush(c.wanted), nullptr);
        EXPECT_EQ(set.findBrush(c.wanted)->width, c.width);
    }
    // With no brushes there is no nearest one, so callers have to expect null.
    CBrushSet empty;
    EXPECT_EQ(empty.findBrush(1.0), nullptr);
}

TEST(CBrushSet, ScaleBetweenVariantsTakesTheNearestAndTheEarlierOfEqualOnes)
{
    // 1.125 lies exactly between 1.0 and 1.25: the earlier stored scale wins.
    struct Case { double scale; uint32_t size; };
    // The sizes are those of the widest pen, which tell the variants apart: 6 at scale 0.8, 7 at
    // 1.0 and 8 at 1.25. The 1.48 pen has size 4 at all three and would show nothing. A scale of
    // 50 is beyond the stored ones and takes the largest.
    const Case cases[] = {{1.1, 7}, {1.15, 8}, {1.125, 7}, {0.95, 7}, {0.85, 6}, {50.0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        CBrushSet set;
        readEmbedded(set, c.scale);
        EXPECT_EQ(set.brushes[3]->stampSize, c.size);
    }
    // 200000 is more than 99999 from every stored scale, so no variant is chosen. The read still
    // succeeds and the brushes exist, but without stamps.
    CBrushSet far;
    readEmbedded(far, 200000.0);
    EXPECT_EQ(far.brushes[3]->stampSize, 0u) << "no scale within 99999";
    EXPECT_EQ(far.brushes[3]->currentStamps(), nullptr);
}

TEST(CBrushSet, ReadFromAFileCopiesTheStampsAndAgreesWithTheEmbeddedRead)
{
    brv::CEmbeddedFile file = embedded(kBrushes);
    TemporaryFile copy(Bytes(file.data, file.data + file.size));
    brv::CResourceReader reader;
    ASSERT_EQ(reader.open(brv::CString(copy.path().c_str())), nullptr);
    CBrushSet fromFile;
    ASSERT_EQ(fromFile.readAtScale(reader, 1.0), nullptr);
    CBrushSet inPlace;
    readEmbedded(inPlace, 1.0);
    ASSERT_EQ(fromFile.brushes.count(), 4);
    for (int i = 0; i < 4; ++i) {
        const CBrush& a = *fromFile.brushes[i];
        EXPECT_EQ(a.stamps, nullptr);
        // The file's copy must hold all 256 stamps: for stamp size 7 that is 256 · 49 = 12544
        // bytes.
        ASSERT_EQ(a.stampBuffer.size(), static_cast<int32_t>(CBrush::stampBytes(4, a.stampSize)));
        EXPECT_EQ(std::memcmp(a.currentStamps(), inPlace.brushes[i]->currentStamps(),
                              static_cast<size_t>(a.stampBuffer.size())), 0);
    }
}

TEST(CBrushSet, EmptyAndOtherVersionsReadAsEmptySets)
{
    struct Case { const char* what; Bytes bytes; size_t brushes; };
    // The count of 5 and the stray word after it must be neither parsed as brushes nor reported as
    // an error.
    Bytes version2;
    putU32(version2, 2);
    putU32(version2, 5);
    putU32(version2, 0xDEADBEEF);
    Bytes none;
    putU32(none, 1);
    putU32(none, 0);
    Bytes topBit;
    putU32(topBit, 1);
    // As a signed 32-bit number this count is negative, and the set has to come out empty without
    // an error.
    putU32(topBit, 0x80000001u);
    Bytes noVariants;
    // The brush ends after its variant count of 0. It still counts as a brush, with stamp size 0
    // and null stamps, the same state as when no scale is near enough.
    putU32(noVariants, 1);
    putU32(noVariants, 1);
    putF64(noVariants, 2.0);
    putU32(noVariants, 4);
    putU32(noVariants, 0);
    const Case cases[] = {{"version 2, whatever follows", version2, 0},
                          {"count 0", none, 0},
                          {"count with its top bit set", topBit, 0},
                          {"a brush of no variants", noVariants, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBrushSet set;
        brv::CMemoryReader reader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        ASSERT_EQ(set.readAtScale(reader, 1.0), nullptr);
        ASSERT_EQ(set.brushes.count(), static_cast<int>(c.brushes));
        if (c.brushes == 1) {
            EXPECT_EQ(set.brushes[0]->stampSize, 0u);
            EXPECT_EQ(set.brushes[0]->currentStamps(), nullptr);
        }
    }
}

TEST(CBrushSet, ABrushReadAndWrittenAgainStoresNoVariants)
{
    CBrushSet set;
    readEmbedded(set, 1.0);
    // The expected bytes are the 8-byte header and 16 bytes per brush, 72 in all. The stamps are
    // lost in writing, so a set read back from this has pens that hold no stamps.
    Bytes expected;
    putU32(expected, 1);
    putU32(expected, 4);
    for (double width : {0.0, 1.48, 2.5, 4.5}) {
        putF64(expected, width);
        putU32(expected, 4);
        putU32(expected, 0);
    }
    EXPECT_EQ(written(set), expected);
}

TEST(CBrushSet, ImpossibleStampsAreRefusedBeforeTheyAreTrusted)
{
    struct Case { const char* what; Bytes bytes; const char* message; };
    // The two cases of too many subpixel bits carry just 4 bytes of block, yet expect the message
    // about the brush, so the fields must be judged before the block's length. For the sizes 0 and
    // 65 and the bad origins the block has exactly the length the fields call for, which leaves
    // the field itself as the one reason to refuse.
    const Case cases[] = {
        {"subpixel bits 31", oneBrush(31, 2, 1.0, 4), "Damaged brush"},
        {"subpixel bits 9", oneBrush(9, 2, 1.0, 4), "Damaged brush"},
        {"stamp size 0", oneBrush(1, 0, 1.0, 0), "Damaged brush"},
        {"stamp size 65", oneBrush(0, 65, 1.0, 65 * 65), "Damaged brush"},
        {"origin NaN", oneBrush(1, 2, std::nan(""), 16), "Damaged brush"},
        {"origin infinite", oneBrush(1, 2, INFINITY, 16), "Damaged brush"},
        {"block one byte short", oneBrush(1, 2, 1.0, 15), "Brush stamp block of 15 bytes, expected 16."},
        {"block one byte long", oneBrush(1, 2, 1.0, 17), "Brush stamp block of 17 bytes, expected 16."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both ways of reading must refuse the same bytes with the same message.
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "copied from a file" : "read in place");
            CBrushSet set;
            std::vector<std::string> lines;
            if (fromFile) {
                TemporaryFile file(c.bytes);
                brv::CResourceReader reader;
                ASSERT_EQ(reader.open(brv::CString(file.path().c_str())), nullptr);
                lines = pwtest::takeLines(set.readAtScale(reader, 1.0));
            } else {
                brv::CMemoryReader reader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
                lines = pwtest::takeLines(set.readAtScale(reader, 1.0));
            }
            ASSERT_GE(lines.size(), 3u);
            EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
            // The first line is the message and the later ones are source locations, the last
            // being that of the set, which passed the brush's error on.
            EXPECT_NE(lines.back().find("Sources/Other/Graphics/CBrushSet"), std::string::npos) << lines.back();
            EXPECT_EQ(set.brushes.count(), 0) << "the failed brush is destroyed";
        }
    }
}

// Stored sets as the fuzzer left them: a pen of width 1 and then one whose width a stroke
// pays for in proportion to 1 / width (1e-6: seconds a stroke; 5e-324: a step whose stamp
// count is infinite). They are refused when read; 0 (the pen that draws nothing) and the
// narrowest width the rasteriser resolves, 4 × 2^−8 pixels, still read.
TEST(CBrushSet, WidthsNarrowerThanAStrokeCanShowAreRefusedWhenTheSetIsRead)
{
    // Both brushes are alike and valid except for the second width: one variant with 4 stamps of 2
    // × 2 bytes, matching the block of 16. A refusal can therefore come from that width alone.
    auto twoBrushes = [](double secondWidth) {
        Bytes b;
        putU32(b, 1);
        putU32(b, 2);
        for (double width : {1.0, secondWidth}) {
            putF64(b, width);
            putU32(b, 1);
            putU32(b, 1);
            putF64(b, 1.0);
            putU32(b, 2);
            putF64(b, 1.0);
            putBlock(b, Bytes(16, 7));
        }
        return b;
    };
    struct Case { const char* what; double width; const char* message; };
    // NaN compares false with any bound, so a plain "less than 1/64" would let it through; it
    // needs its own case. 1/64 is exact in binary, so the limit itself can be tested and must be
    // accepted.
    const Case cases[] = {
        {"a millionth of a pixel", 1e-6,
         "Brush width 1e-06 is narrower than a stroke can show (0, or at least 0.015625 pixels)."},
        {"the smallest denormal", 5e-324,
         "Brush width 5e-324 is narrower than a stroke can show (0, or at least 0.015625 pixels)."},
        {"just below 1/64", 0.0156249,
         "Brush width 0.0156249 is narrower than a stroke can show (0, or at least 0.015625 pixels)."},
        {"negative", -1.5, "Brush width -1.5 is narrower than a stroke can show (0, or at least 0.015625 pixels)."},
        {"not a number", std::nan(""), "Brush width nan is narrower than a stroke can show"},
        {"0, the pen that draws nothing", 0.0, nullptr},
        {"exactly 1/64", 1.0 / 64, nullptr},
        {"the embedded hairline's 1.48", 1.48, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = twoBrushes(c.width);
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "copied from a file" : "read in place");
            CBrushSet set;
            std::vector<std::string> lines;
            if (fromFile) {
                TemporaryFile file(bytes);
                brv::CResourceReader reader;
                ASSERT_EQ(reader.open(brv::CString(file.path().c_str())), nullptr);
                lines = pwtest::takeLines(set.readAtScale(reader, 1.0));
            } else {
                brv::CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
                lines = pwtest::takeLines(set.readAtScale(reader, 1.0));
            }
            if (c.message == nullptr) {
                // The streamed text is evaluated only when the check fails, so front() is not
                // called on an empty list.
                EXPECT_TRUE(lines.empty()) << lines.front();
                ASSERT_EQ(set.brushes.count(), 2);
                EXPECT_EQ(set.brushes[1]->width, c.width);
                continue;
            }
            ASSERT_GE(lines.size(), 3u) << "the message and the brush's and the set's locations";
            // rfind from position 0 can match only at the start, so this is a prefix test, which
            // is why the NaN case may give a shortened message.
            EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
            EXPECT_NE(lines[1].find("Sources/Other/Graphics/CBrush"), std::string::npos) << lines[1];
            EXPECT_NE(lines.back().find("Sources/Other/Graphics/CBrushSet"), std::string::npos) << lines.back();
            // Brushes are added as they are read, so a failure at the second leaves the first in
            // the set; a caller that gets an error can't assume the set is empty.
            ASSERT_EQ(set.brushes.count(), 1) << "the brush before stays, the refused one is destroyed";
            EXPECT_EQ(set.brushes[0]->width, 1.0);
        }
    }
}
