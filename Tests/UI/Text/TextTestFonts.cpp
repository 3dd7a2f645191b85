/*
 * Builds small synthetic layers, images and fonts from code, so text tests can work out every
 * expected width by hand. makeLayer is the base step: makeImage wraps one layer, makeFont makes
 * one glyph per character code, and makeFontObject collects the fonts by style slot. Objects are
 * created with new and handed over as raw pointers.
 */
#include "UI/Text/TextTestFonts.h"

#include <vector>

#include <gtest/gtest.h>

#include "Other/Graphics/BitmapTestSupport.h"

namespace texttest {

brv::CImageLayer* makeLayer(int32_t width, int32_t height, double advance, bool solid)
{
    auto* layer = new brv::CImageLayer();
    std::vector<bmtest::Run> row;
    // One run spans the full width, and the same row is repeated height times.
    row.push_back({solid ? 2 : 0, width, {}, width > 31});
    bmtest::buildLayer(*layer, 1, width, std::vector<std::vector<bmtest::Run>>(static_cast<size_t>(height), row));
    layer->colorSlot = 0;
    layer->advance = advance;
    return layer;
}

brv::CImage* makeImage(int32_t width, int32_t height)
{
    auto* image = new brv::CImage();
    brv::CImageLayer* layer = makeLayer(width, height, 0.0, true);
    layer->width = static_cast<uint32_t>(width);
    layer->height = static_cast<uint32_t>(height);
    image->layers.append(layer);
    return image;
}

brv::CFont* makeFont(uint32_t lineHeight, uint32_t lineGap, uint32_t descent)
{
    auto* font = new brv::CFont();
    for (uint32_t code = 32; code <= 126; ++code) {
        auto* glyph = new brv::CImage();
        brv::CImageLayer* layer = makeLayer(4, 9, 6.0, code != ' ');
        // Bitmap from 9 above the baseline down to it.
        layer->offsetY = -9;
        // The cell is wider than the bitmap: 4 pixels drawn in a cell of 6.
        layer->width = 6;
        layer->height = 10;
        glyph->layers.append(layer);
        (void)font->setImage(code, glyph);
    }
    font->lineHeight = lineHeight;
    font->lineGap = lineGap;
    font->descent = descent;
    return font;
}

brv::CFontObject* makeFontObject(bool allStyles)
{
    auto* object = new brv::CFontObject();
    // Empty slots still get a null entry, so a font's index stays equal to its style slot; slot 3
    // is the regular style.
    for (int slot = 0; slot < brv::CFontObject::kStyleCount; ++slot)
        object->fonts.append(allStyles || slot == 3 ? makeFont(9, 3, 2) : nullptr);
    return object;
}

} // namespace texttest
