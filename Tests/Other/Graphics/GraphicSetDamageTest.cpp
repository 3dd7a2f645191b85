/*
 * Checks how stored graphic sets behave when they are damaged, cut short or read while memory runs
 * out. Small brush, image, font and palette sets are built in code and serialised through
 * written(); the tests then cut those bytes at every length, overwrite single fields, or refuse
 * one allocation at a time while reading them back. Error chains are compared as text lines,
 * message first and locations after it. The patch offsets follow from what fillImageSet stores, so
 * changing it moves them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Core/Base/CAllocator.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/GraphicTestSupport.h"

using namespace gfxtest;

namespace {

// A small image set: two ranges, images 2 and 5, each of two layers stored at two scales.
void fillImageSet(brv::CImageSet& set)
{
    // Adding or renaming a range shifts every later field: "Active" alone takes 4 + 6 + 8 = 18
    // stored bytes, which the corruption tests have in their offsets.
    set.ranges.findOrInsert(brv::CString(""))->value = {2, 5};
    set.ranges.findOrInsert(brv::CString("Active"))->value = {5, 5};
    Bytes pixels;
    for (int k = 0; k < 16; ++k)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(k * 9), 0, 0, static_cast<uint8_t>(k * 17)});
    for (uint32_t number : {2u, 5u}) {
        auto* image = new brv::CImage();
        ASSERT_TRUE(set.setImage(number, image));
        for (int l = 0; l < 2; ++l) {
            auto* layer = new brv::CImageLayer();
            image->layers.append(layer);
            layer->encodePixels(1.0, 1, pixels.data(), 4, 4, 32, -1, -1, 0, 0, 0.0, 2, true);
            layer->encodePixels(1.25, 1, pixels.data(), 4, 3, 32, -1, -1, 1, 1, 0.0, 2, true);
        }
    }
}

// count brushes of widths 1, 2, 3, ...
Bytes brushSetBytes(int count = 2)
{
    brv::CBrushSet set;
    for (int k = 1; k <= count; ++k) {
        // Taken from the outer k before the stamp loop below hides that name; brush 2 gets width
        // 2.
        const double width = k;
        auto* brush = new brv::CBrush();
        set.brushes.append(brush);
        brush->width = width;
        brush->subpixelBits = 1;
        for (double scale : {1.0, 1.25}) {
            brv::CBrushVariant& v = brush->variants.findOrInsert(scale)->value;
            v.stampSize = 3;
            v.origin = 1.5;
            // Four stamps of stampSize * stampSize = 9 bytes, 36 in all, which the fill loop must
            // not exceed.
            uint8_t* stamps = v.stampBuffer.allocate(4 * 9);
            for (int k = 0; k < 36; ++k)
                stamps[k] = static_cast<uint8_t>(k);
        }
    }
    return written(set);
}

Bytes imageSetBytes()
{
    brv::CImageSet set;
    fillImageSet(set);
    return written(set);
}

Bytes fontBytes()
{
    brv::CFont font;
    // The font is filled as an image set, so it carries the same images 2 and 5 at both scales;
    // the ranges that came along are dropped before the line measures are set.
    fillImageSet(font);
    font.ranges.clear();
    font.lineHeight = 14;
    font.lineGap = 3;
    font.descent = 3;
    return written(font);
}

Bytes paletteBytes()
{
    brv::CPalette palette;
    for (const char* name : {"Default", "Panel"}) {
        auto* colour = new brv::CColor();
        // EXPECT_ is needed here: ASSERT_ returns without a value, which does not compile in a
        // function returning Bytes.
        EXPECT_TRUE(colour->setOwned(1.0, nullptr));
        EXPECT_TRUE(palette.setColor(brv::CString(name), colour));
    }
    palette.gradients.findOrInsert(brv::CString("Alarm"))->value = 32;
    return written(palette);
}

struct Kind
{
    const char* name;
    Bytes bytes;
    const char* source;     // the set's own source, named by the last location line
    // Returns null on success, otherwise a chain the caller has to consume. Each reader fills a
    // local set that is destroyed on return, so the chain must outlive the set.
    std::function<brv::CErrorChain*(brv::CInputStream&)> read;
};

std::vector<Kind> kinds()
{
    return {
        {"brush set", brushSetBytes(), "Sources/Other/Graphics/CBrushSet",
         [](brv::CInputStream& in) {
             brv::CBrushSet set;
             return set.readAtScale(in, 1.0);
         }},
        {"image set", imageSetBytes(), "Sources/Other/Graphics/CImageSet",
         [](brv::CInputStream& in) {
             brv::CImageSet set;
             return set.readAtScale(in, 1.0);
         }},
        {"font", fontBytes(), "Sources/Other/Graphics/CFont",
         [](brv::CInputStream& in) {
             brv::CFont font;
             return font.readFontAtScale(in, 1.25);
         }},
        {"palette", paletteBytes(), "Sources/Other/Graphics/CPalette",
         [](brv::CInputStream& in) {
             brv::CPalette palette;
             return palette.read(in);
         }},
    };
}

} // namespace

// The uncut bytes must read first, or a failure at a shorter length would prove nothing. Then
// every length from 0 to size - 1 has to be refused, so no stored form may end in bytes its reader
// does not need.
TEST(GraphicSetDamage, EveryKindCutAtEveryLengthFailsWithTheStreamsMessageAndLocations)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        {
            brv::CMemoryReader whole(kind.bytes.data(), static_cast<int32_t>(kind.bytes.size()));
            ASSERT_EQ(kind.read(whole), nullptr) << "the uncut set reads";
        }
        for (size_t length = 0; length < kind.bytes.size(); ++length) {
            SCOPED_TRACE(length);
            // A copy of exactly length bytes, so a read past the cut would be seen by the sanitizers.
            Bytes cut(kind.bytes.begin(), kind.bytes.begin() + static_cast<ptrdiff_t>(length));
            brv::CMemoryReader reader(cut.data(), static_cast<int32_t>(length));
            std::vector<std::string> lines = pwtest::takeLines(kind.read(reader));
            ASSERT_GE(lines.size(), 3u) << "a message, the stream's location and the set's";
            // A count or a data block that no longer fits the bytes left is refused before the
            // stream runs out; anything else runs into the premature end.
            const bool streamEnd = lines[0].rfind("Premature end of memory resource while", 0) == 0;
            const bool refused = lines[0].find("does not fit the") != std::string::npos
                                 || lines[0].find("exceeds the data left") != std::string::npos;
            ASSERT_TRUE(streamEnd || refused) << lines[0];
            // Locations run from the inside outwards, so the last line is the set's own even when
            // the failure arose in something it contains.
            ASSERT_NE(lines.back().find(kind.source), std::string::npos) << lines.back();
        }
    }
}

TEST(GraphicSetDamage, CorruptedFieldsAreRefusedBeforeAnythingIsSized)
{
    // Image set stored form: version 4, ranges 4 + ("" 4+0+8, "Active" 4+6+8), image count 4,
    // then image 2: number 4, layer count 4, colorSlot 4, bytesPerPixel 4, n 4, scales 16,
    // first variant: geometry 32, block count 4, pixel data (row count 2, offsets 16, runs).
    const Bytes good = imageSetBytes();
    // Evaluates to 42; from it layer is 50, firstVariant 78 and pixelData 114, the position the
    // premature-end case expects in its message.
    const size_t image2 = 4 + 4 + 12 + 18 + 4;
    const size_t layer = image2 + 8;
    const size_t firstVariant = layer + 12 + 16;
    const size_t pixelData = firstVariant + 32 + 4;
    struct Case { const char* what; size_t at; std::vector<uint8_t> bytes; const char* message; };
    // Multi-byte fields are little-endian: {0, 0, 1, 0} is 1 << 16 = 65536. A run byte is length *
    // 8 + kind, so 1 * 8 + 3 is one pixel of kind 3, and 5 * 8 + 0 covers five pixels in a row
    // only four wide. The image count sits just before image2, hence image2 - 4.
    const Case cases[] = {
        {"bytes per pixel 3", layer + 4, {3, 0, 0, 0}, "Damaged image layer: bytes per pixel"},
        {"image number 65536", image2, {0, 0, 1, 0}, "Image number 65536 out of range"},
        {"image count 0x7FFFFFFF", image2 - 4, {0xFF, 0xFF, 0xFF, 0x7F}, "Count 2147483647 of images does not fit"},
        {"layer count with the top bit", image2 + 4, {0, 0, 0, 0x80}, "Damaged count 2147483648 of image layers"},
        {"variant count 0x7FFFFFFF", layer + 8, {0xFF, 0xFF, 0xFF, 0x7F}, "Count 2147483647 of layer variants"},
        {"pixel block past the data", firstVariant + 32, {0xFF, 0xFF, 0, 0},
         "Premature end of memory resource while consuming (pos 114, count 65535"},
        {"row offset past the data", pixelData + 2, {0xFF, 0, 0, 0}, "Damaged image layer: row offset outside"},
        {"run of kind 3", pixelData + 18, {1 * 8 + 3}, "Damaged image layer: run of kind 3"},
        {"runs not adding up to the width", pixelData + 18, {5 * 8 + 0}, "Damaged image layer: runs not adding up"},
        {"row count not the bitmap height", pixelData, {5, 0}, "Damaged image layer: row count differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<ptrdiff_t>(c.at));
        brv::CMemoryReader reader(bad.data(), static_cast<int32_t>(bad.size()));
        brv::CImageSet set;
        std::vector<std::string> lines = pwtest::takeLines(set.readAtScale(reader, 1.0));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
        EXPECT_NE(lines.back().find("Sources/Other/Graphics/CImageSet"), std::string::npos);
        EXPECT_EQ(set.images.count(), 0) << "the damaged image is not kept";
    }
}

// One image object is read twice, first from good bytes to measure the record, then from a copy
// damaged in its second layer. The second read has to replace the earlier layers: the count must
// be 2, not 4.
TEST(GraphicSetDamage, AFailedLayerIsClearedAndTheImageKeepsTheLayersBeforeIt)
{
    const Bytes good = imageSetBytes();
    // The image record of number 2 starts after its number; its second layer's bytes per
    // pixel is made 3.
    const size_t image2 = 4 + 4 + 12 + 18 + 4 + 4;
    brv::CMemoryReader probe(good.data() + image2, static_cast<int32_t>(good.size() - image2));
    brv::CImage image;
    ASSERT_EQ(image.read(probe, 1.0), nullptr);
    int64_t position = 0;
    ASSERT_EQ(probe.getPosition(&position), nullptr);
    const size_t oneImage = static_cast<size_t>(position);
    // The layer count takes the first 4 bytes, and both layers were encoded from the same pixels,
    // so the rest splits into equal halves.
    const size_t firstLayer = (oneImage - 4) / 2;
    Bytes bad(good.begin() + static_cast<ptrdiff_t>(image2), good.begin() + static_cast<ptrdiff_t>(image2 + oneImage));
    // Skips the layer count (4), the whole first layer and the second layer's colorSlot (4) to
    // reach the low byte of its bytes per pixel.
    bad[4 + firstLayer + 4] = 3;
    brv::CMemoryReader reader(bad.data(), static_cast<int32_t>(bad.size()));
    std::vector<std::string> lines = pwtest::takeLines(image.read(reader, 1.0));
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(image.layers.count(), 2);
    EXPECT_EQ(image.layers[0]->bitmapWidth, 4u);
    EXPECT_NE(image.layers[0]->currentPixels(), nullptr);
    EXPECT_EQ(image.layers[1]->currentPixels(), nullptr) << "cleared: it draws nothing";
    EXPECT_EQ(image.layers[1]->bitmapHeight, 0u);
}

namespace {

// Reads bytes (in place, or copied from a file) into a fresh Set with read, each framework
// allocation of the read refused in turn, the reader's own included: nothing crashes, the
// read either fails with its message and location lines or gives the set a read with
// memory enough gives, and once set and reader are gone no byte the read took is left.
template <class Set, class Read>
void refuseEachAllocation(const Bytes& bytes, bool fromFile, Read read)
{
    std::unique_ptr<TemporaryFile> file(fromFile ? new TemporaryFile(bytes) : nullptr);
    // The reader lives only inside this call while the set is written out later, so whatever the
    // set keeps must stay valid without its reader. For the in-place read, bytes outlives both.
    auto readFresh = [&](Set& set) -> brv::CErrorChain* {
        if (!fromFile) {
            brv::CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
            return read(set, reader);
        }
        brv::CResourceReader reader;
        if (brv::CErrorChain* chain = reader.open(brv::CString(file->path().c_str())))
            return chain;
        return read(set, reader);
    };
    Bytes expected;
    {
        Set set;
        ASSERT_EQ(readFresh(set), nullptr);
        expected = written(set);
    }
    int refusals = 0;
    // If a read makes three requests, n = 1, 2 and 3 each refuse one and n = 4 refuses none, which
    // ends the loop with refusals at 3.
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::string> lines;
        Bytes got;
        bool refused = false;
        int64_t left = 0;
        {
            // Armed before the set exists, so requests made by its constructor count too.
            brv::CAllocationProbe::failRequest(n);
            {
                Set set;
                lines = pwtest::takeLines(readFresh(set));
                // Asked right after the read, before 0 disarms the probe; written() below may
                // allocate as well and must not be refused.
                refused = brv::CAllocationProbe::hasFailed();
                brv::CAllocationProbe::failRequest(0);
                if (lines.empty())
                    got = written(set);
            }
            // Measured after the inner scope has destroyed the set and before stop(), so what is
            // still live was never given back.
            left = brv::CAllocationProbe::liveBytes();
            brv::CAllocationProbe::stop();
        }
        // A refused request need not fail the read, but without an error the result must equal the
        // undisturbed one.
        if (lines.empty())
            EXPECT_EQ(got, expected) << "a read that succeeds read the whole set";
        else
            EXPECT_GE(lines.size(), 2u) << "a message and where it was raised";
        EXPECT_EQ(left, 0) << "bytes the read took and never gave back";
        if (!refused)
            break;
        ++refusals;
        ASSERT_LT(n, 100000) << "the read makes a bounded number of requests";
    }
    EXPECT_GT(refusals, 0);
}

} // namespace

// Brush sets past the four brushes their list holds inline, image sets whose slots and
// layers grow, fonts and palettes, from memory and from files; and the editor's button skin.
TEST(GraphicSetDamage, EveryKindReadWhileMemoryRunsOutAnywhereFailsCleanlyAndLeaksNothing)
{
    // The calls below name Set explicitly because it cannot be deduced from the arguments; the
    // lambdas bring all four reads to the one form read(set, stream).
    auto brushes = [](brv::CBrushSet& set, brv::CInputStream& in) { return set.readAtScale(in, 1.0); };
    auto images = [](brv::CImageSet& set, brv::CInputStream& in) { return set.readAtScale(in, 1.0); };
    auto fonts = [](brv::CFont& font, brv::CInputStream& in) { return font.readFontAtScale(in, 1.25); };
    auto palettes = [](brv::CPalette& palette, brv::CInputStream& in) { return palette.read(in); };
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "copied from a file" : "read in place");
        {
            SCOPED_TRACE("brush set of six");
            refuseEachAllocation<brv::CBrushSet>(brushSetBytes(6), fromFile, brushes);
        }
        {
            SCOPED_TRACE("image set");
            refuseEachAllocation<brv::CImageSet>(imageSetBytes(), fromFile, images);
        }
        {
            SCOPED_TRACE("font");
            refuseEachAllocation<brv::CFont>(fontBytes(), fromFile, fonts);
        }
        {
            SCOPED_TRACE("palette");
            refuseEachAllocation<brv::CPalette>(paletteBytes(), fromFile, palettes);
        }
    }
    SCOPED_TRACE("button.is");
    const brv::CEmbeddedFile button = embedded("../../../Gfx/Imagesets/button.is");
    refuseEachAllocation<brv::CImageSet>(Bytes(button.data, button.data + button.size), false, images);
}
