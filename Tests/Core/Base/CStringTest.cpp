/*
 * Checks the storage, editing, comparison and cutting of CString, which keeps its text either as
 * 8-bit characters or as UTF-16 units, in a small inline room or in a heap block. The first tests
 * pin exact block sizes, because growth, shrinking and widening each follow their own size rule.
 * The later ones run the same operation in both widths, often over all short inputs, with
 * std::u16string as the model. Tests that feed a string to itself cover the moment when source and
 * target share a block. Text is compared as UTF-16 units where the width is checked apart, or with
 * an "8:" or "16:" prefix where both count at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Base/CString.h"
#include "Core/Base/CStringList.h"
#include "Support/TestSupport.h"

using namespace pwtest;

using brv::CString;
using brv::CStringList;

namespace {

// Copies the pieces out as UTF-16 units, so lists from 8-bit and UTF-16 strings compare with the
// same expected vector. The width gets lost here, and a test that cares has to check it on the
// list itself.
std::vector<std::u16string> listOf(const CStringList& list)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(unitsOf(list[i]));
    return out;
}

// Every string of length 0..maxLength over the alphabet.
std::vector<std::u16string> allStrings(std::u16string_view alphabet, size_t maxLength)
{
    // The list starts with the empty string and grows by one length per round. Three letters up to
    // length 3 give 1 + 3 + 9 + 27 = 40 strings.
    std::vector<std::u16string> out = {u""};
    for (size_t begin = 0, length = 1; length <= maxLength; ++length) {
        // The end is fixed before the inner loops append, so that a round extends strings of the
        // previous length only. The loop works with indexes, because push_back may move the
        // elements and would invalidate iterators.
        size_t end = out.size();
        for (size_t i = begin; i < end; ++i)
            for (char16_t c : alphabet)
                out.push_back(out[i] + c);
        begin = end;
    }
    return out;
}

// Reduces a comparison result to -1, 0 or 1. std::u16string::compare promises nothing but the
// sign, whereas CString::compare is expected to return exactly these three values. For -7 the
// result is 0 - 1 = -1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

// --- construction and storage

TEST(CString, DefaultNullAndEmptyConstructedStringsAreEmptyInline8Bit)
{
    const CString fromDefault;
    const CString fromNull(static_cast<const char*>(nullptr));
    const CString fromEmpty("");
    // The table holds references, so the strings themselves are examined. A copy is a new object
    // that starts inline, and it would hide an original with a heap block.
    const struct { const char* what; const CString& s; } cases[] = {
        {"default", fromDefault}, {"null text", fromNull}, {"empty text", fromEmpty},
        {"emptyString", CString::emptyString},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.s.length(), 0);
        EXPECT_FALSE(c.s.isWide());
        EXPECT_TRUE(c.s.isInline());
        EXPECT_EQ(c.s.unitAt(0), 0u);
    }
}

// The inline room is 36 bytes: 35 characters or 17 units plus the terminator. Past it the
// block is need + 8 characters of slack: (36 + 1) + 8 = 45, (18 + 1) * 2 + 16 = 54.
TEST(CString, StaysInlineUpTo35CharactersOr17UnitsThenTakesABlockWithSlack)
{
    // A capacity of 0 stands for an inline string and is not compared. The edges follow from the
    // 36 bytes: 35 + 1 characters or (17 + 1) * 2 bytes fill them exactly.
    struct Case { const char* what; bool wide; int32_t length; bool isInline; int32_t capacity; };
    const Case cases[] = {
        {"8-bit empty", false, 0, true, 0},
        {"8-bit 35 characters", false, 35, true, 0},
        {"8-bit 36 characters", false, 36, false, 45},
        {"UTF-16 17 units", true, 17, true, 0},
        {"UTF-16 18 units", true, 18, false, 54},
        {"UTF-16 35 units", true, 35, false, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string text;
        for (int32_t i = 0; i < c.length; ++i)
            text.push_back(static_cast<char16_t>('a' + i % 26));
        CString s = make(c.wide, text);
        EXPECT_EQ(s.isInline(), c.isInline);
        // The capacity is asked for only when there is a block to describe.
        if (!c.isInline) {
            EXPECT_EQ(s.heapCapacity(), c.capacity);
        }
        EXPECT_EQ(s.isWide(), c.wide);
        EXPECT_EQ(unitsOf(s), text);
        EXPECT_EQ(s.unitAt(c.length), 0u);
    }
}

// Appending one character at a time reallocates once every 9 characters: the block taken at
// need n holds 8 more characters. Capacity after the first heap length L0 (block C0) is
// therefore C0 + step * ((L - L0) / 9), with step = 9 units in bytes.
TEST(CString, GrowingOneCharacterAtATimeReallocatesEveryNinthCharacter)
{
    struct Case { const char* what; bool wide; int32_t firstHeapLength; int32_t firstCapacity; int32_t step; };
    const Case cases[] = {
        {"8-bit", false, 36, 45, 9},
        {"UTF-16", true, 18, 54, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The string starts empty, so the loop passes through the inline stage, the move to the
        // heap and many later reallocations. In the UTF-16 case it is widened while still empty,
        // so that the first unit already lands in the wide form.
        CString s;
        if (c.wide)
            s.widen();
        std::u16string expected;
        for (int32_t length = 1; length <= 300; ++length) {
            // The 8-bit values run from 0x80 to 0xE3, so they never force a widening and would
            // still expose a sign extension.
            char16_t unit = static_cast<char16_t>(c.wide ? 0x0400 + length % 200 : 0x80 + length % 100);
            s.appendUnit(unit);
            expected.push_back(unit);
            SCOPED_TRACE(length);
            ASSERT_EQ(s.length(), length);
            ASSERT_EQ(s.isInline(), length < c.firstHeapLength);
            if (length >= c.firstHeapLength) {
                // In 8-bit form the first block of 45 bytes serves lengths 36 to 44. Length 45
                // needs 46 bytes and takes 54, which is 45 + 9 * ((45 - 36) / 9). In UTF-16 form
                // length 27 needs 56 bytes and takes 72, which is 54 + 18.
                ASSERT_EQ(s.heapCapacity(), c.firstCapacity + c.step * ((length - c.firstHeapLength) / 9));
            }
        }
        EXPECT_EQ(unitsOf(s), expected) << "the text survives every reallocation";
    }
}

// A 100-byte block shrinks to exactly what the text needs once it
// is at least twice that, and never goes back inline.
TEST(CString, HeapBlockShrinksToExactlyTheNeedOnlyWhenItIsTwiceThat)
{
    struct Case { const char* what; bool wide; int32_t newLength; int32_t capacity; };
    // Need means the new length plus the terminator, in bytes. A need of 50 is exactly half of 100
    // and shrinks the block; 51 is just over half and leaves it alone. Shrinking adds no slack,
    // but growing does: 101 + 8 = 109 and, for UTF-16, 102 + 16 = 118.
    const Case cases[] = {
        {"8-bit need 50 of 100 shrinks", false, 49, 50},
        {"8-bit need 51 of 100 stays", false, 50, 100},
        {"8-bit need 92 of 100 stays", false, 91, 100},
        {"8-bit need 101 grows with slack", false, 100, 109},
        {"8-bit empty text keeps a 1-byte block", false, 0, 1},
        {"UTF-16 need 50 of 100 shrinks", true, 24, 50},
        {"UTF-16 need 52 of 100 stays", true, 25, 100},
        {"UTF-16 need 102 grows with slack", true, 50, 118},
        {"UTF-16 empty text keeps a 2-byte block", true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 91 characters need 92 bytes + 8 slack; 41 units need 84 bytes + 16 slack.
        const int32_t startLength = c.wide ? 41 : 91;
        std::u16string text;
        for (int32_t i = 0; i < startLength; ++i)
            text.push_back(static_cast<char16_t>(c.wide ? 0x3000 + i : 'A' + i % 50));
        CString s = make(c.wide, text);
        // The table is worked out for a 100-byte block, so the test stops here if the starting
        // block has another size.
        ASSERT_EQ(s.heapCapacity(), 100);

        // The second argument asks for the text to be kept across a change of block.
        s.resize(c.newLength, true);
        EXPECT_FALSE(s.isInline());
        EXPECT_EQ(s.heapCapacity(), c.capacity);
        EXPECT_EQ(s.length(), c.newLength);
        EXPECT_EQ(s.unitAt(c.newLength), 0u);
        // When the string grows, nothing is said about the characters past the old end, so the
        // comparison covers just the shorter of the two lengths.
        const size_t kept = static_cast<size_t>(std::min(startLength, c.newLength));
        EXPECT_EQ(unitsOf(s).substr(0, kept), text.substr(0, kept)) << "keep preserves the text";
    }
}

TEST(CString, OnceOnTheHeapAStringStaysThereAndOnlyANewObjectStartsInline)
{
    // 40 characters need 41 bytes and get 49. Resizing to zero leaves a need of 1, far below half,
    // so the block shrinks to a single byte but the string does not return to its inline room.
    CString s = make8(std::string(40, 'x'));
    s.resize(0, true);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.heapCapacity(), 1);

    s = "ab";
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.heapCapacity(), 11) << "need 3 above 1: need + 8";
    EXPECT_EQ(show(s), "8:ab");

    // The copy looks at the length of the text and not at where the source keeps it, so two
    // characters land in the inline room of the new object.
    CString copy(s);
    EXPECT_TRUE(copy.isInline());
    EXPECT_EQ(show(copy), "8:ab");
}

TEST(CString, WidenZeroExtendsInPlaceOrIntoAnExactBlock)
{
    // Widening takes a block without slack: 18 characters need (18 + 1) * 2 = 38 bytes and get 38.
    // The 17 characters need exactly the 36 inline bytes and are widened where they stand; a copy
    // from the front would overwrite characters not yet read.
    struct Case { const char* what; int32_t length; bool isInline; int32_t capacity; };
    const Case cases[] = {
        {"17 inline characters stay inline", 17, true, 0},
        {"18 inline characters take exactly 38 bytes", 18, false, 38},
        {"0 characters stay inline", 0, true, 0},
        {"40 heap characters (block 49) get exactly 82 bytes", 40, false, 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        std::u16string expected;
        for (int32_t i = 0; i < c.length; ++i) {
            // Bytes above 0x7F catch a sign extension.
            unsigned char b = static_cast<unsigned char>(i % 2 ? 0xE9 : 'a' + i % 26);
            bytes.push_back(static_cast<char>(b));
            expected.push_back(b);
        }
        CString s = make8(bytes);
        s.widen();
        EXPECT_TRUE(s.isWide());
        EXPECT_EQ(s.isInline(), c.isInline);
        if (!c.isInline) {
            EXPECT_EQ(s.heapCapacity(), c.capacity);
        }
        EXPECT_EQ(unitsOf(s), expected);
        EXPECT_EQ(s.unitAt(c.length), 0u);
    }
}

// Narrowing loses information: U+20AC becomes the byte 0xAC, and U+0141 becomes 0x41, the letter
// A. It suits text whose units are known to be at most 0xFF.
TEST(CString, NarrowKeepsTheLowByteOfEachUnitAndTheBlock)
{
    CString s = make16(u"\u00E9\u20AC");
    s.narrow();
    EXPECT_EQ(show(s), "8:\\xE9\\xAC");

    // A narrowed heap string keeps its 54-byte block, so widening it again fits in place.
    std::u16string units(18, u'\u0141');
    CString heap = make16(units);
    ASSERT_EQ(heap.heapCapacity(), 54);
    heap.narrow();
    EXPECT_FALSE(heap.isWide());
    EXPECT_EQ(heap.heapCapacity(), 54);
    EXPECT_EQ(unitsOf(heap), std::u16string(18, u'\u0041'));
    // The 18 characters need 38 bytes, which the kept 54-byte block can hold. The units come back
    // as U+0041, since widening fills the upper byte with zero and cannot restore the lost one.
    heap.widen();
    EXPECT_EQ(heap.heapCapacity(), 54);
    EXPECT_EQ(unitsOf(heap), std::u16string(18, u'\u0041'));
}

// --- assignment and combination

TEST(CString, AssignTakesTheSourceWidthAndText)
{
    const std::u16string shortText = u"ab\u00E9";
    const std::u16string longText(50, u'\u00E9');
    // Each side is tried as source and as target, 16 pairs in all, so that inline and heap storage
    // meet in both widths and both directions.
    struct Side { const char* what; bool wide; const std::u16string* text; };
    const Side sides[] = {
        {"short 8-bit", false, &shortText}, {"short UTF-16", true, &shortText},
        {"long 8-bit", false, &longText},   {"long UTF-16", true, &longText},
    };
    for (const Side& to : sides) {
        for (const Side& from : sides) {
            SCOPED_TRACE(std::string(from.what) + " onto " + to.what);
            // The target gets three extra letters in front, so it differs from the source even
            // when both sides have the same text. An assign that did nothing would fail.
            CString target = make(to.wide, u"xyz" + *to.text);
            const CString source = make(from.wide, *from.text);
            CString& result = target.assign(source);
            // The returned reference must be the target itself, so that calls can be chained.
            EXPECT_EQ(&result, &target);
            EXPECT_EQ(show(target), show(source));
        }
    }
}

TEST(CString, AssignOfAn8BitTextMakesAUtf16String8Bit)
{
    // 30 UTF-16 units are too many for the inline room, so the assignment meets a wide heap block
    // and has to switch the width back.
    CString s = make16(std::u16string(30, u'\u20AC'));
    s = "plain";
    EXPECT_EQ(show(s), "8:plain");
    // A null pointer counts as an empty text. The cast picks the overload that takes const char*.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(show(s), "8:");
}

TEST(CString, CopyHasTheSourceWidthAndItsOwnText)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "UTF-16" : "8-bit");
        CString source = make(wide, std::u16string(40, u'q'));
        CString copy(source);
        EXPECT_EQ(show(copy), show(source));
        // The copy is shortened and changed. 40 characters lie on the heap in both widths, so a
        // block shared between the two objects would show the change in the source.
        copy.resize(3, true);
        copy.appendUnit('!');
        EXPECT_EQ(unitsOf(source), std::u16string(40, u'q')) << "the source is untouched";
    }
}

TEST(CString, SelfAssignmentLeavesTheStringUnchanged)
{
    const struct { const char* what; bool wide; size_t length; } cases[] = {
        {"inline 8-bit", false, 5}, {"heap 8-bit", false, 60},
        {"inline UTF-16", true, 5}, {"heap UTF-16", true, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CString s = make(c.wide, std::u16string(c.length, u'\u00FE'));
        const std::string before = show(s);
        // The reference names the same object, so source and target share one buffer. An
        // assignment that released or cut the target first would destroy the text before reading
        // it.
        const CString& alias = s;
        s = alias;
        EXPECT_EQ(show(s), before);
    }
}

TEST(CString, AppendingAStringToItselfGivesItsTextTwice)
{
    // The lengths are chosen by where the doubled text ends up: 3 becomes 6 and stays inline, 20
    // becomes 40 and passes 35 characters, and 10 units become 20 and pass 17.
    const struct { const char* what; bool wide; size_t length; } cases[] = {
        {"inline 8-bit stays inline", false, 3},
        {"inline 8-bit crosses to the heap", false, 20},
        {"heap 8-bit grows its block", false, 40},
        {"inline UTF-16 crosses to the heap", true, 10},
        {"heap UTF-16 grows its block", true, 40},
        {"empty stays empty", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string text;
        for (size_t i = 0; i < c.length; ++i)
            text.push_back(static_cast<char16_t>((c.wide ? 0x4E00 : 'a') + i));
        CString s = make(c.wide, text);
        const CString& alias = s;
        // Growing may move the block, and it changes the length of the source as well. Both the
        // length and the place of the source text therefore have to be settled with that in mind.
        s.append(alias);
        EXPECT_EQ(unitsOf(s), text + text);
        EXPECT_EQ(s.unitAt(s.length()), 0u) << "terminated";
        EXPECT_EQ(s.isWide(), c.wide);
    }
}

// The text handed to assign may lie in the string's own block, which the resize frees.
TEST(CString, AssigningAPieceOfItsOwnTextIsSafe)
{
    std::string bytes;
    for (int i = 0; i < 60; ++i)
        bytes.push_back(static_cast<char>('0' + i % 10));
    CString s = make8(bytes);
    // The block has 60 + 1 + 8 = 69 bytes and the last ten characters need 11. By the halving rule
    // it shrinks to a new block, while the pointer passed in still refers to the old one.
    s.assign(s.text8() + 50);
    EXPECT_EQ(show(s), "8:0123456789");

    CString t = make8(bytes);
    // 65 characters need 66 of the 69 bytes, so here the block stays. The first appended character
    // then lands on the terminator of the very text being read, and a copy that runs until it
    // meets a zero would miss its end.
    t.append(t.text8() + 55);
    EXPECT_EQ(unitsOf(t).substr(58), u"8956789");
}

TEST(CString, AppendAcrossWidthsGivesUtf16WithBothTextsInOrder)
{
    struct Case { const char* what; bool leftWide; std::u16string left; bool rightWide; std::u16string right; bool wide; };
    // 30 characters fit the inline room in 8-bit form, but 31 units need 64 bytes in UTF-16 form.
    // Widening and leaving the inline room therefore happen in the same append, and the bytes 0xC0
    // must still arrive as U+00C0.
    const Case cases[] = {
        {"8-bit + UTF-16", false, u"a\u00E9", true, u"\u20ACb", true},
        {"UTF-16 + 8-bit zero-extends", true, u"\u20AC", false, u"\u00E9\u00FFz", true},
        {"8-bit + 8-bit stays 8-bit", false, u"ab", false, u"\u00E9", false},
        {"long 8-bit + UTF-16 widens on the heap", false, std::u16string(30, u'\u00C0'), true, u"\u0100", true},
        {"UTF-16 + long 8-bit crosses to the heap", true, u"\u0100", false, std::u16string(30, u'\u00C0'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CString s = make(c.leftWide, c.left);
        CString& result = s.append(make(c.rightWide, c.right));
        EXPECT_EQ(&result, &s);
        EXPECT_EQ(s.isWide(), c.wide);
        EXPECT_EQ(unitsOf(s), c.left + c.right);
        EXPECT_EQ(s.unitAt(s.length()), 0u);
    }
}

TEST(CString, AppendUnitAboveTheByteRangeWidens)
{
    // 0xFF is the last value that leaves the string 8-bit. Once widened the string stays UTF-16,
    // and 8-bit text appended later is zero-extended.
    CString s("a\xE9");
    s.appendUnit(0xFF);
    EXPECT_EQ(show(s), "8:a\\xE9\\xFF");
    s.appendUnit(0x20AC);
    EXPECT_EQ(show(s), "16:a\\u00E9\\u00FF\\u20AC");
    s.append("\xE9");
    EXPECT_EQ(show(s), "16:a\\u00E9\\u00FF\\u20AC\\u00E9");
}

TEST(CString, ReplacePutsTheTextBetweenTheHeadAndTheTail)
{
    struct Case { const char* what; CString s; int32_t position; int32_t count; const char* text; const char* expected; };
    const Case cases[] = {
        {"blank to %20", CString("a b"), 1, 1, "%20", "8:a%20b"},
        {"[BR] to a line break", CString("x[BR]y"), 1, 4, "\n", "8:x\\x0Ay"},
        {"UTF-16 stays UTF-16 and zero-extends", make16(u"\u20AC \u20AC"), 1, 1, "%\xE9", "16:\\u20AC%\\u00E9\\u20AC"},
        {"count past the end drops the tail", CString("abc"), 1, 10, "Z", "8:aZ"},
        {"position at the end appends", CString("abc"), 3, 0, "Z", "8:abcZ"},
        {"empty text deletes", CString("abc"), 0, 2, "", "8:c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const, so the replacement works on a copy.
        CString s = c.s;
        s.replace(c.position, c.count, c.text);
        EXPECT_EQ(show(s), c.expected);
    }

    // Every position and count on both widths, against std::u16string.
    const std::u16string text = u"ab\u00E9def";
    for (bool wide : {false, true}) {
        for (const char* inserted : {"", "XY", "\xE9"}) {
            // The text has six units, so position 6 is its end, where replace acts as an append.
            // Larger positions are not tried, while the count may run past the end.
            for (int32_t position = 0; position <= 6; ++position) {
                for (int32_t count = 0; count <= 8; ++count) {
                    SCOPED_TRACE(testing::Message() << (wide ? "UTF-16" : "8-bit") << " position " << position
                                                    << " count " << count << " text '" << inserted << "'");
                    CString s = make(wide, text);
                    s.replace(position, count, inserted);
                    std::u16string insertedUnits;
                    for (const char* p = inserted; *p; ++p)
                        insertedUnits.push_back(static_cast<unsigned char>(*p));
                    std::u16string expected = text.substr(0, static_cast<size_t>(position)) + insertedUnits;
                    // The tail exists only if the removed range ends before the text does. The
                    // check is needed for the model too, because std::u16string::substr throws for
                    // a start beyond the size, as with position 6 and count 8.
                    if (static_cast<size_t>(position + count) < text.size())
                        expected += text.substr(static_cast<size_t>(position + count));
                    EXPECT_EQ(unitsOf(s), expected);
                    // The inserted text is 8-bit, and even the byte 0xE9 fits both forms, so a
                    // replacement never changes the width here.
                    EXPECT_EQ(s.isWide(), wide);
                }
            }
        }
    }
}

// --- comparison and search

TEST(CString, CompareOrdersByCodeAcrossWidths)
{
    struct Case { const char* what; CString a; CString b; int expected; };
    const Case cases[] = {
        {"8-bit abc before UTF-16 abd", CString("abc"), make16(u"abd"), -1},
        {"a prefix sorts first", CString("ab"), CString("abc"), -1},
        {"byte 0xE9 equals U+00E9", CString("a\xE9"), make16(u"a\u00E9"), 0},
        {"capitals before small letters", CString("B"), CString("a"), -1},
        {"byte 0xFF after U+00FE", CString("\xFF"), make16(u"\u00FE"), 1},
        {"U+0100 after byte 0xFF", make16(u"\u0100"), CString("\xFF"), 1},
        {"both empty across widths", CString(""), make16(u""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result must be exactly -1, 0 or 1, since it is compared with the table. Swapping the
        // sides must flip the sign, and == and < must agree with compare.
        EXPECT_EQ(CString::compare(c.a, c.b), c.expected);
        EXPECT_EQ(CString::compare(c.b, c.a), -c.expected);
        EXPECT_EQ(c.a == c.b, c.expected == 0);
        EXPECT_EQ(c.a < c.b, c.expected < 0);
    }
}

// All strings of up to three characters over an alphabet with a capital, a small letter and a
// byte above 0x7F (which a signed-char comparison would put first), each in both widths,
// against std::u16string's unsigned unit-wise order.
TEST(CString, CompareMatchesUnsignedUnitOrderForAllShortStringsInBothWidths)
{
    const std::vector<std::u16string> texts = allStrings(u"Ba\u00E9", 3);
    for (const std::u16string& a : texts) {
        for (const std::u16string& b : texts) {
            const int expected = sign(a.compare(b));
            // The two bits of the counter choose the widths: bit 0 widens a and bit 1 widens b.
            // This gives 40 * 40 * 4 = 6400 comparisons, mixed widths included.
            for (int widths = 0; widths < 4; ++widths) {
                CString sa = make(widths & 1, a);
                CString sb = make(widths & 2, b);
                ASSERT_EQ(CString::compare(sa, sb), expected)
                    << "a " << show(sa) << " b " << show(sb);
            }
        }
    }
}

TEST(CString, CompareAndFindStopAtAZeroUnit)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "UTF-16" : "8-bit");
        // The length 3 is passed explicitly, since building from the literal alone would stop at
        // the zero and drop the b.
        CString a = make(wide, std::u16string(u"a\0b", 3));
        EXPECT_EQ(CString::compare(a, make(wide, std::u16string(u"a\0c", 3))), 0);
        // Strings of length 3 and 1 compare as equal here, because the comparison ends at the zero
        // unit and does not look at the lengths.
        EXPECT_EQ(CString::compare(a, CString("a")), 0);
        EXPECT_EQ(a.find('b', 0), -1);
        EXPECT_EQ(a.find('b', 2), 2) << "a start after the zero unit searches on";
    }
}

TEST(CString, FindReturnsTheFirstMatchAtOrAfterTheStartOrMinusOne)
{
    const std::u16string text = u"ab\u00E9ab\u00E9";
    for (bool wide : {false, true}) {
        // The zero character is searched as well: the text contains none, so the answer must be -1
        // and not the index of the terminator. Starts 7 and 8 lie beyond the end and give -1 too.
        for (char c : {'a', 'b', '\xE9', 'z', '\0'}) {
            for (int32_t start = 0; start <= 8; ++start) {
                SCOPED_TRACE(testing::Message() << (wide ? "UTF-16" : "8-bit") << " char " << int(c) << " start " << start);
                // The cast through unsigned char turns the char 0xE9 into U+00E9 for the model. A
                // signed char would be extended to U+FFE9 and never be found.
                const size_t hit = text.find(static_cast<char16_t>(static_cast<unsigned char>(c)), static_cast<size_t>(start));
                const int32_t expected = hit == std::u16string::npos ? -1 : static_cast<int32_t>(hit);
                EXPECT_EQ(make(wide, text).find(c, start), expected);
            }
        }
    }
    EXPECT_EQ(make16(u"\u01E9").find('\xE9', 0), -1) << "the whole unit is compared, not its low byte";
}

// --- pieces

TEST(CString, MidTakesCountCharactersOrUpToTheEnd)
{
    // A negative count means up to the end, and a count that is too large is cut there. Starting
    // exactly at the end is allowed and gives an empty piece.
    struct Case { int32_t start; int32_t count; const char* expected; };
    const Case cases[] = {
        {2, -1, "8:cdef"}, {4, 10, "8:ef"}, {6, 1, "8:"}, {0, 0, "8:"}, {0, 6, "8:abcdef"}, {1, 2, "8:bc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mid(" << c.start << ", " << c.count << ")");
        EXPECT_EQ(show(CString("abcdef").mid(c.start, c.count)), c.expected);
    }

    const std::u16string text = u"\u20ACbcde\u00E9";
    const CString wide = make16(text);
    for (int32_t start = 0; start <= 6; ++start) {
        for (int32_t count = -1; count <= 8; ++count) {
            SCOPED_TRACE(testing::Message() << "UTF-16 mid(" << start << ", " << count << ")");
            const CString piece = wide.mid(start, count);
            // The model needs the same translation, with npos in place of a negative count. Its
            // substr accepts a start equal to the size, which is why the loop may go up to 6.
            const std::u16string expected = text.substr(static_cast<size_t>(start), count < 0 ? std::u16string::npos : static_cast<size_t>(count));
            EXPECT_EQ(unitsOf(piece), expected);
            // A piece that is not empty keeps the source's width even if its characters would fit
            // into bytes: "bc" cut from this text stays UTF-16.
            EXPECT_EQ(piece.isWide(), !expected.empty()) << "an empty piece is 8-bit";
        }
    }
}

TEST(CString, TrimRemovesOnlyTabLineFeedCarriageReturnAndSpaceAtTheEnds)
{
    struct Case { const char* what; CString s; const char* expected; };
    // The set of blanks is narrower than that of std::isspace: vertical tab and form feed stay.
    // The byte 0xA0 stays as well.
    const Case cases[] = {
        {"all four blanks", CString(" \t\r\n"), "8:"},
        {"empty", CString(""), "8:"},
        {"both ends", CString("\t a b \r\n"), "8:a b"},
        {"inside blanks stay", CString("a \t b"), "8:a \\x09 b"},
        {"vertical tab and form feed stay", CString("\v x \f"), "8:\\x0B x \\x0C"},
        {"no-break space stays", CString("\xA0x"), "8:\\xA0x"},
        {"UTF-16 keeps its width", make16(u" \u20AC "), "16:\\u20AC"},
        {"UTF-16 all blanks gives 8-bit empty", make16(u"\r\n "), "8:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(c.s.trim()), c.expected);
    }
}

TEST(CString, SplitYieldsThePiecesBetweenSeparators)
{
    struct Case { const char* what; CString s; int32_t separator; bool skipEmpty; std::vector<std::u16string> pieces; };
    // An empty string gives no pieces at all, although a lone separator gives two empty ones. The
    // separator is a unit value, so 0xE9 has to match the byte above 0x7F without any sign
    // extension, and 0x2022 can match in UTF-16 text.
    const Case cases[] = {
        {"empty pieces kept", CString("a,,b,"), ',', false, {u"a", u"", u"b", u""}},
        {"empty pieces skipped", CString("a,,b,"), ',', true, {u"a", u"b"}},
        {"leading separator", CString(",a"), ',', false, {u"", u"a"}},
        {"no separator", CString("abc"), ',', false, {u"abc"}},
        {"empty string", CString(""), ',', false, {}},
        {"only a separator, skipped", CString(","), ',', true, {}},
        {"only a separator", CString(","), ',', false, {u"", u""}},
        {"byte separator above 0x7F", CString("a\xE9" "b"), 0xE9, false, {u"a", u"b"}},
        {"UTF-16 separator above 0xFF", make16(u"x\u2022y\u2022"), 0x2022, false, {u"x", u"y", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStringList list;
        // The list holds an old entry beforehand, which shows that split replaces the contents
        // instead of adding to them.
        list.append(CString("stale entry"));
        c.s.split(list, c.separator, c.skipEmpty);
        EXPECT_EQ(listOf(list), c.pieces);
        // Pieces take the width of the source, except that an empty piece is 8-bit, as with mid.
        for (int i = 0; i < list.count(); ++i)
            EXPECT_EQ(list[i].isWide(), c.s.isWide() && !list[i].isEmpty()) << "piece " << i;
    }
}

// Over every text of up to seven characters from {a, ","}: the pieces joined by the separator
// give the text back, there is one piece more than separators, and skipping empty pieces
// leaves exactly the non-empty ones.
TEST(CString, SplitPiecesJoinBackIntoTheText)
{
    for (const std::u16string& text : allStrings(u"a,", 7)) {
        // The empty text is left out because it yields no piece, and the rule of one piece more
        // than separators does not hold for it.
        if (text.empty())
            continue;
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << (wide ? "UTF-16 '" : "8-bit '") << std::string(text.begin(), text.end()) << "'");
            const CString s = make(wide, text);
            CStringList all;
            s.split(all, ',', false);
            const std::vector<std::u16string> pieces = listOf(all);
            std::u16string joined;
            // A separator goes in front of each piece but the first, so empty pieces at either end
            // bring their separators back: ",a" splits into "" and "a" and joins to ",a" again.
            for (size_t i = 0; i < pieces.size(); ++i)
                joined += (i ? u"," : u"") + pieces[i];
            EXPECT_EQ(joined, text);
            // For "a,,a" there are two separators and therefore three pieces, the middle one
            // empty.
            EXPECT_EQ(pieces.size(), static_cast<size_t>(std::count(text.begin(), text.end(), u',')) + 1);

            CStringList some;
            s.split(some, ',', true);
            // The expected list is filtered from the pieces just checked, so the two modes of
            // split are also held against each other, order included.
            std::vector<std::u16string> nonEmpty;
            for (const std::u16string& p : pieces)
                if (!p.empty())
                    nonEmpty.push_back(p);
            EXPECT_EQ(listOf(some), nonEmpty);
        }
    }
}
