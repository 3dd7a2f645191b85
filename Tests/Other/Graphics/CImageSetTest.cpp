/*
 * Checks sets of numbered images with named number ranges. The stored form is a version, the
 * ranges as name, first and last number, then the images, each with its number and layers. Reading
 * places images in an array indexed by number, with null in the gaps, and keeps ranges by name.
 * Hand-built bytes cover duplicates, order and refused values, while the embedded files pin down
 * real contents and geometry at several scales. The last test sets a read that copies pixels
 * against one that borrows them from embedded data.
 */
#include <gtest/gtest.h>

#include <map>

#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/GraphicTestSupport.h"

using namespace gfxtest;
using brv::CImageSet;

namespace {

// A stored image of one layer with no variants.
void putEmptyImage(Bytes& b, uint32_t number, uint32_t slot)
{
    // In order: image number, layer count 1, colour slot, 2 bytes per pixel, variant count 0.
    putU32(b, number);
    putU32(b, 1);
    putU32(b, slot);
    putU32(b, 2);
    putU32(b, 0);
}

// The layers read here point into the embedded data. A failed ASSERT leaves only this helper, so
// the caller's own checks still run.
void readEmbeddedSet(CImageSet& set, const std::string& file, double scale)
{
    brv::CEmbeddedFile data = embedded("../../../Gfx/Imagesets/" + file);
    brv::CMemoryReader reader(data.data, data.size);
    ASSERT_EQ(set.readAtScale(reader, scale), nullptr) << file;
}

// Renders the ranges in iteration order, so one string comparison covers names, bounds and order.
// A range of one number has no dash: 32 to 32 under "Arrow" gives "Arrow" 32.
std::string rangesOf(const CImageSet& set)
{
    std::string text;
    for (auto* entry : set.ranges) {
        text += "\"" + pwtest::str(entry->key) + "\" " + std::to_string(entry->value.first);
        if (entry->value.last != entry->value.first)
            text += "-" + std::to_string(entry->value.last);
        text += "; ";
    }
    return text;
}

} // namespace

TEST(CImageSet, SlotsFollowTheImageNumbersAndLaterEntriesWin)
{
    // Three ranges, "Pushed" 1-8, the empty name 1-8 and "Pushed" 4-5, then four images numbered
    // 8, 4, 7 and 8. Both a name and an image number occur twice, and neither list is sorted.
    Bytes b;
    putU32(b, 1);
    putU32(b, 3);
    putString(b, "Pushed");
    putU32(b, 1);
    putU32(b, 8);
    putString(b, "");
    putU32(b, 1);
    putU32(b, 8);
    putString(b, "Pushed");
    putU32(b, 4);
    putU32(b, 5);
    putU32(b, 4);
    putEmptyImage(b, 8, 0);
    putEmptyImage(b, 4, 0);
    putEmptyImage(b, 7, 0);
    putEmptyImage(b, 8, 3);
    brv::CMemoryReader reader(b.data(), static_cast<int32_t>(b.size()));
    CImageSet set;
    ASSERT_EQ(set.readAtScale(reader, 1.0), nullptr);
    // The highest number, 8, sets the size; slots 0 to 3, 5 and 6 stay null.
    ASSERT_EQ(set.images.count(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(set.images[i] != nullptr, i == 4 || i == 7 || i == 8) << i;
    EXPECT_EQ(set.images[8]->layers[0]->colorSlot, 3u) << "the later image 8 took the slot";
    EXPECT_EQ(rangesOf(set), "\"\" 1-8; \"Pushed\" 4-5; ");

    // Written again: ranges in name order, three occupied slots in ascending order.
    Bytes expected;
    // Two ranges are left of three, and three images of four, because the replaced duplicates are
    // not written again.
    putU32(expected, 1);
    putU32(expected, 2);
    putString(expected, "");
    putU32(expected, 1);
    putU32(expected, 8);
    putString(expected, "Pushed");
    putU32(expected, 4);
    putU32(expected, 5);
    putU32(expected, 3);
    putEmptyImage(expected, 4, 0);
    putEmptyImage(expected, 7, 0);
    putEmptyImage(expected, 8, 3);
    EXPECT_EQ(written(set), expected);
}

TEST(CImageSet, OtherVersionsAndLargeNumbersAndCounts)
{
    Bytes version2;
    putU32(version2, 2);
    // Would be the range count if reading went on past the foreign version, and no such ranges
    // follow.
    putU32(version2, 99);
    Bytes number65536;
    putU32(number65536, 1);
    putU32(number65536, 0);
    putU32(number65536, 1);
    putEmptyImage(number65536, 65536, 0);
    Bytes number65535 = number65536;
    // Bytes 12 to 15 hold the image number, after version, range count and image count. Low byte
    // first, 65536 is 00 00 01 00, and FF FF 00 00 is 65535.
    number65535[12] = 0xFF;
    number65535[13] = 0xFF;
    number65535[14] = 0;
    Bytes hugeCount;
    putU32(hugeCount, 1);
    // The largest count that is still positive as a signed 32-bit number; it is refused because
    // the data cannot hold that many ranges. The count with the top bit set gets a different
    // message.
    putU32(hugeCount, 0x7FFFFFFF);
    Bytes topBitCount;
    putU32(topBitCount, 1);
    putU32(topBitCount, 0);
    putU32(topBitCount, 0x80000000u);
    struct Case { const char* what; Bytes bytes; const char* message; int slots; };
    const Case cases[] = {
        {"version 2 reads as an empty set", version2, nullptr, 0},
        {"image 65535 is the last number", number65535, nullptr, 65536},
        {"image 65536 is refused", number65536, "Image number 65536 out of range (0 to 65535).", 0},
        {"range count 0x7FFFFFFF is refused", hugeCount, "Count 2147483647 of image ranges does not fit", 0},
        {"image count with its top bit set fails", topBitCount, "Damaged count 2147483648 of images", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brv::CMemoryReader reader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        CImageSet set;
        std::vector<std::string> lines = pwtest::takeLines(set.readAtScale(reader, 1.0));
        if (c.message == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_FALSE(lines.empty());
            // rfind with position 0 matches at the start only, which makes this a prefix test.
            EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
            // The last line of the chain names the source file that reported the error.
            EXPECT_NE(lines.back().find("Sources/Other/Graphics/CImageSet"), std::string::npos);
        }
        // The array is one longer than the highest number, so image 65535 gives 65536 slots; a
        // refused set has none.
        EXPECT_EQ(set.images.count(), c.slots);
    }
}

TEST(CImageSet, EmbeddedSetsHoldTheirImagesAndRanges)
{
    struct Case { const char* file; int images; const char* ranges; };
    // The number is that of occupied slots, which ranges need not match: groupcaption.is has 3
    // images under a range of 1-8, and csurface.is has 44 images and no range.
    const Case cases[] = {
        {"autoscroll.is", 2, "\"Left\" 1; \"Right\" 2; "},
        {"button.is", 43,
         "\"\" 1-8; \"Active\" 21-28; \"Arrow\" 32; \"ArrowLeft\" 37; \"ArrowRight\" 36; \"ArrowSm\" 33; "
         "\"ArrowUp\" 34; \"ArrowUpDn\" 35; \"Color\" 80; \"DynListArrow\" 70; \"DynListCircle\" 71; \"HR\" 60; "
         "\"IconCMD\" 51; \"IconCTRL\" 50; \"IconLMB\" 40; \"IconLMBD\" 41; \"IconRMB\" 42; \"IconRMBD\" 43; "
         "\"IconWheel\" 44; \"Lamp\" 30; \"LampOff\" 31; \"Pushed\" 11-18; "},
        {"buttonab.is", 3, "\"\" 1; \"Active\" 3; \"B\" 2; \"Pushed\" 3; "},
        {"buttonreal.is", 24, "\"\" 1-8; \"Active\" 21-28; \"Pushed\" 11-18; "},
        {"checkbox.is", 3, "\"\" 1; \"Active\" 1; \"Pushed\" 3; \"Tick\" 2; "},
        {"close.is", 2, "\"\" 1; \"Pushed\" 2; "},
        {"csurface.is", 44, ""},
        {"editbox.is", 8, "\"\" 1-8; "},
        {"frame.is", 8, "\"\" 1-8; "},
        {"instancename.is", 8, "\"\" 1-8; "},
        {"levelmeter.is", 8, "\"\" 1-8; "},
        {"multichange.is", 8, "\"\" 1-8; "},
        {"popup.is", 8, "\"\" 1-8; "},
        {"popup2.is", 8, "\"\" 1-8; "},
        {"shadow.is", 8, "\"\" 1-8; "},
        {"shadowhard.is", 8, "\"\" 1-8; "},
        {"statusbar.is", 8, "\"\" 1-8; "},
        {"globallight.is", 1, "\"\" 1; "},
        {"shadowknob.is", 1, "\"\" 1; "},
        {"groupcaption.is", 3, "\"\" 1-8; \"Pushed\" 1-8; "},
        {"history.is", 6, "\"\" 1-3; \"Active\" 4-6; \"Pushed\" 4-6; "},
        {"knob.is", 86, "\"\" 0-84; \"LabelBG\" 100; "},
        {"listoutline.is", 1, "\"Arrow\" 10; "},
        {"palicon.is", 2, "\"\" 0; \"Active\" 1; \"Pushed\" 1; "},
        {"ruler.is", 24, "\"\" 0-23; "},
        {"scroller.is", 22,
         "\"HBar\" 11-15; \"HBase\" 10; \"HButtonNext\" 16; \"HButtonNextPushed\" 18; \"HButtonPrev\" 17; "
         "\"HButtonPrevPushed\" 19; \"Pan\" 20; \"PanPushed\" 21; \"VBar\" 1-5; \"VBase\" 0; \"VButtonNext\" 6; "
         "\"VButtonNextPushed\" 8; \"VButtonPrev\" 7; \"VButtonPrevPushed\" 9; "},
        {"texture.is", 1, ""},
        {"brelvin.is", 2, "\"\" 0; \"Small\" 1; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (double scale : {0.8, 1.0, 1.25}) {
            SCOPED_TRACE(scale);
            CImageSet set;
            readEmbeddedSet(set, c.file, scale);
            int occupied = 0;
            for (const brv::CImage* image : set.images) {
                if (image == nullptr)
                    continue;
                ++occupied;
                // Without this an image with no layers would pass, since the loop below would
                // check nothing.
                ASSERT_GT(image->layers.count(), 0);
                for (const brv::CImageLayer* layer : image->layers) {
                    EXPECT_EQ(layer->bytesPerPixel, std::string(c.file) == "brelvin.is" ? 4u : 2u);
                    EXPECT_NE(layer->pixels, nullptr) << "read in place";
                    EXPECT_EQ(layer->pixelBuffer.size(), 0) << "no bulk byte copied";
                    EXPECT_LE(layer->colorSlot, 3u);
                }
            }
            EXPECT_EQ(occupied, c.images);
            EXPECT_EQ(rangesOf(set), c.ranges);
        }
    }
}

TEST(CImageSet, CheckBoxAndKnobGeometryFollowTheScale)
{
    struct Case { double scale; uint32_t box; int32_t offset; uint32_t bitmap; uint32_t knob; };
    // 1.1 keeps the 1.0 variants, 1.15 the 1.25 ones, 1.125 (equally near) the earlier 1.0.
    // The knob's layers span its whole 70-pixel area.
    const Case cases[] = {{1.0, 24, -8, 40, 70}, {0.8, 19, -6, 32, 56}, {1.25, 30, -10, 50, 88},
                          {1.1, 24, -8, 40, 70}, {1.15, 30, -10, 50, 88}, {1.125, 24, -8, 40, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        CImageSet checkbox;
        readEmbeddedSet(checkbox, "checkbox.is", c.scale);
        const brv::CImageLayer& box = *checkbox.images[1]->layers[0];
        EXPECT_EQ(box.width, c.box);
        EXPECT_EQ(box.height, c.box);
        EXPECT_EQ(box.offsetX, c.offset);
        EXPECT_EQ(box.offsetY, c.offset);
        EXPECT_EQ(box.bitmapWidth, c.bitmap);
        EXPECT_EQ(box.bitmapHeight, c.bitmap);
        EXPECT_EQ(box.bytesPerPixel, 2u);
        CImageSet knob;
        readEmbeddedSet(knob, "knob.is", c.scale);
        EXPECT_EQ(knob.images[42]->layers[0]->width, c.knob);
    }
}

TEST(CImageSet, ReadFromAFileCopiesThePixelsTheEmbeddedReadBorrows)
{
    brv::CEmbeddedFile data = embedded("../../../Gfx/Imagesets/button.is");
    // The file holds the same bytes as the embedded set, so differences between the two reads come
    // from where the data was found.
    TemporaryFile copy(Bytes(data.data, data.data + data.size));
    CImageSet fromFile;
    // The same method serves both cases; the path alone decides between a file on disk and
    // embedded data.
    ASSERT_EQ(fromFile.loadFromResource(brv::CString(copy.path().c_str())), nullptr);
    CImageSet inPlace;
    ASSERT_EQ(inPlace.loadFromResource(brv::CString("../../../Gfx/Imagesets/button.is")), nullptr);
    ASSERT_EQ(fromFile.images.count(), inPlace.images.count());
    for (int i = 0; i < inPlace.images.count(); ++i) {
        if (inPlace.images[i] == nullptr)
            continue;
        const brv::CImageLayer& copied = *fromFile.images[i]->layers[0];
        const brv::CImageLayer& borrowed = *inPlace.images[i]->layers[0];
        // A layer has its pixels in one of two places: pixels points at borrowed bytes, or it is
        // null and pixelBuffer owns a copy.
        EXPECT_EQ(copied.pixels, nullptr);
        EXPECT_EQ(copied.pixelBuffer.size(), borrowed.pixelBytes);
        EXPECT_EQ(borrowed.pixelBuffer.size(), 0);
        // currentPixels gives the bytes wherever they live, so the contents can be compared
        // directly.
        EXPECT_EQ(std::memcmp(copied.currentPixels(), borrowed.currentPixels(), static_cast<size_t>(borrowed.pixelBytes)), 0);
        EXPECT_EQ(copied.fillShade, borrowed.fillShade);
    }
}
