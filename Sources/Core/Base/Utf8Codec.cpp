/*
 * Turns UTF-8 bytes into code points and back by shifts and masks. A reader takes the length from
 * the lead byte, skips the byte when that is 0, and passes the length on to the decoder.
 */
#include "Core/Base/Utf8Codec.h"

#include "Core/Base/CString.h"

namespace brv {

int utf8SequenceLength(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    return 0;
}

uint32_t utf8DecodeSequence(const uint8_t* bytes, int length)
{
    // Indexed by length, 1 to 4. For E2 82 AC the lead leaves 0x2, then the loop gives 0x82 and
    // 0x20AC.
    static constexpr uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t code = bytes[0] & kLeadMask[length];
    for (int k = 1; k < length; ++k)
        code = (code << 6) | (bytes[k] & 0x3Fu);
    return code;
}

int utf8EncodeUnit(uint32_t unit, uint8_t out[3])
{
    if (unit < 0x80) {
        out[0] = static_cast<uint8_t>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        return 2;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return 0;
    out[0] = static_cast<uint8_t>(0xE0 | ((unit >> 12) & 0x0F));
    out[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    return 3;
}

void storeCharacter(CString& text, int32_t index, uint32_t code)
{
    if (!text.isWide() && code > 255)
        text.widen();
    // The width is read again because widen can fail; the store must match the unit size the text
    // really has.
    if (text.isWide())
        text.text16()[index] = static_cast<char16_t>(code);
    else
        text.text8()[index] = static_cast<char>(code);
}

} // namespace brv
