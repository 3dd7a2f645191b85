/*
 * Checks a converter that stores gains as linear factors but shows and reads them in decibels.
 * Text becomes a factor through exp(dB / kDecibelFactor), and a factor becomes text through the
 * logarithm. Limits are themselves converted from decibel texts before they are used for clamping,
 * so the helper that prepares them depends on the unclamped reading that other tests check. The
 * remaining tests cover the decimals attribute, which can stop the converter from being created,
 * and the logarithmic position mapping.
 */
#include "Audio/Values/Converters/CAudioParamConverterGain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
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

// exp and log may differ in their last bit between C libraries.
constexpr double kRelative = 1e-12;

// The tolerance is a fraction of the expected value, so an expected value of 0 would demand an
// exact match.
void expectClose(double actual, double expected, double relative = kRelative)
{
    EXPECT_NEAR(actual, expected, std::fabs(expected) * relative) << "expected " << expected;
}

// The document's gain limits, -18 dB to 18 dB, converted from their texts.
void documentLimits(SharedConverters& shared, CAudioParamInfo& info)
{
    // The zeros are only placeholders: textToValue needs an info to work on, and its results then
    // replace them. This works because that function applies no limits.
    setRange(info, shared.gain, 0, 0);
    info.minValues[0] = shared.gain->textToValue(info, 0, CString("-18"), nullptr);
    info.maxValues[0] = shared.gain->textToValue(info, 0, CString("18"), nullptr);
}

TEST(CAudioParamConverterGain, TheDecibelFactorIsTheDocumentedDouble)
{
    // The bit pattern pins the constant exactly, so that a recomputed or rounded factor cannot
    // slip in and shift results in their last digits.
    EXPECT_EQ(std::bit_cast<uint64_t>(CAudioParamConverterGain::kDecibelFactor), 0x40215F2CED384F29u);
    EXPECT_EQ(CAudioParamConverterGain::kDecibelFactor, 8.685889638065037);
    // One unit in the last place above 20 / ln 10 as double arithmetic gives it.
    EXPECT_EQ(CAudioParamConverterGain::kDecibelFactor, std::nextafter(20.0 / std::log(10.0), 100.0));
}

TEST(CAudioParamConverterGain, TypedDecibelsWithinMinus18To18)
{
    SharedConverters shared;
    CAudioParamInfo info;
    documentLimits(shared, info);
    // exp(-18 / 8.6859) is about 0.1259, and the upper limit is its reciprocal, 7.943.
    expectClose(info.minValues[0], 0.12589254117941673, 1e-9);
    expectClose(info.maxValues[0], 7.9432823472428150, 1e-9);

    // An empty text counts as 0 dB, which is factor 1. A comma works as a decimal point, but a
    // unit or a plus sign makes the text unreadable, and the result is then the lower limit. "24"
    // is a valid number and is only brought down to 18 dB, so ok stays true.
    const struct
    {
        const char* text;
        double value;   // 0: the lower limit; -1: the upper limit
        bool ok;
    } cases[] = {
        {"6", 1.9952623149688795, true},  {"24", -1, true},       {"-30", 0, true},
        {"-6,0", 0.50118723362727224, true}, {"-6.0", 0.50118723362727224, true},
        {"6 dB", 0, false},               {"", 1.0, true},         {"+6", 0, false},
        {"0", 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        double value = shared.gain->textToValueClamped(info, 0, CString(c.text), &ok);
        EXPECT_EQ(ok, c.ok);
        double expected = c.value == 0 ? info.minValues[0] : c.value == -1 ? info.maxValues[0] : c.value;
        expectClose(value, expected, 1e-9);
    }
}

TEST(CAudioParamConverterGain, DefinitionTextsAreNotClampedAndFallBackToUnity)
{
    SharedConverters shared;
    CAudioParamInfo info;
    documentLimits(shared, info);
    bool ok = true;
    // Unlike the clamped reading, which falls back to the lower limit, this one gives factor 1.
    EXPECT_EQ(shared.gain->textToValue(info, 0, CString("loud"), &ok), 1.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(shared.gain->textToValue(info, 0, CString(""), &ok), 1.0);
    EXPECT_TRUE(ok);
    // 24 dB lies above the upper limit of 18 dB and passes unchanged.
    expectClose(shared.gain->textToValue(info, 0, CString("24"), &ok), 15.848931924611136, 1e-9);
    EXPECT_TRUE(ok);
}

TEST(CAudioParamConverterGain, ShowsDecibelsWithTheModesDecimals)
{
    SharedConverters shared;
    auto* noDecimals =
        paramtest::create<CAudioParamConverterGain>(shared.paramcvt, "audio:cvt-gain", "gain0", {{"label", "dB"}});
    ASSERT_NE(noDecimals, nullptr);
    EXPECT_EQ(noDecimals->decimals, 0);
    CAudioParamInfo info;
    documentLimits(shared, info);
    // A factor of 0.5 is 8.6859 * ln 0.5 = -6.02 dB. Modes 0 and 2 use the converter's own
    // decimals, mode 1 shows one fewer, and mode 3 shows two whatever the attribute says, as the
    // converter without decimals proves.
    const struct
    {
        CAudioParamConverterGain* converter;
        double gain;
        int32_t mode;
        const char* text;
    } cases[] = {
        {shared.gain, 0.5, 0, "-6.0"}, {shared.gain, 0.5, 1, "-6"}, {shared.gain, 0.5, 2, "-6.0"},
        {shared.gain, 0.5, 3, "-6.02"}, {shared.gain, 2.0, 0, "6.0"}, {shared.gain, 1.0, 0, "0.0"},
        {shared.gain, 1.0, 3, "0.00"}, {noDecimals, 0.5, 0, "-6"},   {noDecimals, 0.5, 3, "-6.02"},
        {noDecimals, 0.5, 2, "-6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.gain) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(textOf(*c.converter, info, c.gain, c.mode), c.text);
    }
}

TEST(CAudioParamConverterGain, DecimalsOutsideZeroToTenFailTheBuild)
{
    SharedConverters shared;
    // Both ends, 0 and 10, are allowed. Text that is not a number is read as 0 and therefore
    // passes.
    const struct
    {
        const char* decimals;
        const char* message;    // empty: success
        int32_t value;
    } cases[] = {
        {"11", "Invalid decimals 11 specified.", 0}, {"-1", "Invalid decimals -1 specified.", 0},
        {"10", "", 10}, {"0", "", 0}, {"abc", "", 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimals);
        CErrorChain* error = nullptr;
        // The number keeps the names apart under their common parent, and the expected error line
        // ends with this very name.
        std::string name = "g" + std::to_string(++index);
        auto* gain = paramtest::tryCreate<CAudioParamConverterGain>(shared.paramcvt, "audio:cvt-gain", name.c_str(),
                                                                    {{"decimals", c.decimals}}, &error);
        std::vector<std::string> lines = takeLines(error);
        if (*c.message == 0) {
            ASSERT_NE(gain, nullptr);
            EXPECT_EQ(gain->decimals, c.value);
            continue;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Values/Converters/CAudioParamConverterGain( ",
                                       " ) // audio.paramcvt." + name));
    }
}

TEST(CAudioParamConverterGain, PositionsMapLogarithmicallyWithoutClamping)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.gain, 20, 20000);
    expectClose(shared.gain->normalizedToValue(info, 0, 0), 20);
    expectClose(shared.gain->normalizedToValue(info, 0, 1), 20000);
    expectClose(shared.gain->normalizedToValue(info, 0, 0.5), 632.45553203367588);
    expectClose(shared.gain->valueToNormalized(info, 0, 632.45553203367588), 0.5);
    // 20 * 1000^-0.25 is about 3.56, below the range.
    EXPECT_LT(shared.gain->normalizedToValue(info, 0, -0.25), 20);
    // ln(2000) / ln(1000) is about 1.10.
    EXPECT_GT(shared.gain->valueToNormalized(info, 0, 40000), 1);

    // A descending range works as well: 8 * (1/64)^0.5 = 1.
    setRange(info, shared.gain, 8, 0.125);
    expectClose(shared.gain->normalizedToValue(info, 0, 0.5), 1.0);
}

TEST(CAudioParamConverterGain, AcceptsOnlyPositiveDifferentLimits)
{
    SharedConverters shared;
    EXPECT_TRUE(shared.gain->acceptsRange(0.125, 8));
    EXPECT_TRUE(shared.gain->acceptsRange(8, 0.125));
    EXPECT_FALSE(shared.gain->acceptsRange(0, 8));
    // Equal limits have a ratio of 1 with logarithm 0, which leaves no span to map a value back
    // onto.
    EXPECT_FALSE(shared.gain->acceptsRange(1, 1));
    EXPECT_FALSE(shared.gain->acceptsRange(-1, 8));
}

} // namespace
} // namespace brv
