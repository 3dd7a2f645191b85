/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. The two string conversions
 * decode a code point from their input and pass it to the encoder of the other form, which writes
 * it at the running length and returns how far to move on. A null out takes the same path and only
 * adds up lengths, so one call can size a buffer and a second fill it. No state survives a call,
 * so a sequence split over two calls counts as broken.
 */
#include "Platform/Utf8Utf16.h"

#include <cstdint>

namespace brv {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

} // namespace

size_t codePointToUtf8(uint32_t code, char* out)
{
    unsigned char bytes[4];
    size_t n;
    if (code < 0x80) {
        bytes[0] = static_cast<unsigned char>(code);
        n = 1;
    } else if (code < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        n = 2;
    } else if (code < 0x10000) {
        // U+20AC, for example, gives E2 82 AC: the top 4 bits, then two groups of 6.
        bytes[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        n = 4;
    }
    if (out != nullptr) {
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<char>(bytes[i]);
    }
    return n;
}

size_t codePointToUtf16(uint32_t code, char16_t* out)
{
    if (code < 0x10000) {
        if (out != nullptr)
            out[0] = static_cast<char16_t>(code);
        return 1;
    }
    if (out != nullptr) {
        // Taking 0x10000 off leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which
        // splits into D83D and DE00.
        code -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 | (code >> 10));
        out[1] = static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
    return 2;
}

size_t utf16ToUtf8(const char16_t* units, size_t count, char* out)
{
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t code = units[i];
        // The test of i + 1 comes before the reads of units[i + 1], so a high surrogate at the
        // very end does not read past the input.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = kReplacement;
        }
        length += codePointToUtf8(code, out != nullptr ? out + length : nullptr);
    }
    return length;
}

size_t utf8ToUtf16(const char* bytes, size_t count, char16_t* out)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t length = 0;
    size_t i = 0;
    while (i < count) {
        uint32_t lead = s[i];
        uint32_t code;
        int following;
        // The range of the second byte narrows for the leads whose sequences could
        // otherwise be overlong (E0, F0), encode surrogates (ED) or pass U+10FFFF (F4).
        uint32_t low = 0x80;
        uint32_t high = 0xBF;
        if (lead < 0x80) {
            code = lead;
            following = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            following = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            following = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF come here, and each is used up alone.
            length += codePointToUtf16(kReplacement, out != nullptr ? out + length : nullptr);
            ++i;
            continue;
        }

        size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < following; ++k, ++next) {
            if (next >= count) {
                complete = false;
                break;
            }
            uint32_t b = s[next];
            if (b < low || b > high) {
                complete = false;
                break;
            }
            // Only the second byte can have a narrowed range; later ones may be anything from 80
            // to BF.
            low = 0x80;
            high = 0xBF;
            code = (code << 6) | (b & 0x3F);
        }
        // An ill-formed sequence ends before the byte that broke it: that byte starts over.
        length += codePointToUtf16(complete ? code : kReplacement, out != nullptr ? out + length : nullptr);
        // next is at least i + 1, so the loop moves on even after a bad byte. E2 82 41 stops at 41
        // and gives one U+FFFD, then A; ED A0 80 stops at A0 and gives three U+FFFD in all.
        i = next;
    }
    return length;
}

} // namespace brv
