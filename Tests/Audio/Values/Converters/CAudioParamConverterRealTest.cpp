/*
 * Checks the plain-number converter in both directions, value to text at a set number of decimals
 * and text to value with and without clamping, and the limits on its decimals attribute. The tests
 * take converters from a SharedConverters or build their own under its paramcvt, and pass the
 * range in a CAudioParamInfo. Unreadable text is reported through the ok flag, while a bad
 * attribute fails the build with an error chain.
 */
#include "Audio/Values/Converters/CAudioParamConverterReal.h"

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

TEST(CAudioParamConverterReal, ShowsTheConvertersDecimalsAndNoneWhenCompact)
{
    SharedConverters shared;
    auto* whole = paramtest::create<CAudioParamConverterReal>(shared.paramcvt, "audio:cvt-real", "whole",
                                                              {{"decimals", "0"}});
    ASSERT_NE(whole, nullptr);
    CAudioParamInfo info;
    setRange(info, shared.real, -3, 3);
    const struct
    {
        CAudioParamConverterReal* converter;
        // Halves round away from zero: 1.125 shows as 1.13 at two decimals, and 2.5 and -2.5 show
        // as 3 and -3 at none. A negative that rounds to zero loses its sign. The 7 lies above the
        // range of -3 to 3 and is still shown, so showing does not clamp.
        double value;
        int32_t mode;
        const char* text;
    } cases[] = {
        {shared.real, 7, 0, "7.00"},   {shared.real, 7, 1, "7"},     {shared.real, 7, 3, "7.00"},
        {shared.real, -0.001, 0, "0.00"}, {shared.real, 1.125, 2, "1.13"}, {whole, 2.5, 0, "3"},
        {whole, -2.5, 0, "-3"},        {whole, 0.4, 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(textOf(*c.converter, info, c.value, c.mode), c.text);
    }
}

TEST(CAudioParamConverterReal, ReadsDecimalTexts)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.real, -3, 3);
    bool ok = false;
    EXPECT_EQ(shared.real->textToValueClamped(info, 0, CString("1,25"), &ok), 1.25);
    EXPECT_TRUE(ok);
    EXPECT_EQ(shared.real->textToValueClamped(info, 0, CString("-7"), &ok), -3);
    EXPECT_TRUE(ok);
    // The fallback is the minimum itself, not a parsed 0 clamped, because 0 lies inside -3 to 3.
    // The unclamped call below gives 0 instead.
    EXPECT_EQ(shared.real->textToValueClamped(info, 0, CString("two"), &ok), -3);
    EXPECT_FALSE(ok);
    EXPECT_EQ(shared.real->textToValue(info, 0, CString("-7"), &ok), -7);
    EXPECT_TRUE(ok);
    EXPECT_EQ(shared.real->textToValue(info, 0, CString("two"), &ok), 0);
    EXPECT_FALSE(ok);
}

TEST(CAudioParamConverterReal, DecimalsOutsideZeroToTenFailTheBuild)
{
    SharedConverters shared;
    for (const char* decimals : {"11", "-1"}) {
        SCOPED_TRACE(decimals);
        CErrorChain* error = nullptr;
        EXPECT_EQ(paramtest::tryCreate<CAudioParamConverterReal>(shared.paramcvt, "audio:cvt-real", "r",
                                                                 {{"decimals", decimals}}, &error),
                  nullptr);
        std::vector<std::string> lines = takeLines(error);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Invalid decimals " + std::string(decimals) + " specified.");
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Values/Converters/CAudioParamConverterReal( ", ""));
    }
    // Leaving the attribute out counts as 0 decimals, which is within the limits, so this build
    // succeeds.
    auto* none = paramtest::create<CAudioParamConverterReal>(shared.paramcvt, "audio:cvt-real", "none", {});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->decimals, 0);
}

} // namespace
} // namespace brv
