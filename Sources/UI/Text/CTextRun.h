#pragma once

#include <cstdint>

namespace brv {

class CImage;

/// One drawn character or inline image of a laid-out line. A value record: lines hold their
/// runs in a vector and the wrapper copies them around freely. The image is borrowed from
/// its font or image set, which outlive every text view.
struct CTextRun
{
    uint32_t colorIndex = 0;    // 0 text colour, 1 first extra colour ([C1]), 2 second ([C2])
    CImage* image = nullptr;    // the glyph in the chosen font, or the inline image
    int32_t stateIndex = -1;    // index into the paragraph's imageStates, -1 none
    double advance = 0.0;       // horizontal advance
    bool isChar = true;         // false for an inline image
    bool isSpace = false;       // the character is a blank (code 32)
    int32_t charIndex = 0;      // in the shown text: the character, or the '[' of the image tag
    double offsetY = 0.0;       // the image's origin below the line top, before baselineShift
};

} // namespace brv
