/*
 * Turns the bytes of a text file into lines, one character at a time. readLine() collects
 * characters from nextChar(), which asks unitBytes() how many bytes the next one takes and calls
 * refill() when the buffer holds fewer. These methods share cursor and available, which mark the
 * unread part of buffer, so each change to one must be matched in the other. open() must succeed
 * before the first readLine().
 */
#include "Core/Streams/CTextReaderLine.h"

#include <cstring>

#include "Core/Base/Utf8Codec.h"

namespace brv {

namespace {

// The line grows in steps of this many characters.
constexpr int32_t kLineStep = 40;

CErrorChain* outOfMemory()
{
    return BRV_ERROR(CString::emptyString,
                     "@brvstr_CTextReaderLine_readLine_NoMemory Out of memory reading a line of text.");
}

} // namespace

CErrorChain* CTextReaderLine::open(const CString& name, int32_t newEncoding)
{
    encoding = newEncoding;
    if (CErrorChain* chain = file.open(name, 0))
        return BRV_PASS(chain, CString::emptyString);
    buffer.resize(kBufferBytes);
    cursor = buffer.data();
    // Nothing is unread yet, so the first nextChar() refills; bytes left over from an earlier file
    // are forgotten too.
    available = 0;
    return nullptr;
}

// For the text "a", line feed, "b", the calls give "a" with 10, then "b" with 0. A text that ends
// in a line feed gives one more, empty line with 0.
CErrorChain* CTextReaderLine::readLine(CString& line, int32_t* last)
{
    if (!line.resize(kLineStep, false))
        return outOfMemory();
    int32_t stored = 0;
    for (;;) {
        uint32_t c;
        if (CErrorChain* chain = nextChar(&c))
            return BRV_PASS(chain, CString::emptyString);
        if (c == 10 || c == 0) {
            line.resize(stored, true);
            *last = static_cast<int32_t>(c);
            return nullptr;
        }
        // A carriage return alone does not end a line: "a", 13, "b" reads as "ab".
        if (c == 13)
            continue;
        // The 41st character finds stored and the length both 40, and the line grows to 80; the
        // spare part is cut off when the line ends.
        if (stored == line.length() && !line.resize(stored + kLineStep, true))
            return outOfMemory();
        storeCharacter(line, stored++, c);
    }
}

int32_t CTextReaderLine::unitBytes()
{
    switch (encoding) {
    case kSingleByte:
        return 1;
    case kUtf32:
        return 4;
    case kUtf8:
        while (available > 0) {
            int length = utf8SequenceLength(*cursor);
            if (length != 0)
                return length;
            ++cursor;
            --available;
        }
        // With nothing unread, 1 is more than available, which makes nextChar() refill.
        return 1;
    default:
        return 2;
    }
}

CErrorChain* CTextReaderLine::nextChar(uint32_t* c)
{
    int32_t need = unitBytes();
    if (available < need) {
        if (CErrorChain* chain = refill())
            return BRV_PASS(chain, CString::emptyString);
        // Asked again because the first answer may have come from an empty buffer: the byte now at
        // cursor may lead a longer sequence.
        need = unitBytes();
        if (available < need) {
            // The data has ended; an incomplete unit there is dropped.
            cursor += available;
            available = 0;
            *c = 0;
            return nullptr;
        }
    }
    const uint8_t* p = cursor;
    switch (encoding) {
    case kSingleByte:
        *c = p[0];
        break;
    case kUtf32:
        *c = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        break;
    case kUtf8:
        *c = utf8DecodeSequence(p, need);
        break;
    default:
        *c = uint32_t{p[0]} | uint32_t{p[1]} << 8;
        break;
    }
    cursor += need;
    available -= need;
    return nullptr;
}

CErrorChain* CTextReaderLine::refill()
{
    uint8_t* front = buffer.data();
    // The two ranges can overlap, hence memmove. With 2 bytes of a 3-byte sequence left, they move
    // to the front and up to 32766 bytes are read behind them.
    if (available > 0 && cursor != front)
        std::memmove(front, cursor, static_cast<size_t>(available));
    cursor = front;
    int32_t n = kBufferBytes - available;
    if (CErrorChain* chain = file.readStreamed(front + available, &n))
        return BRV_PASS(chain, CString::emptyString);
    available += n;
    return nullptr;
}

} // namespace brv
