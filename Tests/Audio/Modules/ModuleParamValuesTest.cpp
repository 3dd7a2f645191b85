/*
 * Checks how parameter values turn into modes, switches and the numbers a module reads. The lookup
 * tests set a group and element on a module and pass readModuleParams parallel arrays of value
 * copies and fallbacks. A null or unfilled copy yields its fallback; a filled one yields a stored
 * row entry or one of its own defaults.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Modules/ModuleParamValues.h"
#include "EnvModuleTestSupport.h"

using namespace brv;

TEST(ModuleParamValues, ModesRoundHalvesAwayFromZeroAndSwitchesTurnOnAtOneHalf)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double value; int32_t mode; bool on; };
    // NaN must give mode 0 and off, and 1e12, too large for int32_t, must saturate at INT32_MAX.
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

TEST(ModuleParamValues, UnboundOrEmptyCopiesGiveTheModulesOwnValues)
{
    CAudioModule module;
    module.group = 1;
    module.elementIndex = 1;
    CAudioParamValue never;                 // its layout was never set
    CAudioParamValue rows;
    modtest::fillParamValue(rows, {10.0, 11.0}, {{1.0, 2.0, 3.0}, {4.0}});
    CAudioParamValue group0;
    // With the scope flag ignored, group 1 has no element 1 and the single default would give
    // 10.0, so reading 2.0 proves row 0 was used.
    modtest::fillParamValue(group0, {10.0}, {{1.0, 2.0, 3.0}, {4.0}});
    group0.useGroup0 = true;
    const CAudioParamValue* params[4] = {nullptr, &never, &rows, &group0};
    const double unbound[4] = {7.0, 8.0, 9.0, 6.0};
    double values[4] = {};
    readModuleParams(module, params, unbound, 4, values);
    EXPECT_EQ(values[0], 7.0) << "no binding";
    EXPECT_EQ(values[1], 8.0) << "a copy holding no values";
    EXPECT_EQ(values[2], 11.0) << "group 1 has no element 1: that default";
    EXPECT_EQ(values[3], 2.0) << "group 0 only: row 0, element 1";
}

TEST(ModuleParamValues, LookupFollowsGroupElementScopeAndDefaults)
{
    CAudioParamValue value;
    modtest::fillParamValue(value, {10.0, 11.0}, {{1.0, 2.0, 3.0}, {4.0}});
    struct Case { const char* what; bool group0; bool element0; int32_t group; int32_t element; double expected; };
    // Element 5 lies past both the row {4.0} and the two defaults, hence 10.0, the first default.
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
        CAudioModule module;
        module.group = c.group;
        module.elementIndex = c.element;
        // The cases share one value, so both scope flags are rewritten on every pass.
        value.useGroup0 = c.group0;
        value.useElement0 = c.element0;
        const CAudioParamValue* params[1] = {&value};
        // No row or default holds -1.0, so a wrong fall back to it would show.
        const double unbound[1] = {-1.0};
        double read = 0.0;
        readModuleParams(module, params, unbound, 1, &read);
        EXPECT_EQ(read, c.expected);
    }
}
