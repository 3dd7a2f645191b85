#pragma once

#include <cstdint>

// The UTF-8 form of the stream string and of text files. The decoder is lenient the way
// stored data has always been read: following bytes are not tested to be continuation bytes,
// and bytes that cannot lead a sequence are skipped.

namespace brv {

class CString;

/// Length of the sequence that lead starts: 1 (below 0x80), 2 (0xC0..0xDF), 3 (0xE0..0xEF),
/// 4 (0xF0..0xF7); 0 for a byte that cannot lead (0x80..0xBF, 0xF8..0xFF).
int utf8SequenceLength(uint8_t lead);
/// The code point of the length-byte sequence at bytes (length from utf8SequenceLength):
/// the lead byte's low 7, 5, 4 or 3 bits, then the low 6 bits of each following byte.
uint32_t utf8DecodeSequence(const uint8_t* bytes, int length);
/// Writes the 1 to 3 bytes of a character (0..0xFFFF) into out and returns their number;
/// 0 for a UTF-16 surrogate unit (0xD800..0xDFFF), which is dropped.
int utf8EncodeUnit(uint32_t unit, uint8_t out[3]);
/// Stores a decoded character at index (below text's length): an 8-bit text is widened to
/// UTF-16 first when code is above 255; a UTF-16 text takes the low 16 bits.
void storeCharacter(CString& text, int32_t index, uint32_t code);

} // namespace brv
