#pragma once

// A synthetic font family for the text tests: every style a font of its own (so a run's
// glyph tells which style drew it), glyphs of codes 32 … 126 with a fixed advance.

#include <cstdint>

#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CFontObject.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"

namespace texttest {

/// A layer of width × height: opaque where lit returns true, in colour slot 0.
brv::CImageLayer* makeLayer(int32_t width, int32_t height, double advance, bool solid);

/// An image of one solid layer width × height (whole-number advance = width).
brv::CImage* makeImage(int32_t width, int32_t height);

/// A font with glyphs 32 … 126 of advance 6 (a 6 × 10 cell, the blank transparent, others a
/// solid 4 × 10 bar from the baseline up), metrics lineHeight, lineGap, descent.
brv::CFont* makeFont(uint32_t lineHeight, uint32_t lineGap, uint32_t descent);

/// A font object with all five styles (distinct fonts; 9, 3, 2 each: ascent 9, descent 3,
/// raise 7 at scale 1), or only a regular one.
brv::CFontObject* makeFontObject(bool allStyles = true);

} // namespace texttest
