#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "FftTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

int g_allocations = 0;
int g_releases = 0;
bool g_failAllocation = false;
void* testAllocate(uint64_t bytes)
{
    if (g_failAllocation)
        return nullptr;
    ++g_allocations;
    return std::malloc(static_cast<size_t>(bytes));
}
void testRelease(void* block)
{
    ++g_releases;
    std::free(block);
}
const CAlignedAllocHooks kTestHooks = {testAllocate, testRelease};

class CHookScope
{
public:
    CHookScope() : previous(setAlignedAllocHooks(&kTestHooks))
    {
        g_allocations = g_releases = 0;
        g_failAllocation = false;
    }
    ~CHookScope() { setAlignedAllocHooks(previous); }

private:
    const CAlignedAllocHooks* previous;
};

} // namespace

// In place, out of place, and buffers 8 bytes off a 16-byte boundary give the same bits; out
// of place keeps the source and, with an aligned destination, leaves the work buffer alone.
TEST(FftKernels, RadixKernelGivesTheSameBitsWhereverItsBuffersLie)
{
    for (int32_t order : {7, 8, 10, 13, 15}) {
        SCOPED_TRACE(order);
        CFftPlanFixture f(order, kFftScaleNone);
        const FftPlan* plan = f.plan();
        const int32_t n = 1 << (order - 1);   // complex points
        const std::vector<double> x = randomSignal(2 * n, 31u);
        const size_t bytes = sizeof(double) * 2 * n;
        for (bool inverse : {false, true}) {
            auto run = [&](const double* s, double* d, double* w) {
                if (inverse)
                    fftgeneric::fftRadixInv(s, d, n, plan->radixTwiddles, plan->bitRevTable, w);
                else
                    fftgeneric::fftRadixFwd(s, d, n, plan->radixTwiddles, plan->bitRevTable, w);
            };
            COffsetBuffer work(2 * n, 0);
            COffsetBuffer inPlace(2 * n, 0);
            std::memcpy(inPlace.data(), x.data(), bytes);
            run(inPlace.data(), inPlace.data(), work.data());

            COffsetBuffer src(2 * n, 8), dst(2 * n, 0), untouchedWork(2 * n, 0);
            std::memcpy(src.data(), x.data(), bytes);
            std::memset(untouchedWork.data(), 0x3C, bytes);
            run(src.data(), dst.data(), untouchedWork.data());
            EXPECT_EQ(std::memcmp(dst.data(), inPlace.data(), bytes), 0) << "out of place";
            EXPECT_EQ(std::memcmp(src.data(), x.data(), bytes), 0) << "source kept";
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(reinterpret_cast<uint8_t*>(untouchedWork.data())[i], 0x3C) << "work buffer touched";

            COffsetBuffer odd(2 * n, 8);
            std::memcpy(odd.data(), x.data(), bytes);
            run(odd.data(), odd.data(), work.data());
            EXPECT_EQ(std::memcmp(odd.data(), inPlace.data(), bytes), 0) << "8 mod 16 in place";

            COffsetBuffer oddDst(2 * n, 8);
            run(x.data(), oddDst.data(), work.data());
            EXPECT_EQ(std::memcmp(oddDst.data(), inPlace.data(), bytes), 0) << "8 mod 16 destination";
        }
    }
}

// The whole real transform, in every path, gives the same bits on data 8 bytes off a 16-byte
// boundary as on aligned data (the large range works through the work buffer then).
TEST(FftKernels, RealTransformGivesTheSameBitsOnMisalignedData)
{
    for (int32_t order : {5, 6, 9, 15, 16, 19}) {
        SCOPED_TRACE(order);
        CFftPlanFixture f(order, kFftScaleNone);
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomSignal(static_cast<int64_t>(n), 3u);
        COffsetBuffer aligned(n, 0), odd(n, 8);
        std::memcpy(aligned.data(), x.data(), n * sizeof(double));
        std::memcpy(odd.data(), x.data(), n * sizeof(double));
        for (int step = 0; step < 2; ++step) {
            if (step == 0) {
                ASSERT_EQ(fftRealFwd(aligned.data(), f.plan(), f.work()), statusOk);
                ASSERT_EQ(fftRealFwd(odd.data(), f.plan(), f.work()), statusOk);
            } else {
                ASSERT_EQ(fftRealInv(aligned.data(), f.plan(), f.work()), statusOk);
                ASSERT_EQ(fftRealInv(odd.data(), f.plan(), f.work()), statusOk);
            }
            EXPECT_EQ(std::memcmp(aligned.data(), odd.data(), n * sizeof(double)), 0) << step;
        }
    }
}

// Given a work buffer a transform allocates nothing (the audio thread's case); without one it
// allocates and frees exactly one; when that fails the data is untouched.
TEST(FftKernels, WorkBufferIsAllocatedOnlyWhenNotGiven)
{
    for (int32_t order : {7, 15, 16, 20}) {
        SCOPED_TRACE(order);
        CFftPlanFixture f(order, kFftScaleNone);
        const size_t n = size_t(1) << order;
        std::vector<double> data = randomSignal(static_cast<int64_t>(n), 11u);
        const std::vector<double> before = data;
        CHookScope hooks;
        ASSERT_EQ(fftRealFwd(data.data(), f.plan(), f.work()), statusOk);
        ASSERT_EQ(fftRealInv(data.data(), f.plan(), f.work()), statusOk);
        EXPECT_EQ(g_allocations, 0);

        std::vector<double> own = before;
        ASSERT_EQ(fftRealFwd(own.data(), f.plan(), nullptr), statusOk);
        EXPECT_EQ(g_allocations, 1);
        EXPECT_EQ(g_releases, 1);
        std::vector<double> given = before;
        ASSERT_EQ(fftRealFwd(given.data(), f.plan(), f.work()), statusOk);
        EXPECT_EQ(own, given);

        g_failAllocation = true;
        std::vector<double> failing = before;
        EXPECT_EQ(fftRealInv(failing.data(), f.plan(), nullptr), statusNoMemory);
        EXPECT_EQ(failing, before);
    }
}

// A chunk given bit-reversed data returns the natural-order spectrum in the pair layout, the
// same from aligned data (worked in place) and from data off a 16-byte boundary (through the
// work buffer).
TEST(FftKernels, ChunkKernelLeavesThePairLayout)
{
    constexpr int32_t kOrder = 11;                     // complex order of the chunk
    const int32_t n = 1 << kOrder;
    CFftPlanFixture f(kOrder + 1, kFftScaleNone);      // its radix twiddles serve order 11
    const std::vector<double> x = randomSignal(2 * n, 5u);
    COffsetBuffer aligned(2 * n, 0), odd(2 * n, 8), work(2 * n, 0);
    for (int32_t p = 0; p < n; ++p) {
        const uint32_t r = fftReverseBits(static_cast<uint32_t>(p), kOrder);
        std::memcpy(aligned.data() + 2 * p, x.data() + 2 * r, 16);
        std::memcpy(odd.data() + 2 * p, x.data() + 2 * r, 16);
    }
    fftgeneric::fftRadixChunkFwd(aligned.data(), n, f.plan()->radixTwiddles, work.data());
    fftgeneric::fftRadixChunkFwd(odd.data(), n, f.plan()->radixTwiddles, work.data());
    EXPECT_EQ(std::memcmp(aligned.data(), odd.data(), sizeof(double) * 2 * n), 0);

    std::vector<double> natural(x);
    fftgeneric::fftRadixFwd(x.data(), natural.data(), n, f.plan()->radixTwiddles, f.plan()->bitRevTable,
                            work.data());
    for (int32_t j = 0; j < n; j += 2)
        for (int lane = 0; lane < 2; ++lane) {
            EXPECT_EQ(aligned.data()[2 * j + lane], natural[2 * (j + lane)]) << j;
            EXPECT_EQ(aligned.data()[2 * j + 2 + lane], natural[2 * (j + lane) + 1]) << j;
        }
}
