/*
 * Works out the buffer sizes of an FFT plan and builds the plan inside the caller's block. A
 * caller gets the sizes from fftGetSize, then passes the buffers to fftInitPlan, which lays the
 * tables behind the header: bit reversal and twiddles where the order needs them, then the forward
 * and inverse recombination tables. Both functions branch on the same order limits, so a change to
 * a table's length must be made in both.
 */
#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftLargeBodies.h"
#include "Audio/FFT/FftPlanBodies.h"
#include "Audio/FFT/FftTables.h"

namespace brv::avx {

namespace {

constexpr int32_t kTileBlockBits = 5;              // 32 × 32 tiles
constexpr int64_t kTileWork = 32768;               // two 1024-value tiles

// What the shared large-order set-up needs of this build: its split and its builders.
struct CAvxTables
{
    static constexpr int32_t kLeafMaxOrder = avx::kLeafMaxOrder;
    static int32_t rowBits(int32_t m) { return fftLargeRowBits(m); }
    static int32_t columnOrder(int32_t m) { return fftLargeColumnOrder(m); }
    static void buildRadix(int32_t k, const double* sine, int32_t sineOrder, double* out)
    {
        fftBuildRadixTwiddlesQuad(k, sine, sineOrder, out);
    }
    static void buildStream(int32_t m, int32_t w, int32_t c, const double* sine, int32_t sineOrder, double* out)
    {
        fftBuildLevelTwiddlesQuad(m, w, c, sine, sineOrder, out);
    }
};

} // namespace

// Builds the bit-reversal table at tableArea and the level tables from where it ends, and returns
// the position behind them, where fftInitPlan puts the recombination tables.
uint8_t* fftSetupLargeOrder(FftPlan* plan, int32_t m, const double* sine, int32_t sineOrder, uint8_t* tableArea)
{
    int32_t* end = fftBuildBitRevTableBlocked(m, kTileBlockBits, reinterpret_cast<int32_t*>(tableArea));
    uint8_t* p = buildLargeLevel<CAvxTables>(plan, m, sine, sineOrder, 0, reinterpret_cast<uint8_t*>(end));
    // Raises the work size to at least two tiles of 1024 values at 16 bytes each, keeping a larger
    // size already in the plan.
    plan->workSize = static_cast<int32_t>(maxOf(plan->workSize, kTileWork));
    return p;
}

PrimStatus fftGetSize(int32_t order, int32_t flag, int32_t, int32_t* planSize, int32_t* initSize, int32_t* workSize)
{
    if (PrimStatus s = checkSizeQuery(order, flag, planSize, initSize, workSize, kFftMaxOrder); s != statusOk)
        return s;
    // These orders use no tables, so all table and work sizes are zero; fftInitPlan likewise stops
    // after the header.
    if (order <= kRealKernelMaxOrder)
        return reportSizes(0, 0, 0, 0, planSize, initSize, workSize);
    const int32_t m = order - 1;
    const int64_t n = int64_t(1) << m;
    int64_t table = 0;
    int64_t work = 0;
    if (order <= kHalfLengthMaxOrder) {
        table = 0;
    } else if (order <= kRadixMaxOrder) {
        // Holds n/4 + 1 four-byte indices, then 16 bytes per complex value for twiddles. The
        // passes read 16·(n − first radix) bytes of these, so 16·n is enough.
        table = ceil32(4 * (n / 4 + 1)) + 16 * n;
        work = 16 * n;
    } else {
        // For m = 18 this is 2^8 + 257 = 513 indices, or 2052 bytes before rounding.
        table = ceil32(4 * ((int64_t(1) << (m - 2 * kTileBlockBits)) + 257));
        sizeLargeLevel<CAvxTables>(m, &table, &work);
        work = maxOf(work, kTileWork);
    }
    if (order <= kPlanSmallMaxOrder) {
        // The half-length path starts below the other builds' smallest table order: the two
        // recombination tables behind the header, no initialisation or work buffer.
        *planSize = static_cast<int32_t>(2 * ceil32(recombTableBytes(order, kRecombTwoLevelOrder)) + kPlanSlack);
        *initSize = 0;
        *workSize = 0;
        return statusOk;
    }
    return reportSizes(order, table, ceil32(recombTableBytes(order, kRecombTwoLevelOrder)), work, planSize, initSize, workSize);
}

// Each table starts where the previous one ended, so the build order fixes the layout. An error
// from the header or the sine table returns before any table is written.
PrimStatus fftInitPlan(FftPlan** planOut, int32_t order, int32_t flag, int32_t hint, void* planBlock, void* initBuffer)
{
    FftPlan* plan = nullptr;
    if (PrimStatus s = initPlanHeader(planOut, order, flag, hint, planBlock, kFftMaxOrder, &plan); s != statusOk)
        return s;
    if (order <= kRealKernelMaxOrder) {
        *planOut = plan;
        return statusOk;
    }
    const double* sine = nullptr;
    int32_t sineOrder = 0;
    if (PrimStatus s = planSineTable(order, initBuffer, &sine, &sineOrder); s != statusOk)
        return s;

    const int32_t m = order - 1;
    uint8_t* next = reinterpret_cast<uint8_t*>(plan) + kFftPlanHeaderSize;
    if (order <= kHalfLengthMaxOrder) {
        next = align32(next);
    } else {
        plan->bitRevTable = reinterpret_cast<int32_t*>(next);
        if (order <= kRadixMaxOrder) {
            double* radix = reinterpret_cast<double*>(fftBuildBitRevTable(m, reinterpret_cast<int32_t*>(next)));
            plan->radixTwiddles = radix;
            fftBuildRadixTwiddlesQuad(m, sine, sineOrder, radix);
            // Steps over the full 16·2^m bytes that fftGetSize reserved.
            next = reinterpret_cast<uint8_t*>(radix) + (int64_t(16) << m);
            plan->workSize = static_cast<int32_t>(int64_t(16) << m);
        } else {
            next = fftSetupLargeOrder(plan, m, sine, sineOrder, next);
        }
    }

    double* fwd = reinterpret_cast<double*>(next);
    plan->recombTwiddlesFwd = fwd;
    // The inverse table begins where this builder stops. kRecombTwoLevelOrder must match the value
    // used for sizing in fftGetSize.
    double* inv = fftBuildRecombTwiddlesFwd(order, sine, sineOrder, fwd, kRecombTwoLevelOrder);
    plan->recombTwiddlesInv = inv;
    fftBuildRecombTwiddlesInv(order, sine, sineOrder, inv, kRecombTwoLevelOrder);
    *planOut = plan;
    return statusOk;
}

} // namespace brv::avx
