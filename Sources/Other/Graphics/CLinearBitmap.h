#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CBrush;
class CColor;
class CImageLayer;
class CStrokeMask;

/// A rectangle of whole pixels of a bitmap: x, y, width, height.
struct CPixelRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

/// A point of a polyline, in the caller's pixels.
struct CPointD
{
    double x = 0.0;
    double y = 0.0;
};

/// The 32-bit pixel buffer every view draws into, with the raster operations the views use.
/// Pixels are 4 bytes, rows top down without gaps (stride = width × 4): byte 0 blue, 1 green,
/// 2 red; byte 3 is carried by copies and changed only by xorRect and blendRect. That is the
/// layout of a 32-bit top-down device-independent bitmap and of an X11 ZPixmap with the masks
/// 0xFF0000, 0xFF00, 0xFF, so a tile is shown without conversion.
///
/// Every operation cuts its rectangle and clip to the bitmap (and to its source), in 64-bit
/// sums: a rectangle that lies inside draws exactly as given, one that reaches out draws only
/// its inside part, a negative size draws nothing. Opacities and fractions are clamped to
/// 0 … 1; a NaN draws nothing. Per-pixel work is integer; reals are turned into weights once
/// per call.
///
/// Owned by whoever made it (a tile, a view's scratch copies). User-interface thread only; no
/// locks. A new bitmap is empty (no pixels, 0 × 0); content after a resize is undefined.
class CLinearBitmap : public CCheckedObject
{
public:
    CLinearBitmap() = default;
    ~CLinearBitmap() override;

    /// Gives the bitmap width × height pixels; the same size keeps the pixels, a 0 in either
    /// empties it. A negative size, or one past 2^31 − 1 bytes, errs and leaves the bitmap
    /// empty, as does a buffer the allocator cannot give. Null on success.
    [[nodiscard]] virtual CErrorChain* resize(int32_t newWidth, int32_t newHeight);

    /// Becomes a copy of source, resizing first when the sizes differ; when that resize
    /// fails (its error is logged and freed) nothing is copied.
    void copyFrom(const CLinearBitmap& source);
    /// Resizes as copyFrom, then copies source's pixels of rect to the same place.
    void copyRect(const CLinearBitmap& source, const CPixelRect& rect);
    /// Fills rect with shade (0-255) of colour at opacity × the colour's opacity. Returns the
    /// 8-bit alpha used, 255 × that product rounded: 255 writes the shade, 0 draws nothing,
    /// between weighs (shade × α + old × (256 − α)) >> 8. Byte 3 is kept.
    int32_t fillRect(const CPixelRect& rect, const CColor& colour, int32_t shade, double opacity);
    /// Draws layer's run-length pixels with its origin at (x, y), clipped to clip, tinted by
    /// colour (layers of 1 and 2 bytes per pixel). Weighted by opacity × the colour's
    /// opacity below 255/256 of full, else (or with forceOpaque) drawn in full.
    void drawImageLayer(const CImageLayer& layer, int32_t x, int32_t y, const CPixelRect& clip,
                        const CColor& colour, double opacity, bool forceOpaque);
    /// XORs bytes 3, 2, 1 and 0 of every pixel of rect with the four values; twice restores.
    void xorRect(const CPixelRect& rect, uint8_t byte3, uint8_t byte2, uint8_t byte1, uint8_t byte0);
    /// An anti-aliased stroke of brush along points[0..count), moved by (tx, ty), clipped to
    /// clip, blended in shade of colour at opacity × the colour's opacity. The first stroke
    /// creates the bitmap's stroke mask; later strokes reuse it and allocate nothing.
    void drawPolyline(const CPointD* points, int32_t count, int32_t tx, int32_t ty, const CBrush& brush,
                      const CPixelRect& clip, const CColor& colour, int32_t shade, double opacity);
    /// Cross-fades rect toward other (same size, else nothing happens) by fraction: every
    /// byte, byte 3 included, becomes d + (s − d) × fraction in 16.16, rounded.
    void blendRect(const CLinearBitmap& other, double fraction, const CPixelRect& rect);
    /// blendRect, writing the blended pixels of rect to copy as well (resized to this
    /// bitmap's size when it differs, as copyRect does; another bitmap than both): the
    /// blend and a copyRect of its result in one pass. A null copy, or this or other, is
    /// a plain blendRect.
    void blendRectAndCopy(const CLinearBitmap& other, double fraction, const CPixelRect& rect, CLinearBitmap* copy);

    /// Cuts rect to 0 … w × 0 … h; false when nothing is left.
    static bool cutToBounds(CPixelRect& rect, int32_t w, int32_t h);

    uint8_t* pixels = nullptr;    // owned here; a CLinearBitmapDC's point into its surface
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;           // width × 4
    CStrokeMask* strokeMask = nullptr;    // owned; made by the first stroke

protected:
    /// Frees the stroke mask; for destructors.
    void freeStrokeMask();

private:
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;
};

/// Rounds half away from zero, as coordinates and weights are rounded.
inline double roundHalfAway(double v)
{
    return v >= 0.0 ? __builtin_floor(v + 0.5) : -__builtin_floor(0.5 - v);
}

/// v clamped to 0 … 1; NaN stays NaN so callers can refuse it.
inline double clampUnit(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace brv
