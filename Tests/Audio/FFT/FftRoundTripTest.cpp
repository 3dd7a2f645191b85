#include <gtest/gtest.h>

#include "FftLevelSupport.h"
#include "FftRoundTripSupport.h"

using namespace brv::test;

// Every code path up to order 22 of every level the processor runs: per-order kernels (0 to 5),
// the 32-point kernel (6), the radix kernels and the large decompositions with plain and tiled
// bit reversal, one and two-level recombination. Orders 23 to 28 need gigabytes and run with
// the large tests.
TEST(FftRoundTrip, EveryOrderUpTo22ReturnsItsInputAtEveryLevel)
{
    for (int32_t level : fftLevelsHere()) {
        SCOPED_TRACE(level);
        CFftLevelScope atLevel(level);
        for (int32_t order = 0; order <= 22; ++order)
            checkRoundTrips(order);
    }
}
