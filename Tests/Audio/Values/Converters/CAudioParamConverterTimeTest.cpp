/*
 * Checks the time converter, which keeps values in seconds and shows or reads them in a text unit
 * set by its scale attribute. The tests cover the number of decimals by magnitude, reading with
 * and without clamping, the three curves between position and value, and the refusal of scales
 * that are not positive. They compare the shared converter with ones built through makeTime, where
 * the is-precise, is-exact and is-log flags change the texts or the curve.
 */
#include "Audio/Values/Converters/CAudioParamConverterTime.h"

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

// Builds a converter under the shared paramcvt with just the given attributes. A failed build is
// expected to give null, so callers assert the result before using it.
CAudioParamConverterTime* makeTime(SharedConverters& shared, paramtest::Attrs attributes)
{
    return paramtest::create<CAudioParamConverterTime>(shared.paramcvt, "audio:cvt-time", "t", attributes);
}

TEST(CAudioParamConverterTime, ShowsMillisecondsWithDecimalsByMagnitude)
{
    SharedConverters shared;
    CAudioParamConverterTime* precise = makeTime(shared, {{"scale", "0.001"}, {"is-precise", "true"}});
    CAudioParamConverterTime* exact = makeTime(shared, {{"scale", "0.001"}, {"is-exact", "true"}});
    ASSERT_NE(precise, nullptr);
    ASSERT_NE(exact, nullptr);
    CAudioParamInfo info;
    setRange(info, shared.time, 0.0001, 0.5);
    const struct
    {
        CAudioParamConverterTime* converter;
        // With a scale of 0.001, mode 0 shows two decimals for small times, then one, then none.
        // The steps come just before the powers of ten: 0.0099 s shows as 9.9, and 0.0999 s, which
        // is 99.9 ms, already rounds to 100.
        double seconds;
        int32_t mode;
        // The compact mode 1 turns to seconds for long times and marks them with a star: 0.0999 s
        // shows as 0.1* and 0.25 s as 0.3*. In mode 0 is-precise adds one decimal and is-exact
        // fixes them at two, but the compact texts here are the same with either flag.
        const char* text;
    } cases[] = {
        {shared.time, 0.0001, 0, "0.10"},    {shared.time, 0.0001, 1, "0.1"},
        {shared.time, 0.00573696, 0, "5.74"}, {shared.time, 0.00573696, 1, "5.7"},
        {shared.time, 0.025, 0, "25.0"},     {shared.time, 0.025, 1, "25"},
        {shared.time, 0.0999, 0, "100"},     {shared.time, 0.0999, 1, "0.1*"},
        {shared.time, 0.25, 0, "250"},       {shared.time, 0.25, 1, "0.3*"},
        {shared.time, 0.0099, 0, "9.9"},     {shared.time, 0.0099, 1, "10"},
        {shared.time, 2.5, 0, "2500"},       {shared.time, 2.5, 2, "2500"},   {shared.time, 2.5, 1, "2.5*"},
        {shared.time, 0.25, 3, "250"},
        {precise, 0.00573696, 0, "5.737"},   {precise, 0.025, 0, "25.00"},    {precise, 0.25, 0, "250.0"},
        {precise, 0.25, 1, "0.3*"},
        {exact, 0.00573696, 0, "5.74"},      {exact, 0.025, 0, "25.00"},      {exact, 0.25, 0, "250.00"},
        {exact, 0.025, 1, "25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(textOf(*c.converter, info, c.seconds, c.mode), c.text);
    }
}

TEST(CAudioParamConverterTime, ReadsTextUnitsTimesTheScale)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.time, 0.0001, 0.5);
    bool ok = false;
    // The number is multiplied by the scale: 5.74 * 0.001 = 0.00574 seconds. The comparison
    // tolerates the rounding of that product.
    EXPECT_DOUBLE_EQ(shared.time->textToValueClamped(info, 0, CString("5.74"), &ok), 0.00574);
    EXPECT_TRUE(ok);
    // 900 ms is 0.9 s, above the range, so the maximum of 0.5 comes back.
    EXPECT_EQ(shared.time->textToValueClamped(info, 0, CString("900"), &ok), 0.5);
    // A unit after the number makes the text unreadable, even though it matches the shown unit.
    // The clamped call then gives the minimum and the unclamped one below gives 0.
    EXPECT_EQ(shared.time->textToValueClamped(info, 0, CString("5 ms"), &ok), 0.0001);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(shared.time->textToValue(info, 0, CString("500.0"), &ok), 0.5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(shared.time->textToValue(info, 0, CString("5 ms"), &ok), 0.0);
    EXPECT_FALSE(ok);

    // A scale of 1.0 makes the text unit the second, so 0.5 is shown and read without conversion.
    CAudioParamConverterTime* seconds = makeTime(shared, {{"scale", "1.0"}});
    ASSERT_NE(seconds, nullptr);
    EXPECT_EQ(textOf(*seconds, info, 0.5), "0.50");
    EXPECT_EQ(seconds->textToValue(info, 0, CString("0.5"), nullptr), 0.5);
    EXPECT_EQ(seconds->textToValueClamped(info, 0, CString("x"), nullptr), 0.0001);
}

TEST(CAudioParamConverterTime, TheRangeIsQuadraticLinearWhenExactAndLogarithmicWhenLog)
{
    SharedConverters shared;
    CAudioParamConverterTime* exact = makeTime(shared, {{"scale", "0.001"}, {"is-exact", "true"}});
    CAudioParamConverterTime* log = makeTime(shared, {{"scale", "0.001"}, {"is-log", "true"}, {"is-exact", "true"}});
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(log, nullptr);
    CAudioParamInfo info;
    setRange(info, shared.time, 0.0001, 0.5);
    // Quadratic: 0.0001 + 0.5 * 0.5 * 0.4999 = 0.125075.
    EXPECT_DOUBLE_EQ(shared.time->normalizedToValue(info, 0, 0.5), 0.125075);
    // Linear: 0.0001 + 0.5 * 0.4999 = 0.25005.
    EXPECT_DOUBLE_EQ(exact->normalizedToValue(info, 0, 0.5), 0.25005);
    // The middle of a logarithmic range is the geometric mean of its limits, the square root of
    // 0.0001 * 0.5. A linear result would be about 35 times larger, so this also tells which flag
    // was followed.
    EXPECT_NEAR(log->normalizedToValue(info, 0, 0.5), 0.0070710678118654757, 1e-15) << "is-log wins over is-exact";
    EXPECT_DOUBLE_EQ(shared.time->valueToNormalized(info, 0, 0.125075), 0.5);
    EXPECT_DOUBLE_EQ(exact->valueToNormalized(info, 0, 0.25005), 0.5);
    EXPECT_NEAR(log->valueToNormalized(info, 0, 0.0070710678118654757), 0.5, 1e-12);

    EXPECT_TRUE(shared.time->acceptsRange(0, 0.5));
    // A logarithmic curve cannot start at 0, since zero has no logarithm. The quadratic curve has
    // no such limit and accepts the same range.
    EXPECT_FALSE(log->acceptsRange(0, 0.5));
}

TEST(CAudioParamConverterTime, AScaleOfZeroOrBelowFailsTheBuild)
{
    SharedConverters shared;
    const struct
    {
        const char* scale;   // null: absent
        // The absent attribute and the unreadable "x" both count as 0, so they fail with the same
        // message as an explicit "0". The message prints the scale with four decimals.
        const char* shown;
    } cases[] = {{nullptr, "0.0000"}, {"0", "0.0000"}, {"-1", "-1.0000"}, {"x", "0.0000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        CErrorChain* error = nullptr;
        // The null case passes an empty attribute list, so that the attribute is truly absent and
        // not present with an empty text.
        if (c.scale == nullptr)
            paramtest::tryCreate<CAudioParamConverterTime>(shared.paramcvt, "audio:cvt-time", "t", {}, &error);
        else
            paramtest::tryCreate<CAudioParamConverterTime>(shared.paramcvt, "audio:cvt-time", "t",
                                                           {{"scale", c.scale}}, &error);
        std::vector<std::string> lines = takeLines(error);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Invalid scale " + std::string(c.shown) + " specified.");
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Values/Converters/CAudioParamConverterTime( ", ""));
    }
}

} // namespace
} // namespace brv
