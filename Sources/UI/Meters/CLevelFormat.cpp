/*
 * Splits a printf-style text with one floating-point conversion into its parts, then formats
 * values from those parts without reading the text again. parse must succeed first: it fills
 * prefix, suffix, flags, width and precision and sets valid, and format returns an empty string
 * while valid is false. format builds the digits of the magnitude first and adds sign, padding,
 * prefix and suffix around them.
 */
#include "UI/Meters/CLevelFormat.h"

#include <charconv>
#include <cmath>

namespace brv {
namespace {

// Reads a run of decimal digits at i of text into *value (capped); false when there is none.
bool readNumber(const CString& text, int32_t& i, int32_t cap, int32_t* value, bool* overCap)
{
    const int32_t start = i;
    int64_t n = 0;
    while (i < text.length() && text.unitAt(i) >= '0' && text.unitAt(i) <= '9') {
        n = n * 10 + (text.unitAt(i) - '0');
        if (n > cap)
            *overCap = true;
        // Holding n here keeps a long run of digits from overflowing, while the loop still moves i
        // past all of them. overCap remembers that the number was too large.
        if (n > 1000000)
            n = 1000000;
        ++i;
    }
    *value = static_cast<int32_t>(n);
    return i > start;
}

} // namespace

bool CLevelFormat::parse(const CString& text)
{
    // Cleared first, so every early return leaves the format invalid, even though some parts may
    // already be filled in.
    valid = false;
    prefix = CString();
    suffix = CString();
    width = 0;
    precision = 6;
    leftAlign = plusSign = spaceSign = zeroPad = false;

    bool seen = false;
    for (int32_t i = 0; i < text.length(); ++i) {
        const uint32_t c = text.unitAt(i);
        CString& out = seen ? suffix : prefix;
        if (c != '%') {
            out.appendUnit(c);
            continue;
        }
        ++i;
        if (i >= text.length())
            return false;
        // "%%" stands for one percent sign on either side of the conversion: "%.0f%%" gives the
        // suffix "%".
        if (text.unitAt(i) == '%') {
            out.appendUnit('%');
            continue;
        }
        if (seen)
            return false;   // a second conversion
        for (; i < text.length(); ++i) {
            const uint32_t f = text.unitAt(i);
            if (f == '-')
                leftAlign = true;
            else if (f == '+')
                plusSign = true;
            else if (f == ' ')
                spaceSign = true;
            else if (f == '0')
                zeroPad = true;
            else
                break;
        }
        bool overCap = false;
        readNumber(text, i, kMaxWidth, &width, &overCap);
        // Without a point the precision stays 6. With a point and no digits readNumber stores 0,
        // so "%.f" shows no decimals, as in printf.
        if (i < text.length() && text.unitAt(i) == '.') {
            ++i;
            readNumber(text, i, kMaxPrecision, &precision, &overCap);
        }
        if (overCap || i >= text.length())
            return false;
        const uint32_t conv = text.unitAt(i);
        if (conv != 'f' && conv != 'F' && conv != 'e' && conv != 'E' && conv != 'g' && conv != 'G')
            return false;
        conversion = static_cast<char>(conv);
        seen = true;
    }
    // A text without any conversion, such as "dB", is not valid.
    valid = seen;
    return valid;
}

CString CLevelFormat::format(double value) const
{
    if (!valid)
        return CString();
    char digits[kMaxDigits + kMaxPrecision + 16];
    int32_t length = 0;
    // The sign is kept apart from the digits so that zeros can be put between the two.
    const double magnitude = std::fabs(value);
    const bool upper = conversion == 'F' || conversion == 'E' || conversion == 'G';
    const bool finite = std::isfinite(value);
    if (!finite) {
        const char* word = std::isnan(value) ? "nan" : "inf";
        for (; word[length] != 0; ++length)
            digits[length] = word[length];
    } else {
        std::chars_format form = std::chars_format::fixed;
        if (conversion == 'e' || conversion == 'E')
            form = std::chars_format::scientific;
        else if (conversion == 'g' || conversion == 'G')
            form = std::chars_format::general;
        // %g with precision 0 shows one significant digit, as printf does.
        const int32_t digitsWanted = (form == std::chars_format::general && precision == 0) ? 1 : precision;
        std::to_chars_result result = std::to_chars(digits, digits + kMaxDigits + kMaxPrecision, magnitude, form,
                                                    digitsWanted);
        if (result.ec != std::errc() || result.ptr - digits > kMaxDigits + kMaxPrecision - 1) {
            // Too long for fixed form: the exponent form always fits.
            result = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::scientific,
                                   digitsWanted);
        }
        length = static_cast<int32_t>(result.ptr - digits);
    }
    if (upper)
        for (int32_t i = 0; i < length; ++i)
            if (digits[i] >= 'a' && digits[i] <= 'z')
                digits[i] = static_cast<char>(digits[i] - 'a' + 'A');

    char sign = 0;
    // Taken from the sign bit, so negative zero, and a small negative value that rounds to zero,
    // still show '-'.
    if (std::signbit(value) && !std::isnan(value))
        sign = '-';
    else if (plusSign)
        sign = '+';
    else if (spaceSign)
        sign = ' ';
    const int32_t body = length + (sign != 0 ? 1 : 0);
    // For "%+07.2f" and 3.5 the digits are "3.50", body is 5 and pad is 2, which gives "+003.50".
    // A body wider than width is never cut.
    const int32_t pad = width > body ? width - body : 0;

    CString out(prefix);
    // Blanks go before the sign, zeros after it. Infinity and NaN get blanks even with the '0'
    // flag, and '-' overrides '0'.
    if (!leftAlign && !(zeroPad && finite))
        for (int32_t i = 0; i < pad; ++i)
            out.appendUnit(' ');
    if (sign != 0)
        out.appendUnit(static_cast<uint32_t>(sign));
    if (!leftAlign && zeroPad && finite)
        for (int32_t i = 0; i < pad; ++i)
            out.appendUnit('0');
    for (int32_t i = 0; i < length; ++i)
        out.appendUnit(static_cast<unsigned char>(digits[i]));
    if (leftAlign)
        for (int32_t i = 0; i < pad; ++i)
            out.appendUnit(' ');
    out.append(suffix);
    return out;
}

} // namespace brv
