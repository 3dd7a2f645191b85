/*
 * Loads and stores a pen's pre-rendered stamps. A record holds the width, the sub-pixel depth, the
 * scales of its variants and then, for each variant, a stamp size, an origin and a stamp block.
 * read() keeps just the variant chosen for the user-interface scale, in stamps or stampBuffer, and
 * steps over the others. write() takes its stamps from the variants table alone, which read() does
 * not fill, so a brush that was only read writes no variants.
 */
#include "Other/Graphics/CBrush.h"

#include <charconv>
#include <cmath>

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/SetReading.h"

namespace brv {

namespace {

// Smallest stored variant: stampSize, origin and an empty stamp block.
constexpr uint32_t kMinVariantBytes = 4 + 8 + 4;
// A scale and its variant.
constexpr uint32_t kMinScaleAndVariantBytes = 8 + kMinVariantBytes;

} // namespace

CErrorChain* CBrush::read(CInputStream& input, double uiScale)
{
    // Emptied first, so that reading into a used brush cannot leave old stamps beside the new
    // width and depth.
    stampBuffer.release();
    stamps = nullptr;
    stampSize = 0;
    origin = 0.0;
    width = 0.0;
    subpixelBits = 0;

    if (CErrorChain* chain = input.readDouble(&width))
        return BRV_PASS(chain, CString::emptyString);
    // Every stroke costs stamps in proportion to 1 / width: a damaged width is refused before
    // anything draws with it.
    if (!(width == 0.0 || width >= kNarrowestWidth)) {
        // The shortest text that reads back as the stored value: 1e-06, 5e-324, -nan.
        char text[32];
        *std::to_chars(text, text + sizeof text - 1, width).ptr = '\0';
        // NaN arrives here as well, since it fails both comparisons and the test is a negation.
        // Besides 0, the smallest width let through is 4 / 256 = 0.015625 pixel. The message text
        // was made above, before this reset.
        width = 0.0;
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CBrush_read_BadWidth Brush width %1 is narrower than a stroke can show (0, or "
                         "at least %2 pixels).",
                         CString(text), CString::fromReal(kNarrowestWidth, 6));
    }
    if (CErrorChain* chain = input.readUInt32(&subpixelBits))
        return BRV_PASS(chain, CString::emptyString);
    uint32_t n;
    // The smallest scale and variant take 8 + 16 = 24 bytes, so a count of 100 stands for at least
    // 2400 bytes of data.
    if (CErrorChain* chain = readRecordCount(input, kMinScaleAndVariantBytes, "brush variants", &n))
        return BRV_PASS(chain, CString::emptyString);
    int32_t chosen;
    // All the scales stand before the first variant, so the choice is made here and the loop below
    // needs to load only one stamp block.
    if (CErrorChain* chain = readScaleChoice(input, n, uiScale, &chosen))
        return BRV_PASS(chain, CString::emptyString);

    for (uint32_t i = 0; i < n; ++i) {
        uint32_t size;
        double at;
        if (CErrorChain* chain = input.readUInt32(&size))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = input.readDouble(&at))
            return BRV_PASS(chain, CString::emptyString);
        // The size and origin of a variant that is not chosen are read only to move past them and
        // are not checked. Its block must still be skipped, so that the stream ends up at the next
        // variant or behind the record.
        if (static_cast<int32_t>(i) != chosen) {
            if (CErrorChain* chain = input.skipDataBuffer())
                return BRV_PASS(chain, CString::emptyString);
            continue;
        }
        // Drawing indexes stamps by these numbers: they are checked before anything trusts them.
        if (subpixelBits > kMaxSubpixelBits || size < 1 || size > kMaxStampSize || !std::isfinite(at))
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CBrush_read_BadVariant Damaged brush (subpixel bits %1, stamp size %2, "
                             "origin %3).",
                             CString::fromReal(subpixelBits, 0), CString::fromReal(size, 0),
                             CString::fromReal(at, 3));
        const uint8_t* view;
        int32_t viewSize;
        if (CErrorChain* chain = viewDataBlock(input, &view, &viewSize))
            return BRV_PASS(chain, CString::emptyString);
        int64_t have = viewSize;
        // No view means the block could not be borrowed from the stream's memory, so it is copied
        // into stampBuffer. A borrowed view is valid only as long as that memory is.
        if (view == nullptr) {
            if (CErrorChain* chain = input.readDataBuffer(stampBuffer))
                return BRV_PASS(chain, CString::emptyString);
            have = stampBuffer.size();
        }
        // The size must match exactly, as drawing finds a stamp by multiplication: depth 2 and
        // side 5 need 16 stamps of 25 bytes, 400 in all. The depth was limited to 8 above, which
        // keeps the shift in stampBytes() in range; the largest block is 65536 × 4096 = 268435456
        // bytes.
        if (have != stampBytes(subpixelBits, size)) {
            // stamps is still null here, so with the copy released currentStamps() returns null
            // after this error.
            stampBuffer.release();
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CBrush_read_BadStamps Brush stamp block of %1 bytes, expected %2.",
                             CString::fromReal(static_cast<double>(have), 0),
                             CString::fromReal(static_cast<double>(stampBytes(subpixelBits, size)), 0));
        }
        // Set only after all checks have passed. For a copied block view is null, and
        // currentStamps() then turns to stampBuffer.
        stamps = view;
        stampSize = size;
        origin = at;
    }
    return nullptr;
}

// The field order must stay the same as in read(), since nothing in the record names its fields.
CErrorChain* CBrush::write(COutputStream& output) const
{
    if (CErrorChain* chain = output.writeDouble(width))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(subpixelBits))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeVariantScales(output, variants))
        return BRV_PASS(chain, CString::emptyString);
    // The scales were written from this same table; the entries must follow in the same order,
    // because read() pairs a scale with its variant by index alone.
    for (auto* entry : variants) {
        const CBrushVariant& v = entry->value;
        if (CErrorChain* chain = output.writeUInt32(v.stampSize))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = output.writeDouble(v.origin))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = output.writeDataBuffer(v.stampBuffer.data(), v.stampBuffer.size()))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

} // namespace brv
