#include <gtest/gtest.h>

#include "FftRoundTripSupport.h"

using namespace brv::test;

// Orders 23 to 28: the nested level (23 is the first order whose sub-blocks are split again;
// 28 nests to depth 1 with chunks of 2^13). Order 28 holds 2 GB of data and a 1 GB plan.
TEST(FftLargeOrders, EveryOrderFrom23To28ReturnsItsInput)
{
    for (int32_t order = 23; order <= 28; ++order)
        checkRoundTrips(order);
}
