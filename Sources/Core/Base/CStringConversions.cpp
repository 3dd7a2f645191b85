// Conversions of CString to and from numbers, UTF-8 and GUIDs, the wildcard match and the
// message placeholders. None of them depends on the C library's locale.

#include <cmath>

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/Utf8Codec.h"
#include "Platform/Utf8Utf16.h"

namespace brv {

namespace {

// Exact powers of ten; every one up to 10^22 is representable in a double.
constexpr double kPowersOfTen[21] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
    1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20,
};

int digitValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Accumulates unsigned so that the wrap modulo 2^32 is defined behaviour.
template <typename Unit>
int32_t parseIntUnits(const Unit* text, bool* ok)
{
    auto fail = [ok]() -> int32_t {
        if (ok)
            *ok = false;
        return 0;
    };
    if (text == nullptr)
        return fail();
    const Unit* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint32_t radix = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        radix = 16;
        p += 2;
    } else if (*p == '#' || *p == '$') {
        radix = 16;
        ++p;
    } else if (p[0] == '0') {
        if (p[1] == 0) {
            if (ok)
                *ok = true;
            return 0;
        }
        ++p;
    }
    if (*p == 0)
        return fail();
    uint32_t value = 0;
    for (; *p != 0; ++p) {
        int digit = digitValue(static_cast<uint32_t>(*p));
        if (digit < 0 || static_cast<uint32_t>(digit) >= radix)
            return fail();
        value = value * radix + static_cast<uint32_t>(digit);
    }
    if (negative)
        value = 0u - value;
    if (ok)
        *ok = true;
    return static_cast<int32_t>(value);
}

constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The code point at index i of text, which then moves past it: a high surrogate followed by
// a low one is one character; any other unit, an unpaired surrogate included, stands for
// itself, so that a text that is not well-formed UTF-16 still comes back from UTF-8 unchanged.
uint32_t codePointAt(const CString& text, int32_t& i)
{
    uint32_t unit = text.unitAt(i++);
    if (unit >= 0xD800 && unit <= 0xDBFF && i < text.length()) {
        uint32_t next = text.unitAt(i);
        if (next >= 0xDC00 && next <= 0xDFFF) {
            ++i;
            return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        }
    }
    return unit;
}

void appendDigits(CString& out, uint64_t magnitude, int32_t minDigits)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n < minDigits)
        digits[n++] = '0';
    while (n > 0)
        out.appendUnit(static_cast<unsigned char>(digits[--n]));
}

} // namespace

double roundNearest(double x)
{
    return x < 0 ? -std::floor(0.5 - x) : std::floor(x + 0.5);
}

int32_t parseIntA(const char* text, bool* ok)
{
    return parseIntUnits(reinterpret_cast<const unsigned char*>(text), ok);
}

int32_t CString::parseInt(const char16_t* text, bool* ok)
{
    return parseIntUnits(text, ok);
}

int32_t CString::toInt(bool* ok) const
{
    return wide ? parseInt(text16(), ok) : parseIntA(text, ok);
}

void CString::formatMessage(CString& out, const CSmallArray<const CString*, 5>& args) const
{
    out.assign(emptyString);
    for (int32_t i = 0; i < textLength; ++i) {
        uint32_t c = unitAt(i);
        if (c != '%') {
            out.appendUnit(c);
            continue;
        }
        uint32_t next = unitAt(i + 1);
        if (next == 0)
            break;
        ++i;
        if (next == '%') {
            out.appendUnit('%');
        } else if (next >= '1' && next <= '9') {
            int index = static_cast<int>(next - '1');
            if (index < args.count() && args[index] != nullptr)
                out.append(*args[index]);
        }
    }
}

CString CString::fromInt(int32_t value, int32_t minDigits, int32_t radix)
{
    // The magnitude is taken in 64 bits so that −2^31 has one like every other value.
    int64_t wideValue = value;
    uint64_t magnitude = static_cast<uint64_t>(wideValue < 0 ? -wideValue : wideValue);
    char digits[48];
    int n = 0;
    do {
        uint32_t d = static_cast<uint32_t>(magnitude % static_cast<uint64_t>(radix));
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0);
    while (n < minDigits)
        digits[n++] = '0';
    if (value < 0)
        digits[n++] = '-';
    CString result;
    if (!result.resize(n, false))
        return result;
    for (int i = 0; i < n; ++i)
        result.text[i] = digits[n - 1 - i];
    return result;
}

CString CString::fromReal(double value, int32_t decimals)
{
    // A value with no 64-bit integer form (NaN, infinite, or scaled to 2^63 or beyond) is
    // shown as a dash: "-" or "-0.00..", never a plausible number such as "0".
    constexpr double kLimit = 9223372036854775808.0;    // 2^63
    double rounded = roundNearest(value * kPowersOfTen[decimals]);
    if (!(rounded > -kLimit && rounded < kLimit)) {
        CString dash("-");
        if (decimals > 0) {
            dash.append("0.");
            for (int32_t d = 0; d < decimals; ++d)
                dash.appendUnit('0');
        }
        return dash;
    }
    int64_t n = static_cast<int64_t>(rounded);
    uint64_t magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
    CString result;
    if (n < 0)
        result.appendUnit('-');
    if (decimals == 0) {
        appendDigits(result, magnitude, 0);
        return result;
    }
    // 10^20 needs more than 64 bits.
    unsigned __int128 unit = 1;
    for (int32_t d = 0; d < decimals; ++d)
        unit *= 10;
    appendDigits(result, static_cast<uint64_t>(magnitude / unit), 0);
    result.appendUnit('.');
    appendDigits(result, static_cast<uint64_t>(magnitude % unit), decimals);
    return result;
}

void CString::assignUtf8(const char* utf8)
{
    resize(0, false);
    if (wide)
        narrow();
    if (utf8 == nullptr)
        return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8);
    int32_t used = 0;
    for (;;) {
        int length = utf8SequenceLength(*p);
        if (length == 0) {
            ++p;    // a continuation byte or 11111xxx cannot lead: skip it
            continue;
        }
        // A sequence cut short by the terminator ends the text there; never read past it.
        bool cut = false;
        for (int k = 1; k < length; ++k) {
            if (p[k] == 0) {
                cut = true;
                break;
            }
        }
        if (cut)
            break;
        uint32_t code = utf8DecodeSequence(p, length);
        p += length;
        if (code == 0)
            break;
        // The four-byte form reaches past what UTF-16 can hold; such a value is no character.
        if (code > kLastCodePoint)
            code = kReplacementCharacter;
        if (!wide && code > 255 && !widen())
            break;
        char16_t units[2];
        int32_t count = static_cast<int32_t>(codePointToUtf16(code, units));
        // Out of memory: the text ends with what fitted.
        if (used + count > textLength && !resize(textLength + 32, true))
            break;
        for (int32_t k = 0; k < count; ++k, ++used) {
            if (wide)
                text16()[used] = units[k];
            else
                text[used] = static_cast<char>(units[k]);
        }
    }
    resize(used, true);
}

void CString::toUtf8(CString& out) const
{
    // Sized once: appending byte by byte would reallocate every 8 bytes of slack, quadratic
    // in the length of the text.
    int32_t bytes = 0;
    for (int32_t i = 0; i < textLength;)
        bytes += static_cast<int32_t>(codePointToUtf8(codePointAt(*this, i), nullptr));
    // Encoded straight into out, whose block is reused when it has room (a path converted
    // for every write of a file); into a copy only when out is this string.
    CString encoded;
    CString& to = &out == this ? encoded : out;
    if (to.isWide())
        to.narrow();
    if (!to.resize(bytes, false)) {
        out.assign(CString::emptyString);
        return;
    }
    char* p = to.text;
    for (int32_t i = 0; i < textLength;)
        p += codePointToUtf8(codePointAt(*this, i), p);
    if (&to != &out)
        out.assign(encoded);
}

bool CString::matchWildcard(const CString& pattern, int32_t i, int32_t j) const
{
    int32_t textEnd = textLength;
    int32_t patternEnd = pattern.textLength;
    if (j >= patternEnd)
        return i >= textEnd;
    while (j < patternEnd) {
        uint32_t p = pattern.unitAt(j);
        if (p == '*') {
            while (j < patternEnd && pattern.unitAt(j) == '*')
                ++j;
            if (j >= patternEnd)
                return true;
            uint32_t c = pattern.unitAt(j);
            if (i >= textEnd)
                return false;
            for (int32_t k = i; k < textEnd; ++k) {
                if ((unitAt(k) == c || c == '?') && matchWildcard(pattern, k, j))
                    return true;
            }
            return false;
        }
        if (i >= textEnd || (p != '?' && p != unitAt(i)))
            return false;
        ++i;
        ++j;
    }
    return i >= textEnd;
}

bool CString::toGuid(uint8_t out[16]) const
{
    for (int k = 0; k < 16; ++k)
        out[k] = 0;
    if (textLength < 36)
        return false;
    // Byte k of the text lands where a GUID keeps it in memory: a 32-bit and two 16-bit
    // little-endian numbers, then eight bytes in text order.
    static constexpr int kPlace[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    int32_t position = 0;
    for (int k = 0; k < 16; ++k) {
        if (position == 8 || position == 13 || position == 18 || position == 23)
            ++position;
        int high = digitValue(unitAt(position));
        if (high < 0)
            return false;
        out[kPlace[k]] = static_cast<uint8_t>(high << 4);
        int low = digitValue(unitAt(position + 1));
        if (low < 0)
            return false;
        out[kPlace[k]] = static_cast<uint8_t>((high << 4) | low);
        position += 2;
    }
    return true;
}

} // namespace brv
