/*
 * Checks a converter that squares a position to get its value, shows values with a number of
 * decimals chosen by the mode, and reads them back from text. Each test first puts the range 0.01
 * to 7 into its own info, because clamping and position mapping take their limits from there.
 */
#include "Audio/Values/Converters/CAudioParamConverterBW.h"

#include <gtest/gtest.h>

#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::SharedConverters;
using paramtest::setRange;
using paramtest::textOf;

namespace brv {
namespace {

TEST(CAudioParamConverterBW, ShowsTwoDecimalsAndThreeForExport)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.bw, 0.01, 7);
    EXPECT_EQ(textOf(*shared.bw, info, 0.7071), "0.71");
    EXPECT_EQ(textOf(*shared.bw, info, 0.7071, 1), "0.71");
    EXPECT_EQ(textOf(*shared.bw, info, 0.7071, 3), "0.707");
}

TEST(CAudioParamConverterBW, AnUnreadableDefinitionTextGivesANarrowBandNotZero)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.bw, 0.01, 7);
    bool ok = true;
    EXPECT_EQ(shared.bw->textToValue(info, 0, CString("wide"), &ok), 0.001);
    EXPECT_FALSE(ok);
    // The same text gives 0.001 when no range is applied; here the lower limit 0.01 is the result,
    // and ok still reports the failure.
    EXPECT_EQ(shared.bw->textToValueClamped(info, 0, CString("wide"), &ok), 0.01);
    EXPECT_FALSE(ok);
    EXPECT_EQ(shared.bw->textToValueClamped(info, 0, CString("9"), &ok), 7.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(shared.bw->textToValue(info, 0, CString("9"), &ok), 9.0);
}

TEST(CAudioParamConverterBW, PositionsMapQuadratically)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.bw, 0.01, 7);
    // 0.01 + 6.99 * 0.5² = 1.7575.
    EXPECT_DOUBLE_EQ(shared.bw->normalizedToValue(info, 0, 0.5), 1.7575);
    // The inverse takes the root: (0.5 - 0.01) / 6.99 is about 0.0701, and its root is 0.26477.
    EXPECT_NEAR(shared.bw->valueToNormalized(info, 0, 0.5), 0.26477, 1e-5);
    EXPECT_DOUBLE_EQ(shared.bw->normalizedToValue(info, 0, 1), 7.0);
    EXPECT_DOUBLE_EQ(shared.bw->valueToNormalized(info, 0, 1.7575), 0.5);
    EXPECT_DOUBLE_EQ(shared.bw->normalizedToValue(info, 0, -0.5), 1.7575) << "no clamping: x² is even";
}

} // namespace
} // namespace brv
