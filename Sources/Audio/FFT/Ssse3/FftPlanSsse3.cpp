/*
 * Sizes and builds the plan that this build's transforms run from. fftGetSize adds up the bytes
 * that fftInitPlan later fills: after the header come the bit reversal table, the radix twiddles,
 * for large orders the pass twiddles of each level, then the forward and the inverse recombination
 * tables. Each step passes on the address where the next table starts, so the order of the calls
 * is the layout, and a change to a table's length has to be made on both sides.
 */
#include "Audio/FFT/FftPlanBodies.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"

namespace brv::ssse3 {

namespace {

constexpr int32_t kOrder6 = 6;
// FftLargeSsse3.cpp chooses between plain and tiled reversal with its own constant of this value,
// and has its own copy of the tile bits below; they must change together, or a table is read in
// the wrong format.
constexpr int32_t kPlainBitRevOrder = 17;          // complex order of the last plain bit reversal
constexpr int32_t kTileBlockBits = 5;              // 32 × 32 tiles
constexpr int64_t kTileWork = 32768;               // two 1024-value tiles
constexpr int32_t kTable136 = kFftPlanHeaderSize;

// Outer order k and block order c of the complex orders 7 to 30 (0 below 17: not large).
constexpr int32_t kSplitFirstOrder = 7;
// Indexed by m − 7. For m = 20, k = 7 and c = 11 give 128 rows, leaves of order 13 and blocks of
// 2^(11 − 7) = 16 columns. For m = 25 the remaining order 17 exceeds kLeafMaxOrder, so it splits
// again with k = 6 into leaves of order 11.
constexpr int32_t kOuterOrders[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int32_t kBlockOrders[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};

int64_t recombTableSize(int32_t order)
{
    // Order 16 takes 4 · 65,536 = 262,144 bytes; order 17, the first two-level one, 16 · (512 +
    // 64) = 9,216.
    const int64_t bigN = int64_t(1) << order;
    return order < kRecombTwoLevelOrder ? 4 * bigN : 16 * (512 + bigN / 2048);
}

// The table bytes and the work of one level of order M and its deeper levels or leaf.
void sizeLargeLevel(int32_t bigM, int64_t* table, int64_t* work)
{
    const int32_t leaf = bigM - fftLargeOuterOrder(bigM);
    // The leaf assigns the work size and the levels above only raise it, because one buffer serves
    // them in turn.
    if (leaf <= kLeafMaxOrder) {
        *table += 16 * (int64_t(1) << leaf) + 32;
        *work = 16 * (int64_t(1) << leaf);
    } else {
        sizeLargeLevel(leaf, table, work);
    }
    *table += 16 * (int64_t(1) << (bigM - 1));
    *work = maxOf(*work, 16 * (int64_t(1) << fftLargeBlockOrder(bigM)));
}

// One level of order M at depth: the deeper level or the leaf's radix twiddles first, then this
// level's pass twiddles; returns the end of its reservation.
uint8_t* buildLargeTwiddles(FftPlan* plan, int32_t bigM, const double* sine, int32_t sineOrder, int32_t depth,
                            uint8_t* p)
{
    const int32_t k = fftLargeOuterOrder(bigM);
    const int32_t c = fftLargeBlockOrder(bigM);
    const int32_t leaf = bigM - k;
    if (leaf <= kLeafMaxOrder) {
        double* radix = reinterpret_cast<double*>(p);
        plan->radixTwiddles = radix;
        fftBuildRadixTwiddles(leaf, sine, sineOrder, radix, kFftPassPlanSsse3);
        p += 16 * (int64_t(1) << leaf);
        plan->workSize = static_cast<int32_t>(floor32(16 * (int64_t(1) << leaf) + 31));
    } else {
        p = buildLargeTwiddles(plan, leaf, sine, sineOrder, depth + 1, p);
    }
    // The reservation is 2^M doubles, 2^c per column block: with M = 17, k = 6 and c = 10,
    // columnPasses advances by 96 + 384 + 512 = 992 of 1,024.
    double* level = reinterpret_cast<double*>(p);
    plan->levelTwiddles[depth] = level;
    fftBuildLevelTwiddles(bigM, k, c, sine, sineOrder, level);
    // The deeper call must have run before this, as its leaf overwrites workSize. For m = 25 the
    // leaf needs 16 · 2^11 = 32,768 bytes and the outer block raises that to 16 · 2^13 = 131,072.
    plan->workSize = static_cast<int32_t>(maxOf(plan->workSize, 16 * (int64_t(1) << c)));
    return p + 16 * (int64_t(1) << (bigM - 1));
}

} // namespace

int32_t fftLargeOuterOrder(int32_t m)
{
    return kOuterOrders[m - kSplitFirstOrder];
}

int32_t fftLargeBlockOrder(int32_t m)
{
    return kBlockOrders[m - kSplitFirstOrder];
}

uint8_t* fftSetupLargeOrder(FftPlan* plan, int32_t m, const double* sine, int32_t sineOrder, uint8_t* tableArea)
{
    int32_t* bitRev = reinterpret_cast<int32_t*>(tableArea);
    int32_t* end = m <= kPlainBitRevOrder ? fftBuildBitRevTable(m, bitRev)
                                          : fftBuildBitRevTableBlocked(m, kTileBlockBits, bitRev);
    uint8_t* p = buildLargeTwiddles(plan, m, sine, sineOrder, 0, reinterpret_cast<uint8_t*>(end));
    if (m > kPlainBitRevOrder)
        plan->workSize = static_cast<int32_t>(maxOf(plan->workSize, kTileWork));
    return p;
}

PrimStatus fftGetSize(int32_t order, int32_t flag, int32_t, int32_t* planSize, int32_t* initSize, int32_t* workSize)
{
    if (PrimStatus s = checkSizeQuery(order, flag, planSize, initSize, workSize, kFftMaxOrder); s != statusOk)
        return s;
    if (order <= kPlanSmallMaxOrder)
        return reportSizes(order, 0, 0, 0, planSize, initSize, workSize);
    const int32_t m = order - 1;
    const int64_t n = int64_t(1) << m;
    int64_t table = 0;
    int64_t work = 0;
    if (order == kOrder6) {
        table = 0;
    } else if (order <= kRadixMaxOrder) {
        // The radix twiddles, then the bit reversal table: n + 35 is 4 · (n / 4 + 1) + 31, the
        // plain table's size in the large branch too.
        table = floor32(16 * n + 47) + floor32(n + 35);
        work = 16 * n;
    } else {
        table = m <= kPlainBitRevOrder ? floor32(4 * (n / 4 + 1) + 31)
                                       : 4 * (int64_t(1) << (m - 2 * kTileBlockBits)) + 1056;
        sizeLargeLevel(m, &table, &work);
        if (m > kPlainBitRevOrder)
            work = maxOf(work, kTileWork);
    }
    return reportSizes(order, table, recombTableSize(order), work, planSize, initSize, workSize);
}

PrimStatus fftInitPlan(FftPlan** planOut, int32_t order, int32_t flag, int32_t hint, void* planBlock, void* initBuffer)
{
    FftPlan* plan = nullptr;
    if (PrimStatus s = initPlanHeader(planOut, order, flag, hint, planBlock, kFftMaxOrder, &plan); s != statusOk)
        return s;
    if (order <= kPlanSmallMaxOrder) {
        *planOut = plan;
        return statusOk;
    }
    const double* sine = nullptr;
    int32_t sineOrder = 0;
    if (PrimStatus s = planSineTable(order, initBuffer, &sine, &sineOrder); s != statusOk)
        return s;

    const int32_t m = order - 1;
    uint8_t* next = reinterpret_cast<uint8_t*>(plan) + kTable136;
    if (order == kOrder6) {
        plan->workSize = 0;
        // Order 6 has neither table, so the recombination tables follow the header directly.
        next = align32(next);
    } else {
        plan->bitRevTable = reinterpret_cast<int32_t*>(next);
        if (order <= kRadixMaxOrder) {
            double* radix = reinterpret_cast<double*>(fftBuildBitRevTable(m, reinterpret_cast<int32_t*>(next)));
            plan->radixTwiddles = radix;
            fftBuildRadixTwiddles(m, sine, sineOrder, radix, kFftPassPlanSsse3);
            next = reinterpret_cast<uint8_t*>(radix) + (int64_t(16) << m);
            plan->workSize = static_cast<int32_t>(floor32((int64_t(16) << m) + 31));
        } else {
            next = fftSetupLargeOrder(plan, m, sine, sineOrder, next);
        }
    }

    double* fwd = reinterpret_cast<double*>(next);
    plan->recombTwiddlesFwd = fwd;
    // The forward builder returns its table's end, which is where the inverse table begins.
    double* inv = fftBuildRecombTwiddlesFwd(order, sine, sineOrder, fwd, kRecombTwoLevelOrder);
    plan->recombTwiddlesInv = inv;
    fftBuildRecombTwiddlesInv(order, sine, sineOrder, inv, kRecombTwoLevelOrder);
    *planOut = plan;
    return statusOk;
}

} // namespace brv::ssse3
