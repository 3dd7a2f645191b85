#pragma once

#include "Core/Base/CString.h"

namespace brv {

/// The N/A mark "[N/A]" that list items which cannot be chosen carry at the very start of
/// their text. strip: text without a leading mark (a copy when it has none); otherwise text
/// with the mark in front, added only when it is not there already. The mark is compared
/// unit by unit and case-sensitively; the result keeps a UTF-16 text UTF-16. Any thread.
CString stripNAMark(const CString& text, bool strip);

} // namespace brv
