/*
 * Turns a polyline into a coverage mask and then into coloured pixels. fitTo makes the row buffer
 * and has to succeed before rasterize, which empties the rows, derives the stamping fields from
 * the brush and sends each finite segment through clipSegment, stampSegment and placeStamp down to
 * mergeRow. mergeRow keeps one contiguous span per row, and blendInto later reads those spans to
 * touch each covered pixel once. Clipping is what keeps stamps inside the buffer, as the later
 * steps do no bounds checks of their own.
 */
#include "Other/Graphics/CStrokeMask.h"

#include <cmath>
#include <cstring>

#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/PixelBlend.h"

namespace brv {

namespace {

constexpr int32_t kMargin = 8;          // mask coordinates = bitmap coordinates + 8
constexpr int32_t kRowHeader = 8;       // spanStart, spanEnd
// Has to agree with kFixedOne: stampSegment scales positions by that constant and placeStamp
// shifts them back by this one.
constexpr int kFractionBits = 22;
constexpr double kFixedOne = 4194304.0;    // 2^22
// Keeps a stamp's corner strictly inside its bounds, so that the floor of a position on an
// edge cannot fall on the wrong side.
constexpr double kEdgeInset = 0.00001;
// Clipping moves an end onto one edge per pass; four edges need at most four moves each.
constexpr int kMaxClipPasses = 8;
// Weight of opacity 1. blendCoverageWeighted takes only weights below it, so blendInto sends this
// value to blendCoverageFull.
constexpr int32_t kFullWeight = 32768;

int32_t loadI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void storeI32(uint8_t* p, int32_t v)
{
    std::memcpy(p, &v, 4);
}

} // namespace

// The power 2^bits lies strictly above v: 100 gives 7 (128), while 128 gives 8 (256). The stop at
// 31 keeps the shift defined and also ends the loop for a negative v.
int32_t CStrokeMask::significantBits(int32_t v)
{
    int32_t bits = 1;
    while (bits < 31 && (v >> bits) != 0)
        ++bits;
    return bits;
}

int32_t CStrokeMask::spanStart(int32_t r) const
{
    return loadI32(maskRows.data() + static_cast<size_t>(r) * rowStride);
}

int32_t CStrokeMask::spanEnd(int32_t r) const
{
    return loadI32(maskRows.data() + static_cast<size_t>(r) * rowStride + 4);
}

bool CStrokeMask::fitTo(int32_t w, int32_t h)
{
    const int32_t wb = significantBits(w);
    const int32_t hb = significantBits(h);
    if (wb == widthBits && hb == heightBits && maskRows.data() != nullptr)
        return true;
    // For 100 × 50 pixels the bits are 7 and 6, so a row takes 128 + 24 = 152 bytes and 64 + 16 =
    // 80 rows take 12160. The product is formed in 64 bits so that the size test below sees the
    // true value.
    const int64_t strideBytes = (int64_t{1} << wb) + 24;
    const int64_t bytes = strideBytes * ((int64_t{1} << hb) + 16);
    maskRows.release();
    // Zeroed before allocating, so a failure cannot pass for a fitting mask later: significantBits
    // returns at least 1 and never matches 0.
    widthBits = heightBits = maskWidth = maskHeight = rowStride = 0;
    if (bytes > 0x7FFFFFFF || maskRows.allocate(static_cast<int32_t>(bytes)) == nullptr)
        return false;
    widthBits = wb;
    heightBits = hb;
    maskWidth = 1 << wb;
    maskHeight = 1 << hb;
    rowStride = static_cast<int32_t>(strideBytes);
    return true;
}

// One bit per edge crossed: 8 left, 4 right, 2 top, 1 bottom. A NaN compares false everywhere and
// would count as inside, which is why rasterize drops non-finite ends first.
int CStrokeMask::outCode(double x, double y) const
{
    int code = 0;
    if (x < minX)
        code |= 8;
    else if (x > maxX)
        code |= 4;
    if (y < minY)
        code |= 2;
    else if (y > maxY)
        code |= 1;
    return code;
}

bool CStrokeMask::clipSegment(double& x0, double& y0, double& x1, double& y1) const
{
    int code0 = outCode(x0, y0);
    int code1 = outCode(x1, y1);
    for (int pass = 0; pass < kMaxClipPasses; ++pass) {
        if ((code0 | code1) == 0)
            return true;
        // A shared bit means both ends lie beyond the same edge. Past this test the ends differ
        // along the axis being clipped, so the divisions below do not meet a zero dx or dy.
        if ((code0 & code1) != 0)
            return false;
        const bool moveStart = code0 != 0;
        const int code = moveStart ? code0 : code1;
        double& x = moveStart ? x0 : x1;
        double& y = moveStart ? y0 : y1;
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        if ((code & 8) != 0) {
            // The other coordinate moves first, since its formula still needs the old x; x and y
            // are references to the end being moved.
            y += (minX - x) * dy / dx;
            x = minX;
        } else if ((code & 4) != 0) {
            y += (maxX - x) * dy / dx;
            x = maxX;
        } else if ((code & 2) != 0) {
            x += (minY - y) * dx / dy;
            y = minY;
        } else {
            x += (maxY - y) * dx / dy;
            y = maxY;
        }
        if (moveStart)
            code0 = outCode(x0, y0);
        else
            code1 = outCode(x1, y1);
    }
    return (code0 | code1) == 0;
}

// When this returns false the rows still hold the previous stroke, so blend only after true. Fewer
// than two points return true with an empty mask.
bool CStrokeMask::rasterize(const CPointD* points, int32_t count, double tx, double ty, const CBrush& brush,
                            const CPixelRect& clip)
{
    const uint8_t* brushStamps = brush.currentStamps();
    const int32_t size = static_cast<int32_t>(brush.stampSize);
    // A width of 0 would divide by a step of 0; no stamps or a pen larger than the mask's
    // margins leave nothing to stamp.
    if (brushStamps == nullptr || !(brush.width > 0.0) || !std::isfinite(brush.width) || size <= 0
        || size > 2 * kMargin + clip.width || size > 2 * kMargin + clip.height
        || brush.subpixelBits > CBrush::kMaxSubpixelBits || !std::isfinite(brush.origin))
        return false;
    stamps = brushStamps;
    // A read brush is never narrower than 4 × kFinestStep; one made in memory may be, and
    // is held to the finest step, so that a stroke places at most 2^8 stamps per pixel of
    // its length.
    step = std::fmax(0.25 * brush.width, CBrush::kFinestStep);
    stampSize = size;
    stampArea = size * size;
    subpixelBits = static_cast<int32_t>(brush.subpixelBits);
    subpixelMask = (1 << subpixelBits) - 1;
    fractionShift = kFractionBits - subpixelBits;
    minX = clip.x + kEdgeInset;
    // With clip.x 0, width 100 and a stamp of 10, the corner stays below 106, so the last column
    // written is 105 + 9 = 114, within the 116 columns of clip and margins.
    maxX = clip.x + clip.width - size + 2 * kMargin - kEdgeInset;
    minY = clip.y + kEdgeInset;
    maxY = clip.y + clip.height - size + 2 * kMargin - kEdgeInset;

    for (int32_t r = 0; r < maskHeight + 2 * kMargin; ++r)
        storeI32(maskRows.data() + static_cast<size_t>(r) * rowStride, -1);
    placedStamps = 0;

    // Subtracting the brush origin turns a stroke point into the top-left corner of its stamp.
    const double ox = tx + kMargin - brush.origin;
    const double oy = ty + kMargin - brush.origin;
    for (int32_t i = 0; i + 1 < count; ++i) {
        double x0 = points[i].x + ox;
        double y0 = points[i].y + oy;
        double x1 = points[i + 1].x + ox;
        double y1 = points[i + 1].y + oy;
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            continue;
        if (clipSegment(x0, y0, x1, y1))
            stampSegment(x0, y0, x1, y1);
    }
    return true;
}

// A segment shorter than one step places nothing. Otherwise it is cut into m + 1 equal parts and
// stamped at the first m part starts: 10 pixels at step 1 give 10 stamps 10/11 apart, the first on
// the start point and none on the end.
void CStrokeMask::stampSegment(double x0, double y0, double x1, double y1)
{
    const double length = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0)) / step;
    const int64_t m = static_cast<int64_t>(std::floor(length));
    if (m <= 0)
        return;
    placedStamps += m;
    const double n = static_cast<double>(m + 1);
    const int64_t dx = static_cast<int64_t>(roundHalfAway((x1 - x0) / n * kFixedOne));
    const int64_t dy = static_cast<int64_t>(roundHalfAway((y1 - y0) / n * kFixedOne));
    int64_t x = static_cast<int64_t>(std::floor(x0 * kFixedOne));
    int64_t y = static_cast<int64_t>(std::floor(y0 * kFixedOne));
    for (int64_t i = 0; i < m; ++i, x += dx, y += dy)
        placeStamp(x, y);
}

void CStrokeMask::placeStamp(int64_t x, int64_t y)
{
    const int32_t c = static_cast<int32_t>(x >> kFractionBits);
    const int32_t r = static_cast<int32_t>(y >> kFractionBits);
    const int32_t fx = static_cast<int32_t>(x >> fractionShift) & subpixelMask;
    const int32_t fy = static_cast<int32_t>(y >> fractionShift) & subpixelMask;
    // The top fraction bits choose a pre-shifted stamp, rows of fy by columns of fx. With 2
    // subpixel bits, x = 10.6 and y = 5.3 give column 10, row 5, fx 2, fy 1 and stamp 1 × 4 + 2 =
    // 6.
    const uint8_t* stamp = stamps + static_cast<size_t>((fy << subpixelBits) + fx) * stampArea;
    for (int32_t j = 0; j < stampSize; ++j)
        mergeRow(maskRows.data() + static_cast<size_t>(r + j) * rowStride, c, stamp + j * stampSize);
}

// Bytes outside the span are left over from earlier strokes, so columns new to the span are
// overwritten and gaps zeroed; only columns already inside it are compared. With span 20 to 28 and
// size 8, a stamp at 32 zeroes 28 to 31, and the span becomes 20 to 40.
void CStrokeMask::mergeRow(uint8_t* row, int32_t c, const uint8_t* bytes)
{
    const int32_t s = stampSize;
    const int32_t lo = loadI32(row);
    const int32_t hi = loadI32(row + 4);
    uint8_t* cov = row + kRowHeader;
    if (lo < 0) {
        std::memcpy(cov + c, bytes, static_cast<size_t>(s));
        storeI32(row, c);
        storeI32(row + 4, c + s);
        return;
    }
    if (c < lo) {
        // Stamps of one stroke share a size, so this stamp never reaches past hi.
        const int32_t end = c + s;
        for (int32_t col = c; col < end; ++col) {
            const uint8_t v = bytes[col - c];
            if (col < lo)
                cov[col] = v;
            else if (v > cov[col])
                cov[col] = v;
        }
        for (int32_t col = end; col < lo; ++col)
            cov[col] = 0;
        storeI32(row, c);
        return;
    }
    if (c >= hi) {
        for (int32_t col = hi; col < c; ++col)
            cov[col] = 0;
        std::memcpy(cov + c, bytes, static_cast<size_t>(s));
        storeI32(row + 4, c + s);
        return;
    }
    const int32_t end = c + s;
    for (int32_t col = c; col < end; ++col) {
        const uint8_t v = bytes[col - c];
        if (col >= hi)
            cov[col] = v;
        else if (v > cov[col])
            cov[col] = v;
    }
    if (end > hi)
        storeI32(row + 4, end);
}

void CStrokeMask::blendInto(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor& colour, int32_t shade,
                            double opacity) const
{
    const double a = clampUnit(opacity) * clampUnit(colour.opacity);
    if (std::isnan(a) || colour.ramp() == nullptr)
        return;
    // Opacity becomes a 15-bit weight, 0.5 giving 16384; a product that rounds to 0 draws nothing.
    const int32_t k = static_cast<int32_t>(roundHalfAway(kFullWeight * a));
    if (k == 0)
        return;
    const int32_t i = shade < 0 ? 0 : (shade > 255 ? 255 : shade);
    const int32_t s[3] = {colour.blue(i), colour.green(i), colour.red(i)};
    const bool full = k >= kFullWeight;
    for (int32_t y = clip.y; y < clip.y + clip.height; ++y) {
        const int32_t r = y + kMargin;
        const int32_t lo = spanStart(r);
        if (lo < 0)
            continue;
        // Spans can reach into the margins, so both ends are converted to bitmap columns and cut
        // to the clip before any pixel is addressed.
        int32_t first = lo - kMargin;
        int32_t last = spanEnd(r) - kMargin - 1;
        if (first < clip.x)
            first = clip.x;
        if (last > clip.x + clip.width - 1)
            last = clip.x + clip.width - 1;
        // Shifted by the margin so that a bitmap column indexes it directly.
        const uint8_t* cov = coverage(r) + kMargin;
        uint8_t* p = bitmap.pixels + static_cast<size_t>(y) * bitmap.stride;
        for (int32_t x = first; x <= last; ++x) {
            const int32_t c = cov[x];
            if (c == 0)
                continue;
            uint8_t* d = p + static_cast<size_t>(x) * 4;
            if (full)
                blendCoverageFull(d, s, c);
            else
                blendCoverageWeighted(d, s, c * k);
        }
    }
}

} // namespace brv
