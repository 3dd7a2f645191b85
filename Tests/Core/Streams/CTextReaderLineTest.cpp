/*
 * Feeds small files in several encodings to the line reader and compares each line's text, the
 * character that ended it and whether the string became 16-bit. linesOf does the work: it writes
 * the bytes to a temporary file and calls readLine until the end character is 0. The other tests
 * cover a sequence that crosses the buffer edge and a file that does not exist.
 */
#include <gtest/gtest.h>

#include "Core/Streams/CTextReaderLine.h"
#include "Core/Support/StreamTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// One result of readLine: the text as UTF-16 units, the character that ended the line (10 for a
// line feed, 0 for the end) and the string's width.
struct Line
{
    std::u16string units;
    int32_t last;
    bool wide;
    bool operator==(const Line& other) const
    {
        return units == other.units && last == other.last && wide == other.wide;
    }
};

std::ostream& operator<<(std::ostream& out, const Line& line)
{
    out << (line.wide ? "16:\"" : "8:\"");
    for (char16_t u : line.units) {
        if (u >= 0x20 && u < 0x7F)
            out << static_cast<char>(u);
        else
            out << "\\u" << std::hex << static_cast<int>(u) << std::dec;
    }
    return out << "\" last " << line.last;
}

// Every line of the file until the last character is 0.
std::vector<Line> linesOf(const Bytes& bytes, int32_t encoding)
{
    TempFolder folder;
    std::string path = folder.path("text.csv");
    writeFile(path, bytes);
    // Declared after the folder and therefore destroyed before it, so the reader is gone when the
    // folder and its file are removed.
    CTextReaderLine reader;
    EXPECT_EQ(reader.open(CString(path.c_str()), encoding), nullptr);
    std::vector<Line> lines;
    // The limit of 100 lines makes a reader that does not report the end fail the comparison
    // instead of hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
        // The junk text and the -1 show that readLine replaces both outputs, even for an empty
        // line.
        CString text("junk");
        int32_t last = -1;
        EXPECT_EQ(reader.readLine(text, &last), nullptr);
        Line line{{}, last, text.isWide()};
        for (int32_t i = 0; i < text.length(); ++i)
            line.units += static_cast<char16_t>(text.unitAt(i));
        // Stored before the check for 0, so the final line counts even when it is empty: the bytes
        // E9 0A 0A give three lines.
        lines.push_back(line);
        if (last == 0)
            break;
    }
    return lines;
}

} // namespace

TEST(CTextReaderLine, ReadsEachEncodingLineByLine)
{
    struct Case
    {
        const char* what;
        int32_t encoding;
        Bytes bytes;
        std::vector<Line> lines;
    };
    // A string is wide only if a unit exceeds 255: E9 stays 8-bit, while E2 82 AC becomes 0x20AC
    // and widens. The UTF-32 character 0x1F600 is expected as its low 16 bits, 0xF600. The literal
    // "\xFEFF" "a" is split because the a would otherwise be read as another hex digit.
    const Case cases[] = {
        {"UTF-8", CTextReaderLine::kUtf8, {'a', 13, 10, 'b'}, {{u"a", 10, false}, {u"b", 0, false}}},
        {"UTF-16", CTextReaderLine::kUtf16, {'a', 0, 13, 0, 10, 0, 'b', 0, 0xAC, 0x20},
         {{u"a", 10, false}, {u"b\u20AC", 0, true}}},
        {"UTF-32", CTextReaderLine::kUtf32, {'a', 0, 0, 0, 10, 0, 0, 0, 0x00, 0xF6, 0x01, 0},
         {{u"a", 10, false}, {u"\xF600", 0, true}}},
        {"single bytes", CTextReaderLine::kSingleByte, {0xE9, 10, 10}, {{u"\u00E9", 10, false}, {u"", 10, false}, {u"", 0, false}}},
        {"empty file", CTextReaderLine::kUtf8, {}, {{u"", 0, false}}},
        {"UTF-8 above 255 widens", CTextReaderLine::kUtf8, {'x', 0xE2, 0x82, 0xAC}, {{u"x\u20AC", 0, true}}},
        {"BOM kept", CTextReaderLine::kUtf8, {0xEF, 0xBB, 0xBF, 'a'}, {{u"\xFEFF" "a", 0, true}}},
        {"lone 0x80 skipped", CTextReaderLine::kUtf8, {'a', 0x80, 'b'}, {{u"ab", 0, false}}},
        {"cut lead byte at the end", CTextReaderLine::kUtf8, {'a', 10, 'b', 0xE2}, {{u"a", 10, false}, {u"b", 0, false}}},
        {"zero character ends", CTextReaderLine::kUtf8, {'a', 0, 'b', 10}, {{u"a", 0, false}}},
        {"odd byte of UTF-16 dropped", CTextReaderLine::kUtf16, {'a', 0, 'b'}, {{u"a", 0, false}}},
        {"carriage returns anywhere", CTextReaderLine::kUtf8, {13, 'a', 13, 'b', 13}, {{u"ab", 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linesOf(c.bytes, c.encoding), c.lines);
    }
}

TEST(CTextReaderLine, LongLinesAndSequencesAcrossTheBufferEdgeComeWhole)
{
    // 32767 bytes fill the buffer but one, so the euro sign's three bytes straddle the edge.
    Bytes bytes(32767, 'x');
    const Bytes tail = {0xE2, 0x82, 0xAC, 10, 'e', 'n', 'd'};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    std::vector<Line> lines = linesOf(bytes, CTextReaderLine::kUtf8);
    ASSERT_EQ(lines.size(), 2u);
    // 32767 letters plus one unit for the euro sign, whose three bytes make a single unit.
    EXPECT_EQ(lines[0].units.size(), 32768u);
    EXPECT_EQ(lines[0].units.back(), u'\u20AC');
    EXPECT_TRUE(lines[0].wide);
    EXPECT_EQ(lines[0].last, 10);
    EXPECT_EQ(lines[1], (Line{u"end", 0, false}));
}

TEST(CTextReaderLine, AMissingFileFailsWithTheReadersMessage)
{
    TempFolder folder;
    std::string path = folder.path("missing.csv");
    CTextReaderLine reader;
    std::vector<std::string> lines = takeLines(reader.open(CString(path.c_str()), 0));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file '" + path + "' for reading (error 2, flags 0).");
    EXPECT_EQ(lines[2].rfind("Sources/Core/Streams/CTextReaderLine( ", 0), 0u) << lines[2];
}
