/*
 * Checks a converter that maps whole numbers to names held in two parallel lists, one of full
 * names and one of short forms. The lists are built from the state-names text when the converter
 * is created, and again when that attribute is set. Showing a value counts from the range's
 * minimum into one of the lists, so most tests set a range in an info before they ask for text.
 * Reading goes the other way only for numbers, since names are not accepted as input.
 */
#include "Audio/Values/Converters/CAudioParamConverterEnum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::SharedConverters;
using paramtest::setRange;
using paramtest::textOf;

namespace brv {
namespace {

CAudioParamConverterEnum* makeEnum(SharedConverters& shared, const char* stateNames)
{
    return paramtest::create<CAudioParamConverterEnum>(shared.paramcvt, "audio:cvt-enum", "e",
                                                       {{"state-names", stateNames}});
}

std::vector<std::string> names(const CStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(str(list[i]));
    return out;
}

TEST(CAudioParamConverterEnum, SplitsStateNamesAndTheirShortForms)
{
    SharedConverters shared;
    // Entries are separated by semicolons, and empty ones are dropped. Inside an entry the part
    // after the first bar is the short form, and a further part is ignored. A short form, given or
    // taken from the full name, is cut to 7 characters: "Extremely wide" becomes "Extreme". A bar
    // at the very start does not separate anything, so "|x" stays whole.
    const struct
    {
        const char* stateNames;
        std::vector<std::string> names;
        std::vector<std::string> shortNames;
    } cases[] = {
        {"Off;On", {"Off", "On"}, {"Off", "On"}},
        {"a;;b;", {"a", "b"}, {"a", "b"}},
        {"Lo-shelf|Lo-shlf|x", {"Lo-shelf"}, {"Lo-shlf"}},
        {"Oversampling", {"Oversampling"}, {"Oversam"}},
        {"-212/0.05;-186/0.05", {"-212/0.05", "-186/0.05"}, {"-212/0.", "-186/0."}},
        {"Legacy;Precise", {"Legacy", "Precise"}, {"Legacy", "Precise"}},
        {"Off;Peaking;Lo-shelf|Lo-shlf;Hi-shelf|Hi-shlf;Lo-pass;Hi-pass",
         {"Off", "Peaking", "Lo-shelf", "Hi-shelf", "Lo-pass", "Hi-pass"},
         {"Off", "Peaking", "Lo-shlf", "Hi-shlf", "Lo-pass", "Hi-pass"}},
        {"Wide|Extremely wide", {"Wide"}, {"Extreme"}},
        {"|x", {"|x"}, {"|x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stateNames);
        CAudioParamConverterEnum* converter = makeEnum(shared, c.stateNames);
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(names(converter->stateNames), c.names);
        EXPECT_EQ(names(converter->shortStateNames), c.shortNames);
    }
}

TEST(CAudioParamConverterEnum, SettingTheNamesAgainReplacesBothLists)
{
    SharedConverters shared;
    CAudioParamConverterEnum* converter = makeEnum(shared, "A;B;C|c");
    ASSERT_NE(converter, nullptr);
    // A null result means the attribute was accepted. Going from three names to one shows that
    // nothing of the old lists is left behind.
    ASSERT_EQ(converter->setAttrText(CString("state-names"), CString("X|x1"), true), nullptr);
    EXPECT_EQ(names(converter->stateNames), (std::vector<std::string>{"X"}));
    EXPECT_EQ(names(converter->shortStateNames), (std::vector<std::string>{"x1"}));
}

TEST(CAudioParamConverterEnum, PositionsGoToTheNearestState)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.enumEnable, 0, 1);
    // With limits 0 and 1 the position is the unrounded value, so 0.49 falls to 0 and 0.5 rises to
    // 1.
    EXPECT_EQ(shared.enumEnable->normalizedToValue(info, 0, 0.49), 0);
    EXPECT_EQ(textOf(*shared.enumEnable, info, shared.enumEnable->normalizedToValue(info, 0, 0.49)), "Off");
    EXPECT_EQ(shared.enumEnable->normalizedToValue(info, 0, 0.5), 1);
    EXPECT_EQ(textOf(*shared.enumEnable, info, shared.enumEnable->normalizedToValue(info, 0, 0.5)), "On");
    EXPECT_EQ(shared.enumEnable->valueToNormalized(info, 0, 1), 1);

    CAudioParamConverterEnum* oversampling = makeEnum(shared, "Auto;1x;2x;4x;8x");
    ASSERT_NE(oversampling, nullptr);
    setRange(info, oversampling, 0, 4);
    // 0.3 * 4 = 1.2, and the nearest state is 1.
    EXPECT_EQ(oversampling->normalizedToValue(info, 0, 0.3), 1);
    EXPECT_EQ(textOf(*oversampling, info, 1), "1x");
    EXPECT_EQ(oversampling->normalizedToValue(info, 0, 0.125), 1) << "half-way goes up";
    EXPECT_EQ(oversampling->normalizedToValue(info, 0, 1.5), 6) << "no clamping";
    EXPECT_EQ(oversampling->valueToNormalized(info, 0, 3), 0.75);
}

TEST(CAudioParamConverterEnum, ValuesOutsideTheNamesReadReserve)
{
    SharedConverters shared;
    CAudioParamConverterEnum* oversampling = makeEnum(shared, "Auto;1x;2x;4x;8x");
    CAudioParamConverterEnum* filters =
        makeEnum(shared, "Off;Peaking;Lo-shelf|Lo-shlf;Hi-shelf|Hi-shlf;Lo-pass;Hi-pass");
    CAudioParamConverterEnum* plain = makeEnum(shared, "");
    ASSERT_NE(oversampling, nullptr);
    ASSERT_NE(filters, nullptr);
    ASSERT_NE(plain, nullptr);
    // The list index is the rounded value minus the minimum: with filters on 1 to 6, value 3 gives
    // index 2, "Lo-shelf". An index outside the list reads "Reserve", and 1e12 must do so too
    // although it does not fit in 32 bits. A converter without names shows the index as a number
    // instead, so 3 on 1 to 9 reads "2" and -3 reads "-4". Mode 2 selects the short forms.
    const struct
    {
        CAudioParamConverterEnum* converter;
        double minimum;
        double maximum;
        double value;
        int32_t mode;
        const char* text;
    } cases[] = {
        {oversampling, 0, 4, 5, 0, "Reserve"},    {oversampling, 0, 4, -1, 0, "Reserve"},
        {oversampling, 0, 4, 4, 0, "8x"},         {oversampling, 0, 4, 2.4, 0, "2x"},
        {filters, 0, 5, 2, 0, "Lo-shelf"},        {filters, 0, 5, 2, 2, "Lo-shlf"},
        {filters, 0, 5, 2, 1, "Lo-shelf"},        {filters, 0, 5, 1, 2, "Peaking"},
        {filters, 1, 6, 3, 0, "Lo-shelf"},        {filters, 0, 5, 1e12, 0, "Reserve"},
        {plain, 0, 9, 3, 0, "3"},                 {plain, 1, 9, 3, 0, "2"},
        {plain, 1, 9, -3, 0, "-4"},               {plain, 0, 9, 3, 2, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " mode " + std::to_string(c.mode));
        CAudioParamInfo info;
        setRange(info, c.converter, c.minimum, c.maximum);
        EXPECT_EQ(textOf(*c.converter, info, c.value, c.mode), c.text);
    }
}

TEST(CAudioParamConverterEnum, ReadsWholeNumbersOnly)
{
    // The prefixes #, $ and 0x introduce hexadecimal digits, so "#1F" is 31, while a leading zero
    // alone stays decimal and "010" is 10. Spaces, a plus sign, a decimal point or a prefix
    // without digits make the whole text invalid, and the number is then 0.
    const struct
    {
        const char* text;
        bool ok;
        int32_t number;
    } cases[] = {
        {"3", true, 3},     {"-3", true, -3},  {"#1F", true, 31}, {"$1f", true, 31}, {"0x10", true, 16},
        {"0X10", true, 16}, {"010", true, 10}, {"0", true, 0},    {"-0", true, 0},
        {"Precise", false, 0}, {"1.0", false, 0}, {" 2", false, 0}, {"2 ", false, 0}, {"", false, 0},
        {"-", false, 0},    {"#", false, 0},   {"$", false, 0},   {"0x", false, 0},  {"+2", false, 0},
        {"#1G", false, 0},  {"1A", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from the opposite of the expected result makes the check fail if the parser
        // leaves ok unwritten.
        bool ok = !c.ok;
        EXPECT_EQ(CAudioParamConverterEnum::parseWholeNumber(CString(c.text), &ok), c.number);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(CAudioParamConverterEnum, TypedNumbersAreBroughtIntoTheRangeInEitherOrder)
{
    SharedConverters shared;
    // The limits may come in descending order: on 4 to 0, "7" still gives 4 and "-1" gives 0. Text
    // that is not a number gives the minimum, rounded to a whole state, so a minimum of 1.6 yields
    // 2.
    const struct
    {
        double minimum;
        double maximum;
        const char* text;
        double value;
        bool ok;
    } cases[] = {
        {0, 4, "7", 4, true}, {0, 4, "On", 0, false}, {0, 4, "#2", 2, true}, {0, 4, "-2", 0, true},
        {4, 0, "7", 4, true}, {4, 0, "-1", 0, true},  {4, 0, "3", 3, true},  {1.6, 4, "x", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.minimum) + ".." + std::to_string(c.maximum));
        CAudioParamInfo info;
        setRange(info, shared.enumEnable, c.minimum, c.maximum);
        bool ok = !c.ok;
        EXPECT_EQ(shared.enumEnable->textToValueClamped(info, 0, CString(c.text), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    CAudioParamInfo info;
    setRange(info, shared.enumEnable, 0, 1);
    bool ok = true;
    // Without clamping, the fallback for unreadable text is 0.
    EXPECT_EQ(shared.enumEnable->textToValue(info, 0, CString("x"), &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(shared.enumEnable->textToValue(info, 0, CString("12"), &ok), 12) << "no range applied";
    EXPECT_TRUE(ok);
}

} // namespace
} // namespace brv
