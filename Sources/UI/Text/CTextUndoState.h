#pragma once

#include <cstdint>
#include <vector>

#include "Core/Base/CString.h"
#include "UI/Text/CTextPosition.h"

namespace brv {

/// One undo snapshot of a paragraph model: every paragraph's source text and where the caret
/// was. Owned by the wrapper's undo list.
struct CTextUndoState
{
    CTextPosition caret;
    int32_t lineOrdinal = 0;        // the caret's line, counted over the whole text from 0
    std::vector<CString> texts;     // in paragraph order
};

} // namespace brv
