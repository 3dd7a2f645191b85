/*
 * Checks a converter that stores a ratio a:b as the number b / a, so 4:1 is 0.25 and steeper
 * ratios are smaller values. The static parser is tested alone first, and the limits used by the
 * other tests are then made from ratio texts, which gives a range whose minimum is the larger
 * number. Clamping, text output and the arctangent position mapping all have to cope with that
 * descending order.
 */
#include "Audio/Values/Converters/CAudioParamConverterRatio.h"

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

// The document's limits "1:1" and "20:1", converted as a definition converts them.
void documentLimits(SharedConverters& shared, CAudioParamInfo& info)
{
    // The limits are zero only until the two conversions below fill them in; textToValue does not
    // clamp, so the zeros have no effect.
    setRange(info, shared.ratio, 0, 0);
    info.minValues[0] = shared.ratio->textToValue(info, 0, CString("1:1"), nullptr);
    info.maxValues[0] = shared.ratio->textToValue(info, 0, CString("20:1"), nullptr);
}

TEST(CAudioParamConverterRatio, ParsesRatiosAndLoneNumbers)
{
    // A lone number n means n:1, and empty parts around colons are skipped. Results closer to 1
    // than 0.001 are moved away from it: 1:1 and 1.0005:1 give 0.999, while 1:1.0005 gives 1.001.
    // A first number of 0 is refused because it would be the divisor, but 1:0 is a valid 0. More
    // than two numbers, or two without a colon, are refused too.
    const struct
    {
        const char* text;
        bool valid;
        double value;
    } cases[] = {
        {"4:1", true, 0.25},     {"4", true, 0.25},          {"4::1", true, 0.25},   {":4:1", true, 0.25},
        {"4:", true, 0.25},      {":4", true, 0.25},         {"1:2", true, 2},       {" 2 : 1 ", true, 0.5},
        {"\t2\r:\n1", true, 0.5}, {"1,5:1", true, 1 / 1.5},  {"20:1", true, 0.05},   {"20", true, 0.05},
        {"1:1", true, 0.999},    {"1.0005:1", true, 0.999},  {"1:1.0005", true, 1.001}, {"1:0", true, 0},
        {"-4:1", true, -0.25},
        {"0:1", false, 0},       {"0", false, 0},            {"a:1", false, 0},      {"1:2:3", false, 0},
        {"", false, 0},          {":", false, 0},            {"4 1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A refused text must leave the caller's value alone, and -99 is a result no case expects.
        double value = -99;
        EXPECT_EQ(CAudioParamConverterRatio::parseRatio(CString(c.text), &value), c.valid);
        if (c.valid)
            EXPECT_DOUBLE_EQ(value, c.value);
        else
            EXPECT_EQ(value, -99);
    }
}

TEST(CAudioParamConverterRatio, TheDocumentsLimitsAreAReversedRange)
{
    SharedConverters shared;
    CAudioParamInfo info;
    documentLimits(shared, info);
    EXPECT_EQ(info.minValues[0], 0.999);
    EXPECT_EQ(info.maxValues[0], 0.05);

    bool ok = false;
    EXPECT_EQ(shared.ratio->textToValueClamped(info, 0, CString("20:1"), &ok), 0.05);
    EXPECT_TRUE(ok);
    EXPECT_EQ(shared.ratio->textToValueClamped(info, 0, CString("20"), &ok), 0.05);
    // 1 / 40 = 0.025 lies beyond the 20:1 end and stops at 0.05; 1:2 below is 2 and stops at the
    // other end, 0.999.
    EXPECT_EQ(shared.ratio->textToValueClamped(info, 0, CString("40:1"), &ok), 0.05);
    EXPECT_EQ(shared.ratio->textToValueClamped(info, 0, CString("1:2"), &ok), 0.999);
    // The fallback is the minimum itself. The unclamped fallback 0.5 would lie inside the range,
    // so it is clearly not what gets clamped here.
    EXPECT_EQ(shared.ratio->textToValueClamped(info, 0, CString("steep"), &ok), 0.999);
    EXPECT_FALSE(ok);
    EXPECT_EQ(shared.ratio->textToValue(info, 0, CString("steep"), &ok), 0.5);
    EXPECT_FALSE(ok);
}

TEST(CAudioParamConverterRatio, ShowsOneDecimalFewerFromTenOn)
{
    SharedConverters shared;
    auto* oneDecimal = paramtest::create<CAudioParamConverterRatio>(shared.paramcvt, "audio:cvt-ratio", "ratio1",
                                                                    {{"decimals", "1"}});
    ASSERT_NE(oneDecimal, nullptr);
    CAudioParamInfo info;
    documentLimits(shared, info);
    // Below 1 the reciprocal stands before ":1"; from 1 on the value stands after "1:". The shared
    // converter shows two decimals, mode 1 takes one away, and a number of ten or more loses
    // another, so 0.05 reads "20.0:1" or "20:1". For 0.443491 the reciprocal 2.2548 reads "2.25"
    // or "2.3".
    const struct
    {
        double value;
        const char* standard;
        const char* compact;
    } cases[] = {
        {0.05, "20.0:1", "20:1"},  {0.25, "4.00:1", "4.0:1"}, {0.5, "2.00:1", "2.0:1"},
        {0.999, "1.00:1", "1.0:1"}, {1.0, "1:1.00", "1:1.0"},   {1.001, "1:1.00", "1:1.0"},
        {2, "1:2.00", "1:2.0"},     {20, "1:20.0", "1:20"},     {0.443491, "2.25:1", "2.3:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(textOf(*shared.ratio, info, c.value, 0), c.standard);
        EXPECT_EQ(textOf(*shared.ratio, info, c.value, 2), c.standard);
        EXPECT_EQ(textOf(*shared.ratio, info, c.value, 1), c.compact);
    }
    EXPECT_EQ(textOf(*oneDecimal, info, 0.05, 0), "20:1");
    EXPECT_EQ(textOf(*oneDecimal, info, 0.25, 0), "4.0:1");
}

TEST(CAudioParamConverterRatio, PositionsFollowAnArctangent)
{
    SharedConverters shared;
    CAudioParamInfo info;
    documentLimits(shared, info);
    // The mapping is linear in the angle: atan(0.999) = 0.7849 and atan(0.05) = 0.0500 have the
    // middle 0.4174, whose tangent is 0.443491.
    EXPECT_NEAR(shared.ratio->normalizedToValue(info, 0, 0.5), 0.443491, 1e-6);
    EXPECT_NEAR(shared.ratio->normalizedToValue(info, 0, 0.25), 0.685846, 1e-6);
    EXPECT_NEAR(shared.ratio->normalizedToValue(info, 0, 0), 0.999, 1e-12);
    EXPECT_NEAR(shared.ratio->normalizedToValue(info, 0, 1), 0.05, 1e-12);
    EXPECT_NEAR(shared.ratio->valueToNormalized(info, 0, 0.443491), 0.5, 1e-6);
    // 1 / 0.685846 is about 1.458.
    EXPECT_EQ(textOf(*shared.ratio, info, shared.ratio->normalizedToValue(info, 0, 0.25)), "1.46:1");
}

TEST(CAudioParamConverterRatio, DecimalsMustBeOneToTen)
{
    SharedConverters shared;
    // Unlike the gain converter, this one refuses 0 and also a missing attribute, whose message
    // then shows nothing between its two spaces.
    const struct
    {
        const char* decimals;   // null: absent
        const char* shown;
    } cases[] = {{nullptr, ""}, {"0", "0"}, {"11", "11"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        CErrorChain* error = nullptr;
        if (c.decimals == nullptr)
            paramtest::tryCreate<CAudioParamConverterRatio>(shared.paramcvt, "audio:cvt-ratio", "r", {}, &error);
        else
            paramtest::tryCreate<CAudioParamConverterRatio>(shared.paramcvt, "audio:cvt-ratio", "r",
                                                            {{"decimals", c.decimals}}, &error);
        std::vector<std::string> lines = takeLines(error);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Invalid decimals " + std::string(c.shown) + " specified.");
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Values/Converters/CAudioParamConverterRatio( ", ""));
    }
}

} // namespace
} // namespace brv
