#pragma once

// Helpers of the bitmap, stroke and tile tests: colours with a known ramp, hand-made image
// layers and brushes, and plain per-pixel references of the raster operations that clip
// rectangle by rectangle, written independently of the code under test.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"

namespace bmtest {

/// A colour whose shade i is red i, green 255 − i, blue i / 2.
inline void makeColour(brv::CColor& colour, double opacity)
{
    uint8_t ramp[brv::CColor::kRampBytes];
    for (int i = 0; i < 256; ++i) {
        ramp[i] = static_cast<uint8_t>(i);
        ramp[256 + i] = static_cast<uint8_t>(255 - i);
        ramp[512 + i] = static_cast<uint8_t>(i / 2);
    }
    EXPECT_TRUE(colour.setOwned(opacity, ramp));
}

/// Fills bitmap with a pattern that differs in every byte.
inline void pattern(brv::CLinearBitmap& bitmap, uint32_t seed)
{
    for (int32_t i = 0; i < bitmap.width * bitmap.height * 4; ++i)
        bitmap.pixels[i] = static_cast<uint8_t>((i * 37 + seed * 101 + (i >> 3)) & 0xFF);
}

inline std::vector<uint8_t> bytesOf(const brv::CLinearBitmap& bitmap)
{
    return std::vector<uint8_t>(bitmap.pixels, bitmap.pixels + bitmap.width * bitmap.height * 4);
}

/// One run of a hand-made layer: kind 0 transparent, 1 partial, 2 opaque; its pixels' bytes
/// (bytesPerPixel each for partial, one less for opaque); longHeader codes the two-byte form.
struct Run
{
    int kind;
    int length;
    std::vector<uint8_t> bytes;
    bool longHeader = false;
};

/// Codes rows of runs (an empty row: offset 0) into layer's pixel data.
inline void buildLayer(brv::CImageLayer& layer, uint32_t bytesPerPixel, int32_t width,
                       const std::vector<std::vector<Run>>& rows, int32_t offsetX = 0, int32_t offsetY = 0)
{
    std::vector<uint8_t> data;
    data.push_back(static_cast<uint8_t>(rows.size()));
    data.push_back(static_cast<uint8_t>(rows.size() >> 8));
    data.resize(2 + 4 * rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        uint32_t offset = rows[r].empty() ? 0 : static_cast<uint32_t>(data.size());
        std::memcpy(&data[2 + 4 * r], &offset, 4);
        for (const Run& run : rows[r]) {
            if (run.longHeader) {
                uint32_t head = static_cast<uint32_t>(run.length) << 3 | 4 | static_cast<uint32_t>(run.kind);
                data.push_back(static_cast<uint8_t>(head));
                data.push_back(static_cast<uint8_t>(head >> 8));
            } else {
                data.push_back(static_cast<uint8_t>(run.length << 3 | run.kind));
            }
            data.insert(data.end(), run.bytes.begin(), run.bytes.end());
        }
    }
    uint8_t* block = layer.pixelBuffer.allocate(static_cast<int32_t>(data.size()));
    std::memcpy(block, data.data(), data.size());
    layer.pixels = nullptr;
    layer.pixelBytes = static_cast<int32_t>(data.size());
    layer.bytesPerPixel = bytesPerPixel;
    layer.bitmapWidth = static_cast<uint32_t>(width);
    layer.bitmapHeight = static_cast<uint32_t>(rows.size());
    layer.width = layer.bitmapWidth;
    layer.height = layer.bitmapHeight;
    layer.offsetX = offsetX;
    layer.offsetY = offsetY;
}

/// A brush of the given pen width with 2^(2g) stamps of size × size bytes.
inline void makeBrush(brv::CBrush& brush, double width, uint32_t g, uint32_t size, double origin,
                      const std::vector<uint8_t>& stamps)
{
    brush.width = width;
    brush.subpixelBits = g;
    brush.stampSize = size;
    brush.origin = origin;
    brush.stamps = nullptr;
    uint8_t* block = brush.stampBuffer.allocate(static_cast<int32_t>(stamps.size()));
    std::memcpy(block, stamps.data(), stamps.size());
}

/// The rectangle's pixels inside a w × h bitmap, by plain comparison.
inline bool inside(const brv::CPixelRect& r, int64_t x, int64_t y)
{
    return r.width > 0 && r.height > 0 && x >= r.x && x < int64_t{r.x} + r.width && y >= r.y
           && y < int64_t{r.y} + r.height;
}

/// Reference fill: every pixel of rect inside the bitmap, α as fillRect computes it.
inline void referenceFill(std::vector<uint8_t>& px, int32_t w, int32_t h, const brv::CPixelRect& r,
                          const brv::CColor& colour, int shade, int alpha)
{
    const int s[3] = {colour.blue(shade), colour.green(shade), colour.red(shade)};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!inside(r, x, y) || alpha == 0)
                continue;
            uint8_t* d = &px[(y * w + x) * 4];
            for (int b = 0; b < 3; ++b)
                d[b] = alpha == 255 ? static_cast<uint8_t>(s[b])
                                    : static_cast<uint8_t>((s[b] * alpha + d[b] * (256 - alpha)) / 256);
        }
}

/// Decodes a layer into per-pixel (kind, bytes) without any clipping: the oracle of
/// drawImageLayer. kind −1 for pixels of empty rows.
struct DecodedPixel
{
    int kind = -1;
    uint8_t bytes[4] = {0, 0, 0, 0};
};

inline std::vector<DecodedPixel> decodeLayer(const brv::CImageLayer& layer)
{
    const int32_t w = static_cast<int32_t>(layer.bitmapWidth);
    const int32_t h = static_cast<int32_t>(layer.bitmapHeight);
    const int p = static_cast<int>(layer.bytesPerPixel);
    const uint8_t* data = layer.currentPixels();
    std::vector<DecodedPixel> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t r = 0; r < h; ++r) {
        uint32_t offset;
        std::memcpy(&offset, data + 2 + 4 * r, 4);
        if (offset == 0)
            continue;
        const uint8_t* at = data + offset;
        int32_t x = 0;
        while (x < w) {
            int kind = at[0] & 3;
            int n = at[0] >> 3;
            if (at[0] & 4) {
                n = (at[0] | at[1] << 8) >> 3;
                at += 2;
            } else {
                at += 1;
            }
            int q = kind == 0 ? 0 : (kind == 1 ? p : p - 1);
            for (int i = 0; i < n; ++i, ++x) {
                DecodedPixel& d = out[static_cast<size_t>(r) * w + x];
                d.kind = kind;
                std::memcpy(d.bytes, at, static_cast<size_t>(q));
                at += q;
            }
        }
    }
    return out;
}

/// Reference drawImageLayer: each decoded pixel inside clip ∩ bitmap, by the blend table.
inline void referenceLayer(std::vector<uint8_t>& px, int32_t w, int32_t h, const brv::CImageLayer& layer,
                           int32_t x0, int32_t y0, const brv::CPixelRect& clip, const brv::CColor& colour,
                           double opacity, bool forceOpaque)
{
    const std::vector<DecodedPixel> decoded = decodeLayer(layer);
    const int p = static_cast<int>(layer.bytesPerPixel);
    double a = opacity < 0 ? 0 : (opacity > 1 ? 1 : opacity);
    double co = colour.opacity < 0 ? 0 : (colour.opacity > 1 ? 1 : colour.opacity);
    const int64_t k = static_cast<int64_t>(32768.0 * co * a);
    const bool full = forceOpaque || k >= 32640;
    for (int32_t ly = 0; ly < static_cast<int32_t>(layer.bitmapHeight); ++ly)
        for (int32_t lx = 0; lx < static_cast<int32_t>(layer.bitmapWidth); ++lx) {
            const DecodedPixel& dp = decoded[static_cast<size_t>(ly) * layer.bitmapWidth + lx];
            const int64_t bx = int64_t{x0} + layer.offsetX + lx;
            const int64_t by = int64_t{y0} + layer.offsetY + ly;
            if (dp.kind <= 0 || !inside(clip, bx, by) || bx < 0 || by < 0 || bx >= w || by >= h)
                continue;
            int s[3];
            if (p == 4) {
                s[0] = dp.bytes[0];
                s[1] = dp.bytes[1];
                s[2] = dp.bytes[2];
            } else {
                const int shade = p == 1 ? 255 : dp.bytes[0];
                s[0] = colour.blue(shade);
                s[1] = colour.green(shade);
                s[2] = colour.red(shade);
            }
            const int64_t c = dp.kind == 1 ? dp.bytes[p - 1] : 255;
            uint8_t* d = &px[(by * w + bx) * 4];
            for (int b = 0; b < 3; ++b) {
                const int64_t dv = d[b];
                int64_t v;
                if (full)
                    v = dp.kind == 2 ? s[b] : (dv * 256 + (s[b] - dv) * c) >> 8;
                else if (dp.kind == 2)
                    v = (dv * 32768 + (s[b] - dv) * k) >> 15;
                else
                    v = (dv * 8388608 + (s[b] - dv) * c * k) >> 23;
                d[b] = static_cast<uint8_t>(v);
            }
        }
}

} // namespace bmtest
