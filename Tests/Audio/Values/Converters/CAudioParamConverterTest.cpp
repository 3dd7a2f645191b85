/*
 * Checks the behaviour that the converter types share through their base class: attributes read at
 * build time, the linear mapping between position and value, text parsing, clamping and the
 * fallbacks for odd arguments. Most tests run one table of cases over several converters from a
 * SharedConverters, setting a fresh CAudioParamInfo to the range of the case before each call. The
 * decimal parser and the clamp are static and are tested directly, without a converter.
 */
#include "Audio/Values/CAudioParamConverter.h"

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

TEST(CAudioParamConverter, LabelAndDiscretenessComeFromTheAttributesOnce)
{
    SharedConverters shared;
    EXPECT_EQ(str(shared.gain->label), "dB");
    EXPECT_FALSE(shared.gain->isDiscrete);
    EXPECT_EQ(str(shared.real->label), "") << "no label attribute";
    EXPECT_TRUE(shared.text->isDiscrete);

    // Both attributes change after the build, and the cached label and isDiscrete must stay as
    // they were. Deleting the result frees an error if one is returned; deleting null does
    // nothing.
    delete shared.gain->setAttrText(CString("label"), CString("Hz"), true);
    delete shared.gain->setAttrText(CString("is-discrete"), CString("true"), true);
    EXPECT_EQ(str(shared.gain->label), "dB") << "read once, while the converter is built";
    EXPECT_FALSE(shared.gain->isDiscrete);
}

TEST(CAudioParamConverter, TheLinearMappingExtrapolatesAndFollowsAReversedRange)
{
    SharedConverters shared;
    const struct
    {
        double minimum;
        double maximum;
        double position;
        // The value is minimum + position * (maximum - minimum), with no clamping. Position 1.5 in
        // 10 to 20 gives 10 + 1.5 * 10 = 25, and position 0.25 in the reversed range 1 to 0 gives
        // 1 - 0.25 = 0.75.
        double value;
    } cases[] = {
        {10, 20, 0, 10}, {10, 20, 1, 20}, {10, 20, 0.5, 15}, {10, 20, 1.5, 25}, {10, 20, -0.5, 5},
        {1, 0, 0.25, 0.75}, {1, 0, 0, 1}, {1, 0, 1, 0},
    };
    for (CAudioParamConverter* converter :
         std::vector<CAudioParamConverter*>{shared.real, shared.percent, shared.text}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(str(converter->fullName) + " " + std::to_string(c.minimum) + ".." +
                         std::to_string(c.maximum) + " at " + std::to_string(c.position));
            CAudioParamInfo info;
            setRange(info, converter, c.minimum, c.maximum);
            EXPECT_DOUBLE_EQ(converter->normalizedToValue(info, 0, c.position), c.value);
            // The same row is run backwards, so positions outside 0 to 1 must also come back
            // unchanged.
            EXPECT_DOUBLE_EQ(converter->valueToNormalized(info, 0, c.value), c.position);
        }
    }
}

TEST(CAudioParamConverter, ANullOkFlagGivesTheSameValues)
{
    SharedConverters shared;
    const struct
    {
        CAudioParamConverter* converter;
        double minimum;
        double maximum;
        // Readable and unreadable texts are mixed, such as "5" and "x" for time or "4:1" and "a:1"
        // for ratio, so that both the normal path and the fallback path run without a flag to
        // write to.
        const char* text;
    } cases[] = {
        {shared.gain, 0.125, 8, "6"},     {shared.gain, 0.125, 8, "6 dB"},  {shared.freq, 20, 20000, "2k"},
        {shared.freq, 20, 20000, "2kHz"}, {shared.time, 0.0001, 0.5, "5"},  {shared.time, 0.0001, 0.5, "x"},
        {shared.real, -3, 3, "1,5"},      {shared.percent, 0, 1, "50"},     {shared.bw, 0.01, 7, "?"},
        {shared.ratio, 0.999, 0.05, "4:1"}, {shared.ratio, 0.999, 0.05, "a:1"}, {shared.text, 0, 8388608, "x"},
        {shared.enumEnable, 0, 1, "1"},   {shared.enumEnable, 0, 1, "On"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.converter->fullName) + " '" + c.text + "'");
        CAudioParamInfo info;
        setRange(info, c.converter, c.minimum, c.maximum);
        bool ok = false;
        // Only the returned values are compared. The call with a real flag serves as the reference
        // for the one with null.
        EXPECT_EQ(c.converter->textToValueClamped(info, 0, CString(c.text), nullptr),
                  c.converter->textToValueClamped(info, 0, CString(c.text), &ok));
        EXPECT_EQ(c.converter->textToValue(info, 0, CString(c.text), nullptr),
                  c.converter->textToValue(info, 0, CString(c.text), &ok));
    }
}

TEST(CAudioParamConverter, AModeNoTypeNamesShowsLikeTheStandardMode)
{
    SharedConverters shared;
    const struct
    {
        CAudioParamConverter* converter;
        double minimum;
        double maximum;
        double value;
    } cases[] = {
        {shared.gain, 0.125, 8, 0.5},     {shared.freq, 20, 20000, 1234.5}, {shared.time, 0.0001, 0.5, 0.25},
        {shared.real, -3, 3, 1.234},      {shared.percent, 0, 1, 0.456},    {shared.bw, 0.01, 7, 0.7071},
        {shared.ratio, 0.999, 0.05, 0.25}, {shared.enumEnable, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.converter->fullName));
        CAudioParamInfo info;
        setRange(info, c.converter, c.minimum, c.maximum);
        std::string standard = textOf(*c.converter, info, c.value, 0);
        // The tests of the single converters use modes 0 to 3; 7 lies above them and -1 below, and
        // both must fall back to the text of mode 0.
        EXPECT_EQ(textOf(*c.converter, info, c.value, 7), standard);
        EXPECT_EQ(textOf(*c.converter, info, c.value, -1), standard);
    }
}

TEST(CAudioParamConverter, TheDecimalTextRule)
{
    const struct
    {
        // A valid text is an optional leading minus, ASCII digits and at most one separator, point
        // or comma. Missing digits count as zero, so the empty text, "-" and "." are all valid
        // zeros. Spaces, a plus sign, exponents, units and a second separator make the whole text
        // invalid.
        const char* text;
        bool valid;
        // The values are compared as doubles, so the long cases allow for their precision. Near
        // 1e19 neighbouring doubles are 2048 apart, which makes 9999999999999999990 and
        // 9999999999999999999 the same number.
        double value;
    } cases[] = {
        {"", true, 0},       {"-", true, 0},       {".", true, 0},       {",", true, 0},
        {"5.", true, 5},     {",5", true, 0.5},    {"1,5", true, 1.5},   {"1.5", true, 1.5},
        {"-2.25", true, -2.25}, {"007", true, 7},  {"12345678.875", true, 12345678.875},
        {"1 5", false, 0},   {" 1", false, 0},     {"1 ", false, 0},     {"+1", false, 0},
        {"1e3", false, 0},   {"3 dB", false, 0},   {"2kHz", false, 0},   {"1.2.3", false, 0},
        {"1,2.3", false, 0}, {"1-2", false, 0},    {"--1", false, 0},    {"1.-2", false, 0},
        // Typed numbers past eighteen digits stay the large or precise numbers they say.
        {"999999999999999999", true, 999999999999999999.0},
        {"9999999999999999999", true, 9999999999999999990.0},
        {"-99999999999999999999", true, -99999999999999999900.0},
        {"000000000000000000001", true, 1},
        {"0.99999999999999999999", true, 0.999999999999999999},
        {"2.500000000000000000001", true, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The -99 is a marker no case produces: a refused text must return false and leave the
        // output as it was.
        double value = -99;
        EXPECT_EQ(CAudioParamConverter::parseDecimalText(CString(c.text), &value), c.valid);
        EXPECT_EQ(value, c.valid ? c.value : -99.0);
    }
    double wide = 0;
    // The parser must read 16-bit strings by the same rule as 8-bit ones.
    EXPECT_TRUE(CAudioParamConverter::parseDecimalText(make16(u"12,5"), &wide));
    EXPECT_EQ(wide, 12.5);
    // U+0661 is the Arabic-Indic digit one, which a Unicode-aware digit test would accept.
    EXPECT_FALSE(CAudioParamConverter::parseDecimalText(make16(u"1\u0661"), &wide)) << "only ASCII digits";
}

TEST(CAudioParamConverter, ClampingAcceptsEitherOrderOfLimits)
{
    EXPECT_EQ(CAudioParamConverter::clampToRange(5, 0, 4), 4);
    // A reversed range, as the ratio converter uses, must clamp to the same interval as the
    // ordered one: 5 goes to 4 and -1 to 0 whichever limit comes first.
    EXPECT_EQ(CAudioParamConverter::clampToRange(5, 4, 0), 4);
    EXPECT_EQ(CAudioParamConverter::clampToRange(-1, 4, 0), 0);
    EXPECT_EQ(CAudioParamConverter::clampToRange(2.5, 4, 0), 2.5);
}

TEST(CAudioParamConverter, AComponentOutsideTheInformationReadsTheUnitRange)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.real, 10, 20);
    // The information describes component 0 only. For index 1 or -1 the range 0 to 1 stands in, so
    // position 0.5 gives 0.5, where component 0 would give 15.
    EXPECT_EQ(shared.real->normalizedToValue(info, 1, 0.5), 0.5);
    EXPECT_EQ(shared.real->normalizedToValue(info, -1, 0.5), 0.5);
    EXPECT_EQ(shared.real->textToValueClamped(info, 3, CString("7"), nullptr), 1.0);
}

} // namespace
} // namespace brv
