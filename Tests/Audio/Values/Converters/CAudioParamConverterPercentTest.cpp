/*
 * Checks a converter that keeps fractions but shows and reads them as percentages, multiplying by
 * 100 on the way out and dividing on the way in. Limits in the info are fractions, so clamping
 * works on the divided number.
 */
#include "Audio/Values/Converters/CAudioParamConverterPercent.h"

#include <gtest/gtest.h>

#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::SharedConverters;
using paramtest::setRange;
using paramtest::textOf;

namespace brv {
namespace {

TEST(CAudioParamConverterPercent, ShowsFractionsAsPercent)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.percent, 0, 1);
    EXPECT_EQ(textOf(*shared.percent, info, 0.5), "50.0");
    // Mode 1 drops the decimal; the other modes, 3 included, keep one.
    EXPECT_EQ(textOf(*shared.percent, info, 0.5, 1), "50");
    EXPECT_EQ(textOf(*shared.percent, info, 0.1234, 2), "12.3");
    EXPECT_EQ(textOf(*shared.percent, info, 1.0, 3), "100.0");
}

TEST(CAudioParamConverterPercent, ReadsPercentAsFractions)
{
    SharedConverters shared;
    CAudioParamInfo info;
    // The lower limit is not zero here, so the clamped fallback 0.2 can be told apart from the
    // unclamped fallback 0.
    setRange(info, shared.percent, 0.2, 1);
    bool ok = false;
    EXPECT_DOUBLE_EQ(shared.percent->textToValueClamped(info, 0, CString("50"), &ok), 0.5);
    EXPECT_TRUE(ok);
    // 150 becomes 1.5 and is then limited to 1; ok stays true because the text was a number.
    EXPECT_EQ(shared.percent->textToValueClamped(info, 0, CString("150"), &ok), 1.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(shared.percent->textToValueClamped(info, 0, CString("half"), &ok), 0.2)
        << "the fallback is the lower limit itself, not a hundredth of it";
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(shared.percent->textToValue(info, 0, CString("150"), &ok), 1.5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(shared.percent->textToValue(info, 0, CString("half"), &ok), 0.0);
    EXPECT_FALSE(ok);
}

} // namespace
} // namespace brv
