/*
 * Fills, inverts, cross-fades and copies 32-bit bitmaps in memory, and draws run-length coded
 * layers and stroked lines into them. Pixels are four bytes, blue, green and red first. The
 * methods that touch pixels first cut their rectangle with cutToBounds and then address memory
 * without further range checks, so that cut must stay ahead of any pointer arithmetic. An empty
 * bitmap has null pixels and size 0, and the cut fails for it. Lines take a detour through
 * strokeMask, which is created on first use and kept for later calls.
 */
#include "Other/Graphics/CLinearBitmap.h"

#include <cmath>
#include <cstring>

#include "Other/Graphics/ByteBlend.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CStrokeMask.h"
#include "Other/Graphics/PixelBlend.h"

namespace brv {

namespace {

// Run kinds of the layer coding.
constexpr int kTransparent = 0;
constexpr int kPartial = 1;
// Weighted drawing is entered only below 255/256 of full: nearly opaque layers take the
// cheaper full path.
constexpr int32_t kFullModeWeight = 32640;
constexpr int32_t kFullWeight = 32768;

// Copying through memcpy avoids any demand on alignment or aliasing. On a little-endian machine
// blue lands in the low 8 bits and red in bits 16 to 23, the layout that fillRect's masks rely on.
uint32_t loadPixel(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void storePixel(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// The opacity of a call: the caller's times the colour's, each clamped; NaN stays NaN.
double combinedOpacity(double opacity, const CColor& colour)
{
    return clampUnit(opacity) * clampUnit(colour.opacity);
}

// Weighted opaque pixel: (d × 2^15 + (s − d) × k) >> 15.
inline void blendWeightedOpaque(uint8_t* d, const uint8_t* s, int32_t k)
{
    // With d = 100, s = 200 and k = 16384 the sum is 3276800 + 1638400, and the shift gives 150. A
    // weight from 0 to 32768 keeps the result between d and s, so it fits the byte. The fourth
    // byte is left alone.
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<uint8_t>((d[i] * (1 << 15) + (s[i] - d[i]) * k) >> 15);
}

// Values that stay the same for all runs of one drawImageLayer call, worked out once before the
// row loop.
struct LayerDraw
{
    const CColor* colour;
    uint8_t tint[3];      // blue, green, red of shade 255 (1 byte per pixel)
    int32_t p;            // bytes per pixel
    int32_t k;            // weight, weighted mode
    bool full;
};

// The source colour of one pixel: tint, a shade of the colour, or the stored true colour.
inline const uint8_t* sourceColour(const LayerDraw& draw, const uint8_t* data, uint8_t* scratch)
{
    if (draw.p == 1)
        return draw.tint;
    // The shade differs from pixel to pixel, so it is looked up each time. The result lives in
    // scratch and holds only until the next call.
    if (draw.p == 2) {
        scratch[0] = draw.colour->blue(data[0]);
        scratch[1] = draw.colour->green(data[0]);
        scratch[2] = draw.colour->red(data[0]);
        return scratch;
    }
    return data;
}

// Draws m pixels of one run starting at dest.
void drawRun(const LayerDraw& draw, int kind, const uint8_t* data, uint8_t* dest, int32_t m)
{
    uint8_t scratch[3];
    if (kind == kPartial) {
        const int32_t q = draw.p;
        for (int32_t i = 0; i < m; ++i, data += q, dest += 4) {
            const uint8_t* s = sourceColour(draw, data, scratch);
            // Coverage is the last byte of a partial pixel in all three formats; with one byte per
            // pixel it is the only one.
            const int32_t c = data[q - 1];
            if (draw.full)
                blendCoverageFull(dest, s, c);
            else
                blendCoverageWeighted(dest, s, c * draw.k);
        }
        return;
    }
    // Opaque pixels store no coverage. With one byte per pixel q is 0: the run has no data at all,
    // data never advances, and sourceColour returns the tint without reading it.
    const int32_t q = draw.p - 1;
    for (int32_t i = 0; i < m; ++i, data += q, dest += 4) {
        const uint8_t* s = sourceColour(draw, data, scratch);
        if (draw.full) {
            dest[0] = s[0];
            dest[1] = s[1];
            dest[2] = s[2];
        } else {
            blendWeightedOpaque(dest, s, draw.k);
        }
    }
}

} // namespace

CLinearBitmap::~CLinearBitmap()
{
    freeBlock(pixels);
    freeStrokeMask();
}

void CLinearBitmap::freeStrokeMask()
{
    delete strokeMask;
    // The null lets drawPolyline build a new mask later and keeps the destructor from deleting
    // twice.
    strokeMask = nullptr;
}

bool CLinearBitmap::cutToBounds(CPixelRect& rect, int32_t w, int32_t h)
{
    if (rect.width <= 0 || rect.height <= 0)
        return false;
    // The edges are 64-bit because x + width can pass the int32 range. Example: {-5, 10, 20, 10}
    // on a 12 x 100 bitmap has edges -5 and 15, cut to 0 and 12, which gives {0, 10, 12, 10}. When
    // nothing is left, rect keeps its old values.
    int64_t x0 = rect.x;
    int64_t y0 = rect.y;
    int64_t x1 = x0 + rect.width;
    int64_t y1 = y0 + rect.height;
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 > w)
        x1 = w;
    if (y1 > h)
        y1 = h;
    if (x1 <= x0 || y1 <= y0)
        return false;
    rect = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
            static_cast<int32_t>(y1 - y0)};
    return true;
}

CErrorChain* CLinearBitmap::resize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height)
        return nullptr;
    // The old block goes before the new one is requested, and the fields are zeroed at once, so
    // any failure below leaves a valid empty bitmap instead of a dangling pointer. The old picture
    // is lost even then.
    freeBlock(pixels);
    pixels = nullptr;
    width = height = stride = 0;
    if (newWidth == 0 || newHeight == 0)
        return nullptr;
    const int64_t bytes = int64_t{newWidth} * 4 * newHeight;
    if (newWidth < 0 || newHeight < 0 || bytes > 0x7FFFFFFF)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CLinearBitmap_resize_BadSize Bitmap size %1 x %2 is out of range.",
                         CString::fromReal(newWidth, 0), CString::fromReal(newHeight, 0));
    pixels = static_cast<uint8_t*>(allocateBlock(static_cast<size_t>(bytes)));
    if (pixels == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CLinearBitmap_resize_NoMemory No memory for a bitmap of %1 x %2.",
                         CString::fromReal(newWidth, 0), CString::fromReal(newHeight, 0));
    // Sizes are set only once the block exists, so a nonzero size implies pixels.
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    return nullptr;
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source)
{
    copyRect(source, {0, 0, source.width, source.height});
}

void CLinearBitmap::copyRect(const CLinearBitmap& source, const CPixelRect& rect)
{
    if (&source == this)
        return;
    // The bitmap takes the source's whole size even when rect is small; after such a resize,
    // pixels outside rect are not written here.
    if (source.width != width || source.height != height) {
        if (CErrorChain* error = resize(source.width, source.height)) {
            CErrorChain::logAndFree(error);
            return;
        }
    }
    CPixelRect r = rect;
    // A failed resize of an overriding class can leave other sizes than the source's.
    if (source.width != width || source.height != height || !cutToBounds(r, width, height))
        return;
    const size_t rowBytes = static_cast<size_t>(r.width) * 4;
    // With the stride that resize sets, width × 4, full-width rows lie back to back, so one copy
    // covers them all.
    if (r.x == 0 && r.width == width && source.stride == stride) {
        std::memcpy(pixels + static_cast<size_t>(r.y) * stride, source.pixels + static_cast<size_t>(r.y) * stride,
                    rowBytes * static_cast<size_t>(r.height));
        return;
    }
    for (int32_t row = r.y; row < r.y + r.height; ++row)
        std::memcpy(pixels + static_cast<size_t>(row) * stride + static_cast<size_t>(r.x) * 4,
                    source.pixels + static_cast<size_t>(row) * source.stride + static_cast<size_t>(r.x) * 4,
                    rowBytes);
}

int32_t CLinearBitmap::fillRect(const CPixelRect& rect, const CColor& colour, int32_t shade, double opacity)
{
    const double a = combinedOpacity(opacity, colour);
    if (std::isnan(a) || colour.ramp() == nullptr)
        return 0;
    // Opacity 0.5 gives 127.5, rounded to 128. The returned alpha tells the caller the strength
    // used, also when the rectangle misses the bitmap; 0 means that nothing can be drawn.
    const int32_t alpha = static_cast<int32_t>(roundHalfAway(255.0 * a));
    if (alpha == 0)
        return 0;
    CPixelRect r = rect;
    if (!cutToBounds(r, width, height))
        return alpha;
    const int32_t i = shade < 0 ? 0 : (shade > 255 ? 255 : shade);
    const uint32_t red = colour.red(i);
    const uint32_t green = colour.green(i);
    const uint32_t blue = colour.blue(i);
    if (alpha == 255) {
        const uint32_t rgb = red << 16 | green << 8 | blue;
        for (int32_t row = r.y; row < r.y + r.height; ++row) {
            uint32_t* p = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(row) * stride) + r.x;
            const int32_t n = r.width;
            for (int32_t col = 0; col < n; ++col)
                p[col] = (p[col] & 0xFF000000u) | rgb;
        }
        return alpha;
    }
    // Red and blue share one multiply in lanes 16 bits apart: each product stays below 2^16.
    const uint32_t inverse = static_cast<uint32_t>(256 - alpha);
    // The two weights add up to 256, so a lane's sum peaks at 255 × 256 = 65280 and blue cannot
    // carry into red. With alpha 128, old value 100 and new value 200: (12800 + 25600) >> 8 = 150.
    const uint32_t sourceRB = (red << 16 | blue) * static_cast<uint32_t>(alpha);
    const uint32_t sourceG = green * static_cast<uint32_t>(alpha);
    for (int32_t row = r.y; row < r.y + r.height; ++row) {
        uint8_t* p = pixels + static_cast<size_t>(row) * stride + static_cast<size_t>(r.x) * 4;
        for (int32_t col = 0; col < r.width; ++col, p += 4) {
            const uint32_t d = loadPixel(p);
            // After the shift the fraction bits of red sit in the green byte; the final mask
            // removes them.
            const uint32_t rb = (((d & 0x00FF00FFu) * inverse + sourceRB) >> 8) & 0x00FF00FFu;
            const uint32_t g = ((((d >> 8) & 0xFFu) * inverse + sourceG) >> 8) & 0xFFu;
            storePixel(p, (d & 0xFF000000u) | rb | g << 8);
        }
    }
    return alpha;
}

void CLinearBitmap::xorRect(const CPixelRect& rect, uint8_t byte3, uint8_t byte2, uint8_t byte1, uint8_t byte0)
{
    CPixelRect r = rect;
    if (!cutToBounds(r, width, height))
        return;
    // Applying the same mask to the same rectangle a second time restores the pixels. A nonzero
    // byte3 changes the fourth byte too.
    const uint32_t mask = uint32_t{byte3} << 24 | uint32_t{byte2} << 16 | uint32_t{byte1} << 8 | byte0;
    for (int32_t row = r.y; row < r.y + r.height; ++row) {
        uint8_t* p = pixels + static_cast<size_t>(row) * stride + static_cast<size_t>(r.x) * 4;
        for (int32_t col = 0; col < r.width; ++col, p += 4)
            storePixel(p, loadPixel(p) ^ mask);
    }
}

void CLinearBitmap::blendRect(const CLinearBitmap& other, double fraction, const CPixelRect& rect)
{
    blendRectAndCopy(other, fraction, rect, nullptr);
}

void CLinearBitmap::blendRectAndCopy(const CLinearBitmap& other, double fraction, const CPixelRect& rect,
                                     CLinearBitmap* copy)
{
    if (other.width != width || other.height != height || std::isnan(fraction))
        return;
    // A copy that is one of the two blended bitmaps is dropped, and a copy that cannot be resized
    // is dropped as well; the blend itself still goes ahead.
    if (copy == this || copy == &other)
        copy = nullptr;
    if (copy != nullptr && (copy->width != width || copy->height != height)) {
        if (CErrorChain* error = copy->resize(width, height)) {
            CErrorChain::logAndFree(error);
            copy = nullptr;
        } else if (copy->width != width || copy->height != height) {
            copy = nullptr;
        }
    }
    CPixelRect r = rect;
    if (!cutToBounds(r, width, height))
        return;
    // The fraction becomes a 16-bit fixed-point weight, so 0.25 gives 16384. Only weights strictly
    // between 0 and 65536 need blendByteRows.
    const int32_t k = static_cast<int32_t>(roundHalfAway(clampUnit(fraction) * 65536.0));
    const size_t bytes = static_cast<size_t>(r.width) * 4;
    const size_t offset = static_cast<size_t>(r.x) * 4;
    uint8_t* d = pixels + static_cast<size_t>(r.y) * stride + offset;
    const uint8_t* s = other.pixels + static_cast<size_t>(r.y) * other.stride + offset;
    uint8_t* c = copy != nullptr ? copy->pixels + static_cast<size_t>(r.y) * copy->stride + offset : nullptr;
    if (k > 0 && k < 65536) {
        blendByteRows(d, stride, s, other.stride, c, c != nullptr ? copy->stride : 0, r.height, bytes, k);
        return;
    }
    // The ends need no arithmetic: 0 keeps d, 65536 is s.
    for (int32_t row = 0; row < r.height; ++row, d += stride, s += other.stride) {
        if (k > 0)
            std::memcpy(d, s, bytes);
        // This runs after d is updated, so the copy receives the result; at fraction 0 it still
        // receives the unchanged rows.
        if (c != nullptr) {
            std::memcpy(c, d, bytes);
            c += copy->stride;
        }
    }
}

void CLinearBitmap::drawImageLayer(const CImageLayer& layer, int32_t x, int32_t y, const CPixelRect& clip,
                                   const CColor& colour, double opacity, bool forceOpaque)
{
    const uint8_t* data = layer.currentPixels();
    CPixelRect c = clip;
    if (data == nullptr || !cutToBounds(c, width, height))
        return;
    const int32_t p = static_cast<int32_t>(layer.bytesPerPixel);
    if ((p != 1 && p != 2 && p != 4) || (p != 4 && colour.ramp() == nullptr))
        return;
    const double a = combinedOpacity(opacity, colour);
    if (std::isnan(a))
        return;
    LayerDraw draw{&colour, {0, 0, 0}, p, static_cast<int32_t>(std::floor(kFullWeight * a)), false};
    // Opacity 0.9961 gives 32640 and takes the full path, 0.996 gives 32636 and is weighted.
    // forceOpaque ignores the opacity, except that NaN has already returned.
    draw.full = forceOpaque || draw.k >= kFullModeWeight;
    if (!draw.full && draw.k == 0)
        return;
    if (p == 1) {
        draw.tint[0] = colour.blue(255);
        draw.tint[1] = colour.green(255);
        draw.tint[2] = colour.red(255);
    }

    const int64_t w = layer.bitmapWidth;
    const int64_t h = layer.bitmapHeight;
    const int64_t left = int64_t{x} + layer.offsetX;
    const int64_t top = int64_t{y} + layer.offsetY;
    // skipX and visW bound the visible columns, counted from the bitmap's left edge, with visW
    // exclusive. With left = -3, w = 20 and a clip from 0 to 10, skipX is 3, overX is 7 and visW
    // is 13: columns 3 to 12 are drawn. Rows work the same way.
    const int64_t skipX = left < c.x ? c.x - left : 0;
    if (skipX >= w)
        return;
    const int64_t overX = left + w - (int64_t{c.x} + c.width);
    const int64_t visW = overX > 0 ? w - overX : w;
    const int64_t skipY = top < c.y ? c.y - top : 0;
    if (skipY >= h)
        return;
    const int64_t overY = top + h - (int64_t{c.y} + c.height);
    const int64_t visH = overY > 0 ? h - overY : h;
    if (visW <= skipX || visH <= skipY)
        return;

    for (int64_t r = skipY; r < visH; ++r) {
        // The table follows the two-byte row count, so the entry of row 3 starts at byte 14.
        // Joining single bytes needs no alignment.
        const uint8_t* entry = data + 2 + 4 * r;
        const uint32_t offset = uint32_t{entry[0]} | uint32_t{entry[1]} << 8 | uint32_t{entry[2]} << 16
                                | uint32_t{entry[3]} << 24;
        if (offset == 0)
            continue;
        const uint8_t* run = data + offset;
        uint8_t* dest = pixels + static_cast<size_t>(top + r) * stride + static_cast<size_t>(left + skipX) * 4;
        // t counts the columns from the current run position to the visible right edge, u those
        // still hidden at the left. The loop has no end-of-data test: it relies on the row's runs
        // adding up to bitmapWidth, as checkPixels demands.
        int64_t t = visW;
        int64_t u = skipX;
        while (t > 0) {
            const uint8_t head = *run;
            const int kind = head & 3;
            // Head 0x2A is opaque, short, length 5. Bytes 0x66 0x09 form 0x0966: opaque, long,
            // length 300. The short form reaches 31.
            int64_t n = head >> 3;
            if ((head & 4) != 0) {
                n = (uint32_t{head} | uint32_t{run[1]} << 8) >> 3;
                run += 2;
            } else {
                run += 1;
            }
            const int64_t q = kind == kTransparent ? 0 : (kind == kPartial ? p : p - 1);
            if (u > 0) {
                // A run wholly left of the clip is passed over, data included, without moving
                // dest, which already points at the first visible pixel.
                if (u >= n) {
                    run += n * q;
                    t -= n;
                    u -= n;
                    continue;
                }
                // The run straddles the left edge. With u = 3, n = 5 and two-byte partial pixels,
                // 6 bytes are skipped and 2 pixels remain.
                run += u * q;
                t -= u;
                n -= u;
                u = 0;
            }
            // Cutting a run at the right edge brings t to 0, so it no longer matters that run then
            // stops inside the run's data.
            const int64_t m = n < t ? n : t;
            if (kind != kTransparent)
                drawRun(draw, kind, run, dest, static_cast<int32_t>(m));
            dest += m * 4;
            run += m * q;
            t -= m;
        }
    }
}

void CLinearBitmap::drawPolyline(const CPointD* points, int32_t count, int32_t tx, int32_t ty, const CBrush& brush,
                                 const CPixelRect& clip, const CColor& colour, int32_t shade, double opacity)
{
    CPixelRect c = clip;
    if (points == nullptr || count < 2 || !cutToBounds(c, width, height))
        return;
    if (strokeMask == nullptr)
        strokeMask = new CStrokeMask;
    // The bitmap may have changed size since the mask was last used, so the mask is fitted before
    // each stroke. Rasterizing and blending must get the same cut rectangle c.
    if (!strokeMask->fitTo(width, height))
        return;
    if (!strokeMask->rasterize(points, count, tx, ty, brush, c))
        return;
    strokeMask->blendInto(*this, c, colour, shade, opacity);
}

} // namespace brv
