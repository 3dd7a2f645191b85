#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"

namespace brv {

class CBrush;
class CColor;
class CLinearBitmap;
struct CPixelRect;
struct CPointD;

/// The coverage mask of a bitmap's anti-aliased strokes. A stroke is stamped into it first,
/// brush stamps merged by their maximum where they overlap, then blended into the bitmap
/// once. Mask coordinates are bitmap coordinates plus 8 on both axes, so stamps may start up
/// to 8 pixels outside the clip.
///
/// Row r occupies rowStride bytes of maskRows: i32 spanStart (−1: empty), i32 spanEnd
/// (exclusive), then maskWidth + 16 coverage bytes, column c at byte 8 + c. Only the span's
/// bytes mean anything; a stroke starts by emptying every row, one word each.
///
/// Stamp positions are fixed point with 22 fractional bits, held in 64 bits so that bitmaps
/// of any width stroke alike (32 bits would overflow past 512 pixels).
///
/// Owned by its bitmap (CLinearBitmap::strokeMask); user-interface thread only.
class CStrokeMask : public CPooled
{
public:
    CStrokeMask() = default;

    /// Sizes the mask for a bitmap of w × h pixels: 2^b above each, plus the margins. Kept
    /// when the powers do not change. False when the mask would pass 2^31 − 1 bytes or no
    /// memory was had (the mask is then empty).
    bool fitTo(int32_t w, int32_t h);
    /// Stamps brush along points[0..count) moved by (tx, ty), for a clip inside the bitmap.
    /// False (nothing stamped) for a brush without stamps or of no width; a segment with a
    /// non-finite end is dropped.
    bool rasterize(const CPointD* points, int32_t count, double tx, double ty, const CBrush& brush,
                   const CPixelRect& clip);
    /// Blends the covered pixels inside clip with shade of colour at opacity × its opacity.
    void blendInto(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor& colour, int32_t shade,
                   double opacity) const;

    /// Significant bits of v: 1 for 0 and 1, 2 for 2 and 3, …
    static int32_t significantBits(int32_t v);

    /// Row r's span start (−1 for empty), span end and coverage bytes (column c at [c]).
    int32_t spanStart(int32_t r) const;
    int32_t spanEnd(int32_t r) const;
    const uint8_t* coverage(int32_t r) const { return maskRows.data() + static_cast<size_t>(r) * rowStride + 8; }

    double minX = 0.0;    // bounds of a stamp's top-left corner, mask coordinates
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    const uint8_t* stamps = nullptr;    // the brush's current stamps, borrowed for a stroke
    double step = 0.0;                  // spacing of stamps: a quarter of the brush width,
                                        // never below CBrush::kFinestStep
    int64_t placedStamps = 0;           // stamps the last stroke placed
    int32_t stampSize = 0;
    int32_t stampArea = 0;
    int32_t subpixelBits = 0;
    int32_t subpixelMask = 0;
    int32_t fractionShift = 0;          // 22 − subpixelBits
    int32_t widthBits = 0;
    int32_t maskWidth = 0;
    int32_t heightBits = 0;
    int32_t maskHeight = 0;
    CDataBuffer maskRows;
    int32_t rowStride = 0;              // maskWidth + 24

private:
    void stampSegment(double x0, double y0, double x1, double y1);
    void placeStamp(int64_t x, int64_t y);
    void mergeRow(uint8_t* row, int32_t c, const uint8_t* bytes);
    bool clipSegment(double& x0, double& y0, double& x1, double& y1) const;
    int outCode(double x, double y) const;

    CStrokeMask(const CStrokeMask&) = delete;
    CStrokeMask& operator=(const CStrokeMask&) = delete;
};

} // namespace brv
