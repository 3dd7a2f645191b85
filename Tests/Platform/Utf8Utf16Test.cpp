/*
 * Checks the two converters between UTF-8 and UTF-16 against known encodings, against each other
 * over every scalar value, and on ill-formed input, which must turn into U+FFFD. The cases go
 * through two helpers that call a converter twice, first without an output to learn the size, then
 * with a buffer of exactly that size, so each case also checks that both calls agree.
 */
#include "Platform/Utf8Utf16.h"

#include <gtest/gtest.h>

#include <string>

using namespace brv;

namespace {

std::string toUtf8(const std::u16string& units)
{
    std::string out(utf16ToUtf8(units.data(), units.size(), nullptr), '\0');
    // The count covers the text alone, without a terminator: U+233B4 gives 4 bytes here and 2
    // units in the other direction.
    EXPECT_EQ(utf16ToUtf8(units.data(), units.size(), out.data()), out.size());
    return out;
}

std::u16string toUtf16(const std::string& bytes)
{
    std::u16string out(utf8ToUtf16(bytes.data(), bytes.size(), nullptr), u'\0');
    EXPECT_EQ(utf8ToUtf16(bytes.data(), bytes.size(), out.data()), out.size());
    return out;
}

} // namespace

TEST(Utf8Utf16, ConvertsPublishedExamples)
{
    // The encodings of RFC 3629, section 7, and of the Unicode standard's examples.
    struct Case { const char* what; std::u16string units; std::string bytes; };
    // The zero unit is built from a count, because a string made from a plain literal would end at
    // the zero and come out empty.
    const Case cases[] = {
        {"empty", u"", ""},
        {"A<NOT IDENTICAL TO><ALPHA>.", u"A\u2262\u0391.", "\x41\xE2\x89\xA2\xCE\x91\x2E"},
        {"Korean hangugeo", u"\uD55C\uAD6D\uC5B4", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
        {"Japanese nihongo", u"\u65E5\u672C\u8A9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"stump of a tree, U+233B4", u"\U000233B4", "\xF0\xA3\x8E\xB4"},
        {"a zero unit is a character", std::u16string(1, u'\0'), std::string(1, '\0')},
        {"the last scalar value", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toUtf8(c.units), c.bytes);
        EXPECT_EQ(toUtf16(c.bytes), c.units);
    }
}

TEST(Utf8Utf16, EveryScalarValueRoundTrips)
{
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        // Surrogates are not scalar values: alone they become U+FFFD, so they could not come back
        // as they went in.
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        std::u16string units;
        if (code < 0x10000) {
            units.push_back(static_cast<char16_t>(code));
        } else {
            // The 20 bits left after taking off 0x10000 are split ten and ten. U+233B4 leaves
            // 0x133B4, which gives 0xD800 + 0x4C = 0xD84C and 0xDC00 + 0x3B4 = 0xDFB4.
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        std::string bytes = toUtf8(units);
        size_t expectedLength = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        ASSERT_EQ(bytes.size(), expectedLength) << std::hex << static_cast<uint32_t>(code);
        ASSERT_EQ(toUtf16(bytes), units) << std::hex << static_cast<uint32_t>(code);
    }
}

TEST(Utf8Utf16, SurrogatesWithoutTheirPartnerBecomeReplacementCharacters)
{
    struct Case { const char* what; std::u16string units; std::string bytes; };
    // In the last case only the first high surrogate is replaced; the second still pairs with the
    // low one and gives U+10000, F0 90 80 80.
    const Case cases[] = {
        {"a high surrogate at the end", u"a\xD800", "a\xEF\xBF\xBD"},
        {"a low surrogate alone", u"\xDC00z", "\xEF\xBF\xBDz"},
        {"two high surrogates, then a low one", u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toUtf8(c.units), c.bytes);
    }
}

TEST(Utf8Utf16, EachMaximalPartOfAnIllFormedSequenceBecomesOneReplacementCharacter)
{
    struct Case { const char* what; std::string bytes; std::u16string units; };
    // A lead byte is replaced together with only those following bytes that could still belong to
    // a valid sequence. E2 82 at the end is one such part, while E0 80 AF makes three, since 80
    // may not follow E0 and each continuation byte then stands alone.
    const Case cases[] = {
        // The Unicode standard's own example (chapter 3, "U+FFFD Substitution of Maximal
        // Subparts"): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
        {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end", "ab\xE2\x82", u"ab\uFFFD"},
        {"bytes that never lead", "\xF5\xFF\xFE", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toUtf16(c.bytes), c.units);
    }
}
