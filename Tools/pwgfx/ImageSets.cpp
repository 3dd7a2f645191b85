// Image sets from their source:
//   range NAME FIRST [LAST]                 a named range ("" for the normal look)
//   image NUMBER                            starts an image (0 to 65535)
//   layer SLOT BPP W H [bitmap X Y BW BH]   starts a layer of the image: colour slot, bytes
//                                           per pixel (1, 2 or 4), nominal size, and the
//                                           coded bitmap's box relative to the image's
//                                           origin (default 0 0 W H)
// then the layer's shapes, in image coordinates (unscaled pixels), painted in order:
//   rect X Y W H RADIUS COLOUR [ALPHA]      rounded rectangle
//   disc X Y R COLOUR [ALPHA]
//   ring X Y R1 R2 COLOUR [ALPHA]
//   line X1 Y1 X2 Y2 WIDTH COLOUR [ALPHA]   with round ends
//   poly COLOUR ALPHA X1 Y1 X2 Y2 X3 Y3...  filled polygon
//   vgrad X Y W H RADIUS TOP BOTTOM [ALPHA] rounded rectangle shaded from top to bottom
//   hgrad X Y W H RADIUS LEFT RIGHT [ALPHA] the same from left to right
//   cut X Y W H RADIUS                      clears what lies inside (a hole)
// COLOUR is a shade 0 to 255 of the layer's tint for 1 and 2 bytes per pixel, #RRGGBB for
// 4; ALPHA is 0 to 1 (default 1). Each layer is drawn anew at every scale of kScales, its
// geometry scaled and rounded, 8 × 8 samples per pixel, and coded with encodePixels.

#include <algorithm>
#include <cmath>
#include <memory>

#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/SetReading.h"
#include "pwgfx/Builders.h"
#include "pwgfx/GfxSource.h"

namespace pwgfx {

namespace {

// Samples per pixel along each axis.
constexpr int kSamples = 8;
// Largest layer side in unscaled pixels; the editor is 540 × 338.
constexpr double kMaxSide = 1024;

enum class Kind { Rect, Disc, Ring, Line, Poly, VGrad, HGrad, Cut };

struct Shape
{
    Kind kind;
    std::vector<double> p;      // geometry
    double from[3] = {};        // colour (or the first of a gradient)
    double to[3] = {};
    double alpha = 1;
};

struct LayerSource
{
    SourceLine at;
    uint32_t slot;
    uint32_t bpp;
    double w, h, bx, by, bw, bh;
    std::vector<Shape> shapes;
};

double roundedRectDistance(double x, double y, const std::vector<double>& p)
{
    const double r = std::min({p[4], p[2] / 2, p[3] / 2});
    const double qx = std::fabs(x - (p[0] + p[2] / 2)) - (p[2] / 2 - r);
    const double qy = std::fabs(y - (p[1] + p[3] / 2)) - (p[3] / 2 - r);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

bool inside(const Shape& s, double x, double y)
{
    const std::vector<double>& p = s.p;
    switch (s.kind) {
    case Kind::Rect:
    case Kind::VGrad:
    case Kind::HGrad:
    case Kind::Cut:
        return roundedRectDistance(x, y, p) <= 0;
    case Kind::Disc:
        return std::hypot(x - p[0], y - p[1]) <= p[2];
    case Kind::Ring: {
        double d = std::hypot(x - p[0], y - p[1]);
        return d >= p[2] && d <= p[3];
    }
    case Kind::Line: {
        double dx = p[2] - p[0], dy = p[3] - p[1];
        double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? std::clamp(((x - p[0]) * dx + (y - p[1]) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(x - (p[0] + t * dx), y - (p[1] + t * dy)) <= p[4] / 2;
    }
    case Kind::Poly: {
        bool in = false;
        const size_t n = p.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    }
    }
    return false;
}

// The colour of shape s at (x, y).
void colourAt(const Shape& s, double x, double y, double out[3])
{
    double t = 0;
    if (s.kind == Kind::VGrad)
        t = s.p[3] > 0 ? std::clamp((y - s.p[1]) / s.p[3], 0.0, 1.0) : 0.0;
    else if (s.kind == Kind::HGrad)
        t = s.p[2] > 0 ? std::clamp((x - s.p[0]) / s.p[2], 0.0, 1.0) : 0.0;
    for (int c = 0; c < 3; ++c)
        out[c] = s.from[c] + (s.to[c] - s.from[c]) * t;
}

void readColour(const SourceLine& line, size_t index, uint32_t bpp, double out[3])
{
    const std::string& w = word(line, index, "colour");
    if (bpp == 4) {
        if (w.size() != 7 || w[0] != '#')
            fail(line, "a true-colour layer takes #RRGGBB, not " + w);
        for (int c = 0; c < 3; ++c) {
            char* end = nullptr;
            std::string hex = w.substr(1 + 2 * c, 2);
            out[c] = static_cast<double>(std::strtol(hex.c_str(), &end, 16));
            if (end != hex.c_str() + 2)
                fail(line, "not a colour: " + w);
        }
        return;
    }
    double shade = integer(line, index, "shade", 0, 255);
    out[0] = out[1] = out[2] = shade;
}

double readAlpha(const SourceLine& line, size_t index)
{
    if (index >= line.words.size())
        return 1;
    double a = number(line, index, "alpha");
    if (a < 0 || a > 1)
        fail(line, "alpha must lie from 0 to 1");
    if (index + 1 != line.words.size())
        fail(line, "unexpected words after the alpha");
    return a;
}

Shape readShape(const SourceLine& line, uint32_t bpp)
{
    const std::string& w0 = line.words[0];
    Shape s{};
    auto numbers = [&](size_t first, size_t count) {
        for (size_t k = 0; k < count; ++k)
            s.p.push_back(number(line, first + k, "shape coordinate"));
    };
    if (w0 == "rect" || w0 == "vgrad" || w0 == "hgrad" || w0 == "cut") {
        s.kind = w0 == "rect" ? Kind::Rect : (w0 == "vgrad" ? Kind::VGrad : (w0 == "hgrad" ? Kind::HGrad : Kind::Cut));
        numbers(1, 5);
        if (s.kind == Kind::Cut) {
            if (line.words.size() != 6)
                fail(line, "cut takes X Y W H RADIUS");
        } else if (s.kind == Kind::Rect) {
            readColour(line, 6, bpp, s.from);
            std::copy(s.from, s.from + 3, s.to);
            s.alpha = readAlpha(line, 7);
        } else {
            readColour(line, 6, bpp, s.from);
            readColour(line, 7, bpp, s.to);
            s.alpha = readAlpha(line, 8);
        }
    } else if (w0 == "disc" || w0 == "ring" || w0 == "line") {
        s.kind = w0 == "disc" ? Kind::Disc : (w0 == "ring" ? Kind::Ring : Kind::Line);
        size_t n = s.kind == Kind::Disc ? 3 : (s.kind == Kind::Ring ? 4 : 5);
        numbers(1, n);
        readColour(line, n + 1, bpp, s.from);
        std::copy(s.from, s.from + 3, s.to);
        s.alpha = readAlpha(line, n + 2);
    } else if (w0 == "poly") {
        s.kind = Kind::Poly;
        readColour(line, 1, bpp, s.from);
        std::copy(s.from, s.from + 3, s.to);
        s.alpha = number(line, 2, "alpha");
        if (s.alpha < 0 || s.alpha > 1)
            fail(line, "alpha must lie from 0 to 1");
        if (line.words.size() < 9 || (line.words.size() - 3) % 2 != 0)
            fail(line, "poly takes COLOUR ALPHA and at least three points");
        numbers(3, line.words.size() - 3);
    } else {
        fail(line, "unknown command " + w0
                       + " (range, image, layer, rect, disc, ring, line, poly, vgrad, hgrad, cut)");
    }
    return s;
}

// Draws layer source at scale into layer as a variant.
void rasterise(const LayerSource& src, double scale, brv::CImageLayer& layer)
{
    const int w = scaled(src.w, scale), h = scaled(src.h, scale);
    const int bx = scaled(src.bx, scale), by = scaled(src.by, scale);
    const int bw = scaled(src.bw, scale), bh = scaled(src.bh, scale);
    // Premultiplied colour and coverage of each pixel.
    std::vector<double> rgb(static_cast<size_t>(bw) * bh * 3, 0.0), alpha(static_cast<size_t>(bw) * bh, 0.0);
    for (const Shape& s : src.shapes) {
        for (int py = 0; py < bh; ++py)
            for (int px = 0; px < bw; ++px) {
                int hits = 0;
                double sum[3] = {};
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const double x = (bx + px + (sx + 0.5) / kSamples) / scale;
                        const double y = (by + py + (sy + 0.5) / kSamples) / scale;
                        if (!inside(s, x, y))
                            continue;
                        ++hits;
                        double c[3];
                        colourAt(s, x, y, c);
                        for (int k = 0; k < 3; ++k)
                            sum[k] += c[k];
                    }
                if (hits == 0)
                    continue;
                const size_t at = static_cast<size_t>(py) * bw + px;
                const double cover = static_cast<double>(hits) / (kSamples * kSamples);
                if (s.kind == Kind::Cut) {
                    for (int k = 0; k < 3; ++k)
                        rgb[at * 3 + k] *= 1 - cover;
                    alpha[at] *= 1 - cover;
                    continue;
                }
                const double a = cover * s.alpha;
                for (int k = 0; k < 3; ++k)
                    rgb[at * 3 + k] = sum[k] / hits * a + rgb[at * 3 + k] * (1 - a);
                alpha[at] = a + alpha[at] * (1 - a);
            }
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(bw) * bh * 4);
    for (size_t at = 0; at < alpha.size(); ++at) {
        const double a = alpha[at];
        for (int k = 0; k < 3; ++k) {
            // Stored blue, green, red: the shade of a tinted layer sits in blue.
            const double c = a > 0 ? rgb[at * 3 + k] / a : 0.0;
            pixels[at * 4 + (2 - k)] = static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 255.0)));
        }
        pixels[at * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255));
    }
    layer.encodePixels(scale, src.slot, pixels.data(), bw, bh, 32, bx, by, w - bw, h - bh, 0.0, src.bpp, true);
}

} // namespace

brv::CErrorChain* buildImageSet(const std::string& source, brv::COutputStream& out)
{
    brv::CImageSet set;
    std::vector<LayerSource> layers;
    std::vector<std::pair<int, std::vector<LayerSource>>> images;
    for (const SourceLine& line : readSource(source)) {
        const std::string& w0 = line.words[0];
        if (w0 == "range") {
            const std::string& name = word(line, 1, "range name");
            const int first = integer(line, 2, "first image", 0, static_cast<int>(brv::kMaxImageNumber));
            const int last = line.words.size() > 3
                                 ? integer(line, 3, "last image", first, static_cast<int>(brv::kMaxImageNumber))
                                 : first;
            brv::CString key;
            key.assignUtf8(name.c_str());
            auto* entry = set.ranges.findOrInsert(key);
            entry->value.first = static_cast<uint32_t>(first);
            entry->value.last = static_cast<uint32_t>(last);
        } else if (w0 == "image") {
            const int number = integer(line, 1, "image number", 0, static_cast<int>(brv::kMaxImageNumber));
            for (const auto& image : images)
                if (image.first == number)
                    fail(line, "image " + std::to_string(number) + " is defined twice");
            images.push_back({number, {}});
        } else if (w0 == "layer") {
            if (images.empty())
                fail(line, "a layer must follow an image");
            LayerSource l{line, 0, 0, 0, 0, 0, 0, 0, 0, {}};
            l.slot = static_cast<uint32_t>(integer(line, 1, "colour slot", 0, 15));
            l.bpp = static_cast<uint32_t>(integer(line, 2, "bytes per pixel", 1, 4));
            if (l.bpp == 3)
                fail(line, "bytes per pixel must be 1, 2 or 4");
            l.w = number(line, 3, "width");
            l.h = number(line, 4, "height");
            l.bx = 0;
            l.by = 0;
            l.bw = l.w;
            l.bh = l.h;
            if (line.words.size() > 5) {
                if (line.words[5] != "bitmap" || line.words.size() != 10)
                    fail(line, "a layer ends with: bitmap X Y BW BH");
                l.bx = number(line, 6, "bitmap x");
                l.by = number(line, 7, "bitmap y");
                l.bw = number(line, 8, "bitmap width");
                l.bh = number(line, 9, "bitmap height");
            }
            for (double v : {l.w, l.h, l.bw, l.bh})
                if (v < 0 || v > kMaxSide)
                    fail(line, "layer sizes must lie from 0 to 1024");
            images.back().second.push_back(l);
        } else {
            if (images.empty() || images.back().second.empty())
                fail(line, "a shape must follow a layer");
            LayerSource& l = images.back().second.back();
            l.shapes.push_back(readShape(line, l.bpp));
        }
    }
    for (const auto& [number, sources] : images) {
        auto* image = new brv::CImage();
        if (!set.setImage(static_cast<uint32_t>(number), image))
            fail(SourceLine{{}, source, 0}, "out of memory for image " + std::to_string(number));
        for (const LayerSource& src : sources) {
            auto* layer = new brv::CImageLayer();
            image->layers.append(layer);
            for (double scale : kScales)
                rasterise(src, scale, *layer);
        }
    }
    if (brv::CErrorChain* chain = set.write(out))
        return BRV_PASS(chain, brv::CString::emptyString);
    return nullptr;
}

} // namespace pwgfx
