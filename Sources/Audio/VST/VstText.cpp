/*
 * Copies and measures fixed-size text fields, reading a source no further than its limit even when
 * it has no terminating zero.
 */
#include "Audio/VST/VstText.h"

#include <cstring>

namespace brv::vst {

void copyText(char* dest, const char* text, int32_t maxChars)
{
    if (dest == nullptr || maxChars < 0)
        return;
    const size_t limit = static_cast<size_t>(maxChars);
    const size_t length = text != nullptr ? boundedLength(text, limit) : 0;
    if (length > 0)
        std::memcpy(dest, text, length);
    // Clears at least one byte: maxChars 7 with "Gain" zeroes dest[4] to dest[7].
    std::memset(dest + length, 0, limit - length + 1);
}

size_t boundedLength(const char* text, size_t maxBytes)
{
    if (text == nullptr)
        return 0;
    const void* end = std::memchr(text, 0, maxBytes);
    return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : maxBytes;
}

} // namespace brv::vst
