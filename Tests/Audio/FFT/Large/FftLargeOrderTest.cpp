#include <gtest/gtest.h>

#include <vector>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/Kernels/CodePath.h"
#include "FftLevelSupport.h"
#include "FftRoundTripSupport.h"

using namespace brv::test;

// Orders 23 to 28: the nested level (23 is the first order whose sub-blocks are split again;
// 28 nests to depth 1 with chunks of 2^13). Order 28 holds 2 GB of data and a 1 GB plan.
// The SSSE3-with-MOVBE build (level 3) plans up to order 27 and refuses 28.
TEST(FftLargeOrders, EveryOrderFrom23To28ReturnsItsInputAtEveryLevel)
{
    for (int32_t level : fftLevelsHere()) {
        SCOPED_TRACE(level);
        CFftLevelScope atLevel(level);
        const int32_t highest = level == brv::kCodePathSsse3Movbe ? 27 : 28;
        for (int32_t order = 23; order <= highest; ++order)
            checkRoundTrips(order);
        int32_t plan = 0, init = 0, work = 0;
        EXPECT_EQ(brv::fftGetSize(28, brv::kFftScaleNone, 1, &plan, &init, &work),
                  highest == 28 ? brv::statusOk : brv::statusBadOrder);
    }
}

// Scaling by 0 at order 28 clears 2^28 doubles: 2^31 bytes, one past the 32-bit range, so the
// byte count must be formed in 64 bits.
TEST(FftLargeOrders, ZeroFillOfTwoGigabytesClearsEveryValue)
{
    const size_t count = size_t(1) << 28;
    std::vector<double> data(count + 1, 1.0);
    ASSERT_EQ(brv::vecZero(data.data(), static_cast<int32_t>(count)), brv::statusOk);
    for (size_t i = 0; i < count; i += 4099)
        ASSERT_EQ(data[i], 0.0) << i;
    EXPECT_EQ(data[count - 1], 0.0);
    EXPECT_EQ(data[count], 1.0);
}
