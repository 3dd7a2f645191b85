/*
 * Sizes and builds the plan of a real FFT. Above the small orders, one memory block holds the
 * header, then the bit-reversal table, the radix twiddles, the tables of the large orders, and the
 * forward and inverse recombination tables, as far as the order needs them. fftGetSize is called
 * first to learn the byte counts; fftInitPlan then fills the block front to back, each builder
 * returning the place where the next table starts. Both pick their branch by the same order
 * limits, so a change to a table's layout has to be made in both.
 */
#include "Audio/FFT/FftPlanBodies.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"

namespace brv::ssse3movbe {

namespace {

constexpr int32_t kOrder6 = 6;
constexpr int32_t kHalvesOrder = 13;               // the complex order without levels
constexpr int32_t kTileBlockBits = 5;
constexpr int64_t kTileWork = 32768;               // two 1024-value tiles
constexpr int64_t kHalvesBitRevBytes = 8224;
constexpr int64_t kHalvesRadixBytes = 65568;
constexpr int64_t kHalvesChunkBytes = 32768;

// Bytes of one recombination table: N/4 entries of two doubles make 4·N, the two-level form has
// 512 fine entries and N/2048 coarse ones. At order 18 that is 16·(512 + 128) = 10240 bytes
// instead of 1048576. The literals must follow kFineEntries in the table builder.
int64_t recombTableSize(int32_t order)
{
    const int64_t bigN = int64_t(1) << order;
    return order < kRecombTwoLevelOrder ? 4 * bigN : 16 * (512 + bigN / 2048);
}

// Adds up the tables by the same recursion that buildLargeTwiddles writes them with. The leaf's
// term is an upper bound: at sub = 12 it reserves 65568 bytes, while 1025 triples of 48 bytes take
// 49200. work ends as the maximum over the levels, not their sum.
void sizeLargeLevel(int32_t bigM, int64_t* table, int64_t* work)
{
    const int32_t sub = bigM - fftLargeOuterOrder(bigM);
    if (sub <= kLeafMaxOrder)
        *table += 16 * (int64_t(1) << sub) + 32;
    else
        sizeLargeLevel(sub, table, work);
    *table += 16 * (int64_t(1) << bigM);
    *work = maxOf(*work, 16 * (int64_t(1) << fftLargeBlockOrder(bigM)));
}

// The pass twiddles of a level of order M: per column block, per radix-4 stage j, per q below
// 4^j and column l below h, the triple W_T^R, W_T^2R, W_T^3R, T = 2^(M − k + 2 + 2j),
// R = c0 + l + q·g.
void buildLevelTwiddles(int32_t bigM, const double* sine, int32_t sineOrder, double* d)
{
    const int32_t k = fftLargeOuterOrder(bigM);
    const int64_t g = int64_t(1) << (bigM - k);
    const int64_t h = int64_t(1) << (fftLargeBlockOrder(bigM) - k);
    for (int64_t c0 = 0; c0 < g; c0 += h)
        for (int32_t j = 0; j < k / 2; ++j) {
            // R stays below g·4^j = T/4, so 3·R is under three quarters of a turn, as fftTwiddle
            // requires. With M = 14 and k = 6, say, g is 256, and stage j = 1 has T = 4096 and R
            // up to 255 + 3·256 = 1023.
            const int32_t periodOrder = bigM - k + 2 + 2 * j;
            for (int64_t q = 0; q < (int64_t(1) << (2 * j)); ++q)
                for (int64_t l = 0; l < h; ++l, d += 6) {
                    const uint64_t r = static_cast<uint64_t>(c0 + l + q * g);
                    for (int e = 1; e <= 3; ++e)
                        fftTwiddle(sine, sineOrder, e * r, periodOrder, &d[2 * e - 2], &d[2 * e - 1]);
                }
        }
}

// Recurses before writing its own level, so the leaf's radix table lies first in memory and the
// outermost level, depth 0, last.
uint8_t* buildLargeTwiddles(FftPlan* plan, int32_t bigM, const double* sine, int32_t sineOrder, int32_t depth,
                            uint8_t* p)
{
    const int32_t sub = bigM - fftLargeOuterOrder(bigM);
    if (sub <= kLeafMaxOrder) {
        double* radix = reinterpret_cast<double*>(p);
        plan->radixTwiddles = radix;
        p = reinterpret_cast<uint8_t*>(fftBuildRadixTwiddles(sub, sine, sineOrder, radix));
        // Cleared at the innermost call, before the levels raise it to their maximum on the way
        // out.
        plan->workSize = 0;
    } else {
        p = buildLargeTwiddles(plan, sub, sine, sineOrder, depth + 1, p);
    }
    double* level = reinterpret_cast<double*>(p);
    plan->levelTwiddles[depth] = level;
    buildLevelTwiddles(bigM, sine, sineOrder, level);
    plan->workSize = static_cast<int32_t>(maxOf(plan->workSize, 16 * (int64_t(1) << fftLargeBlockOrder(bigM))));
    // Steps over the full 16·2^M bytes that sizeLargeLevel counted; for even k the triples fill
    // 16·(2^M − 2^(M − k)) of them.
    return p + 16 * (int64_t(1) << bigM);
}

} // namespace

uint8_t* fftSetupLargeOrder(FftPlan* plan, int32_t m, const double* sine, int32_t sineOrder, uint8_t* tableArea)
{
    int32_t* bitRev = reinterpret_cast<int32_t*>(tableArea);
    uint8_t* p = reinterpret_cast<uint8_t*>(m == kHalvesOrder ? fftBuildBitRevSwapList(m, bitRev)
                                                                : fftBuildBitRevTableBlocked(m, kTileBlockBits, bitRev));
    // At complex order 13 the radix table serves the two halves of 2^12 values, and the chunk
    // table holds W_n^i for i below n/4 = 2048, for the radix-2 stage that joins them.
    if (m == kHalvesOrder) {
        double* radix = reinterpret_cast<double*>(p);
        plan->radixTwiddles = radix;
        double* chunk = fftBuildRadixTwiddles(m - 1, sine, sineOrder, radix);
        plan->chunkTwiddles = chunk;
        const int64_t count = (int64_t(1) << m) / 4;
        for (int64_t i = 0; i < count; ++i)
            fftTwiddle(sine, sineOrder, static_cast<uint64_t>(i), m, &chunk[2 * i], &chunk[2 * i + 1]);
        plan->workSize = 0;
        return align32(reinterpret_cast<uint8_t*>(chunk + 2 * count));
    }
    p = buildLargeTwiddles(plan, m, sine, sineOrder, 0, p);
    // The tiles set a lower limit on the work size; fftGetSize applies the same one, and the two
    // must change together.
    plan->workSize = static_cast<int32_t>(maxOf(plan->workSize, kTileWork));
    return p;
}

PrimStatus fftGetSize(int32_t order, int32_t flag, int32_t, int32_t* planSize, int32_t* initSize, int32_t* workSize)
{
    if (PrimStatus s = checkSizeQuery(order, flag, planSize, initSize, workSize, kMaxOrder); s != statusOk)
        return s;
    if (order <= kPlanSmallMaxOrder)
        return reportSizes(order, 0, 0, 0, planSize, initSize, workSize);
    // A real transform of N values runs as a complex one of N/2, so all tables but the
    // recombination's are sized by m.
    const int32_t m = order - 1;
    const int64_t n = int64_t(1) << m;
    int64_t table = 0;
    int64_t work = 0;
    if (order == kOrder6) {
        table = 0;
    } else if (order <= kMiddleMaxOrder) {
        table = floor32(4 * (n / 4 + 1) + 63) + floor32(48 * (n / 4 + 1) + 63);
    } else if (m == kHalvesOrder) {
        table = kHalvesBitRevBytes + kHalvesRadixBytes + kHalvesChunkBytes;
    } else {
        table = 4 * (int64_t(1) << (m - 2 * kTileBlockBits)) + 1056;
        sizeLargeLevel(m, &table, &work);
        work = maxOf(work, kTileWork);
    }
    return reportSizes(order, table, recombTableSize(order), work, planSize, initSize, workSize);
}

PrimStatus fftInitPlan(FftPlan** planOut, int32_t order, int32_t flag, int32_t hint, void* planBlock, void* initBuffer)
{
    FftPlan* plan = nullptr;
    if (PrimStatus s = initPlanHeader(planOut, order, flag, hint, planBlock, kMaxOrder, &plan); s != statusOk)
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
    uint8_t* next = reinterpret_cast<uint8_t*>(plan) + kFftPlanHeaderSize;
    plan->workSize = 0;
    if (order == kOrder6) {
        // With no table before the recombination twiddles, nothing else has brought next to a
        // 32-byte boundary.
        next = align32(next);
    } else {
        plan->bitRevTable = reinterpret_cast<int32_t*>(next);
        if (order <= kMiddleMaxOrder) {
            double* radix = reinterpret_cast<double*>(fftBuildBitRevSwapList(m, reinterpret_cast<int32_t*>(next)));
            plan->radixTwiddles = radix;
            next = reinterpret_cast<uint8_t*>(fftBuildRadixTwiddles(m, sine, sineOrder, radix));
        } else {
            next = fftSetupLargeOrder(plan, m, sine, sineOrder, next);
        }
    }

    double* fwd = reinterpret_cast<double*>(next);
    plan->recombTwiddlesFwd = fwd;
    double* inv = fftBuildRecombTwiddlesFwd(order, sine, sineOrder, fwd);
    plan->recombTwiddlesInv = inv;
    // The returned end is not needed: this is the last table in the block.
    fftBuildRecombTwiddlesInv(order, sine, sineOrder, inv);
    *planOut = plan;
    return statusOk;
}

} // namespace brv::ssse3movbe
