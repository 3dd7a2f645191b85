#pragma once

#include <cstdint>

#include "Other/Graphics/CImageSet.h"

namespace brv {

/// A bitmap font (tag "font"): an image set whose image n is the glyph of code point n
/// (one layer, 1 byte per pixel, colour slot 0; advance, cell and offsets from the pen
/// position on the baseline), plus three line metrics in pixels at scale 1.0. Users scale
/// each metric and round it (halves away from zero); the ascent is lineHeight - descent.
///
/// Stored form: u32 version (1), the image-set record, lineHeight, lineGap, descent (u32).
/// Another version reads successfully and leaves the font as it was.
class CFont : public CImageSet
{
public:
    static constexpr uint32_t kTag = 0x746E6F66;    // "font"

    CFont() = default;

    uint32_t typeTag() const override { return kTag; }
    [[nodiscard]] CErrorChain* read(CInputStream& input) override;
    [[nodiscard]] CErrorChain* write(COutputStream& output) override;
    /// As read, at the given scale. A failure after the glyphs keeps them and the metrics
    /// read so far.
    [[nodiscard]] CErrorChain* readFontAtScale(CInputStream& input, double uiScale);

    uint32_t lineHeight = 0;
    uint32_t lineGap = 0;
    uint32_t descent = 0;
};

} // namespace brv
