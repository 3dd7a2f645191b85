// Fonts from their source, rasterised with FreeType:
//   face STYLE PATH                         a font file (a Debian DejaVu face)
//   glyphs CODE|FIRST-LAST...               the code points every font holds
//   font FILE STYLE PIXELS LINEHEIGHT LINEGAP DESCENT
//                                           one font file: its face, its pixel size at scale
//                                           1.0 and its line metrics
// Each glyph is rendered at every scale of kScales (pixel size × scale, rounded, at least
// kSmallestPixels; hinted fully up to kFullyHintedPixels) in grey
// coverage and stored as one layer of 1 byte per pixel in colour slot 0: its bitmap placed
// from the pen position on the baseline, its advance FreeType's hinted advance, its cell
// (width and height) the scaled line pitch, line height plus line gap. A glyph without
// pixels (the space) stores a transparent bitmap of the whole cell, top at the ascent.

#include <algorithm>
#include <cmath>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "pwgfx/Builders.h"
#include "pwgfx/GfxSource.h"

namespace pwgfx {

namespace {

// Frees FreeType's library and face on every way out.
struct FreeType
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

// The smallest size a glyph is rendered at, whatever the scale: a font of 8 pixels at 1.0
// is 6 at 0.8, where DejaVu Sans's x-height is 3 pixels and "s", "e" and "a" are blots.
constexpr int kSmallestPixels = 7;
// Up to this size the outline is hinted as for a 1-bit rendering, on whole pixels across as
// well as up, and then rendered in grey levels. FreeType's normal hinting of this face snaps
// the heights only: stems set between pixels run into their neighbours in grey ("Transient"
// reads "Trancient"), and no column of background is left between the letters.
constexpr int kFullyHintedPixels = 8;

std::vector<uint32_t> codePoints(const SourceLine& line)
{
    std::vector<uint32_t> codes;
    for (size_t i = 1; i < line.words.size(); ++i) {
        const std::string& w = line.words[i];
        size_t dash = w.find('-');
        SourceLine parts{{w.substr(0, dash), dash == std::string::npos ? w : w.substr(dash + 1)}, line.file, line.line};
        int first = integer(parts, 0, "code point", 1, 0xFFFF);
        int last = integer(parts, 1, "code point", first, 0xFFFF);
        for (int c = first; c <= last; ++c)
            codes.push_back(static_cast<uint32_t>(c));
    }
    return codes;
}

} // namespace

brv::CErrorChain* buildFont(const std::string& source, const std::string& name, brv::COutputStream& out)
{
    std::map<std::string, std::string> faces;
    std::vector<uint32_t> codes;
    const SourceLine* entry = nullptr;
    const std::vector<SourceLine> lines = readSource(source);
    for (const SourceLine& line : lines) {
        const std::string& w0 = line.words[0];
        if (w0 == "face")
            faces[word(line, 1, "style")] = word(line, 2, "font file");
        else if (w0 == "glyphs")
            codes = codePoints(line);
        else if (w0 == "font") {
            if (word(line, 1, "font file name") == name)
                entry = &line;
        } else
            fail(line, "unknown command " + w0 + " (face, glyphs, font)");
    }
    if (entry == nullptr)
        fail(SourceLine{{}, source, 0}, "no font " + name + " in the source");
    const SourceLine& line = *entry;
    auto face = faces.find(word(line, 2, "style"));
    if (face == faces.end())
        fail(line, "no face of style " + line.words[2]);
    const int pixels = integer(line, 3, "pixel size", 4, 200);
    brv::CFont font;
    font.lineHeight = static_cast<uint32_t>(integer(line, 4, "line height", 1, 400));
    font.lineGap = static_cast<uint32_t>(integer(line, 5, "line gap", 0, 400));
    font.descent = static_cast<uint32_t>(integer(line, 6, "descent", 0, static_cast<int>(font.lineHeight)));
    if (codes.empty())
        fail(line, "the source lists no glyphs");

    FreeType ft;
    if (FT_Init_FreeType(&ft.library) != 0)
        fail(line, "FreeType does not start");
    if (FT_New_Face(ft.library, face->second.c_str(), 0, &ft.face) != 0)
        fail(line, "cannot open the face " + face->second);

    for (uint32_t code : codes) {
        auto* image = new brv::CImage();
        if (!font.setImage(code, image))
            fail(line, "out of memory");
        auto* layer = new brv::CImageLayer();
        image->layers.append(layer);
    }
    for (double scale : kScales) {
        const int size = std::max(scaled(pixels, scale), kSmallestPixels);
        if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(size)) != 0)
            fail(line, "FreeType refuses the pixel size");
        const int cell = scaled(font.lineHeight + font.lineGap, scale);
        const int ascent = scaled(font.lineHeight, scale) - scaled(font.descent, scale);
        for (uint32_t code : codes) {
            FT_UInt index = FT_Get_Char_Index(ft.face, code);
            if (index == 0)
                fail(line, face->second + " has no glyph for code point " + std::to_string(code));
            const FT_Int32 hinting = size <= kFullyHintedPixels ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
            if (FT_Load_Glyph(ft.face, index, hinting) != 0 || FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                fail(line, "FreeType cannot render code point " + std::to_string(code));
            const FT_GlyphSlot slot = ft.face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0)
                fail(line, "FreeType rendered code point " + std::to_string(code) + " without grey levels");
            const double advance = static_cast<double>(slot->advance.x) / 64.0;
            brv::CImageLayer& layer = *font.imageAt(code)->layers[0];
            int bw = static_cast<int>(bitmap.width), bh = static_cast<int>(bitmap.rows);
            int ox = slot->bitmap_left, oy = -slot->bitmap_top;
            if (bw == 0 || bh == 0) {
                bw = bh = cell;
                ox = 0;
                oy = -ascent;
            }
            std::vector<uint8_t> source(static_cast<size_t>(bw) * bh * 4, 0);
            for (unsigned y = 0; y < bitmap.rows; ++y)
                for (unsigned x = 0; x < bitmap.width; ++x) {
                    uint8_t* p = &source[(static_cast<size_t>(y) * bw + x) * 4];
                    p[0] = p[1] = p[2] = 255;
                    p[3] = bitmap.buffer[static_cast<ptrdiff_t>(y) * bitmap.pitch + x];
                }
            layer.encodePixels(scale, 0, source.data(), bw, bh, 32, ox, oy, cell - bw, cell - bh, advance, 1, true);
        }
    }
    if (brv::CErrorChain* chain = font.write(out))
        return BRV_PASS(chain, brv::CString::emptyString);
    return nullptr;
}

} // namespace pwgfx
