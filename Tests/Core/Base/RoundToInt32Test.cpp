/*
 * Checks roundToInt32 over a table of finite and infinite doubles, then with NaN, where the second
 * argument comes back as the result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Core/Base/RoundToInt32.h"

using namespace brv;

TEST(RoundToInt32, RoundsHalvesAwayFromZeroAndSaturatesAtTheRangeEnds)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; double value; int32_t expected; };
    // Near the limits, 2147483647.5 would round to 2147483648, one more than int32_t holds, so it
    // saturates, while -2147483647.5 rounds to -2147483648, which still fits.
    const Case cases[] = {
        {"zero", 0.0, 0},
        {"negative zero", -0.0, 0},
        {"half up", 0.5, 1},
        {"half down", -0.5, -1},
        {"even half is not banker's", 2.5, 3},
        {"below half", 1.4999999999999998, 1},
        {"largest exact", 2147483647.0, INT32_MAX},
        {"half below the top rounds to the top", 2147483646.5, INT32_MAX},
        {"just above the top", 2147483647.5, INT32_MAX},
        {"smallest exact", -2147483648.0, INT32_MIN},
        {"half above the bottom", -2147483647.5, INT32_MIN},
        {"far beyond the bottom", -1e300, INT32_MIN},
        {"far beyond the top", 1e300, INT32_MAX},
        {"infinity", inf, INT32_MAX},
        {"minus infinity", -inf, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No row expects 7, so a number mistaken for NaN would fail its row.
        EXPECT_EQ(roundToInt32(c.value, 7), c.expected);
    }
}

TEST(RoundToInt32, NaNGivesTheCallersResult)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(roundToInt32(nan, 0), 0);
    EXPECT_EQ(roundToInt32(nan, -1), -1);
    EXPECT_EQ(roundToInt32(-nan, 42), 42);
}
