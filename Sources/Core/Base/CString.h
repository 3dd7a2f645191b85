#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"

namespace brv {

class CStringList;
template <typename T, int N>
class CSmallArray;

/// The framework's one string type. A string holds 8-bit characters (taken as U+0000 to
/// U+00FF) or UTF-16 code units, and switches between the two itself when text of the other
/// kind is assigned or appended. Lengths and indexes count characters (units), never bytes;
/// the text is always followed by a zero unit. Up to 35 8-bit characters or 17 UTF-16
/// units live inside the object; longer texts in a block of the framework allocator, where
/// they stay (shrinking only when the block is twice what they need) until the string goes.
/// No lock: one thread uses a string at a time; emptyString may be read from any thread.
class CString : public CPooled
{
public:
    /// The shared empty 8-bit string, for absent texts and unused arguments.
    static const CString emptyString;

    CString() { inlineText[0] = 0; inlineText[1] = 0; }
    /// An 8-bit copy of a NUL-terminated text; null gives the empty string.
    CString(const char* text8);
    /// A copy with the same width and text.
    CString(const CString& source) : CString() { assignDeep(source); }
    ~CString();

    CString& operator=(const CString& source) { return assign(source); }
    CString& operator=(const char* text8) { return assign(text8); }

    /// Copy construction into a new string: the source's width and text.
    void assignDeep(const CString& source);

    // --- storage

    /// Sets the length in characters and writes the terminator there. With keep, the text up
    /// to the smaller length is preserved; without it the caller fills the units. False when
    /// no block can be had for the length: the string is then unchanged. (The other editing
    /// operations leave the string unchanged, or an assignment empty, when memory runs out.)
    bool resize(int32_t length, bool keep);
    /// 8-bit to UTF-16, converting the text (an 8-bit string only); false, and the string
    /// unchanged, when memory runs out.
    bool widen();
    /// UTF-16 to 8-bit, keeping the low byte of each unit (a UTF-16 string only).
    void narrow();
    /// An 8-bit copy of this text, as narrow makes it (the diagnostic log's lines and the
    /// platform's class names are 8-bit).
    CString narrowed() const;

    int32_t length() const { return textLength; }
    bool isEmpty() const { return textLength == 0; }
    bool isWide() const { return wide != 0; }
    /// True while the text lives inside the object.
    bool isInline() const { return text == inlineText; }
    /// Bytes of the heap block; meaningful only when !isInline().
    int32_t heapCapacity() const { return capacity; }
    /// The unit at index as a code value (0..255 for 8-bit text); index 0..length.
    uint32_t unitAt(int32_t index) const
    {
        return wide ? reinterpret_cast<const char16_t*>(text)[index] : static_cast<unsigned char>(text[index]);
    }
    /// The 8-bit text, NUL-terminated; only for an 8-bit string.
    const char* text8() const { return text; }
    char* text8() { return text; }
    /// The UTF-16 text, zero-terminated; only for a UTF-16 string.
    const char16_t* text16() const { return reinterpret_cast<const char16_t*>(text); }
    char16_t* text16() { return reinterpret_cast<char16_t*>(text); }

    // --- assignment and combination

    /// Takes the source's width and text. Returns this string.
    CString& assign(const CString& source);
    /// Becomes an 8-bit copy of the NUL-terminated text (null: empty). Returns this string.
    CString& assign(const char* text8);
    /// Appends other's text; an 8-bit string is widened first when other is UTF-16.
    CString& append(const CString& other);
    /// Appends a NUL-terminated 8-bit text (zero-extended onto a UTF-16 string).
    CString& append(const char* text8);
    /// Appends one character code (the string is widened when code > 255).
    CString& appendUnit(uint32_t code);
    /// Becomes: the first min(position, length) characters, text8 (zero-extended onto a UTF-16
    /// string), then the characters from position + count on. Keeps its width.
    CString& replace(int32_t position, int32_t count, const char* text8);

    // --- comparison and search

    /// −1, 0 or 1 by character code up to the first zero unit, any mix of widths; a text
    /// that ends first sorts first. Case-sensitive, no locale.
    static int compare(const CString& a, const CString& b);
    bool operator==(const CString& other) const { return compare(*this, other) == 0; }
    bool operator!=(const CString& other) const { return compare(*this, other) != 0; }
    bool operator<(const CString& other) const { return compare(*this, other) < 0; }

    /// Index of the first unit equal to c at or after start; −1 when none comes before the
    /// terminator or start is at or beyond the length.
    int32_t find(char c, int32_t start) const;

    // --- pieces

    /// count characters from start (0..length); −1 or a count past the end: to the end. An
    /// empty result is 8-bit.
    CString mid(int32_t start, int32_t count) const;
    /// Without leading and trailing tab, line feed, carriage return and space.
    CString trim() const;
    /// Empties list and appends the pieces between separators, in order, each of this
    /// string's width; with skipEmpty, empty pieces are left out.
    void split(CStringList& list, int32_t separator, bool skipEmpty) const;

    // --- conversions

    /// Fills "%1" .. "%9" of this template from args (pointers not owned; a missing argument
    /// gives nothing), "%%" gives "%"; any other "%x" is dropped. Output replaces out.
    void formatMessage(CString& out, const CSmallArray<const CString*, 5>& args) const;
    /// value in radix (2..36) with at least minDigits (0..38) digits, capitals above 9.
    static CString fromInt(int32_t value, int32_t minDigits, int32_t radix);
    /// value with exactly decimals (0..20) decimals, rounded half away from zero; the sign
    /// follows the rounded value. NaN, infinities and values whose scaled magnitude reaches
    /// 2^63 give "-" (no decimals) or "-0." and decimals zeros.
    static CString fromReal(double value, int32_t decimals);
    /// Decimal, or hexadecimal after "0x", "#" or "$", with an optional leading "-"; wraps
    /// modulo 2^32. On failure 0, and *ok (when given) false.
    static int32_t parseInt(const char16_t* text, bool* ok);
    /// parseInt of this string's text, whatever its width.
    int32_t toInt(bool* ok) const;
    /// Becomes the decoded UTF-8 text; 8-bit while every code point is at most 255. A
    /// character above U+FFFF becomes a surrogate pair.
    void assignUtf8(const char* utf8);
    /// This string's text as UTF-8 into out (replacing it, 8-bit). A surrogate pair becomes
    /// one four-byte character; an unpaired surrogate keeps the three-byte form of its unit,
    /// which assignUtf8 turns back into that unit.
    void toUtf8(CString& out) const;
    /// Whether this text from textPos matches pattern from patternPos: "*" any run, "?" any
    /// one character; case-sensitive, no escapes.
    bool matchWildcard(const CString& pattern, int32_t textPos, int32_t patternPos) const;
    /// Makes sure every level of the folder path this string holds ("/" or "\\" separated,
    /// UTF-8 at the file system) exists, creating the missing ones; false for an empty path
    /// or when a level cannot be created.
    bool createPath() const;
    /// The 16 bytes of a "8-4-4-4-12" hexadecimal GUID in its in-memory layout; false on a
    /// short text or a non-digit (out then holds the digits read so far).
    bool toGuid(uint8_t out[16]) const;

private:
    static constexpr int32_t kInlineBytes = 36;

    char inlineText[kInlineBytes];
    char* text = inlineText;
    int32_t capacity = 0;
    int32_t textLength = 0;
    uint8_t wide = 0;
};

/// The nearest integer value of x, halves away from zero.
double roundNearest(double x);
/// CString::parseInt over an 8-bit text.
int32_t parseIntA(const char* text, bool* ok);

} // namespace brv
