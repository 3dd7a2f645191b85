/*
 * Checks a value that stores one form, integer, real, bool, text or pointer, and converts to the
 * others on request. A store leaves at most one flag set, and a successful conversion adds the
 * flag of the form it cached, so flags() tells stored, cached and dropped forms apart. The order
 * of calls inside a test therefore matters: flags are compared before further reads can add to
 * them. Most tests run tables, with result variables preset to wrong values so that a read that
 * writes nothing is noticed. The later tests cover assign, which copies content but not the queue
 * link or handler.
 */
#include "Core/Objects/CAttrValue.h"
#include "Support/TestSupport.h"

using namespace pwtest;

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace brv {
namespace {

using V = CAttrValue;

// Gives the UTF-16 twin of an 8-bit text, so that one table can run in both widths.
CString wide(const char* text)
{
    CString s(text);
    s.widen();
    return s;
}

// What setText makes of a text, independent of the text's width.
struct ParseCase
{
    const char* text;
    int32_t type;
    // Digits wrap modulo 2^32 and the result reads as signed: 4294967295 is 2^32 - 1 and gives -1,
    // 2147483648 is 2^31 and gives INT32_MIN, and #100000001 is 2^32 + 1 and gives 1.
    int32_t intValue;   // for kTypeInt
    bool boolValue;     // for kTypeBool
};

// Integer syntax: prefixes, wrap-around, and every near miss that must stay text.
const ParseCase kParseCases[] = {
    {"12", V::kTypeInt, 12, false},
    {"0", V::kTypeInt, 0, false},
    {"-0", V::kTypeInt, 0, false},
    {"00", V::kTypeInt, 0, false},
    {"007", V::kTypeInt, 7, false},
    {"0x1F", V::kTypeInt, 31, false},
    {"0X1f", V::kTypeInt, 31, false},
    {"#1f", V::kTypeInt, 31, false},
    {"$1F", V::kTypeInt, 31, false},
    {"-#10", V::kTypeInt, -16, false},
    {"-0x10", V::kTypeInt, -16, false},
    {"$7FFFFFFF", V::kTypeInt, INT32_MAX, false},
    {"#FFFFFFFF", V::kTypeInt, -1, false},
    {"4294967295", V::kTypeInt, -1, false},
    {"4294967296", V::kTypeInt, 0, false},
    {"2147483648", V::kTypeInt, INT32_MIN, false},
    {"-2147483648", V::kTypeInt, INT32_MIN, false},
    {"#100000001", V::kTypeInt, 1, false},
    {"0x", V::kTypeText, 0, false},
    {"#", V::kTypeText, 0, false},
    {"$", V::kTypeText, 0, false},
    {"-", V::kTypeText, 0, false},
    {"- 5", V::kTypeText, 0, false},
    {"--5", V::kTypeText, 0, false},
    {"+5", V::kTypeText, 0, false},
    {" 12", V::kTypeText, 0, false},
    {"12 ", V::kTypeText, 0, false},
    {"12x", V::kTypeText, 0, false},
    {"9A", V::kTypeText, 0, false},     // A-F are no decimal digits
    {"0b101", V::kTypeText, 0, false},  // "0" then decimal digits from "b"
    {"0x1G", V::kTypeText, 0, false},
    {"0x-1", V::kTypeText, 0, false},
    {"#-1", V::kTypeText, 0, false},
    {"1.5", V::kTypeText, 0, false},
    {"1,25", V::kTypeText, 0, false},
    {"1e3", V::kTypeText, 0, false},
    {"true", V::kTypeBool, 0, true},
    {"false", V::kTypeBool, 0, false},
    {"True", V::kTypeText, 0, false},
    {"TRUE", V::kTypeText, 0, false},
    {" true", V::kTypeText, 0, false},
    {"true ", V::kTypeText, 0, false},
    {"falsehood", V::kTypeText, 0, false},
    {"yes", V::kTypeText, 0, false},
    {"", V::kTypeNone, 0, false},
};

TEST(CAttrValue, SetTextStoresTheMostSpecificFormInEitherWidth)
{
    for (const ParseCase& c : kParseCases) {
        for (bool isWide : {false, true}) {
            SCOPED_TRACE(std::string("\"") + c.text + (isWide ? "\" UTF-16" : "\" 8-bit"));
            CString text = isWide ? wide(c.text) : CString(c.text);
            V v;
            v.setText(text);
            // Fatal, because the switch below picks the getter by the expected type and would
            // report misleading errors for another one.
            ASSERT_EQ(v.type(), c.type);
            switch (c.type) {
            case V::kTypeInt: {
                EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagInt));
                int32_t i = 0;
                EXPECT_TRUE(v.getInt(i));
                EXPECT_EQ(i, c.intValue);
                break;
            }
            case V::kTypeBool: {
                EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagBool));
                // Starts as the opposite of the expected result, so a getBool that returns true
                // without writing is caught.
                bool b = !c.boolValue;
                EXPECT_TRUE(v.getBool(b));
                EXPECT_EQ(b, c.boolValue);
                break;
            }
            case V::kTypeText:
                // The text is kept as given, width included.
                EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagText));
                EXPECT_EQ(str(v.getText()), c.text);
                // Unlike numbers and bools, which lose their spelling, a text that matches no
                // other form comes back in the width it was stored in.
                EXPECT_EQ(v.getText().isWide(), isWide);
                break;
            // Empty text is not kept as a text: the value falls back to none, with no flag at all.
            case V::kTypeNone:
                EXPECT_EQ(v.flags(), 0u);
                break;
            }
        }
    }
}

// Oracle: std::to_chars writes each number; every spelling of the integer syntax must
// read back as that number (hexadecimal and out-of-range decimal wrap modulo 2^32).
TEST(CAttrValue, IntegerSpellingsRoundTripThroughSetText)
{
    auto spell = [](const char* prefix, uint64_t magnitude, int base, bool upper) {
        // The largest number spelt here is 2^33 - 1, ten decimal digits, so the buffer suffices
        // and the error code of to_chars need not be looked at.
        char digits[32];
        auto end = std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr;
        std::string s(prefix);
        // to_chars writes lower-case digits and no terminator, so the loop stops at the returned
        // end and does the upper-casing itself. toupper needs its argument in the range of
        // unsigned char, hence the inner cast.
        for (char* p = digits; p != end; ++p)
            s.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p);
        return s;
    };
    // A fixed seed yields the same 2000 numbers on every run, so a failure can be repeated.
    uint32_t x = 0x12345678u;
    for (int k = 0; k < 2000; ++k) {
        // A 32-bit LCG (Numerical Recipes constants) plus the edges every 100th step.
        x = x * 1664525u + 1013904223u;
        // k = 0, 200, 400 and so on use 0x80000000, k = 100, 300 and so on use 0xFFFFFFFF; the
        // other steps use the generated number.
        uint32_t bits = (k % 100 == 0) ? (k / 100 % 2 == 0 ? 0x80000000u : 0xFFFFFFFFu) : x;
        int32_t expected = static_cast<int32_t>(bits);
        // For bits 0xFFFFFFFF the expected value is -1, and the spellings are the four hexadecimal
        // forms, 4294967295, -1, -#1 and 8589934591, the last being 2^32 higher. The signed
        // decimal is negated in 64 bits because the magnitude of INT32_MIN does not fit in 32.
        const std::string spellings[] = {
            spell("0x", bits, 16, false), spell("0X", bits, 16, true),
            spell("#", bits, 16, true),   spell("$", bits, 16, false),
            spell("", bits, 10, false),   // unsigned decimal wraps
            (expected < 0 ? spell("-", 0ull - static_cast<int64_t>(expected), 10, false)
                          : spell("", static_cast<uint64_t>(expected), 10, false)),
            spell("-#", static_cast<uint32_t>(0u - bits), 16, true),  // "-" negates the wrap
            spell("", bits + (1ull << 32), 10, false),               // one turn around
        };
        for (const std::string& s : spellings) {
            SCOPED_TRACE(s);
            V v;
            v.setText(CString(s.c_str()));
            int32_t i = 0;
            // Fatal checks end the test at the first bad spelling instead of reporting up to 16000
            // of them.
            ASSERT_EQ(v.type(), V::kTypeInt);
            ASSERT_TRUE(v.getInt(i));
            ASSERT_EQ(i, expected);
        }
    }
}

TEST(CAttrValue, IntegerTextFormIsPlainDecimal)
{
    struct Case { const char* stored; const char* text; };
    const Case cases[] = {
        {"0x1F", "31"}, {"007", "7"}, {"#FF", "255"}, {"-12", "-12"}, {"-0", "0"},
        {"-2147483648", "-2147483648"}, {"#FFFFFFFF", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        V v;
        v.setText(CString(c.stored));
        // The text is made from the number and not from the stored spelling, so prefix and leading
        // zeros are gone, and it is 8-bit.
        EXPECT_EQ(str(v.getText()), c.text);
        EXPECT_FALSE(v.getText().isWide());
    }
}

TEST(CAttrValue, IntegerReadsAsRealAndAsBoolTrueUnlessZero)
{
    struct Case { int32_t value; double real; bool truth; };
    const Case cases[] = {{12, 12.0, true}, {0, 0.0, false}, {-1, -1.0, true},
                          {INT32_MIN, -2147483648.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        V v;
        v.setInt(c.value);
        // None of these start values is a right answer: no row expects -7, b is the opposite of
        // the truth value and p is not null.
        double r = -7;
        bool b = !c.truth;
        void* p = &r;
        EXPECT_TRUE(v.getReal(r));
        // A double holds every 32-bit integer exactly, so plain equality is the right test.
        EXPECT_EQ(r, c.real);
        EXPECT_TRUE(v.getBool(b));
        EXPECT_EQ(b, c.truth);
        // A failed read does not leave its result alone but resets it, here to null.
        EXPECT_FALSE(v.getPointer(p));
        EXPECT_EQ(p, nullptr);
    }
}

TEST(CAttrValue, RealTextFollowsRealSyntaxWithEitherSeparator)
{
    // No row expects this number. Rows that fail have to come back as 0.0, so a leftover -999
    // shows that getReal wrote nothing.
    constexpr double kNoValue = -999.0;
    // Digits may be missing on either side of the separator. A lone "-" counts as a real without
    // digits and gives -0.0, although setText refuses it as an integer.
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {
        {"1.5", true, 1.5},
        {"1,5", true, 1.5},
        {"1,25", true, 1.25},
        {"-2.75", true, -2.75},
        {"1.", true, 1.0},
        {".5", true, 0.5},
        {",5", true, 0.5},
        {"-.5", true, -0.5},
        {"007.5", true, 7.5},
        {"123456789012.5", true, 123456789012.5},
        {"0.000001", true, 0.000001},
        {"-", true, -0.0},
        {"1.5.2", false, 0.0},
        {"1,5,0", false, 0.0},
        {"1.,5", false, 0.0},
        {"--1.5", false, 0.0},
        {"+1.5", false, 0.0},
        {" 1.5", false, 0.0},
        {"1.5 ", false, 0.0},
        {"1e3", false, 0.0},
        {"1.5e3", false, 0.0},
        {"1.-5", false, 0.0},
        {"1-", false, 0.0},
        {"0x1.8", false, 0.0},
        {"abc", false, 0.0},
    };
    for (const Case& c : cases) {
        for (bool isWide : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (isWide ? " UTF-16" : " 8-bit"));
            V v;
            v.setText(isWide ? wide(c.text) : CString(c.text));
            // Each row has to remain a text, or getReal would convert from a number and never
            // reach the real syntax.
            ASSERT_EQ(v.type(), V::kTypeText);
            double r = kNoValue;
            EXPECT_EQ(v.getReal(r), c.ok);
            EXPECT_DOUBLE_EQ(r, c.value);
            // 0.0 and -0.0 compare equal, so the sign needs its own check; the "-" row depends on
            // it.
            EXPECT_EQ(std::signbit(r), std::signbit(c.value));
            // A real text is neither an integer nor a bool.
            int32_t i = 5;
            bool b = true;
            EXPECT_FALSE(v.getInt(i));
            EXPECT_EQ(i, 0);
            EXPECT_FALSE(v.getBool(b));
            EXPECT_FALSE(b);
            // kFlagReal appears only where the conversion worked. The failed getInt and getBool
            // have left no flag.
            EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagText) | (c.ok ? static_cast<uint32_t>(V::kFlagReal) : 0u));
        }
    }
}

TEST(CAttrValue, RealTextBeyondEighteenDigitsStaysNearItsValue)
{
    // No exact result is promised past 18 digits in either part; ours stays within a few
    // rounding steps of the decimal value (each further integer digit rounds once).
    constexpr double kRelativeTolerance = 1e-15;
    // The last row has more than 18 integer digits, nearly all of them leading zeros, which must
    // not cost the value any precision.
    struct Case { const char* text; double value; };
    const Case cases[] = {
        {"12345678901234567890123.5", 1.23456789012345678901235e22},
        {"-99999999999999999999999999.0", -1e26},  // without "." it would spell an integer
        {"0.12345678901234567890123", 0.12345678901234567890123},
        {"000000000000000000000001.25", 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        V v;
        v.setText(CString(c.text));
        double r = 0;
        EXPECT_TRUE(v.getReal(r));
        // The tolerance scales with the value: about 1e11 for -1e26, but only about 1e-15 for
        // 1.25.
        EXPECT_NEAR(r, c.value, std::fabs(c.value) * kRelativeTolerance);
    }
}

TEST(CAttrValue, RealReadsAsRoundedIntegerAndFourDecimalText)
{
    // Halves round away from zero: 2.5 gives 3, -2.5 gives -3 and -0.5 gives -1, while -0.25 gives
    // 0. The text is rounded separately at the fourth decimal, so 2.00005 reads as 2.0001 although
    // its integer is 2.
    struct Case { double value; int32_t integer; const char* text; };
    const Case cases[] = {
        {2.5, 3, "2.5000"},
        {-2.5, -3, "-2.5000"},
        {2.4999, 2, "2.4999"},
        {0.5, 1, "0.5000"},
        {-0.5, -1, "-0.5000"},
        {1.5, 2, "1.5000"},
        {-0.25, 0, "-0.2500"},
        {0.0, 0, "0.0000"},
        {2.00005, 2, "2.0001"},
        {-0.00001, 0, "0.0000"},        // the sign follows the rounded value
        {123456.78905, 123457, "123456.7891"},
        // Outside 32 bits no result is promised; ours clamps to the nearest end.
        {1e10, INT32_MAX, "10000000000.0000"},
        {-1e10, INT32_MIN, "-10000000000.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        V v;
        v.setReal(c.value);
        EXPECT_EQ(v.type(), V::kTypeReal);
        int32_t i = 0;
        // Succeeds even for 1e10, where the result is the clamped INT32_MAX; the return value does
        // not tell the caller that the number was out of range.
        EXPECT_TRUE(v.getInt(i));
        EXPECT_EQ(i, c.integer);
        EXPECT_EQ(str(v.getText()), c.text);
        bool b = true;
        // A real has no bool form, not even 0.0, whereas the integer 0 reads as false.
        EXPECT_FALSE(v.getBool(b));
        EXPECT_FALSE(b);
        double r = 0;
        EXPECT_TRUE(v.getReal(r));
        // Exact, because the rounded integer and the four-decimal text are cached beside the
        // stored number and must not replace it.
        EXPECT_EQ(r, c.value);
    }
}

TEST(CAttrValue, NanReadsAsIntegerZero)
{
    V v;
    v.setReal(std::nan(""));
    int32_t i = 5;
    // Converting a NaN to an integer is undefined in C++, so it needs an answer of its own:
    // success with 0.
    EXPECT_TRUE(v.getInt(i));
    EXPECT_EQ(i, 0);
}

TEST(CAttrValue, BoolReadsAsIntegerAndTextButNotAsReal)
{
    struct Case { const char* stored; int32_t integer; const char* text; };
    const Case cases[] = {{"true", 1, "true"}, {"false", 0, "false"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        V v;
        v.setText(CString(c.stored));
        // Neither 0 nor 1, so both rows show that getInt wrote its result.
        int32_t i = -1;
        EXPECT_TRUE(v.getInt(i));
        EXPECT_EQ(i, c.integer);
        EXPECT_EQ(str(v.getText()), c.text);
        double r = 3;
        // The integer form does not serve as a bridge to the real one: the read fails and sets r
        // to 0.
        EXPECT_FALSE(v.getReal(r));
        EXPECT_EQ(r, 0.0);
    }
}

TEST(CAttrValue, TextReadsAsBoolOnlyWhenExactlyABoolWord)
{
    // setText turns "0", "1", "true" and "false" into integers and bools, so no text stored
    // through it reads as a bool.
    for (const char* text : {"yes", "on", "no", "off", "True", "FALSE", " 1", "1.0", "0,0"}) {
        SCOPED_TRACE(text);
        V v;
        v.setText(CString(text));
        ASSERT_EQ(v.type(), V::kTypeText);
        bool b = true;
        EXPECT_FALSE(v.getBool(b));
        EXPECT_FALSE(b);
    }
}

TEST(CAttrValue, EmptyTextIsNoneAndReadsAsZeroes)
{
    for (bool isWide : {false, true}) {
        SCOPED_TRACE(isWide ? "UTF-16" : "8-bit");
        V v;
        // Gives the value some content first, so that the empty store has something to clear.
        v.setText(CString("abc"));
        v.setText(isWide ? wide("") : CString(""));
        EXPECT_EQ(v.type(), V::kTypeNone);
        EXPECT_EQ(v.flags(), 0u);
        bool b = true;
        double r = 1;
        int32_t i = 1;
        void* p = &r;
        // None converts to each form but the pointer, with success and a zero result: false, 0.0,
        // 0 and empty text.
        EXPECT_TRUE(v.getBool(b));
        EXPECT_FALSE(b);
        EXPECT_TRUE(v.getReal(r));
        EXPECT_EQ(r, 0.0);
        EXPECT_TRUE(v.getInt(i));
        EXPECT_EQ(i, 0);
        EXPECT_TRUE(v.getText().isEmpty());
        EXPECT_FALSE(v.getPointer(p));
        EXPECT_EQ(p, nullptr);
        // Each of the four successful reads left its flag although no content is stored; the
        // failed getPointer left none.
        EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagBool | V::kFlagReal | V::kFlagInt | V::kFlagText));
    }
}

TEST(CAttrValue, DefaultValueIsNone)
{
    V v;
    EXPECT_EQ(v.type(), V::kTypeNone);
    // Compared before getText, which would cache the empty text and set kFlagText.
    EXPECT_EQ(v.flags(), 0u);
    EXPECT_FALSE(v.isQueued());
    EXPECT_FALSE(v.isHandlerLookedUp());
    EXPECT_TRUE(v.getText().isEmpty());
}

TEST(CAttrValue, PointerFailsEveryOtherFormAndCachesNothing)
{
    int target = 0;
    V v;
    // The text has to disappear when the pointer is stored; otherwise getText below could still
    // answer with it.
    v.setText(CString("some text"));
    v.setPointer(&target);
    EXPECT_EQ(v.type(), V::kTypePointer);
    void* p = nullptr;
    EXPECT_TRUE(v.getPointer(p));
    EXPECT_EQ(p, &target);
    bool b = true;
    double r = 1;
    int32_t i = 1;
    EXPECT_FALSE(v.getBool(b));
    EXPECT_FALSE(v.getReal(r));
    EXPECT_FALSE(v.getInt(i));
    // The shared empty string, every time: the conversion is retried, not cached.
    EXPECT_EQ(&v.getText(), &CString::emptyString);
    EXPECT_EQ(&v.getText(), &CString::emptyString);
    // Three failed conversions and two text reads later, the stored form is still the only one
    // flagged.
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagPointer));
}

TEST(CAttrValue, ReadsConvertOnceAndKeepTheSameText)
{
    V v;
    v.setText(CString("12"));
    // getText returns a reference to the cached text, so the same address on the second call shows
    // that the text object was kept.
    const CString* first = &v.getText();
    EXPECT_EQ(str(*first), "12");
    EXPECT_EQ(&v.getText(), first);
    bool b = false;
    double r = 0;
    EXPECT_TRUE(v.getBool(b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(v.getReal(r));
    EXPECT_EQ(r, 12.0);
    // The stored integer and three converted forms now sit side by side; reading one did not push
    // out another.
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagInt | V::kFlagText | V::kFlagBool | V::kFlagReal));
}

TEST(CAttrValue, EveryStoreDropsEveryCachedForm)
{
    // A stale cache would answer the old content: fill all caches, then store anew.
    auto fillCaches = [](V& v) {
        // No start values are needed: a read writes its result on failure too, and the results are
        // thrown away here.
        bool b;
        double r;
        int32_t i;
        (void)v.getBool(b);
        (void)v.getReal(r);
        (void)v.getInt(i);
        (void)v.getText();
    };
    V v;
    v.setText(CString("12"));
    fillCaches(v);
    // The type stays integer, so only the dropped cache makes the text read "5" instead of the
    // earlier "12".
    v.setInt(5);
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagInt));
    EXPECT_EQ(str(v.getText()), "5");

    fillCaches(v);
    v.setText(CString("1.5"));
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagText));
    int32_t i = 9;
    // The integer 5 from the previous store must not answer for "1.5", which has no integer form.
    EXPECT_FALSE(v.getInt(i));

    fillCaches(v);
    // At this point "1.5" and its real 1.5 are held; both have to give way, as the text read below
    // shows.
    v.setReal(-2.5);
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagReal));
    EXPECT_EQ(str(v.getText()), "-2.5000");

    fillCaches(v);
    v.setText(CString("false"));
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagBool));
    // A leftover integer from -2.5 would read as -3; the new bool has to give 0.
    EXPECT_TRUE(v.getInt(i));
    EXPECT_EQ(i, 0);

    fillCaches(v);
    v.setText(CString(""));
    EXPECT_EQ(v.flags(), 0u);
    EXPECT_TRUE(v.getText().isEmpty());

    // Even none has caches to drop: the fill leaves it with bool, real, integer and text flags.
    fillCaches(v);
    int target = 0;
    v.setPointer(&target);
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagPointer));
}

TEST(CAttrValue, SetTextAcceptsItsOwnText)
{
    V v;
    v.setText(CString("a text long enough to live outside the string object"));
    // The argument refers to the text inside the value itself, so setText has to finish reading it
    // before it frees or overwrites that text.
    v.setText(v.getText());
    EXPECT_EQ(v.type(), V::kTypeText);
    EXPECT_EQ(str(v.getText()), "a text long enough to live outside the string object");

    v.setInt(42);
    // Here the argument is the cached text "42" of an integer, a form that the store drops while
    // it is also its input.
    v.setText(v.getText());
    int32_t i = 0;
    EXPECT_EQ(v.type(), V::kTypeInt);
    EXPECT_TRUE(v.getInt(i));
    EXPECT_EQ(i, 42);
}

// The unnamed namespace lets the map tests define a function of the same name without a clash at
// link time.
CErrorChain* someHandler(CObject*, CAttrValue&)
{
    return nullptr;
}

TEST(CAttrValue, StoresAndAssignKeepTheQueuedStateAndHandler)
{
    V head;
    V source;
    source.setText(CString("source"));
    using Store = void (*)(V&, const V&);
    // Only assign uses the second argument; the other stores take it so that all rows share one
    // signature.
    struct Case { const char* what; Store store; };
    const Case cases[] = {
        {"setInt", [](V& v, const V&) { v.setInt(1); }},
        {"setReal", [](V& v, const V&) { v.setReal(1.0); }},
        {"setText integer", [](V& v, const V&) { v.setText(CString("7")); }},
        {"setText text", [](V& v, const V&) { v.setText(CString("abc")); }},
        {"setText bool", [](V& v, const V&) { v.setText(CString("true")); }},
        {"setText empty", [](V& v, const V&) { v.setText(CString("")); }},
        {"setPointer", [](V& v, const V&) { v.setPointer(nullptr); }},
        {"assign", [](V& v, const V& s) { v.assign(s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V v;
        // Queue link and handler are set before the store, because the point is that new content
        // leaves both standing: a queued value must stay linked while it is written.
        v.markQueued(&head);
        v.setHandler(someHandler);
        c.store(v, source);
        EXPECT_TRUE(v.isQueued());
        EXPECT_EQ(v.next(), &head);
        EXPECT_TRUE(v.isHandlerLookedUp());
        EXPECT_EQ(v.handler(), &someHandler);
        // Leaving the queue does not forget the handler; the two marks are cleared independently.
        v.clearQueued();
        EXPECT_FALSE(v.isQueued());
        EXPECT_TRUE(v.isHandlerLookedUp());
    }
}

TEST(CAttrValue, AssignCopiesContentButNotTheSourcesPlace)
{
    V head;
    V source;
    source.setText(CString("x"));
    source.markQueued(&head);
    source.setHandler(someHandler);

    V v;
    // The source is queued and has a handler, but v has neither, and assign has to leave it that
    // way: taking over the link would put v in a list it never joined.
    v.assign(source);
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagText));
    EXPECT_FALSE(v.isQueued());
    EXPECT_FALSE(v.isHandlerLookedUp());

    // Copy construction follows the same rule as assign.
    V copied(source);
    EXPECT_EQ(copied.flags(), static_cast<uint32_t>(V::kFlagText));
    EXPECT_EQ(str(copied.getText()), "x");
}

TEST(CAttrValue, AssignCopiesTextOnlyForTextValues)
{
    // readReal asks for a getReal on the source before the copy, so that a cached number is there
    // to be copied; copiedFlags is what has to arrive.
    struct Case { const char* what; const char* stored; bool readReal; uint32_t copiedFlags; const char* text; };
    const Case cases[] = {
        // An integer's cached text stays behind; the copy converts again.
        {"integer with cached text", "0x1F", false, V::kFlagInt, "31"},
        {"text with cached real", "1,5", true, V::kFlagText | V::kFlagReal, "1,5"},
        {"bool with cached text", "true", false, V::kFlagBool, "true"},
        {"none with cached text", "", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V source;
        source.setText(CString(c.stored));
        (void)source.getText();
        if (c.readReal) {
            double r;
            ASSERT_TRUE(source.getReal(r));
        }
        V v;
        // Long text in the destination must be gone afterwards even when the source brings none:
        // the last row has to read as empty.
        v.setText(CString("the old text of the destination, to be freed"));
        v.assign(source);
        EXPECT_EQ(v.type(), source.type());
        // In all rows the source has its text flag set by the getText above, but the flag is
        // copied only if text is the stored form. Checked before the next getText, which would set
        // it again.
        EXPECT_EQ(v.flags(), c.copiedFlags);
        EXPECT_EQ(str(v.getText()), c.text);
    }
}

TEST(CAttrValue, AssignedTextIsAnIndependentCopyOfTheSameWidth)
{
    // On the heap so that it can be deleted while the copy lives on. The text is read once after
    // the source changes and once after it is gone, since a shared block could survive the first.
    auto source = new V;
    source->setText(wide("wide text, long enough for a heap block of its own"));
    V v;
    v.assign(*source);
    EXPECT_TRUE(v.getText().isWide());
    EXPECT_NE(&v.getText(), &source->getText());
    source->setText(CString("changed"));
    EXPECT_EQ(str(v.getText()), "wide text, long enough for a heap block of its own");
    delete source;
    EXPECT_EQ(str(v.getText()), "wide text, long enough for a heap block of its own");
}

TEST(CAttrValue, AssignCopiesCachedNumbers)
{
    V source;
    source.setReal(2.5);
    int32_t i;
    // Caches 3, the rounded 2.5, so that the source has a converted number to hand over.
    ASSERT_TRUE(source.getInt(i));
    V v;
    v.assign(source);
    EXPECT_EQ(v.type(), V::kTypeReal);
    // Compared before v is read: getInt would set kFlagInt by itself and hide that the cached
    // number had not been copied.
    EXPECT_EQ(v.flags(), static_cast<uint32_t>(V::kFlagReal | V::kFlagInt));
    double r = 0;
    EXPECT_TRUE(v.getReal(r));
    EXPECT_EQ(r, 2.5);
    EXPECT_TRUE(v.getInt(i));
    EXPECT_EQ(i, 3);

    int target = 0;
    V p;
    p.setPointer(&target);
    // Replaces a real and its cached integer with a pointer. Only the address is copied, so both
    // values refer to the same target.
    v.assign(p);
    void* got = nullptr;
    EXPECT_TRUE(v.getPointer(got));
    EXPECT_EQ(got, &target);
}

TEST(CAttrValue, AssignToItselfChangesNothing)
{
    V v;
    v.setText(CString("self"));
    // Source and destination are one object, so freeing the old text before copying from the
    // source would lose it.
    v.assign(v);
    EXPECT_EQ(v.type(), V::kTypeText);
    EXPECT_EQ(str(v.getText()), "self");
}

} // namespace
} // namespace brv
