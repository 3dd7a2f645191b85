#pragma once

#include <vector>

#include "Core/Base/CString.h"
#include "Core/Base/CStringList.h"
#include "UI/Text/CTextLine.h"

namespace brv {

/// One paragraph of a text view: its mark-up text and the lines the wrapper made of it.
/// Owned by its CTextWrapper; owns its lines.
struct CTextParagraph
{
    CTextParagraph() = default;
    ~CTextParagraph() { clearLines(); }

    void clearLines()
    {
        for (CTextLine* line : lines)
            delete line;
        lines.clear();
    }

    CStringList imageStates;            // state names of its inline images, in the order met
    double height = 0.0;                // sum of its lines' heights
    bool isDisabled = false;            // its text began with the disabled mark "[N/A]"
    std::vector<CTextLine*> lines;      // owned
    double top = 0.0;                   // where its band starts (above its spacing)
    CString text;                       // mark-up, without the disabled mark

    CTextParagraph(const CTextParagraph&) = delete;
    CTextParagraph& operator=(const CTextParagraph&) = delete;
};

} // namespace brv
