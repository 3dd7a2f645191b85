#include <gtest/gtest.h>

#include "FftRoundTripSupport.h"

using namespace brv::test;

// Every code path up to order 22: per-order kernels (0 to 5), the 32-point kernel (6), the
// radix kernels (7 to 15) and the large decomposition with plain and tiled bit reversal, one
// and two-level recombination. Orders 23 to 28 need gigabytes and run with the large tests.
TEST(FftRoundTrip, EveryOrderUpTo22ReturnsItsInput)
{
    for (int32_t order = 0; order <= 22; ++order)
        checkRoundTrips(order);
}
