#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Audio/Modules/ModuleParamValues.h"
#include "EnvModuleTestSupport.h"

using namespace brv;

TEST(ModuleParamValues, ModesRoundHalvesAwayFromZeroAndSwitchesTurnOnAtOneHalf)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double value; int32_t mode; bool on; };
    const Case cases[] = {
        {1.5, 2, true}, {0.49, 0, false}, {0.5, 1, true}, {-0.5, -1, false},
        {2.4999, 2, true}, {-1.5, -2, false}, {nan, 0, false}, {1e12, INT32_MAX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(moduleMode(c.value), c.mode);
        EXPECT_EQ(moduleSwitchOn(c.value), c.on);
    }
}

TEST(ModuleParamValues, LookupFollowsGroupElementScopeAndDefaults)
{
    CAudioParamValue value;
    EXPECT_EQ(moduleParamValue(nullptr, 0, 0, 7.0), 7.0);
    EXPECT_EQ(moduleParamValue(&value, 0, 0, 7.0), 7.0) << "a copy never laid out holds no values";

    modtest::fillParamValue(value, {10.0, 11.0}, {{1.0, 2.0, 3.0}, {4.0}});
    struct Case { const char* what; bool group0; bool element0; int32_t group; int32_t element; double expected; };
    const Case cases[] = {
        {"stored value", false, false, 0, 2, 3.0},
        {"second group", false, false, 1, 0, 4.0},
        {"element beyond the row takes that default", false, false, 1, 1, 11.0},
        {"element beyond the defaults takes the first", false, false, 1, 5, 10.0},
        {"group beyond the rows takes the defaults", false, false, 7, 1, 11.0},
        {"group-0 scope reads row 0", true, false, 1, 1, 2.0},
        {"element-0 scope reads column 0", false, true, 0, 2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        value.useGroup0 = c.group0;
        value.useElement0 = c.element0;
        EXPECT_EQ(moduleParamValue(&value, c.group, c.element, -1.0), c.expected);
    }
}
