#pragma once

#include <cstddef>
#include <cstdint>

namespace brv {

// Conversions between UTF-16 and UTF-8 for the platform's text exchange (the X11 clipboard
// speaks UTF-8, the framework's clipboard text is UTF-16). Both are total: what does not
// convert becomes U+FFFD, so text from another program is always accepted.

/// Writes the UTF-8 form of units[0..count) to out (null: only counts) and returns its
/// length in bytes. A surrogate pair becomes one 4-byte sequence; a surrogate without its
/// partner becomes U+FFFD. At most 3 bytes per unit.
size_t utf16ToUtf8(const char16_t* units, size_t count, char* out);

/// Writes the UTF-16 form of bytes[0..count) to out (null: only counts) and returns its
/// length in units. Characters above U+FFFF become surrogate pairs. Each maximal part of
/// an ill-formed sequence (a byte that cannot start one, a sequence cut short, an overlong
/// form, an encoded surrogate, a value above U+10FFFF) becomes one U+FFFD, as the Unicode
/// standard recommends. At most 1 unit per byte.
size_t utf8ToUtf16(const char* bytes, size_t count, char16_t* out);

/// Writes the UTF-8 form of one code point (up to U+10FFFF) to out (null: only counts) and
/// returns its length, 1 to 4 bytes. A surrogate value is not refused: it gets the three-byte
/// form of its number, so that callers that keep unpaired units can carry them.
size_t codePointToUtf8(uint32_t code, char* out);

/// Writes one code point (up to U+10FFFF) as UTF-16 to out (null: only counts) and returns its
/// length: 1 unit, or a surrogate pair above U+FFFF.
size_t codePointToUtf16(uint32_t code, char16_t* out);

} // namespace brv
