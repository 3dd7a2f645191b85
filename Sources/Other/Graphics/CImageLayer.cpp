/*
 * Loads, checks, writes and builds the run-coded pixels of an image layer. A coded block holds a
 * 16-bit row count, a 32-bit offset per row, and then the runs. read() walks all the stored
 * variants but keeps only the one chosen for the scale, borrowing or copying its block and passing
 * it through checkPixels(). encodePixels() produces the same coding from raw pixels, either for
 * the layer itself or for its variants table, and write() stores that table.
 */
#include "Other/Graphics/CImageLayer.h"

#include <cmath>
#include <cstring>

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/SetReading.h"

namespace brv {

namespace {

// Smallest stored variant: seven geometry fields and an empty data block.
constexpr uint32_t kMinVariantBytes = 4 + 4 + 8 + 4 + 4 + 4 + 4 + 4;
// 44 bytes: an 8-byte scale from the list ahead of the variants, and 36 for the variant itself.
constexpr uint32_t kMinScaleAndVariantBytes = 8 + kMinVariantBytes;
// Run kinds.
constexpr int kTransparent = 0;
constexpr int kPartial = 1;
constexpr int kOpaque = 2;
// Bytes fillShade examines past the start, two apart.
constexpr int32_t kFillShadeProbes = 10;
// The encoder's output grows by this much beyond what a run needs.
constexpr int32_t kGrowBytes = 8192;

// Builds the little-endian value byte by byte, because the row offsets begin at byte 2 and need
// not be aligned.
uint32_t u32At(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool validBytesPerPixel(uint32_t bpp)
{
    return bpp == 1 || bpp == 2 || bpp == 4;
}

CErrorChain* damaged(const char* what, int64_t a, int64_t b)
{
    return BRV_ERROR(CString::emptyString, "@brvstr_CImageLayer_read_BadPixels Damaged image layer: %1 (%2, %3).",
                     CString(what), CString::fromReal(static_cast<double>(a), 0),
                     CString::fromReal(static_cast<double>(b), 0));
}

// Writes the coded rows; grows out as needed. Returns false when memory ran out.
class RunWriter
{
public:
    explicit RunWriter(CDataBuffer& out) : out(out) {}

    // Must precede put(), which writes without a bounds check. The sum is taken in 64 bits so it
    // cannot wrap, and a size beyond the int32 range is refused.
    bool reserve(int32_t more)
    {
        if (int64_t{used} + more <= out.size())
            return true;
        int64_t wanted = int64_t{used} + more + kGrowBytes;
        if (wanted > 0x7FFFFFFF)
            return false;
        return out.resize(static_cast<int32_t>(wanted)) != nullptr;
    }
    // The pointer holds only until the next reserve(), which may move the buffer.
    uint8_t* at(int32_t position) { return out.data() + position; }
    void put(uint8_t byte) { out.data()[used++] = byte; }

    CDataBuffer& out;
    int32_t used = 0;
};

// Sorts a pixel by its alpha byte: 0 to 3 is transparent, 4 to 248 partial, 249 to 255 opaque.
// Sources of 24 bits have no alpha and count as opaque throughout.
int classify(const uint8_t* pixel, int32_t sourceBits)
{
    if (sourceBits != 32)
        return kOpaque;
    if (pixel[3] < 4)
        return kTransparent;
    return pixel[3] > 248 ? kOpaque : kPartial;
}

} // namespace

// Resets the geometry and pixels only; colorSlot, bytesPerPixel, fillShade and the variants keep
// their values.
void CImageLayer::clear()
{
    pixelBuffer.release();
    pixels = nullptr;
    pixelBytes = 0;
    width = 0;
    height = 0;
    advance = 0.0;
    offsetX = 0;
    offsetY = 0;
    bitmapWidth = 0;
    bitmapHeight = 0;
}

// Walks each row as a drawing routine would, checking that every header and pixel lies inside the
// block and that the runs fill the row exactly. Positions are kept in 64 bits so that sums of
// stored values cannot wrap.
CErrorChain* CImageLayer::checkPixels(const uint8_t* data, int32_t size, uint32_t bpp, uint32_t rowWidth,
                                      uint32_t rows)
{
    if (!validBytesPerPixel(bpp))
        return damaged("bytes per pixel", bpp, 0);
    if (data == nullptr || size < 2)
        return damaged("no row count", size, 0);
    const uint32_t rowCount = uint32_t{data[0]} | uint32_t{data[1]} << 8;
    if (rowCount != rows)
        return damaged("row count differs from the bitmap height", rowCount, rows);
    // The runs begin after the offset table: with 3 rows, at 2 + 12 = byte 14.
    const int64_t runsStart = 2 + int64_t{4} * rowCount;
    if (runsStart > size)
        return damaged("row offsets past the data", runsStart, size);
    for (uint32_t row = 0; row < rowCount; ++row) {
        const uint32_t offset = u32At(data + 2 + 4 * row);
        // Offset 0 marks a fully transparent row, which has no runs to check.
        if (offset == 0)
            continue;
        if (offset < runsStart || offset >= static_cast<uint32_t>(size))
            return damaged("row offset outside the runs", offset, size);
        int64_t at = offset;
        int64_t covered = 0;
        // Each pass moves past at least one header byte, so runs of length 0 cannot keep the loop
        // going for ever.
        while (covered < rowWidth) {
            if (at >= size)
                return damaged("row runs past the data", row, at);
            const uint8_t head = data[at];
            const int kind = head & 3;
            int64_t length = head >> 3;
            int64_t headBytes = 1;
            // Bits 0 and 1 hold the kind, bit 2 announces a second header byte, and the rest is
            // the length. Bytes 0x46 0x01 form 326: kind 2, long form, length 326 >> 3 = 40.
            if ((head & 4) != 0) {
                if (at + 1 >= size)
                    return damaged("run header past the data", row, at);
                length = (uint32_t{head} | uint32_t{data[at + 1]} << 8) >> 3;
                headBytes = 2;
            }
            if (kind == 3)
                return damaged("run of kind 3", row, at);
            // A partial pixel carries its alpha as one of its bpp bytes, and an opaque one omits
            // it. With bpp 1 an opaque run is therefore just a header.
            int64_t pixelBytesEach = kind == kTransparent ? 0 : (kind == kPartial ? bpp : bpp - 1);
            at += headBytes + length * pixelBytesEach;
            covered += length;
            if (at > size)
                return damaged("run pixels past the data", row, at);
        }
        // The loop can overshoot: runs of 8 and 4 cover 12 pixels of a 10-pixel row and are
        // refused here.
        if (covered != rowWidth)
            return damaged("runs not adding up to the bitmap width", covered, rowWidth);
    }
    return nullptr;
}

// Samples the block without decoding its runs. From the first row's offset it tests every second
// byte, up to ten of them, and returns the byte two places after the first one whose low bits are
// 1 or 2. A block without rows gives 255.
uint32_t CImageLayer::deriveFillShade(const uint8_t* data, int32_t size)
{
    if (data == nullptr || size < 2)
        return 255;
    const uint32_t rowCount = uint32_t{data[0]} | uint32_t{data[1]} << 8;
    if (rowCount == 0)
        return 255;
    const int64_t start = size >= 6 ? u32At(data + 2) : 0;
    for (int32_t k = 0; k < kFillShadeProbes; ++k) {
        const int64_t at = start + 2 * k;
        if (at + 2 >= size)
            break;
        const int kind = data[at] & 3;
        if (kind == 1 || kind == 2)
            return data[at + 2];
    }
    return kDefaultFillShade;
}

CErrorChain* CImageLayer::read(CInputStream& input, double uiScale)
{
    clear();
    if (CErrorChain* chain = input.readUInt32(&colorSlot))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = input.readUInt32(&bytesPerPixel))
        return BRV_PASS(chain, CString::emptyString);
    if (!validBytesPerPixel(bytesPerPixel))
        return BRV_PASS(damaged("bytes per pixel", bytesPerPixel, 0), CString::emptyString);
    uint32_t n;
    if (CErrorChain* chain = readRecordCount(input, kMinScaleAndVariantBytes, "layer variants", &n))
        return BRV_PASS(chain, CString::emptyString);
    int32_t chosen;
    // The scales stand in a list before the variants, so the index to keep is known before the
    // first variant is read.
    if (CErrorChain* chain = readScaleChoice(input, n, uiScale, &chosen))
        return BRV_PASS(chain, CString::emptyString);

    // The loop goes on after the chosen variant because the stream must end up past the whole
    // layer record. With no variants the layer stays cleared and fillShade becomes 255.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w, h, bw, bh, ox, oy;
        double adv;
        CErrorChain* chain = input.readUInt32(&w);
        if (chain == nullptr)
            chain = input.readUInt32(&h);
        if (chain == nullptr)
            chain = input.readDouble(&adv);
        if (chain == nullptr)
            chain = input.readUInt32(&ox);
        if (chain == nullptr)
            chain = input.readUInt32(&oy);
        if (chain == nullptr)
            chain = input.readUInt32(&bw);
        if (chain == nullptr)
            chain = input.readUInt32(&bh);
        if (chain != nullptr) {
            // The chosen variant may already be loaded when a later one fails, so it is dropped as
            // well.
            clear();
            return BRV_PASS(chain, CString::emptyString);
        }
        if (static_cast<int32_t>(i) != chosen) {
            // An unwanted variant still has its pixel block in the stream, which must be passed
            // over to reach the next one.
            if (CErrorChain* skip = input.skipDataBuffer()) {
                clear();
                return BRV_PASS(skip, CString::emptyString);
            }
            continue;
        }
        width = w;
        height = h;
        advance = adv;
        // Offsets are stored as unsigned words and may be negative: 0xFFFFFFFF becomes -1.
        offsetX = static_cast<int32_t>(ox);
        offsetY = static_cast<int32_t>(oy);
        bitmapWidth = bw;
        bitmapHeight = bh;
        const uint8_t* view;
        int32_t viewSize;
        chain = viewDataBlock(input, &view, &viewSize);
        // No error and no view means the block cannot be borrowed, so it is copied into
        // pixelBuffer.
        if (chain == nullptr && view == nullptr)
            chain = input.readDataBuffer(pixelBuffer);
        if (chain != nullptr) {
            clear();
            return BRV_PASS(chain, CString::emptyString);
        }
        // A null pixels means that pixelBuffer holds the block.
        pixels = view;
        pixelBytes = view != nullptr ? viewSize : pixelBuffer.size();
        // Drawing follows the offsets and runs without checks of its own: a layer that
        // fails here is cleared, so a kept image never draws damaged data.
        if (CErrorChain* bad = checkPixels(currentPixels(), pixelBytes, bytesPerPixel, bitmapWidth, bitmapHeight)) {
            clear();
            return BRV_PASS(bad, CString::emptyString);
        }
    }
    fillShade = deriveFillShade(currentPixels(), pixelBytes);
    return nullptr;
}

CErrorChain* CImageLayer::write(COutputStream& output) const
{
    if (CErrorChain* chain = output.writeUInt32(colorSlot))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(bytesPerPixel))
        return BRV_PASS(chain, CString::emptyString);
    // All the scales go out before the first variant, and the loop below follows the same table,
    // so index i means the same variant in both lists when they are read back.
    if (CErrorChain* chain = writeVariantScales(output, variants))
        return BRV_PASS(chain, CString::emptyString);
    // Only the variants table is stored; the geometry and pixels held directly in the layer are
    // not.
    for (auto* entry : variants) {
        const CLayerVariant& v = entry->value;
        CErrorChain* chain = output.writeUInt32(v.width);
        if (chain == nullptr)
            chain = output.writeUInt32(v.height);
        if (chain == nullptr)
            chain = output.writeDouble(v.advance);
        if (chain == nullptr)
            chain = output.writeUInt32(static_cast<uint32_t>(v.offsetX));
        if (chain == nullptr)
            chain = output.writeUInt32(static_cast<uint32_t>(v.offsetY));
        if (chain == nullptr)
            chain = output.writeUInt32(v.bitmapWidth);
        if (chain == nullptr)
            chain = output.writeUInt32(v.bitmapHeight);
        if (chain == nullptr)
            chain = output.writeDataBuffer(v.pixelBuffer.data(), v.pixelBuffer.size());
        if (chain != nullptr)
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

// Source rows are packed without padding, with alpha as the fourth byte of 32-bit pixels. The new
// block is built in a local buffer and copied over only when complete. Refused arguments or a
// failed reserve() clear the layer, and no error is returned.
void CImageLayer::encodePixels(double scale, uint32_t slot, const uint8_t* source, int32_t sourceWidth,
                               int32_t sourceHeight, int32_t sourceBits, int32_t newOffsetX, int32_t newOffsetY,
                               int32_t extraWidth, int32_t extraHeight, double newAdvance,
                               uint32_t newBytesPerPixel, bool asVariant)
{
    // The row count must fit the two bytes it is written to, and a NaN scale would not equal any
    // table key, itself included.
    if (sourceWidth < 0 || sourceHeight < 0 || sourceHeight > kMaxRows || !validBytesPerPixel(newBytesPerPixel)
        || std::isnan(scale) || (source == nullptr && sourceWidth > 0 && sourceHeight > 0)
        || (sourceBits != 24 && sourceBits != 32)) {
        clear();
        return;
    }
    const int32_t sourceBytes = sourceBits / 8;
    const int32_t bpp = static_cast<int32_t>(newBytesPerPixel);

    CDataBuffer coded;
    RunWriter out(coded);
    const int32_t runsStart = 2 + 4 * sourceHeight;
    if (!out.reserve(runsStart)) {
        clear();
        return;
    }
    out.put(static_cast<uint8_t>(sourceHeight));
    out.put(static_cast<uint8_t>(sourceHeight >> 8));
    // Leaves room for the offset table; each entry is filled in once its row has been coded.
    out.used = runsStart;

    for (int32_t y = 0; y < sourceHeight; ++y) {
        const int32_t rowStart = out.used;
        const uint8_t* row = source + static_cast<int64_t>(y) * sourceWidth * sourceBytes;
        bool onlyTransparent = true;
        for (int32_t x = 0; x < sourceWidth;) {
            const int kind = classify(row + int64_t{x} * sourceBytes, sourceBits);
            int32_t length = 1;
            // A long header has 13 bits for the length, so kMaxRun must not exceed 8191.
            while (x + length < sourceWidth && length < kMaxRun
                   && classify(row + int64_t{x + length} * sourceBytes, sourceBits) == kind)
                ++length;
            // Only a single transparent run across the full width counts; a wider row split at
            // kMaxRun keeps its runs.
            if (kind != kTransparent || length != sourceWidth)
                onlyTransparent = false;
            const int32_t each = kind == kTransparent ? 0 : (kind == kPartial ? bpp : bpp - 1);
            // Covers the longer, two-byte header and all the pixel bytes of the run, so the put()
            // calls below need no checks.
            if (!out.reserve(2 + length * each)) {
                clear();
                return;
            }
            // A length of 31 is the most one byte can take: 31 * 8 + 2 = 250, while 32 * 8 is
            // already 256.
            if (length < 32) {
                out.put(static_cast<uint8_t>(length * 8 + kind));
            } else {
                const uint32_t head = static_cast<uint32_t>(length) * 8 + 4 + kind;
                out.put(static_cast<uint8_t>(head));
                out.put(static_cast<uint8_t>(head >> 8));
            }
            // Per pixel, bpp 4 stores three colour bytes, bpp 2 one and bpp 1 none; a partial
            // pixel adds its alpha after them.
            for (int32_t k = 0; k < length && each > 0; ++k) {
                const uint8_t* p = row + int64_t{x + k} * sourceBytes;
                if (bpp == 4) {
                    out.put(p[0]);
                    out.put(p[1]);
                    out.put(p[2]);
                } else if (bpp == 2) {
                    out.put(p[0]);
                }
                if (kind == kPartial)
                    out.put(p[3]);
            }
            x += length;
        }
        const uint32_t offset = onlyTransparent || sourceWidth == 0 ? 0 : static_cast<uint32_t>(rowStart);
        // Fetched after the row's last reserve(), since an earlier pointer could refer to a buffer
        // that has moved.
        uint8_t* slotAt = out.at(2 + 4 * y);
        slotAt[0] = static_cast<uint8_t>(offset);
        slotAt[1] = static_cast<uint8_t>(offset >> 8);
        slotAt[2] = static_cast<uint8_t>(offset >> 16);
        slotAt[3] = static_cast<uint8_t>(offset >> 24);
    }
    // Trims the spare growth so that the block's size is exactly what was written.
    coded.resize(out.used);

    // These two are written once per layer and apply to every variant, so all variants of a layer
    // must be encoded with the same newBytesPerPixel.
    colorSlot = slot;
    bytesPerPixel = newBytesPerPixel;
    const double rounded = std::round(newAdvance);
    auto fill = [&](CDataBuffer& buffer, uint32_t& w, uint32_t& h, double& adv, int32_t& ox, int32_t& oy,
                    uint32_t& bw, uint32_t& bh) {
        buffer.release();
        uint8_t* to = buffer.allocate(coded.size());
        if (to != nullptr && coded.size() > 0)
            std::memcpy(to, coded.data(), static_cast<size_t>(coded.size()));
        // The extra size counts in the layer's dimensions but not in the bitmap's: a 20-pixel
        // source with extraWidth 4 gives width 24 and bitmapWidth 20.
        w = static_cast<uint32_t>(sourceWidth + extraWidth);
        h = static_cast<uint32_t>(sourceHeight + extraHeight);
        adv = rounded;
        ox = newOffsetX;
        oy = newOffsetY;
        bw = static_cast<uint32_t>(sourceWidth);
        bh = static_cast<uint32_t>(sourceHeight);
    };
    if (asVariant) {
        // A second call with the same scale finds the existing entry and replaces its contents.
        auto* entry = variants.findOrInsert(scale);
        if (entry == nullptr) {
            clear();
            return;
        }
        CLayerVariant& v = entry->value;
        fill(v.pixelBuffer, v.width, v.height, v.advance, v.offsetX, v.offsetY, v.bitmapWidth, v.bitmapHeight);
        return;
    }
    // Drops a view borrowed by an earlier read(), so that the new pixelBuffer is the block in use.
    pixels = nullptr;
    fill(pixelBuffer, width, height, advance, offsetX, offsetY, bitmapWidth, bitmapHeight);
    pixelBytes = pixelBuffer.size();
}

} // namespace brv
