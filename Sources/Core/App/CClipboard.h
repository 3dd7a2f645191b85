#pragma once

#include "Core/Base/CString.h"

namespace brv {

/// Text paste and copy through the desktop clipboard (Platform/Clipboard.h: the X11
/// CLIPBOARD selection while a display is open, else the in-memory clipboard). Text
/// crosses as UTF-16. Keeps no state; reports nothing: a clipboard that cannot be read or
/// holds no text gives an empty string, one that does not take the text stays unchanged.
/// User-interface thread (edit boxes, the error window's copy button).
class CClipboard
{
public:
    /// Replaces out with the clipboard's text: a UTF-16 copy up to its first zero unit; an
    /// empty (8-bit) string when the clipboard holds no text.
    static void getText(CString& out);

    /// Puts text on the clipboard as its only content, in UTF-16: a UTF-16 string as it
    /// is; an 8-bit string widened byte by byte, each byte the unit of the same value (the
    /// 8-bit characters are ISO 8859-1, not UTF-8). An empty string puts an empty text.
    static void setText(const CString& text);

private:
    CClipboard() = delete;
};

} // namespace brv
