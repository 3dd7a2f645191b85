#pragma once

#include <cstdint>

namespace brv {

/// A place in the text of a paragraph model: the caret and both ends of a selection. A value
/// record. The paragraph is not stored: it is the paragraph of the line whose top is lineTop.
struct CTextPosition
{
    double lineTop = -1.0;      // top of its line, the key to find the line again; -1 none
    int32_t charIndex = 0;      // in the paragraph's source text
    double x = 0.0;             // view coordinates; the caret is drawn there
    double preferredX = 0.0;    // the column vertical moves aim at
};

} // namespace brv
