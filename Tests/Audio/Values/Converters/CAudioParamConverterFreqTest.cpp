/*
 * Checks a converter that shows frequencies in hertz or, above a threshold, in thousands with a k,
 * and reads both forms back. The static formatter is tested directly with its modes, and a shorter
 * test then shows that the converter's own text output gives the same results. Positions map
 * logarithmically between the limits stored in the info.
 */
#include "Audio/Values/Converters/CAudioParamConverterFreq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::SharedConverters;
using paramtest::setRange;
using paramtest::textOf;

namespace brv {
namespace {

std::string formatted(double hertz, int32_t mode)
{
    // The old content must be replaced, not appended to.
    CString out("stale");
    CAudioParamConverterFreq::formatFrequency(out, hertz, mode);
    return str(out);
}

// The cases sit on both sides of each threshold of each mode.
TEST(CAudioParamConverterFreq, FormatsHertzAndKilohertzByMode)
{
    // The thresholds lie where rounding would add a digit: 99.96 would read 100.0 with one
    // decimal, so it is shown as "100", and 999.6 becomes "1.00k". Mode 1 still shows 999.6 as
    // "1000" and 1234.5 as "1.2k". Mode 3 keeps two decimals and never uses k in these cases.
    // Negative values fall below the first threshold, hence "-500.0".
    const struct
    {
        double hertz;
        int32_t mode;
        const char* text;
    } cases[] = {
        {20, 0, "20.0"},      {99.94, 0, "99.9"},     {99.96, 0, "100"},     {440, 0, "440"},
        {999.4, 0, "999"},    {999.6, 0, "1.00k"},    {1234.5, 0, "1.23k"},  {9994, 0, "9.99k"},
        {9996, 0, "10.0k"},   {12000, 0, "12.0k"},    {22050, 0, "22.1k"},   {-500, 0, "-500.0"},
        {999.6, 2, "1.00k"},  {22050, 2, "22.1k"},
        {250, 1, "250"},      {999, 1, "999"},        {999.6, 1, "1000"},    {1234.5, 1, "1.2k"},
        {9900, 1, "9.9k"},    {12000, 1, "12k"},      {22050, 1, "22k"},
        {440, 3, "440.00"},   {1234.5, 3, "1234.50"}, {12000, 3, "12000.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hertz) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(formatted(c.hertz, c.mode), c.text);
    }
}

TEST(CAudioParamConverterFreq, ValueToTextIsTheFormatting)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.freq, 20, 22050);
    EXPECT_EQ(textOf(*shared.freq, info, 999.6), "1.00k");
    EXPECT_EQ(textOf(*shared.freq, info, 22050), "22.1k");
}

TEST(CAudioParamConverterFreq, ReadsNumbersWithAnOptionalK)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.freq, 20, 20000);
    // A comma counts as a decimal point, and the k must follow the number directly and end the
    // text. An empty text or a lone k is a valid zero, which clamping raises to 20.
    const struct
    {
        const char* text;
        bool ok;
        double clamped;
        double unclamped;
    } cases[] = {
        {"2k", true, 2000, 2000},   {"2K", true, 2000, 2000},  {"2000", true, 2000, 2000},
        {"1.5k", true, 1500, 1500}, {"1,5K", true, 1500, 1500}, {"1500", true, 1500, 1500},
        {"2 k", false, 20, 0},      {"2kHz", false, 20, 0},   {"2Hz", false, 20, 0},
        {"k", true, 20, 0},         {"", true, 20, 0},        {"30k", true, 20000, 30000},
        {"kk", false, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(shared.freq->textToValueClamped(info, 0, CString(c.text), &ok), c.clamped);
        EXPECT_EQ(ok, c.ok);
        ok = !c.ok;
        EXPECT_EQ(shared.freq->textToValue(info, 0, CString(c.text), &ok), c.unclamped);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(CAudioParamConverterFreq, PositionsMapLogarithmically)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.freq, 20, 20000);
    // 20 * 1000^0.5 is about 632.46.
    EXPECT_NEAR(shared.freq->normalizedToValue(info, 0, 0.5), 632.45553203367588, 1e-9);
    // log(100) / log(1000) = 2/3.
    EXPECT_NEAR(shared.freq->valueToNormalized(info, 0, 2000), 2.0 / 3.0, 1e-12);
    // A logarithmic mapping has no position for zero.
    EXPECT_FALSE(shared.freq->acceptsRange(0, 20000));
}

} // namespace
} // namespace brv
