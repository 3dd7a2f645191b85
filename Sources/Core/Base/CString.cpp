/*
 * Holds a text in one buffer that is either the object's inline bytes or a heap block, and as
 * either 8-bit or 16-bit units. Editing goes through resize, which picks the storage, sets the
 * length and writes the terminator; the caller then fills in the units. Because widen and narrow
 * convert whatever text is present, the editing methods bring the width into line before they size
 * and copy. Searching, comparing and splitting read through unitAt, so they work on both widths,
 * and they stop at a zero unit even when the length goes further.
 */
#include "Core/Base/CString.h"

#include <cstring>

#include "Core/Base/CStringList.h"
#include "Core/Base/StaticInit.h"

namespace brv {

const CString CString::emptyString BRV_STATIC_ORDER(kStaticEmptyString);

namespace {

// Growth room beyond what a text needs: 8 characters, so that appending character by
// character does not reallocate every time.
int32_t slackBytes(bool wide)
{
    // Eight characters in either width, given in bytes.
    return wide ? 16 : 8;
}

bool isBlank(uint32_t unit)
{
    return unit == 9 || unit == 10 || unit == 13 || unit == 32;
}

} // namespace

// Delegating first makes text point at the inline bytes with length 0, the state assign needs to
// read.
CString::CString(const char* text8)
    : CString()
{
    assign(text8);
}

// While the text is inline, text points into the object itself, so it must not be freed, and a
// CString cannot be relocated by copying its bytes.
CString::~CString()
{
    if (text != inlineText)
        freeBlock(text);
}

void CString::assignDeep(const CString& source)
{
    assign(source);
}

bool CString::resize(int32_t newLength, bool keep)
{
    int32_t unit = wide ? 2 : 1;
    // Bytes including the terminator: 35 narrow or 17 wide characters need exactly 36 and stay
    // inline. A narrow length of 40 needs 41 and gets a block of 49; going down to 20 then needs
    // 21, and since 49 >= 42 the block shrinks to 21. It remains a heap block although 21 bytes
    // would fit inline.
    int32_t need = (newLength + 1) * unit;
    if (text == inlineText) {
        if (need > kInlineBytes) {
            int32_t bytes = need + slackBytes(wide);
            char* block = static_cast<char*>(allocateBlock(static_cast<size_t>(bytes)));
            if (block == nullptr)
                return false;
            if (keep)
                std::memcpy(block, inlineText, static_cast<size_t>((textLength + 1) * unit));
            text = block;
            capacity = bytes;
        }
    } else if (need > capacity || capacity >= 2 * need) {
        // Grow with slack; shrink to exactly what is needed once the block is twice that.
        int32_t bytes = need > capacity ? need + slackBytes(wide) : need;
        // Without keep, the new block is obtained before the old one is freed, so a failure still
        // leaves the old text whole.
        char* block = static_cast<char*>(keep ? reallocateBlock(text, static_cast<size_t>(bytes))
                                              : allocateBlock(static_cast<size_t>(bytes)));
        if (block != nullptr) {
            if (!keep)
                freeBlock(text);
            text = block;
            capacity = bytes;
        } else if (need > capacity) {
            return false;
        }
        // A shrink that finds no block keeps the larger one.
    }
    // Reached only once the buffer is large enough. Without keep, the units below the new length
    // are not yet meaningful, and the caller must write them.
    textLength = newLength;
    if (wide)
        text16()[newLength] = 0;
    else
        text[newLength] = 0;
    return true;
}

bool CString::widen()
{
    // Exactly the doubled size, without slack; a later resize adds slack if the text grows.
    int32_t need = (textLength + 1) * 2;
    if (text == inlineText) {
        if (need > kInlineBytes) {
            char* block = static_cast<char*>(allocateBlock(static_cast<size_t>(need)));
            if (block == nullptr)
                return false;
            std::memcpy(block, inlineText, static_cast<size_t>(textLength + 1));
            text = block;
            capacity = need;
        }
    } else if (capacity < need) {
        char* block = static_cast<char*>(reallocateBlock(text, static_cast<size_t>(need)));
        if (block == nullptr)
            return false;
        text = block;
        capacity = need;
    }
    // From the terminator back to the first character, so the conversion works in place.
    char16_t* units = reinterpret_cast<char16_t*>(text);
    // Unit i covers bytes 2i and 2i+1, while the characters still to be read lie below byte i.
    // Going forward, unit 0 would overwrite character 1 before it was read.
    for (int32_t i = textLength; i >= 0; --i)
        units[i] = static_cast<unsigned char>(text[i]);
    wide = 1;
    return true;
}

CString CString::narrowed() const
{
    CString copy(*this);
    if (copy.isWide())
        copy.narrow();
    return copy;
}

void CString::narrow()
{
    const char16_t* units = text16();
    // Forward is right here: byte i is written after unit i, at bytes 2i and 2i+1, has been read,
    // so no unread unit is touched. The buffer keeps its size, and a unit such as 0x0141 becomes
    // 0x41.
    for (int32_t i = 0; i <= textLength; ++i)
        text[i] = static_cast<char>(units[i] & 0xFF);
    wide = 0;
}

CString& CString::assign(const CString& source)
{
    if (&source == this)
        return *this;
    if (wide != source.wide) {
        // The old text is dropped first, so the width change converts no more than a terminator.
        resize(0, false);
        if (source.wide) {
            if (!widen())
                return *this;
        } else {
            narrow();
        }
    }
    if (!resize(source.textLength, false)) {
        // Length 0 fits any buffer, so this leaves a valid empty string rather than the old text.
        resize(0, false);
        return *this;
    }
    // The terminator is not copied, since resize has already written it.
    std::memcpy(text, source.text, static_cast<size_t>(source.textLength) * (wide ? 2 : 1));
    return *this;
}

CString& CString::assign(const char* text8)
{
    if (wide)
        narrow();
    int32_t n = text8 == nullptr ? 0 : static_cast<int32_t>(std::strlen(text8));
    // text8 may point into this string's own block, which resize could move.
    if (text8 != nullptr && text8 >= text && text8 < text + textLength + 1) {
        CString copy(text8);
        return assign(copy);
    }
    if (!resize(n, false)) {
        resize(0, false);
        return *this;
    }
    if (n > 0)
        std::memcpy(text, text8, static_cast<size_t>(n));
    return *this;
}

CString& CString::append(const CString& other)
{
    if (other.textLength == 0)
        return *this;
    // After resize, other.textLength would already be the new length if other were this string, so
    // the text is copied first.
    if (&other == this) {
        CString copy(other);
        return append(copy);
    }
    if (!wide && other.wide && !widen())
        return *this;
    int32_t oldLength = textLength;
    if (!resize(oldLength + other.textLength, true))
        return *this;
    // With unequal widths, only a wide target and an 8-bit source remain, because the opposite
    // case was widened above.
    if (wide == other.wide) {
        std::memcpy(text + oldLength * (wide ? 2 : 1), other.text,
                    static_cast<size_t>(other.textLength) * (wide ? 2 : 1));
    } else {
        char16_t* units = text16() + oldLength;
        for (int32_t i = 0; i < other.textLength; ++i)
            units[i] = static_cast<unsigned char>(other.text[i]);
    }
    return *this;
}

CString& CString::append(const char* text8)
{
    // The temporary copy also lets text8 point into this string, whose buffer may move.
    CString other(text8);
    return append(other);
}

CString& CString::appendUnit(uint32_t code)
{
    if (!wide && code > 255 && !widen())
        return *this;
    int32_t at = textLength;
    if (!resize(at + 1, true))
        return *this;
    if (wide)
        text16()[at] = static_cast<char16_t>(code);
    else
        text[at] = static_cast<char>(code);
    return *this;
}

CString& CString::replace(int32_t position, int32_t count, const char* text8)
{
    // For "abcdef" with position 2, count 3 and "XY": head is 2, tailStart 5 and tail 1, giving
    // "abXYf". A position past the end simply appends text8.
    int32_t head = position < textLength ? position : textLength;
    int32_t tailStart = position + count;
    int32_t tail = tailStart < textLength ? textLength - tailStart : 0;
    int32_t inserted = text8 == nullptr ? 0 : static_cast<int32_t>(std::strlen(text8));

    CString result;
    if ((wide && !result.widen()) || !result.resize(head + inserted + tail, false))
        return *this;
    int32_t unit = wide ? 2 : 1;
    std::memcpy(result.text, text, static_cast<size_t>(head * unit));
    for (int32_t i = 0; i < inserted; ++i) {
        unsigned char c = static_cast<unsigned char>(text8[i]);
        if (wide)
            result.text16()[head + i] = c;
        else
            result.text[head + i] = static_cast<char>(c);
    }
    if (tail > 0)
        std::memcpy(result.text + (head + inserted) * unit, text + tailStart * unit, static_cast<size_t>(tail * unit));
    return assign(result);
}

int CString::compare(const CString& a, const CString& b)
{
    // Two 8-bit texts are terminated at their length: the byte-wise comparison of the C
    // library gives the same order (unsigned, ending at the first zero) many times faster,
    // which the maps keyed by long, alike names (preset entries, items) feel.
    if (!a.wide && !b.wide && a.text != nullptr && b.text != nullptr) {
        // Most keys of a map differ in their first character: decided here, the library
        // call is left for the texts that share it.
        const auto x = static_cast<unsigned char>(a.text[0]);
        const auto y = static_cast<unsigned char>(b.text[0]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
        // Both first characters are equal and not zero, so text + 1 is still within each string,
        // at worst on its terminator.
        const int order = std::strcmp(a.text + 1, b.text + 1);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    for (int32_t i = 0;; ++i) {
        uint32_t x = i <= a.textLength ? a.unitAt(i) : 0;
        uint32_t y = i <= b.textLength ? b.unitAt(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
        // Equal zeros end both texts here. Where only one has ended, its 0 differs from the
        // other's unit and is smaller, so the shorter text sorts first.
        if (x == 0)
            return 0;
    }
}

int32_t CString::find(char c, int32_t start) const
{
    uint32_t wanted = static_cast<unsigned char>(c);
    for (int32_t i = start < 0 ? 0 : start; i < textLength; ++i) {
        uint32_t u = unitAt(i);
        // Tested before the match, so searching for the zero character gives −1.
        if (u == 0)
            return -1;
        if (u == wanted)
            return i;
    }
    return -1;
}

CString CString::mid(int32_t start, int32_t count) const
{
    // A start beyond the length makes this negative, and the result is then empty.
    int32_t available = textLength - start;
    if (count < 0 || count > available)
        count = available;
    CString piece;
    if (count <= 0)
        return piece;
    if ((wide && !piece.widen()) || !piece.resize(count, false))
        return CString();
    int32_t unit = wide ? 2 : 1;
    std::memcpy(piece.text, text + start * unit, static_cast<size_t>(count * unit));
    return piece;
}

CString CString::trim() const
{
    int32_t first = 0;
    int32_t last = textLength;
    while (first < last && isBlank(unitAt(first)))
        ++first;
    while (last > first && isBlank(unitAt(last - 1)))
        --last;
    return mid(first, last - first);
}

void CString::split(CStringList& list, int32_t separator, bool skipEmpty) const
{
    // An empty text leaves the list empty, even when empty pieces are wanted.
    list.clear();
    if (textLength == 0)
        return;
    uint32_t wanted = static_cast<uint32_t>(separator);
    int32_t position = 0;
    for (;;) {
        int32_t hit = -1;
        for (int32_t i = position; i < textLength; ++i) {
            uint32_t u = unitAt(i);
            if (u == 0)
                break;
            if (u == wanted) {
                hit = i;
                break;
            }
        }
        // The last piece. "a,b" ends with "b"; "a," has position equal to the length here and ends
        // with an empty piece unless skipEmpty is set. After a zero unit, the whole remainder
        // becomes one piece, separators included.
        if (hit < 0) {
            if (position < textLength)
                list.append(mid(position, -1));
            else if (!skipEmpty)
                list.append(emptyString);
            return;
        }
        if (hit > position)
            list.append(mid(position, hit - position));
        else if (!skipEmpty)
            list.append(emptyString);
        position = hit + 1;
    }
}

} // namespace brv
