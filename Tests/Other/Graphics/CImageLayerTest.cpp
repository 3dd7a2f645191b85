/*
 * Checks the run-length form of a layer's pixels: encoding it, validating it, deriving a shade
 * from it and choosing among variants stored for several scales. The data begins with a 16-bit row
 * count and a 32-bit offset per row, 0 for an empty row, low bytes first. Runs follow, whose
 * header adds the kind (0 transparent, 1 partial, 2 opaque), 4 if it is two bytes long, and the
 * length times 8. The last argument of encodePixels decides whether the result becomes the current
 * variant or one kept for writing, from which read later picks by scale.
 */
#include <gtest/gtest.h>

#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/GraphicTestSupport.h"

using namespace gfxtest;
using brv::CImageLayer;

namespace {

// A 32-bit source row of the given alphas, blue = index (the shade).
Bytes row32(const std::vector<uint8_t>& alphas)
{
    // Each pixel is blue, green, red, alpha; the distinct green and red values would reveal
    // swapped channels in the 4-byte form.
    Bytes b;
    for (size_t i = 0; i < alphas.size(); ++i) {
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(0x11);
        b.push_back(0x22);
        b.push_back(alphas[i]);
    }
    return b;
}

// The current pixel data of layer as bytes.
Bytes pixelsOf(const CImageLayer& layer)
{
    // Returns a copy, which encodeRow needs because its layer ends with the call.
    return Bytes(layer.currentPixels(), layer.currentPixels() + layer.pixelBytes);
}

// Encodes one row (asVariant false) with bytesPerPixel bpp.
Bytes encodeRow(const Bytes& source, int width, int bits, uint32_t bpp)
{
    CImageLayer layer;
    layer.encodePixels(1.0, 0, source.data(), width, 1, bits, 0, 0, 0, 0, 0.0, bpp, false);
    return pixelsOf(layer);
}

} // namespace

TEST(CImageLayer, EncoderCodesRunsAsTheStoredFormDefinesThem)
{
    struct Case { const char* what; Bytes source; int width; int bits; uint32_t bpp; Bytes coded; };
    const Bytes header = {1, 0, 6, 0, 0, 0};
    // Prepends a one-row header: row count 1 and offset 6, the first byte after count and offset.
    // An empty row has offset 0, yet its runs are still in the data.
    auto with = [&](Bytes tail, bool empty = false) {
        Bytes b = {1, 0};
        putU32(b, empty ? 0 : 6);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Alpha 3 is coded as transparent and 249 as opaque, with 4 and 248 partial in between. With 2
    // bytes per pixel a partial pixel stores shade and coverage, an opaque one just the shade;
    // with 1 byte an opaque pixel stores nothing. 31 × 8 + 2 = 250 still fits one byte, while 32 ×
    // 8 + 4 + 2 = 262 = 0x0106 needs two.
    const Case cases[] = {
        // 100 × 8 + 4 + 0 = 804 = 0x0324: two header bytes, and the row counts as empty.
        {"100 transparent pixels", row32(std::vector<uint8_t>(100, 0)), 100, 32, 2, with({0x24, 0x03}, true)},
        {"31 opaque: one-byte header", row32(std::vector<uint8_t>(31, 255)), 31, 32, 1, with({31 * 8 + 2})},
        {"32 opaque: two-byte header", row32(std::vector<uint8_t>(32, 255)), 32, 32, 1, with({0x06, 0x01})},
        {"alpha 3, 4, 248, 249 with 2 bytes per pixel", row32({3, 4, 248, 249}), 4, 32, 2,
         with({1 * 8 + 0, 2 * 8 + 1, 1, 4, 2, 248, 1 * 8 + 2, 3})},
        {"24-bit source is opaque, 2 bytes per pixel keep blue", Bytes{9, 1, 2, 8, 3, 4}, 2, 24, 2,
         with({2 * 8 + 2, 9, 8})},
        {"4 bytes per pixel keep blue, green, red and the coverage", row32({100, 255}), 2, 32, 4,
         with({1 * 8 + 1, 0, 0x11, 0x22, 100, 1 * 8 + 2, 1, 0x11, 0x22})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encodeRow(c.source, c.width, c.bits, c.bpp), c.coded);
    }
}

TEST(CImageLayer, LongStretchesSplitAt8191AndGeometryFollowsTheArguments)
{
    Bytes source(10000 * 3, 0);
    CImageLayer layer;
    layer.encodePixels(1.0, 3, source.data(), 10000, 1, 24, -2, 5, 4, -1, 6.5, 1, false);
    const Bytes coded = pixelsOf(layer);
    // Row count, one offset and two long headers; opaque pixels add no bytes at 1 byte per pixel.
    ASSERT_EQ(coded.size(), 2u + 4 + 2 + 2);
    const uint32_t first = (coded[6] | coded[7] << 8u);
    const uint32_t second = (coded[8] | coded[9] << 8u);
    // Kind and long flag take three of the 16 header bits, leaving 13 for the length, at most
    // 8191. The other 10000 - 8191 = 1809 pixels need a second run.
    EXPECT_EQ(first, 8191u * 8 + 4 + 2);
    EXPECT_EQ(second, 1809u * 8 + 4 + 2);
    EXPECT_EQ(layer.colorSlot, 3u);
    EXPECT_EQ(layer.bytesPerPixel, 1u);
    // Width and height are the bitmap size plus the two extra arguments: 10000 + 4 and 1 - 1.
    EXPECT_EQ(layer.width, 10004u);
    EXPECT_EQ(layer.height, 0u);
    EXPECT_EQ(layer.advance, 7.0) << "6.5 rounds away from zero";
    EXPECT_EQ(layer.offsetX, -2);
    EXPECT_EQ(layer.offsetY, 5);
    EXPECT_EQ(layer.bitmapWidth, 10000u);
    EXPECT_EQ(layer.bitmapHeight, 1u);
    EXPECT_EQ(layer.fillShade, 128u) << "the encoder keeps fillShade";
    // Ties encoder and validator together: what one writes, the other must accept.
    EXPECT_EQ(CImageLayer::checkPixels(coded.data(), static_cast<int32_t>(coded.size()), 1, 10000, 1), nullptr);
}

TEST(CImageLayer, EncoderRefusesImpossibleSizesByLeavingTheLayerEmpty)
{
    Bytes pixel(4, 255);
    struct Case { const char* what; int width; int height; uint32_t bpp; };
    // 65536 is one more than the 16-bit row count can hold. The source has a single pixel, so a
    // refusal has to come before any source is read.
    const Case cases[] = {{"height 65536", 1, 65536, 2}, {"negative width", -1, 1, 2}, {"negative height", 1, -1, 2},
                          {"3 bytes per pixel", 1, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageLayer layer;
        // Fills the layer first, so the refused call has to clear old pixels and not merely leave
        // a new layer empty.
        layer.encodePixels(1.0, 0, pixel.data(), 1, 1, 32, 0, 0, 0, 0, 0.0, 2, false);
        ASSERT_GT(layer.pixelBytes, 0);
        layer.encodePixels(1.0, 0, pixel.data(), c.width, c.height, 32, 0, 0, 0, 0, 0.0, c.bpp, false);
        EXPECT_EQ(layer.pixelBytes, 0);
        EXPECT_EQ(layer.currentPixels(), nullptr);
        EXPECT_EQ(layer.bitmapHeight, 0u);
    }
}

TEST(CImageLayer, FillShadeFollowsTheFirstRowsRunsAndReadsOnlyInsideTheData)
{
    struct Case { const char* what; Bytes data; uint32_t shade; };
    Bytes firstPartial = {1, 0};
    putU32(firstPartial, 6);
    firstPartial.insert(firstPartial.end(), {0, 0, 1 * 8 + 1, 0, 77, 200});
    Bytes emptyFirstRow = {2, 0};
    putU32(emptyFirstRow, 0);
    putU32(emptyFirstRow, 10);
    Bytes nothingQualifies = {1, 0};
    putU32(nothingQualifies, 6);
    // Probing starts at byte 6 and takes every second byte up to 24, ten in all, each 0x08 and so
    // transparent. The 0x55 between them has kind 1 and would be found if the step were one byte.
    for (int k = 0; k < 20; ++k)
        nothingQualifies.push_back(k % 2 == 0 ? 0x08 : 0x55);
    Bytes cutShort = {1, 0};
    putU32(cutShort, 6);
    // The header at byte 6 is partial, but its shade would be byte 8 and the data is 8 bytes long.
    cutShort.insert(cutShort.end(), {2 * 8 + 1, 9});
    const Case cases[] = {
        {"no rows", Bytes{0, 0}, 255},
        {"no data", Bytes{}, 255},
        // Start 6: bytes 6 (0) and 8 (partial header) are probed; the shade two after it is 77.
        {"the first run with pixels names the shade", firstPartial, 77},
        // An empty first row starts at 0: byte 0 (row count 2) has kind 2, byte 2 is 0.
        {"an empty first row probes from the data's start", emptyFirstRow, 0},
        {"no qualifying byte among ten", nothingQualifies, 128},
        {"the shade byte would lie past the data", cutShort, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CImageLayer::deriveFillShade(c.data.empty() ? nullptr : c.data.data(),
                                               static_cast<int32_t>(c.data.size())),
                  c.shade);
    }
}

TEST(CImageLayer, CheckRefusesDataThatDrawingCouldNotFollow)
{
    // A sound 3-pixel row with 2 bytes per pixel: transparent 1, partial 1, opaque 1.
    auto row = [](std::vector<uint8_t> runs, uint32_t offset = 6, uint16_t rows = 1) {
        // Offset and row count are free of the real layout, so a case can falsify one field and
        // keep the rest sound.
        Bytes b = {static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8)};
        putU32(b, offset);
        b.insert(b.end(), runs.begin(), runs.end());
        return b;
    };
    const std::vector<uint8_t> sound = {1 * 8 + 0, 1 * 8 + 1, 5, 99, 1 * 8 + 2, 5};
    struct Case { const char* what; Bytes data; uint32_t bpp; uint32_t rows; bool ok; };
    // The sound data is 6 + 6 = 12 bytes long, so offset 12 is the first one outside. The cut
    // header 4 announces a second byte that is not there. 40 rows would need a table of 2 + 160
    // bytes, but the data has 6.
    const Case cases[] = {
        {"sound", row(sound), 2, 1, true},
        {"zero-length runs pass", row({0, 1 * 8 + 0, 0 * 8 + 2, 1 * 8 + 1, 5, 99, 1 * 8 + 2, 5}), 2, 1, true},
        {"an empty row", row({}, 0), 2, 1, true},
        {"offset past the data", row(sound, 12), 2, 1, false},
        {"offset inside the offset table", row(sound, 2), 2, 1, false},
        {"run of kind 3", row({3 * 8 + 3}), 2, 1, false},
        {"runs short of the width", row({2 * 8 + 0}), 2, 1, false},
        {"runs past the width", row({4 * 8 + 0}), 2, 1, false},
        {"pixel bytes past the data", row({1 * 8 + 0, 1 * 8 + 1, 5, 99, 1 * 8 + 2}), 2, 1, false},
        {"long header cut", row({1 * 8 + 0, 1 * 8 + 1, 5, 99, 4}), 2, 1, false},
        {"3 bytes per pixel", row(sound), 3, 1, false},
        {"row count differs from the height", row(sound), 2, 2, false},
        {"offset table past the data", row({}, 0, 40), 2, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brv::CErrorChain* chain = CImageLayer::checkPixels(c.data.data(), static_cast<int32_t>(c.data.size()), c.bpp, 3,
                                                           c.rows);
        std::vector<std::string> lines = pwtest::takeLines(chain);
        EXPECT_EQ(lines.empty(), c.ok);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].rfind("Damaged image layer: ", 0), 0u) << lines[0];
        }
    }
}

TEST(CImageLayer, VariantsWrittenAreReadBackAtTheNearestScale)
{
    CImageLayer built;
    std::vector<Bytes> sources;
    for (int size : {3, 4, 5}) {
        Bytes source = row32(std::vector<uint8_t>(static_cast<size_t>(size * size), 200));
        sources.push_back(source);
        // The sizes 3, 4 and 5 become variants for the scales 0.75, 1.0 and 1.25.
        built.encodePixels(size / 4.0, 2, source.data(), size, size, 32, -1, -2, 1, 1, 3.0, 2, true);
    }
    EXPECT_EQ(built.pixelBytes, 0) << "variants leave the current variant alone";
    const Bytes stored = written(built);
    struct Case { double scale; uint32_t size; };
    // 1.2 is nearer to 1.25 than to 1.0. 0.875 is equally far from 0.75 and 1.0, and the earlier
    // variant wins.
    const Case cases[] = {{0.75, 3}, {1.0, 4}, {1.2, 5}, {0.875, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        brv::CMemoryReader reader(stored.data(), static_cast<int32_t>(stored.size()));
        CImageLayer layer;
        ASSERT_EQ(layer.read(reader, c.scale), nullptr);
        EXPECT_EQ(layer.colorSlot, 2u);
        EXPECT_EQ(layer.bytesPerPixel, 2u);
        EXPECT_EQ(layer.bitmapWidth, c.size);
        EXPECT_EQ(layer.width, c.size + 1);
        EXPECT_EQ(layer.offsetY, -2);
        EXPECT_EQ(layer.advance, 3.0);
        // The layer points into stored instead of copying, so those bytes have to outlive it.
        EXPECT_NE(layer.pixels, nullptr);
        // Two bytes after a one-byte partial header: the first pixel's coverage.
        EXPECT_EQ(layer.fillShade, 200u);
        // Reading keeps the chosen variant as the current one and does not collect the others.
        EXPECT_EQ(layer.variants.size(), 0);
    }
}
