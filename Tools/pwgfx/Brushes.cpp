// Brush sets from their source:
//   subpixel-bits G          positions per axis are 2^G
//   brush WIDTH              one round pen of that nominal width (pixels at scale 1.0)
// Each brush is stored at every scale of kScales: its stamps have side ceil(width × scale)
// + 2 and origin width × scale / 2 + 0.5; a stamp byte is 255 × the area of the pixel that
// lies inside the disc of diameter width × scale centred at the stamp's sub-pixel position,
// rounded, so the stamps of a pen sum to 255·π·r² within half a unit per pixel.

#include <algorithm>
#include <cmath>

#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CBrushSet.h"
#include "pwgfx/Builders.h"
#include "pwgfx/GfxSource.h"

namespace pwgfx {

namespace {

// Gauss-Legendre nodes and weights on [-1, 1], 8 points: exact for the smooth pieces of the
// chord-length integrand well below a byte's rounding.
constexpr double kNodes[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                              0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
constexpr double kWeights[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                                0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

// Length of [y0, y1] inside the disc's chord at x (disc centred at 0, radius r).
double chord(double x, double y0, double y1, double r)
{
    double h2 = r * r - x * x;
    if (h2 <= 0)
        return 0;
    double h = std::sqrt(h2);
    return std::max(0.0, std::min(y1, h) - std::max(y0, -h));
}

// Area of the rectangle [x0, x1] × [y0, y1] inside the disc of radius r centred at 0: the
// chord integral, cut where the integrand has kinks so each piece is smooth.
double discArea(double x0, double x1, double y0, double y1, double r)
{
    if (r <= 0)
        return 0;
    std::vector<double> cuts{x0, x1};
    for (double y : {y0, y1})
        if (std::fabs(y) < r)
            for (double s : {-1.0, 1.0})
                cuts.push_back(s * std::sqrt(r * r - y * y));
    cuts.push_back(-r);
    cuts.push_back(r);
    std::sort(cuts.begin(), cuts.end());
    double area = 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        double a = std::max(cuts[k], x0), b = std::min(cuts[k + 1], x1);
        if (b <= a)
            continue;
        double mid = (a + b) / 2, half = (b - a) / 2;
        for (int n = 0; n < 8; ++n)
            area += kWeights[n] * half * chord(mid + half * kNodes[n], y0, y1, r);
    }
    return area;
}

} // namespace

brv::CErrorChain* buildBrushes(const std::string& source, brv::COutputStream& out)
{
    brv::CBrushSet set;
    int bits = -1;
    for (const SourceLine& line : readSource(source)) {
        const std::string& w0 = line.words[0];
        if (w0 == "subpixel-bits") {
            bits = integer(line, 1, "subpixel bits", 0, static_cast<int>(brv::CBrush::kMaxSubpixelBits));
            continue;
        }
        if (w0 != "brush")
            fail(line, "unknown command " + w0 + " (subpixel-bits, brush)");
        if (bits < 0)
            fail(line, "subpixel-bits must come before the first brush");
        const double width = number(line, 1, "brush width");
        if (width < 0 || width > 20)
            fail(line, "brush width must lie from 0 to 20");
        auto* brush = new brv::CBrush();
        set.brushes.append(brush);
        brush->width = width;
        brush->subpixelBits = static_cast<uint32_t>(bits);
        const int positions = 1 << bits;
        for (double scale : kScales) {
            const double diameter = width * scale;
            const double radius = diameter / 2;
            // The tolerance keeps 2.5 × 0.8 (2.0000000000000004 in binary) at 2.
            const int size = static_cast<int>(std::ceil(diameter - 1e-9)) + 2;
            brv::CBrushVariant& v = brush->variants.findOrInsert(scale)->value;
            v.stampSize = static_cast<uint32_t>(size);
            v.origin = radius + 0.5;
            uint8_t* bytes = v.stampBuffer.allocate(positions * positions * size * size);
            for (int fy = 0; fy < positions; ++fy)
                for (int fx = 0; fx < positions; ++fx) {
                    const double cx = v.origin + static_cast<double>(fx) / positions;
                    const double cy = v.origin + static_cast<double>(fy) / positions;
                    uint8_t* stamp = bytes + (fy * positions + fx) * size * size;
                    for (int py = 0; py < size; ++py)
                        for (int px = 0; px < size; ++px) {
                            double area = discArea(px - cx, px + 1 - cx, py - cy, py + 1 - cy, radius);
                            stamp[py * size + px] = static_cast<uint8_t>(std::lround(std::min(1.0, area) * 255.0));
                        }
                }
        }
    }
    if (set.brushes.isEmpty())
        fail(SourceLine{{}, source, 0}, "the source names no brush");
    if (brv::CErrorChain* chain = set.write(out))
        return BRV_PASS(chain, brv::CString::emptyString);
    return nullptr;
}

} // namespace pwgfx
