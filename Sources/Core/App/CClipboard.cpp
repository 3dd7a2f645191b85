/*
 * Moves text between CString and the platform clipboard as UTF-16: reading fills the caller's
 * string through a callback, writing passes a pointer and a length.
 */
#include "Core/App/CClipboard.h"

#include "Platform/Clipboard.h"

namespace brv {
namespace {

void copyUpToZero(void* context, const char16_t* units, int32_t count)
{
    int32_t length = 0;
    // Testing the count first keeps text without a zero unit from being read past its end.
    while (length < count && units[length] != 0)
        ++length;
    CString& out = *static_cast<CString*>(context);
    // Out of memory: no text, as when the clipboard holds none.
    if ((!out.isWide() && !out.widen()) || !out.resize(length, false)) {
        out.resize(0, false);
        return;
    }
    char16_t* text = out.text16();
    for (int32_t i = 0; i < length; ++i)
        text[i] = units[i];
}

} // namespace

void CClipboard::getText(CString& out)
{
    out.assign(CString::emptyString);
    if (!clipboardReadText(&copyUpToZero, &out))
        out.assign(CString::emptyString);
}

void CClipboard::setText(const CString& text)
{
    if (text.isWide()) {
        clipboardWriteText(text.text16(), text.length());
        return;
    }
    // The caller's string is const, so a copy is widened.
    CString wide(text);
    if (!wide.widen())
        return;
    clipboardWriteText(wide.text16(), wide.length());
}

} // namespace brv
