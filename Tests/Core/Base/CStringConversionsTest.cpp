/*
 * Checks how CString turns numbers, UTF-8, GUID text and message templates into other forms, and
 * how it matches wildcards. The tests either walk a table of cases or compare with an independent
 * oracle: std::to_chars, plain 64-bit integer arithmetic or std::regex. Integer parsing goes
 * through one helper that runs the narrow and wide parsers on the same text and demands a single
 * answer. Results are read either as a string whose "8:" or "16:" prefix states the width, or as
 * raw bytes that fail on the wrong width. Output strings often start with stale UTF-16 text, so a
 * conversion that forgets to reset text or width shows up. Random inputs use fixed seeds, so a
 * failing value comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Support/TestSupport.h"

using namespace pwtest;

using brv::CString;

namespace {

// The 8-bit text widened unit by unit (bytes taken as U+0000..U+00FF).
std::u16string widenBytes(std::string_view bytes)
{
    std::u16string out;
    // Plain char may be signed, so the cast to unsigned char in the loop matters: byte 0xB9 must
    // become U+00B9, while a sign extension would give U+FFB9 and the wide parsers would see a
    // different text.
    for (char c : bytes)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

// The bytes of an 8-bit string; a UTF-16 string shows as a marker so that a width mismatch fails.
std::string bytesOf(const CString& s)
{
    if (s.isWide())
        return "<UTF-16>";
    // The explicit length keeps zero bytes that lie inside the text; building from the pointer
    // alone would stop at the first of them and hide a difference behind it.
    return std::string(s.text8(), static_cast<size_t>(s.length()));
}

// parseInt and parseIntA and toInt of both widths must agree; returns parseIntA's answer.
int32_t parseEverywhere(const char* text, bool* ok)
{
    // The text must be a non-null, zero-terminated string, since it is handed on as a bare pointer
    // and measured up to its zero. The ok pointer is written without a check, so callers must pass
    // one.
    bool okA = false;
    const int32_t a = brv::parseIntA(text, &okA);
    const std::u16string units = widenBytes(text);
    // Each further success flag starts as the opposite of parseIntA's answer. A parser that
    // forgets to write its flag therefore fails the comparison below instead of passing on a
    // leftover value.
    bool okW = !okA;
    const int32_t w = CString::parseInt(units.c_str(), &okW);
    bool ok8 = !okA;
    const int32_t v8 = CString(text).toInt(&ok8);
    bool ok16 = !okA;
    const int32_t v16 = make16(units).toInt(&ok16);
    EXPECT_EQ(w, a) << "parseInt";
    EXPECT_EQ(okW, okA) << "parseInt";
    EXPECT_EQ(v8, a) << "toInt 8-bit";
    EXPECT_EQ(ok8, okA) << "toInt 8-bit";
    EXPECT_EQ(v16, a) << "toInt UTF-16";
    EXPECT_EQ(ok16, okA) << "toInt UTF-16";
    // The success flag is optional for parseIntA: with a null pointer it must still return the
    // same value.
    EXPECT_EQ(brv::parseIntA(text, nullptr), a) << "without a success byte";
    *ok = okA;
    return a;
}

} // namespace

// --- numbers to text

TEST(CStringConversions, FromIntWritesDigitsSignAndPadding)
{
    // minDigits counts digits without the sign, so -5 with 3 digits is "-005". It is a lower
    // bound: 123 with 2 digits stays "123", and 0 with 0 digits still gives "0". Negative numbers
    // are a minus and the magnitude in each radix, so INT_MIN in radix 16 is "-80000000" and no
    // two's complement pattern.
    struct Case { int32_t value; int32_t minDigits; int32_t radix; const char* expected; };
    const Case cases[] = {
        {255, 4, 16, "00FF"}, {-5, 3, 10, "-005"}, {0, 0, 10, "0"}, {INT_MIN, 0, 10, "-2147483648"},
        {INT_MIN, 0, 16, "-80000000"}, {INT_MAX, 0, 2, "1111111111111111111111111111111"},
        {35, 0, 36, "Z"}, {36, 0, 36, "10"}, {7, 1, 10, "7"}, {123, 2, 10, "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fromInt(" << c.value << ", " << c.minDigits << ", " << c.radix << ")");
        // The "8:" in front also demands that the result is an 8-bit string.
        EXPECT_EQ(show(CString::fromInt(c.value, c.minDigits, c.radix)), std::string("8:") + c.expected);
    }
}

// Every radix against std::to_chars on the 64-bit magnitude (upper-cased, padded by hand).
TEST(CStringConversions, FromIntMatchesToCharsInEveryRadix)
{
    std::mt19937 random(1234);
    // The fixed values sit where the digit count or the sign changes: 35 is the last single digit
    // in radix 36 and 36 the first number with two. INT_MIN has a magnitude that does not fit in
    // int32_t.
    std::vector<int32_t> values = {0, 1, -1, 9, 10, 35, 36, -36, 255, 65535, INT_MAX, INT_MIN, INT_MIN + 1};
    for (int i = 0; i < 40; ++i)
        values.push_back(static_cast<int32_t>(random()));
    for (int32_t radix = 2; radix <= 36; ++radix) {
        for (int32_t value : values) {
            // The longest digit string here is INT_MIN in radix 2, a one and 31 zeros, which makes
            // 32 digits. A minimum of 38 therefore forces padding for each value in each radix.
            for (int32_t minDigits : {0, 1, 5, 38}) {
                char digits[80];
                // The value is widened to 64 bits before the minus is applied, because negating
                // INT_MIN as a 32-bit int would overflow.
                const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
                const auto end = std::to_chars(digits, digits + sizeof digits, magnitude, radix).ptr;
                // std::to_chars writes no terminating zero, so the string is built from the start
                // and the returned end pointer.
                std::string expected(digits, end);
                for (char& d : expected)
                    d = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
                // Padding comes before the sign is put in front, so the zeros end up between sign
                // and digits: -5 with 5 digits goes "5", "00005", "-00005". The other order would
                // count the minus as a digit and give "000-5".
                if (expected.size() < static_cast<size_t>(minDigits))
                    expected.insert(0, static_cast<size_t>(minDigits) - expected.size(), '0');
                if (value < 0)
                    expected.insert(0, "-");
                ASSERT_EQ(bytesOf(CString::fromInt(value, minDigits, radix)), expected)
                    << "value " << value << " radix " << radix << " minDigits " << minDigits;
            }
        }
    }
}

TEST(CStringConversions, FromRealRoundsHalfAwayFromZeroToFixedDecimals)
{
    // The value is scaled by 10^decimals, rounded, and split again into whole part and fraction.
    // 12.5 gives 13, where rounding to even would give 12; -0.004 with 2 decimals scales to -0.4,
    // rounds to zero and loses its sign. The scaled value decides whether a text exists: 1e18 is
    // fine with 0 decimals, but with 1 decimal it becomes 1e19, above 2^63, and yields "-0.0".
    // Zero scales to zero, so even 20 decimals work.
    struct Case { double value; int32_t decimals; const char* expected; };
    const Case cases[] = {
        {3.14159, 2, "3.14"}, {0.05, 2, "0.05"}, {0.0, 3, "0.000"}, {-0.004, 2, "0.00"},
        {-1.5, 0, "-2"}, {12.5, 0, "13"}, {-12.345, 1, "-12.3"},
        {-0.0, 0, "0"}, {0.0, 20, "0.00000000000000000000"}, {0.5, 18, "0.500000000000000000"},
        {-7.0, 1, "-7.0"}, {1234567.0, 0, "1234567"},
        // Scaled magnitudes up to the last double below 2^63 have a defined text.
        {4611686018427387904.0, 0, "4611686018427387904"},
        {9.21e18, 0, "9210000000000000000"},
        {-9.21e18, 0, "-9210000000000000000"},
        {9223372036854774784.0, 0, "9223372036854774784"},
        // No 64-bit integer form: a dash, and as many zeros as decimals, never a plausible 0.
        {std::nan(""), 0, "-"}, {-std::nan(""), 2, "-0.00"},
        {HUGE_VAL, 0, "-"}, {-HUGE_VAL, 3, "-0.000"},
        {9223372036854775808.0, 0, "-"}, {-9223372036854775808.0, 0, "-"},
        {1e18, 1, "-0.0"}, {1e300, 20, "-0.00000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fromReal(" << c.value << ", " << c.decimals << ")");
        EXPECT_EQ(show(CString::fromReal(c.value, c.decimals)), std::string("8:") + c.expected);
    }
}

// Quarters m / 4 are exact in binary, and so are their products with 1, 10 and 100, so the
// expected text follows from integer arithmetic alone: the scaled value is m * 10^d / 4,
// rounded half away from zero, and a result that rounds to zero has no sign.
TEST(CStringConversions, FromRealOfQuartersMatchesIntegerRounding)
{
    for (int32_t decimals = 0; decimals <= 2; ++decimals) {
        // The scale is 10 to the power of decimals, kept as an integer so that no floating-point
        // step enters the expected text.
        const int64_t scale = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
        for (int64_t m = -2000; m <= 2000; ++m) {
            // Doubling and adding 4 before dividing by 8 adds one half before the cut. For m = -3
            // with one decimal: 3 * 10 * 2 + 4 = 64, and 64 / 8 = 8, since 7.5 rounds up; the text
            // becomes "-0.8".
            const int64_t magnitude = ((m < 0 ? -m : m) * scale * 2 + 4) / 8;  // |m|·scale/4, halves up
            std::string expected = std::to_string(magnitude / scale);
            if (decimals > 0) {
                std::string fraction = std::to_string(magnitude % scale);
                // The fraction needs its leading zeros back, because std::to_string drops them: a
                // whole number with two decimals has the remainder 0, which must read "00".
                expected += "." + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
            }
            // The sign depends on the rounded magnitude and not on m alone. With 0 decimals m = -1
            // gives (2 + 4) / 8 = 0 and the text "0", while m = -2 gives 8 / 8 = 1 and "-1".
            if (m < 0 && magnitude != 0)
                expected.insert(0, "-");
            ASSERT_EQ(bytesOf(CString::fromReal(static_cast<double>(m) / 4.0, decimals)), expected)
                << "value " << m << "/4 decimals " << decimals;
        }
    }
}

TEST(CStringConversions, RoundNearestTakesHalvesAwayFromZero)
{
    // The values of 1e300 are far outside the 64-bit integers and must come back unchanged, so
    // rounding cannot take a detour through an integer type for them.
    struct Case { double x; double expected; };
    const Case cases[] = {
        {2.5, 3.0}, {-2.5, -3.0}, {0.5, 1.0}, {-0.5, -1.0}, {1.4999, 1.0}, {-1.4999, -1.0},
        {0.0, 0.0}, {-0.2, 0.0}, {7.0, 7.0}, {-7.0, -7.0}, {1e300, 1e300}, {-1e300, -1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Doubles compare equal for 0.0 and -0.0, so the case -0.2 accepts a zero of either sign.
        EXPECT_EQ(brv::roundNearest(c.x), c.expected);
    }
}

// --- text to integers

TEST(CStringConversions, ParseIntReadsDecimalAndPrefixedHexadecimal)
{
    // The accepted form is an optional minus, then an optional prefix 0x, 0X, # or $, then at
    // least one digit up to the end of the text. Blanks, a plus and a minus behind the prefix are
    // refused. A leading zero does not mean octal: "007" is 7. A failure gives the value 0 and not
    // the part read so far, so "12a" gives 0 instead of 12.
    struct Case { const char* text; bool ok; int32_t value; };
    const Case cases[] = {
        {"0x1F", true, 31}, {"#1f", true, 31}, {"$1F", true, 31}, {"0X1f", true, 31},
        {"-0x10", true, -16}, {"-#10", true, -16}, {"0", true, 0}, {"-0", true, 0}, {"007", true, 7},
        {"00", true, 0}, {"42", true, 42}, {"-42", true, -42}, {"0xabcdef", true, 0xABCDEF},
        {"2147483647", true, INT_MAX}, {"-2147483648", true, INT_MIN},
        {"0a", false, 0}, {"", false, 0}, {"-", false, 0}, {"#", false, 0}, {"$", false, 0},
        {"0x", false, 0}, {"-0x", false, 0}, {" 5", false, 0}, {"+5", false, 0}, {"5 ", false, 0},
        {"--5", false, 0}, {"12a", false, 0}, {"1F", false, 0}, {"0xG", false, 0}, {"0x-1", false, 0},
        {"1-", false, 0}, {"\xB9", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "'");
        // Starting from the wrong answer proves that the flag is written on success as well as on
        // failure.
        bool ok = !c.ok;
        EXPECT_EQ(parseEverywhere(c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
}

// The value wraps modulo 2^32 with no overflow check (and, under the sanitizers, with no
// signed overflow either). The 64-bit value of the text, cut to 32 bits, is the oracle.
TEST(CStringConversions, ParseIntWrapsModulo2To32)
{
    const uint64_t values[] = {
        4294967297ull,          // 2^32 + 1 wraps to 1
        2147483648ull,          // 2^31
        4294967295ull,          // 2^32 - 1
        4294967296ull,          // 2^32
        99999999999ull,
        10000000000000000000ull,
        18446744073709551615ull,  // 2^64 - 1
    };
    for (uint64_t v : values) {
        for (bool negative : {false, true}) {
            const std::string text = (negative ? "-" : "") + std::to_string(v);
            SCOPED_TRACE(text);
            uint32_t low = static_cast<uint32_t>(v);
            // Negation is done on the unsigned low half, where wrapping is defined. For 4294967297
            // the low half is 1, and 0 - 1 gives 0xFFFFFFFF, which reads as -1. For 2147483648
            // both signs end at INT_MIN.
            if (negative)
                low = 0u - low;
            bool ok = false;
            EXPECT_EQ(parseEverywhere(text.c_str(), &ok), static_cast<int32_t>(low));
            EXPECT_TRUE(ok);
        }
    }
    bool ok = false;
    // Hexadecimal input wraps in the same way: 0x100000001 keeps its low 32 bits, which are 1, and
    // eight F digits read as -1.
    EXPECT_EQ(parseEverywhere("0x100000001", &ok), 1);
    EXPECT_EQ(parseEverywhere("0xFFFFFFFF", &ok), -1);
    EXPECT_EQ(parseEverywhere("-0x80000000", &ok), INT_MIN);
}

TEST(CStringConversions, ParseIntReadsBackWhatFromIntWrites)
{
    // A round trip through both number bases: a mistake in either direction breaks it unless the
    // other direction makes the matching one, and the tables above pin each direction by itself.
    std::mt19937 random(99);
    std::vector<int32_t> values = {0, 1, -1, INT_MAX, INT_MIN, INT_MIN + 1, 255, -256};
    for (int i = 0; i < 500; ++i)
        values.push_back(static_cast<int32_t>(random()));
    for (int32_t v : values) {
        SCOPED_TRACE(v);
        bool ok = false;
        // The temporary CString lives until the end of the full expression, so the pointer from
        // text8() stays valid for the whole call.
        EXPECT_EQ(parseEverywhere(CString::fromInt(v, 0, 10).text8(), &ok), v);
        EXPECT_TRUE(ok);
        // fromInt writes "-" and the magnitude; the hexadecimal prefix follows the sign.
        const CString hex = CString::fromInt(v, 0, 16);
        std::string text = hex.text8();
        // A negative number gets its prefix at index 1, behind the minus: -255 is written "-FF"
        // and becomes "-0xFF". Put at index 0 it would read "0x-FF", which the parser refuses.
        text.insert(v < 0 ? 1 : 0, "0x");
        EXPECT_EQ(parseEverywhere(text.c_str(), &ok), v);
        EXPECT_TRUE(ok);
    }
}

// --- UTF-8

TEST(CStringConversions, AssignUtf8DecodesAndWidensOnlyAbove255)
{
    struct Case { const char* what; const char* utf8; const char* expected; };
    // Some literals are cut in two, as in "\x80" "b", because a hexadecimal escape takes as many
    // digits as follow and would swallow the b. The two-byte form C3 A9 decodes as 3 * 64 + 0x29 =
    // 0xE9. C0 80 decodes to zero in the same way, and a zero ends the text.
    const Case cases[] = {
        {"two-byte é stays 8-bit", "\x41\xC3\xA9", "8:A\\xE9"},
        {"a euro sign widens", "\x41\xC3\xA9\xE2\x82\xAC", "16:A\\u00E9\\u20AC"},
        {"a code point above U+FFFF becomes a surrogate pair", "\xF0\x9F\x98\x80", "16:\\uD83D\\uDE00"},
        {"a four-byte form past U+10FFFF is no character", "a\xF4\x90\x80\x80" "b", "16:a\\uFFFDb"},
        {"a stray continuation byte is skipped", "a\x80" "b", "8:ab"},
        {"a lead byte 11111xxx is skipped", "a\xF8" "b", "8:ab"},
        {"U+00FF is the last 8-bit code point", "\xC3\xBF", "8:\\xFF"},
        {"U+0100 widens", "\xC4\x80", "16:\\u0100"},
        {"an overlong zero ends the text", "a\xC0\x80" "b", "8:a"},
        {"empty", "", "8:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target starts as a UTF-16 string on the heap. An "8:" result then proves that the
        // decoder goes back to 8-bit storage and leaves nothing of the earlier text.
        CString s = make16(u"\u4E00 earlier text, long enough to be on the heap");
        s.assignUtf8(c.utf8);
        EXPECT_EQ(show(s), c.expected);
        // The unit at index length must be the terminator, whichever width the text ended in.
        EXPECT_EQ(s.unitAt(s.length()), 0u);
    }
}

TEST(CStringConversions, AssignUtf8KeepsTheTextBeforeAWideningPastTheInlineRoom)
{
    std::string utf8;
    std::u16string expected;
    for (int i = 0; i < 100; ++i) {
        utf8 += static_cast<char>('a' + i % 26);
        expected += static_cast<char16_t>('a' + i % 26);
        // The euro sign comes after 71 letters, which is more than the inline storage holds, and
        // 29 letters follow it. The letters already decoded must be widened and kept, and the rest
        // must be appended in the new width.
        if (i == 70) {
            utf8 += "\xE2\x82\xAC";
            expected += u'\u20AC';
        }
    }
    CString s;
    s.assignUtf8(utf8.c_str());
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(unitsOf(s), expected);
}

// Published UTF-8 encodings at the boundaries of each sequence length (RFC 3629, section 3).
TEST(CStringConversions, ToUtf8EncodesTheBoundariesOfEachSequenceLength)
{
    struct Case { char16_t unit; const char* utf8; };
    const Case cases[] = {
        {0x0041, "\x41"}, {0x007F, "\x7F"}, {0x0080, "\xC2\x80"}, {0x00E9, "\xC3\xA9"}, {0x07FF, "\xDF\xBF"},
        {0x0800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"}, {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        // The output string is UTF-16 beforehand, and bytesOf fails on that width, so toUtf8 has
        // to replace the text and leave an 8-bit string.
        CString out = make16(u"stale");
        make16(std::u16string(1, c.unit)).toUtf8(out);
        EXPECT_EQ(bytesOf(out), c.utf8);
    }
    CString out;
    CString("\xE9").toUtf8(out);
    EXPECT_EQ(bytesOf(out), "\xC3\xA9") << "an 8-bit byte is the code point of the same value";
}

// Every UTF-16 unit but zero, in one string, survives the round trip, and the encoding has
// the length that the three ranges give.
TEST(CStringConversions, Utf8RoundTripKeepsEveryNonZeroUnit)
{
    // Zero is left out because UTF-8 is handed back as a zero-terminated pointer, where a zero
    // unit would end the text.
    std::u16string all;
    for (uint32_t u = 1; u <= 0xFFFF; ++u)
        all.push_back(static_cast<char16_t>(u));
    const CString original = make16(all);
    CString utf8;
    original.toUtf8(utf8);
    EXPECT_FALSE(utf8.isWide());
    // U+DBFF followed by U+DC00 is the one pair in the run: one four-byte character, U+10FC00.
    EXPECT_EQ(utf8.length(), 0x7F * 1 + (0x800 - 0x80) * 2 + (0x10000 - 0x800) * 3 - 2 * 3 + 4);
    CString back;
    back.assignUtf8(utf8.text8());
    EXPECT_TRUE(back.isWide());
    // The comparison is made inside EXPECT_TRUE, so a failure does not print 65535 units twice.
    EXPECT_TRUE(unitsOf(back) == all);

    // Both strings are used again on purpose for the second half: back is still UTF-16 from the
    // first round trip and must return to 8-bit.
    std::string bytes;
    for (int b = 1; b <= 255; ++b)
        bytes.push_back(static_cast<char>(b));
    CString latin(bytes.c_str());
    latin.toUtf8(utf8);
    back.assignUtf8(utf8.text8());
    EXPECT_FALSE(back.isWide()) << "code points up to 255 come back 8-bit";
    EXPECT_EQ(bytesOf(back), bytes);
}

// Characters above U+FFFF travel as surrogate pairs in a CString and as four bytes in UTF-8,
// the way a path with such a character comes from the system and must go back to it; an
// unpaired surrogate keeps its three-byte form both ways. Bytes from RFC 3629 and the Unicode
// standard's encoding of each character.
TEST(CStringConversions, Utf8RoundTripKeepsCharactersAboveUFFFF)
{
    struct Case { const char* what; std::string utf8; std::u16string units; };
    // For U+1F600 the offset above 0x10000 is 0xF600: its upper ten bits 0x3D give D83D and its
    // lower ten bits 0x200 give DE00. The unpaired halves in the last three cases must neither be
    // dropped nor turned into a replacement character.
    const Case cases[] = {
        {"a path with an emoji", "/tmp/\xF0\x9F\x98\x80/cfg", u"/tmp/\U0001F600/cfg"},
        {"the first and the last supplementary character", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         u"\U00010000\U0010FFFF"},
        {"after 8-bit text and a euro sign", "\xC3\xA9\xE2\x82\xAC\xF0\xA3\x8E\xB4", u"\u00E9\u20AC\U000233B4"},
        {"a high surrogate at the end", "a\xED\xA0\xBD", u"a\xD83D"},
        {"a low surrogate alone", "\xED\xB8\x80" "b", u"\xDE00" "b"},
        {"two high surrogates", "\xED\xA0\xBD\xED\xA0\xBD", u"\xD83D\xD83D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CString decoded;
        decoded.assignUtf8(c.utf8.c_str());
        EXPECT_EQ(unitsOf(decoded), c.units);
        // Encoding is tested from units built by hand and then again from the decoded string, so a
        // decoder mistake cannot hide an encoder mistake.
        CString encoded = make16(u"stale");
        make16(c.units).toUtf8(encoded);
        EXPECT_EQ(bytesOf(encoded), c.utf8);
        CString again;
        decoded.toUtf8(again);
        EXPECT_EQ(bytesOf(again), c.utf8);
    }
}

// --- wildcards

TEST(CStringConversions, MatchWildcardHandlesStarsAndQuestionMarks)
{
    struct Case { CString text; CString pattern; bool expected; };
    // The pattern must cover the whole text, and letters are compared with their case. Text and
    // pattern may differ in width: byte 0xE9 matches U+00E9. U+0169 has the low byte 0x69 and
    // still must not match that byte, so whole units are compared.
    const Case cases[] = {
        {"WaveLab 7", "*WaveLab*", true}, {"WaveLab 7", "*wavelab*", false}, {"abc", "a?c", true},
        {"abc", "a?", false}, {"abc", "A*", false}, {"abc", "*", true}, {"", "*", true}, {"", "", true},
        {"", "?", false}, {"a", "", false}, {"abc", "**c", true}, {"abc", "*?", true}, {"text;", "*;", true},
        {make16(u"Wave\u00E9Lab"), "*\xE9*", true}, {"Wave\xE9Lab", make16(u"*\u00E9?ab"), true},
        {make16(u"\u0169"), "\x69", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << show(c.text) << "' against '" << show(c.pattern) << "'");
        EXPECT_EQ(c.text.matchWildcard(c.pattern, 0, 0), c.expected);
    }
    // The second argument is the start in the text and the third the start in the pattern. Here
    // "abc" is matched against "a*", and in the next line "bc" against "b?".
    EXPECT_TRUE(CString("xxabc").matchWildcard("a*", 2, 0)) << "the match may start inside the text";
    EXPECT_TRUE(CString("abc").matchWildcard("zzb?", 1, 2)) << "and inside the pattern";
}

// Every text of up to four characters over {a, b} against every pattern of up to four
// characters over {a, b, *, ?}, with std::regex as the oracle ("*" is ".*", "?" is ".").
TEST(CStringConversions, MatchWildcardAgreesWithARegexOnAllShortInputs)
{
    // Builds the strings length by length: the range from begin to end holds those of the previous
    // length, and each is extended by each letter. Two letters up to length 4 give 1 + 2 + 4 + 8 +
    // 16 = 31 texts, and four letters give 341 patterns.
    auto all = [](const std::string& alphabet, size_t maxLength) {
        std::vector<std::string> out = {""};
        for (size_t begin = 0, length = 1; length <= maxLength; ++length) {
            // The end is fixed before the loop appends. Reading out.size() in the loop condition
            // would chase the strings just added and never finish the length.
            size_t end = out.size();
            for (size_t i = begin; i < end; ++i)
                for (char c : alphabet)
                    out.push_back(out[i] + c);
            begin = end;
        }
        return out;
    };
    const std::vector<std::string> texts = all("ab", 4);
    for (const std::string& pattern : all("ab*?", 4)) {
        std::string expression;
        for (char c : pattern)
            expression += c == '*' ? ".*" : c == '?' ? "." : std::string(1, c);
        // The letters a and b have no special meaning in a regular expression, so they need no
        // escaping. std::regex_match demands a match of the whole text, as the wildcard does.
        const std::regex regex(expression);
        const CString wildcard(pattern.c_str());
        for (const std::string& text : texts) {
            ASSERT_EQ(CString(text.c_str()).matchWildcard(wildcard, 0, 0), std::regex_match(text, regex))
                << "'" << text << "' against '" << pattern << "'";
        }
    }
}

// --- GUIDs

TEST(CStringConversions, ToGuidReadsDigitsIntoTheInMemoryLayout)
{
    // The first three groups are stored with their lowest byte first, so "00112233" becomes 33 22
    // 11 00. The last eight bytes keep the order of the text.
    const uint8_t guidBytes[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const uint8_t zero[16] = {};
    const uint8_t partial[16] = {0, 0, 0, 0x10};  // "1" read as the high nibble of byte 0, then "g"
    struct Case { const char* what; CString text; bool ok; const uint8_t* bytes; };
    // The positions of the dashes are skipped whatever stands there, and at least 36 characters
    // are required. A failure leaves zeros plus the digits read before it: in "1g..." the first
    // pair belongs to index 3 of the memory layout, which is why 0x10 stands there. U+0130 has the
    // low byte of the digit 0 and must still be refused.
    const Case cases[] = {
        {"capital letters", "00112233-4455-6677-8899-AABBCCDDEEFF", true, guidBytes},
        {"small letters", "00112233-4455-6677-8899-aabbccddeeff", true, guidBytes},
        {"UTF-16 text", make16(u"00112233-4455-6677-8899-AABBCCDDEEFF"), true, guidBytes},
        {"dashes are not examined", "00112233 4455x6677!8899-AABBCCDDEEFF", true, guidBytes},
        {"characters after 36 are ignored", "00112233-4455-6677-8899-AABBCCDDEEFF}junk", true, guidBytes},
        {"g at position 0", "g0112233-4455-6677-8899-AABBCCDDEEFF", false, zero},
        {"g after one digit keeps the digits read", "1g112233-4455-6677-8899-AABBCCDDEEFF", false, partial},
        {"35 characters are too short", "00112233-4455-6677-8899-AABBCCDDEEF", false, zero},
        {"a digit where a dash belongs shifts nothing", "001122330445506677088990AABBCCDDEEFF", true, guidBytes},
        {"U+0130 is no digit", make16(u"\u0130"
                                     u"0112233-4455-6677-8899-AABBCCDDEEFF"), false, zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[16];
        // The 0xCC fill shows that all 16 bytes are written, on failure too; bytes left alone
        // would not compare equal to zero.
        std::memset(out, 0xCC, sizeof out);
        EXPECT_EQ(c.text.toGuid(out), c.ok);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(c.bytes, c.bytes + 16));
    }
}

// Random GUIDs written in the Windows text form ("%08X-%04X-%04X-" of Data1..Data3, then the
// eight bytes of Data4) read back to their in-memory bytes.
TEST(CStringConversions, ToGuidReadsBackTheWindowsTextForm)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        uint8_t bytes[16];
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        // A byte is promoted to a signed int before the shift. The last one is cast to uint32_t
        // first, because a value from 0x80 up shifted by 24 would reach the sign bit.
        const uint32_t data1 = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        const uint32_t data2 = bytes[4] | bytes[5] << 8;
        const uint32_t data3 = bytes[6] | bytes[7] << 8;
        char text[40];
        // Odd rounds write capital digits and even rounds small ones. The text has 32 digits and 4
        // dashes, so 36 characters and the terminator fit into the 40 bytes.
        std::snprintf(text, sizeof text,
                      round % 2 ? "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                                : "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                      data1, data2, data3, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13],
                      bytes[14], bytes[15]);
        SCOPED_TRACE(text);
        uint8_t out[16];
        ASSERT_TRUE(CString(text).toGuid(out));
        EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(bytes, bytes + 16));
    }
}

// --- message placeholders

TEST(CStringConversions, FormatMessageFillsNumberedPlaceholders)
{
    const CString three("3");
    const CString seven("7");
    const CString euro = make16(u"\u20AC");
    const CString empty;
    struct Case { const char* what; CString format; std::vector<const CString*> args; const char* expected; };
    // A placeholder is % and one digit from 1 to 9, so "%12" is the first argument followed by a
    // literal 2. The width of the result follows from the characters written and not from the
    // template: a UTF-16 template with nothing above U+00FF gives an 8-bit result.
    const Case cases[] = {
        {"two arguments and a percent", "Value %1 of %2 (%%)", {&three, &seven}, "8:Value 3 of 7 (%)"},
        {"a missing argument gives nothing", "%3", {&three, &seven}, "8:"},
        {"a lone % at the end is dropped", "100%", {}, "8:100"},
        {"% and an unknown character are dropped", "%a", {}, "8:"},
        {"only one digit is read", "%12", {&three, &seven}, "8:32"},
        {"%0 is no placeholder", "x%0y", {&three}, "8:xy"},
        {"arguments may repeat and come in any order", "%2%1%2", {&three, &seven}, "8:737"},
        {"a UTF-16 argument widens the output", "a%1b\xE9", {&euro}, "16:a\\u20ACb\\u00E9"},
        {"a UTF-16 template above 255 widens the output", make16(u"\u20AC%1"), {&three}, "16:\\u20AC3"},
        {"a UTF-16 template within 255 stays 8-bit", make16(u"\u00E9%1"), {&three}, "8:\\xE93"},
        {"five arguments, %6 to %9 give nothing", "%5%6%9", {&empty, &empty, &empty, &empty, &seven}, "8:7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The array holds pointers only, so the argument strings declared at the top of the test
        // must outlive the call. The longest case passes five of them.
        brv::CSmallArray<const CString*, 5> args;
        for (const CString* a : c.args)
            args.append(a);
        // Stale UTF-16 text in the output must vanish completely, even where the expected result
        // is empty.
        CString out = make16(u"stale \u4E00 output");
        c.format.formatMessage(out, args);
        EXPECT_EQ(show(out), c.expected);
    }
}
