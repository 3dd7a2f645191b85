// pwgfxview: draws a built image set or font into a PNG, to look at the artwork.
//
//   pwgfxview imageset SET PALETTE FONT SCALE OUT.png [COLOUR]
//   pwgfxview font FONT PALETTE SCALE OUT.png
//
// SET, FONT and PALETTE are built set files (build/embedded/Gfx/...). An image set is drawn
// as a grid: every occupied image at the user-interface scale SCALE on a "Panel" background,
// labelled under it with its number and the ranges that start there, in the font FONT. The
// layers are tinted as a view of base colour COLOUR (default "Button") tints them: colour
// slot 0 the base colour, 1 its "Text", 2 "Action", 3 "Indicator". A font is drawn as its
// glyphs in code-point order, 16 to a row, in "PanelText" on "Panel".
// Exit status 0 on success, 1 on a failure (the error lines on stderr), 2 on a wrong
// command line.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Common/PngFile.h"
#include "Common/ToolSupport.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CPalette.h"

namespace {

using brv::CErrorChain;

// Spacing around each drawn image or glyph, pixels.
constexpr int kPad = 6;

// Rows lie top to bottom without padding, three bytes (red, green, blue) to a pixel, so pixel (x,
// y) starts at (y * width + x) * 3; writePng() passes the buffer on in exactly this layout.
struct Canvas
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    Canvas(int w, int h, const brv::CColor* back)
        : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3)
    {
        // The background is shade 128 of back's ramp; a null back, as from a palette lookup that
        // found nothing, gives a dark grey of 40 instead.
        for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
            rgb[p * 3] = back != nullptr ? back->red(128) : 40;
            rgb[p * 3 + 1] = back != nullptr ? back->green(128) : 40;
            rgb[p * 3 + 2] = back != nullptr ? back->blue(128) : 40;
        }
    }

    // Pixels outside the canvas are dropped here, so callers may draw across an edge without
    // clipping. The channel difference is taken in int and may be negative: 200 moved toward 100
    // with a = 0.25 gives 175.
    void blend(int x, int y, const uint8_t c[3], double a)
    {
        if (x < 0 || y < 0 || x >= width || y >= height || a <= 0)
            return;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<uint8_t>(std::lround(p[k] + (c[k] - p[k]) * std::min(a, 1.0)));
    }
};

// Draws layer with its bitmap's origin at image origin (x, y). The layer passed its read's
// check, so its offsets and runs lie inside its data.
void drawLayer(Canvas& canvas, const brv::CImageLayer& layer, int x, int y, const brv::CColor* tint)
{
    // The data holds a two-byte row count, then one four-byte offset per row, then the runs of
    // pixels; all numbers are little-endian.
    const uint8_t* data = layer.currentPixels();
    if (data == nullptr)
        return;
    const int bpp = static_cast<int>(layer.bytesPerPixel);
    const double opacity = tint != nullptr ? tint->opacity : 1.0;
    const int rows = data[0] | data[1] << 8;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* o = data + 2 + 4 * row;
        // Offsets count from the start of the data, where the row count lies, so 0 can't point at
        // runs and marks a row with nothing to draw. The top byte is made unsigned first because
        // shifting it by 24 as an int could reach the sign bit.
        uint32_t at = o[0] | o[1] << 8 | o[2] << 16 | static_cast<uint32_t>(o[3]) << 24;
        if (at == 0)
            continue;
        int px = 0;
        // A row stores no run count: it ends when the run lengths, skipped pixels included, add up
        // to bitmapWidth.
        while (px < static_cast<int>(layer.bitmapWidth)) {
            const uint8_t head = data[at];
            // Bits 0 and 1 of the head are the kind, bit 2 says that a second length byte follows,
            // and the length starts at bit 3. One byte holds lengths up to 31, two up to 8191:
            // head 0x2C followed by 0x01 is kind 0 with length 0x12C >> 3 = 37.
            const int kind = head & 3;
            int length = head >> 3;
            at += 1;
            if (head & 4) {
                length = (head | data[at] << 8) >> 3;
                at += 1;
            }
            for (int k = 0; k < length; ++k, ++px) {
                // A run of kind 0 is transparent: it moves px along but has no stored pixels, so
                // at must stay where it is.
                if (kind == 0)
                    continue;
                const uint8_t* pixel = data + at;
                // Only kind 1 stores coverage, as the last byte of each pixel; the other drawn
                // kinds are fully covered and leave that byte out.
                const int coverage = kind == 1 ? pixel[bpp - 1] : 255;
                uint8_t c[3] = {255, 255, 255};
                // Four-byte pixels bring their own colour in blue, green, red order and ignore
                // both the tint and its opacity. Two-byte pixels bring a shade to look up in the
                // tint's ramp, and one-byte pixels use shade 255. Without a tint these last two
                // are drawn white.
                if (bpp == 4) {
                    c[0] = pixel[2];
                    c[1] = pixel[1];
                    c[2] = pixel[0];
                } else if (tint != nullptr) {
                    const int shade = bpp == 2 ? pixel[0] : 255;
                    c[0] = tint->red(shade);
                    c[1] = tint->green(shade);
                    c[2] = tint->blue(shade);
                }
                canvas.blend(x + layer.offsetX + px, y + layer.offsetY + row, c,
                             coverage / 255.0 * (bpp == 4 ? 1.0 : opacity));
                // The step must match what the run stores. With one byte per pixel, a fully
                // covered run stores nothing after its head, so the step is 0.
                at += static_cast<uint32_t>(kind == 1 ? bpp : bpp - 1);
            }
        }
    }
}

// Draws text with font at (x, baseline y) in colour; returns the width drawn.
int drawText(Canvas& canvas, const brv::CFont& font, const std::string& text, int x, int y, const brv::CColor* colour)
{
    // Each byte of text is one glyph index; reading it as unsigned char keeps bytes above 127 from
    // becoming negative. A character without a glyph or layers draws nothing and doesn't move the
    // pen.
    int pen = x;
    for (unsigned char ch : text) {
        brv::CImage* glyph = font.imageAt(ch);
        if (glyph == nullptr || glyph->layers.isEmpty())
            continue;
        drawLayer(canvas, *glyph->layers[0], pen, y, colour);
        pen += static_cast<int>(glyph->layers[0]->advance);
    }
    return pen - x;
}

CErrorChain* writePng(const Canvas& canvas, const std::string& path)
{
    return brv::writePngFile(brv::utf8Text(path.c_str()), canvas.rgb.data(), canvas.width, canvas.height);
}

// The caller's read does the actual parsing, so one function serves palettes, fonts and image
// sets, whose reading calls differ. Null means success; a failure to open or to read is passed up
// as a chain.
template <class T, class Read>
CErrorChain* open(const char* path, T& set, Read read)
{
    brv::CResourceReader reader;
    if (CErrorChain* chain = reader.open(brv::utf8Text(path)))
        return BRV_PASS(chain, brv::CString::emptyString);
    if (CErrorChain* chain = read(set, reader))
        return BRV_PASS(chain, brv::CString::emptyString);
    return nullptr;
}

// Callers don't test the result for null, because Canvas then fills with grey and drawLayer()
// draws untinted.
const brv::CColor* find(const brv::CPalette& palette, const std::string& name)
{
    return palette.findColor(brv::CString(name.c_str()), 0.0);
}

const char* const kHelp =
    "pwgfxview draws a built image set or font of the editor into a PNG picture, in a palette\n"
    "(colour scheme) and at a user-interface scale, to look at the artwork.\n"
    "\n"
    "Commands:\n"
    "  pwgfxview imageset SET PALETTE FONT SCALE OUT.png [COLOUR]\n"
    "      Draws every image of the image set SET as a grid on a \"Panel\" background, each\n"
    "      labelled with its number and the ranges that start there in the font FONT, tinted\n"
    "      as a view of base colour COLOUR (\"Button\" unless given) tints them.\n"
    "  pwgfxview font FONT PALETTE SCALE OUT.png\n"
    "      Draws the glyphs of FONT in code-point order, 16 to a row, in \"PanelText\" on\n"
    "      \"Panel\".\n"
    "  pwgfxview --help\n"
    "      Shows this help (also -h or help).\n"
    "\n"
    "SET, FONT and PALETTE are built set files (build/embedded/Gfx/...); SCALE lies above 0.1\n"
    "and below 10. A failure prints its lines on standard error and exits with status 1; a\n"
    "wrong command line exits with status 2.\n"
    "\n"
    "Example:\n"
    "  pwgfxview font build/embedded/Gfx/Fonts/base.fnt build/embedded/Gfx/Palettes/Military.pal 1.0 base.png\n"
    "  pwgfxview imageset build/embedded/Gfx/Imagesets/knob.is build/embedded/Gfx/Palettes/Blue.pal build/embedded/Gfx/Fonts/base.fnt 1.25 knob.png\n";

int usage()
{
    std::fputs("usage: pwgfxview imageset SET PALETTE FONT SCALE OUT.png [COLOUR]\n"
               "       pwgfxview font FONT PALETTE SCALE OUT.png\n"
               "pwgfxview --help says more.\n",
               stderr);
    return brv::kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace brv;
    if (asksForHelp(argc, argv))
        return printHelp(kHelp);
    if (argc < 6)
        return usage();
    const std::string kind = argv[1];
    const bool isSet = kind == "imageset";
    // argc includes the program's name, so an image set needs 7, or 8 with COLOUR, and a font
    // exactly 6.
    if ((isSet && argc != 7 && argc != 8) || (!isSet && (kind != "font" || argc != 6)))
        return usage();
    const double scale = std::atof(argv[isSet ? 5 : 4]);
    // atof gives 0 for text that is no number, which fails here; the negated form also refuses
    // NaN, for which both comparisons are false.
    if (!(scale > 0.1 && scale < 10))
        return usage();
    const char* out = argv[isSet ? 6 : 5];

    CPalette palette;
    if (CErrorChain* chain = open(argv[3], palette, [](CPalette& p, CInputStream& in) { return p.read(in); }))
        return reportFailure(chain);
    auto readFont = [scale](CFont& f, CInputStream& in) { return f.readFontAtScale(in, scale); };
    CFont font;
    if (CErrorChain* chain = open(argv[isSet ? 4 : 2], font, readFont))
        return reportFailure(chain);
    const CColor* panel = find(palette, "Panel");
    const CColor* panelText = find(palette, "PanelText");

    if (!isSet) {
        // The index into font.images is the character code, so codes comes out in rising order
        // without a sort. The widest glyph sets the cell, which serves as the pitch both across
        // and down.
        std::vector<int> codes;
        int cell = 0;
        for (int i = 0; i < font.images.count(); ++i)
            if (font.images[i] != nullptr && !font.images[i]->layers.isEmpty()) {
                codes.push_back(i);
                cell = std::max<int>(cell, static_cast<int>(font.images[i]->layers[0]->width));
            }
        const int pitch = cell + kPad, columns = 16;
        // Rounds up so that a partly filled last row counts: 17 glyphs give (17 + 15) / 16 = 2
        // rows.
        const int rows = (static_cast<int>(codes.size()) + columns - 1) / columns;
        Canvas canvas(columns * pitch + kPad, rows * pitch + kPad, panel);
        // Distance from a cell's top to its baseline, since glyphs are placed by baseline. Each
        // metric is rounded on its own: a line height of 20 and a descent of 5 at scale 1.25 give
        // 25 - 6 = 19.
        const int ascent = static_cast<int>(std::lround(font.lineHeight * scale) - std::lround(font.descent * scale));
        for (size_t k = 0; k < codes.size(); ++k) {
            const int x = kPad + static_cast<int>(k % columns) * pitch;
            const int y = kPad + static_cast<int>(k / columns) * pitch + ascent;
            drawLayer(canvas, *font.images[codes[k]]->layers[0], x, y, panelText);
        }
        if (CErrorChain* written = writePng(canvas, out))
            return reportFailure(written);
        return kExitSuccess;
    }

    CImageSet set;
    if (CErrorChain* chain = open(argv[2], set, [scale](CImageSet& s, CInputStream& in) { return s.readAtScale(in, scale); }))
        return reportFailure(chain);
    const std::string base = argc == 8 ? argv[7] : "Button";
    const CColor* slots[4] = {find(palette, base), find(palette, base + "Text"), find(palette, "Action"),
                              find(palette, "Indicator")};
    // Keyed by the number of a range's first image. Ranges that start at the same image are joined
    // in one label, each with a space before it; the drawing below cuts the leading one with
    // substr(1). A range without a name shows as "".
    std::map<int, std::string> labels;
    for (auto* range : set.ranges) {
        std::string& label = labels[static_cast<int>(range->value.first)];
        label += std::string(" ") + (range->key.isEmpty() ? "\"\"" : range->key.narrowed().text8());
    }
    // Every cell has the size of the largest layer, taking the bitmap where it exceeds the nominal
    // box. The 4 extra pixels are the 2-pixel margin on both sides that the drawing adds to x and
    // y.
    int cellW = 72, cellH = 0;
    std::vector<int> numbers;
    for (int i = 0; i < set.images.count(); ++i) {
        const CImage* image = set.images[i];
        if (image == nullptr || image->layers.isEmpty())
            continue;
        numbers.push_back(i);
        for (const CImageLayer* layer : image->layers) {
            cellW = std::max(cellW, static_cast<int>(std::max(layer->width, layer->bitmapWidth)) + 4);
            cellH = std::max(cellH, static_cast<int>(std::max(layer->height, layer->bitmapHeight)) + 4);
        }
    }
    // Height of two text lines, one for the number and one for the range names; label / 2 below is
    // a single line.
    const int label = static_cast<int>(std::lround((font.lineHeight + font.lineGap) * scale)) * 2;
    // Fits the columns into about 1200 pixels: cells of 72 give 1200 / 78 = 15. The lower bound of
    // 1 keeps an empty set, or a cell wider than 1200, from causing a division by zero in rows and
    // in the loop.
    const int columns = std::max(1, std::min(static_cast<int>(numbers.size()), 1200 / (cellW + kPad)));
    const int rows = (static_cast<int>(numbers.size()) + columns - 1) / columns;
    Canvas canvas(columns * (cellW + kPad) + kPad, rows * (cellH + label + kPad) + kPad, panel);
    for (size_t k = 0; k < numbers.size(); ++k) {
        const int x = kPad + static_cast<int>(k % columns) * (cellW + kPad);
        const int y = kPad + static_cast<int>(k / columns) * (cellH + label + kPad);
        const CImage& image = *set.images[numbers[k]];
        // Artwork may reach beyond the image's box (negative offsets): leave it room.
        int left = 0, top = 0;
        // The shift is shared by the image's layers so that they stay aligned with each other: if
        // the smallest offsetX is -3, all move right by 3. Positive offsets leave it at 0.
        for (const CImageLayer* layer : image.layers) {
            left = std::max(left, -layer->offsetX);
            top = std::max(top, -layer->offsetY);
        }
        // Layers are blended in stored order, later ones over earlier ones. A colour slot above 3
        // takes the last entry, "Indicator", rather than reading past the array.
        for (const CImageLayer* layer : image.layers)
            drawLayer(canvas, *layer, x + 2 + left, y + 2 + top, slots[std::min<uint32_t>(layer->colorSlot, 3)]);
        // The number, and below it the ranges that start at this image.
        const int baseline = y + cellH + label / 2;
        drawText(canvas, font, std::to_string(numbers[k]), x, baseline, panelText);
        auto named = labels.find(numbers[k]);
        if (named != labels.end())
            drawText(canvas, font, named->second.substr(1), x, baseline + label / 2, find(palette, "Action"));
    }
    if (CErrorChain* written = writePng(canvas, out))
        return reportFailure(written);
    return kExitSuccess;
}
