/*
 * Adds or removes a fixed text prefix, both directions deciding through the same unit-by-unit
 * test.
 */
#include "UI/Params/NAMark.h"

namespace brv {
namespace {

constexpr const char kMark[] = "[N/A]";
constexpr int32_t kMarkLength = 5;

bool carriesMark(const CString& text)
{
    if (text.length() < kMarkLength)
        return false;
    for (int32_t i = 0; i < kMarkLength; ++i)
        if (text.unitAt(i) != static_cast<uint32_t>(static_cast<unsigned char>(kMark[i])))
            return false;
    return true;
}

} // namespace

CString stripNAMark(const CString& text, bool strip)
{
    const bool marked = carriesMark(text);
    // Only one mark is removed: "[N/A][N/A]x" becomes "[N/A]x".
    if (strip)
        return marked ? text.mid(kMarkLength, -1) : text;
    if (marked)
        return text;
    CString result(kMark);
    // The mark starts out narrow, so it is widened before a wide text is appended.
    if (text.isWide())
        result.widen();
    result.append(text);
    return result;
}

} // namespace brv
