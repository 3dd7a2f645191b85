#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "FftLevelSupport.h"
#include "FftTestSupport.h"
#include "FftUpperLevelSupport.h"

using namespace brv;
using namespace brv::test;

// Levels 4 and 5 at the large orders: out of place, complex order 22 moves tiles from source to
// destination and 23 copies first and exchanges tiles in the destination; either way the source
// is kept and the result has the in-place bits. The real and complex transforms agree with the
// generic build on both sides of the copy-first order and where level 4 nests its leaves.
TEST(FftUpperLevelsLarge, OutOfPlaceKeepsTheSourceAndAgreesWithTheGenericBuild)
{
    for (int32_t level : {kCodePathSse41, kCodePathAvx}) {
        if (!fftLevelHere(level)) {
            std::printf("level %d is skipped: this processor does not run its instructions\n", level);
            continue;
        }
        SCOPED_TRACE(level);
        const CUpperLevelCalls c = upperLevelCalls(level);
        for (int32_t order : {23, 24}) {
            SCOPED_TRACE(order);
            const int64_t n = int64_t(1) << order;
            CBuildPlan p(c.build.getSize, c.build.initPlan, order, kFftScaleNone);
            const std::vector<double> x = randomSignal(n, 40u + order);
            for (bool complexOnly : {false, true}) {
                FftDriverFn run = complexOnly ? c.build.complexFwd : c.build.realFwd;
                std::vector<double> inPlace = x, src = x, dst(static_cast<size_t>(n));
                ASSERT_EQ(run(inPlace.data(), inPlace.data(), p.plan(), p.work()), statusOk);
                ASSERT_EQ(run(src.data(), dst.data(), p.plan(), p.work()), statusOk);
                EXPECT_TRUE(sameBits(src.data(), x.data(), static_cast<size_t>(n))) << "source kept";
                EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), static_cast<size_t>(n))) << "as in place";
            }
        }
        checkAgreesWithGenericBuild(c.build, {23, 24, 26}, 60u);
    }
}

// Scaling by 0 at order 28 clears 2^28 doubles through each build's fftZeroDoubles: 2^31 bytes,
// one past the 32-bit range, so the byte count must be formed in 64 bits.
TEST(FftUpperLevelsLarge, ZeroDoublesClearTwoGigabytesAtEachLevel)
{
    const size_t count = size_t(1) << 28;
    std::vector<double> data(count + 1);
    for (int32_t level : {kCodePathSse41, kCodePathAvx}) {
        if (!fftLevelHere(level))
            continue;
        SCOPED_TRACE(level);
        std::fill(data.begin(), data.end(), 1.0);
        const CUpperLevelCalls c = upperLevelCalls(level);
        ASSERT_EQ(c.scale(0.0, data.data(), static_cast<int32_t>(count)), statusOk);
        for (size_t i = 0; i < count; i += 4099)
            ASSERT_EQ(data[i], 0.0) << i;
        EXPECT_EQ(data[count - 1], 0.0);
        EXPECT_EQ(data[count], 1.0);
    }
}
