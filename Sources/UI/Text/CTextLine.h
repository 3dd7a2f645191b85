#pragma once

#include <cstdint>
#include <vector>

#include "UI/Text/CTextRun.h"

namespace brv {

/// One laid-out line of a paragraph: its runs and its place. Owned by its paragraph; prev
/// and next link the lines of the whole text across paragraphs and are set by the wrapper's
/// positions pass.
struct CTextLine
{
    std::vector<CTextRun> runs;
    double height = 0.0;        // including the wrapper's line-height modifier
    CTextLine* next = nullptr;
    int32_t firstChar = 0;      // index of the line's first character in the shown text
    int32_t paragraph = 0;      // index of its paragraph
    CTextLine* prev = nullptr;
    double x = 0.0;             // left edge from the alignment
    double top = 0.0;           // whole pixels
    double baselineShift = 0.0; // extra space above the text for an image taller than the text
    double width = 0.0;         // extent of its runs
    double justifyGap = 0.0;    // extra advance after each blank run of a justified line
};

} // namespace brv
