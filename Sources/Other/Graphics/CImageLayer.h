#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CInputStream;
class COutputStream;

/// One scale's coded bitmap of a layer, kept only while a set is built for writing.
struct CLayerVariant
{
    CDataBuffer pixelBuffer;
    uint32_t width = 0;
    uint32_t height = 0;
    double advance = 0.0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    uint32_t bitmapWidth = 0;
    uint32_t bitmapHeight = 0;
};

/// One run-length coded bitmap of an image or a glyph, tinted by one of the view's colour
/// slots. Pixel data: u16 row count (= bitmapHeight), one u32 offset per row (the byte
/// position of the row's first run from the start of the data; 0 for an empty row), then
/// the rows' runs. A run header's bits 0-1 give the kind (0 transparent, 1 partial,
/// 2 opaque), bit 2 the long form; its length is bits 3-7 of one byte, or the two bytes as a
/// little-endian u16 shifted right by 3 (at most 8191). A partial pixel stores bytesPerPixel
/// bytes, an opaque one bytesPerPixel - 1 (its coverage is 255):
///   1: coverage (drawn in shade 255 of the tint); 2: shade index, coverage;
///   4: blue, green, red, coverage (true colour, not tinted).
/// A non-empty row's runs add up to bitmapWidth exactly.
///
/// A layer read from a stream holds one current variant (the scale nearest the
/// user-interface scale): pixels borrowed from stream memory or pixelBuffer owned. Every
/// layer that read() accepts has passed checkPixels, so drawing may follow its offsets and
/// runs without further checks; a layer whose read fails is cleared. Owned by its image (or
/// the control that coded it); read-only after loading.
class CImageLayer : public CPooled
{
public:
    /// Longest run a header can hold.
    static constexpr int32_t kMaxRun = 8191;
    /// Largest row count the u16 field holds.
    static constexpr int32_t kMaxRows = 65535;
    /// fillShade of a new layer, and of one whose data names no shade.
    static constexpr uint32_t kDefaultFillShade = 128;

    CImageLayer() = default;

    /// Reads one layer record at uiScale and derives fillShade. Refuses (and clears the
    /// layer) a bytesPerPixel other than 1, 2 or 4 and a chosen variant whose pixel data
    /// fails checkPixels.
    [[nodiscard]] CErrorChain* read(CInputStream& input, double uiScale);
    /// Writes colorSlot, bytesPerPixel and every entry of variants.
    [[nodiscard]] CErrorChain* write(COutputStream& output) const;
    /// Frees the current pixel data and zeroes the geometry; colorSlot, bytesPerPixel,
    /// fillShade and variants stay.
    void clear();

    /// Codes a source bitmap (rows from the top, no gaps; pixels blue, green, red and, with
    /// 32 bits, alpha) into pixel data. With 32 bits alpha < 4 is transparent, > 248 opaque,
    /// else partial; other depths are all opaque. The shade index is the blue byte. With
    /// asVariant the data goes to variants[scale], else it becomes the current variant
    /// (pixelBuffer). colorSlot and bytesPerPixel take the given values; fillShade stays.
    /// A height above 65535, a negative size, bytesPerPixel other than 1, 2 or 4, or a
    /// NaN scale leaves the layer cleared (and variants unchanged).
    void encodePixels(double scale, uint32_t slot, const uint8_t* source, int32_t sourceWidth,
                      int32_t sourceHeight, int32_t sourceBits, int32_t newOffsetX, int32_t newOffsetY,
                      int32_t extraWidth, int32_t extraHeight, double newAdvance, uint32_t newBytesPerPixel,
                      bool asVariant);

    /// Checks coded pixel data before anything trusts it: the row count equals rows, every
    /// offset is 0 or inside the data past the offset table, and every non-empty row is a
    /// sequence of runs of kinds 0 to 2, inside the data, adding up to width. Null when sound.
    [[nodiscard]] static CErrorChain* checkPixels(const uint8_t* data, int32_t size, uint32_t bytesPerPixel,
                                                  uint32_t width, uint32_t rows);
    /// The shade a fill matching the layer takes: 255 without rows or data; else the byte two
    /// after the first of the bytes at start + 0, 2, ..., 18 (start the first row's offset)
    /// whose low two bits are 1 or 2, both bytes inside the data; else 128.
    static uint32_t deriveFillShade(const uint8_t* data, int32_t size);

    /// The current pixel data (pixels, else pixelBuffer), or null; pixelBytes long.
    const uint8_t* currentPixels() const
    {
        return pixels != nullptr ? pixels : (pixelBuffer.size() > 0 ? pixelBuffer.data() : nullptr);
    }

    uint32_t colorSlot = 0;
    CDataBuffer pixelBuffer;            // owned pixel data of the current variant
    const uint8_t* pixels = nullptr;    // current pixel data inside stream memory, or null
    COrderedMap<double, CLayerVariant> variants;    // scale -> variant, for writing
    uint32_t fillShade = kDefaultFillShade;
    uint32_t bytesPerPixel = 0;
    uint32_t width = 0;                 // nominal size, for layout; a glyph's cell
    uint32_t height = 0;
    double advance = 0.0;               // a glyph's advance, whole pixels; 0 for images
    int32_t offsetX = 0;                // bitmap's left edge from the image's origin
    int32_t offsetY = 0;                // bitmap's top edge (glyphs: negative above the baseline)
    uint32_t bitmapWidth = 0;
    uint32_t bitmapHeight = 0;
    int32_t pixelBytes = 0;             // length of the current pixel data

private:
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;
};

} // namespace brv
