#pragma once

#include <cstdint>

#include "Core/Base/CString.h"

namespace brv {

/// A printf-style format with exactly one floating conversion ("%f", "%e", "%g" and their
/// capitals, with the flags "-", "+", " ", "0", a width and a precision), as the documents
/// give for meter levels ("%0.1f") and ruler labels ("%.0f", "%.2f"). Text around the
/// conversion is kept; "%%" is a percent sign.
///
/// Unlike the C library's printf it writes "." whatever the process's locale (hosts set
/// theirs), and it is bounded: a format of any other form (no conversion, two, an integer
/// or string conversion, a "*" width) is refused by parse, width and precision are capped
/// (kMaxWidth, kMaxPrecision), and a value whose digits would not fit kMaxDigits is written
/// in exponent form, so no value makes a text longer than the caps allow.
///
/// A plain value; no thread rules of its own.
class CLevelFormat
{
public:
    static constexpr int32_t kMaxWidth = 40;
    static constexpr int32_t kMaxPrecision = 20;
    static constexpr int32_t kMaxDigits = 64;

    CLevelFormat() = default;

    /// Takes format; false (and the format invalid) unless it is of the form above.
    bool parse(const CString& format);
    bool isValid() const { return valid; }
    /// value as the format writes it; the empty text while the format is invalid.
    CString format(double value) const;

private:
    CString prefix;
    CString suffix;
    char conversion = 'f';
    int32_t width = 0;
    int32_t precision = 6;
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool zeroPad = false;
    bool valid = false;
};

} // namespace brv
