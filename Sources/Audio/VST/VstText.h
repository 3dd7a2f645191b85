#pragma once

#include <cstddef>
#include <cstdint>

namespace brv::vst {

/// Writes at most maxChars characters of text (up to its terminating zero) into dest, pads a
/// shorter text with zeros up to maxChars and writes a zero at dest[maxChars]: dest must hold
/// maxChars + 1 bytes, as every host text field does. A null dest writes nothing; a null text
/// writes the empty text.
void copyText(char* dest, const char* text, int32_t maxChars);

/// The length of a text the host owns, read no further than maxBytes: a field the host did
/// not terminate ends at its size.
size_t boundedLength(const char* text, size_t maxBytes);

} // namespace brv::vst
