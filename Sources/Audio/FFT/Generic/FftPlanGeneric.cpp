/*
 * Sizes and builds the plan's tables. fftGetSize adds up the bytes the caller must provide, and
 * fftInitPlan then places the tables one after another behind the plan header: bit reversal, radix
 * twiddles, level twiddles from the deepest level outwards, and the two recombination tables. Both
 * follow the same split of the order, so a change to a table's size or position has to be made in
 * the sizing and the setup functions together.
 */
#include "Audio/FFT/FftPlanBodies.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"

namespace brv::fftgeneric {

namespace {

constexpr int32_t kOrder6 = 6;
constexpr int32_t kRadixMaxOrder = 15;
constexpr int32_t kBlockedBitRevMinOrder = 19;     // complex order of the tiled bit reversal
constexpr int32_t kTileBlockBits = 6;
constexpr int64_t kTileWork = 131072;              // two 64 × 64 tiles of complex values

// Result in bytes. The two-level form keeps large orders small: at n = 28 it gives 16·(512 +
// 131072) = 2105344 bytes, where the flat form would take 1 GiB.
int64_t recombTableSize(int32_t n)
{
    const int64_t bigN = int64_t(1) << n;
    return n < kFftRecombTwoLevelOrder ? 4 * bigN : 16 * (512 + bigN / 2048);
}

// Table bytes add up over the levels, while work takes the maximum because the stages use the same
// buffer one after another.
void sizeLargeLevel(int32_t m, int32_t depth, int64_t* table, int64_t* work)
{
    const int32_t p = fftLargeSplitOrder(m);
    const int32_t k = m - p;
    if (k <= kFftChunkMaxOrder) {
        *table += 16 * (int64_t(1) << k) + 32;
        *work = maxOf(*work, 16 * (int64_t(1) << k));
    } else {
        sizeLargeLevel(k, depth + 1, table, work);
    }
    *table += 16 * (int64_t(1) << (m - 1));
    *work = maxOf(*work, 16 * (int64_t(1) << fftLargeColumnOrder(m)));
    // The bit reversal runs once, before the outermost level, so its table and tile buffer count
    // at depth 0 only.
    if (depth == 0) {
        if (m < kBlockedBitRevMinOrder) {
            *table += floor32((int64_t(1) << m) + 35);
        } else {
            *table += 4 * (int64_t(1) << (m - 2 * kTileBlockBits)) + 4128;
            *work = maxOf(*work, kTileWork);
        }
    }
}

// One level of the decomposition, deepest first: the innermost radix twiddles, then each
// level's table after the previous area. Returns the position after this level's area.
uint8_t* setupLargeLevel(FftPlan* plan, int32_t m, int32_t depth, const double* sinTable, int32_t sinOrder,
                         uint8_t* pos, int64_t* work)
{
    // For m = 23 this recurses once with k = 15, which writes the radix twiddles for 2^11 points
    // and levelTwiddles[1]; levelTwiddles[0] follows on return.
    const int32_t p = fftLargeSplitOrder(m);
    const int32_t k = m - p;
    if (k <= kFftChunkMaxOrder) {
        double* radix = reinterpret_cast<double*>(pos);
        plan->radixTwiddles = radix;
        fftBuildRadixTwiddles(k, sinTable, sinOrder, radix);
        pos += 16 * (int64_t(1) << k);
        *work = maxOf(*work, 16 * (int64_t(1) << k));
    } else {
        pos = setupLargeLevel(plan, k, depth + 1, sinTable, sinOrder, pos, work);
    }
    double* level = reinterpret_cast<double*>(pos);
    // largeLevel looks its twiddles up by the same depth, 0 being the outermost level.
    plan->levelTwiddles[depth] = level;
    fftBuildLevelTwiddles(m, p, fftLargeColumnOrder(m), sinTable, sinOrder, level);
    *work = maxOf(*work, 16 * (int64_t(1) << fftLargeColumnOrder(m)));
    // The area holds 2^m doubles, slightly more than the passes read: for m = 15 they use 14·2048
    // = 28672 of 32768.
    return pos + 16 * (int64_t(1) << (m - 1));
}

uint8_t* setupLargeOrder(FftPlan* plan, int32_t m, const double* sinTable, int32_t sinOrder, uint8_t* pos)
{
    int32_t* bitRev = reinterpret_cast<int32_t*>(pos);
    plan->bitRevTable = bitRev;
    int64_t work = 0;
    int32_t* end;
    // The same boundary as in the transform: orders up to 18 get the plain table, 19 and above the
    // tiled one, which also needs room for two tiles.
    if (m < kBlockedBitRevMinOrder) {
        end = fftBuildBitRevTable(m, bitRev);
    } else {
        end = fftBuildBitRevTableBlocked(m, kTileBlockBits, bitRev);
        work = kTileWork;
    }
    pos = setupLargeLevel(plan, m, 0, sinTable, sinOrder, reinterpret_cast<uint8_t*>(end), &work);
    // The narrowing loses nothing: chunks and column blocks stop at order 14, so work is at most
    // 16·2^14 = 262144 bytes.
    plan->workSize = static_cast<int32_t>(work);
    return pos;
}

} // namespace

PrimStatus fftGetSize(int32_t order, int32_t flag, int32_t, int32_t* planSize, int32_t* initSize, int32_t* workSize)
{
    if (PrimStatus s = checkSizeQuery(order, flag, planSize, initSize, workSize, kFftMaxOrder); s != statusOk)
        return s;
    // Small orders run on fixed kernels and need no tables, so all three variable sizes are zero.
    if (order <= kPlanSmallMaxOrder)
        return reportSizes(order, 0, 0, 0, planSize, initSize, workSize);
    const int32_t m = order - 1;
    const int64_t bigM = int64_t(1) << m;
    int64_t table = 0;
    int64_t work = 0;
    if (order == kOrder6) {
        table = 0;
    } else if (order <= kRadixMaxOrder) {
        table = floor32(16 * bigM + 47) + floor32(bigM + 35);
        // One interleaved complex value for each point: order 10 needs 16·512 = 8192 bytes.
        work = 16 * bigM;
    } else {
        sizeLargeLevel(m, 0, &table, &work);
    }
    return reportSizes(order, table, recombTableSize(order), work, planSize, initSize, workSize);
}

PrimStatus fftInitPlan(FftPlan** planOut, int32_t order, int32_t flag, int32_t hint, void* planBlock,
                       void* initBuffer)
{
    FftPlan* plan = nullptr;
    if (PrimStatus s = initPlanHeader(planOut, order, flag, hint, planBlock, kFftMaxOrder, &plan); s != statusOk)
        return s;
    if (order <= kPlanSmallMaxOrder) {
        *planOut = plan;
        return statusOk;
    }
    const double* sinTable = nullptr;
    int32_t sinOrder = 0;
    // The sine table is only a source for the builders below; planOut is set after the last of
    // them has run.
    if (PrimStatus s = planSineTable(order, initBuffer, &sinTable, &sinOrder); s != statusOk)
        return s;

    const int32_t m = order - 1;
    uint8_t* pos = reinterpret_cast<uint8_t*>(plan) + kFftPlanHeaderSize;
    if (order == kOrder6) {
        plan->workSize = 0;
        // The 32-point kernel needs neither bit reversal nor radix twiddles, so the recombination
        // table comes first, on an aligned position.
        pos = align32(pos);
    } else if (order <= kRadixMaxOrder) {
        int32_t* bitRev = reinterpret_cast<int32_t*>(pos);
        plan->bitRevTable = bitRev;
        // The bit-reversal builder returns the position behind its table, where the radix twiddles
        // start.
        double* radix = reinterpret_cast<double*>(fftBuildBitRevTable(m, bitRev));
        plan->radixTwiddles = radix;
        fftBuildRadixTwiddles(m, sinTable, sinOrder, radix);
        plan->workSize = 16 << m;
        pos = reinterpret_cast<uint8_t*>(radix) + (int64_t(16) << m);
    } else {
        pos = setupLargeOrder(plan, m, sinTable, sinOrder, pos);
    }

    double* fwd = reinterpret_cast<double*>(pos);
    plan->recombTwiddlesFwd = fwd;
    // The forward builder likewise returns its end, which becomes the start of the inverse table.
    double* inv = fftBuildRecombTwiddlesFwd(order, sinTable, sinOrder, fwd);
    plan->recombTwiddlesInv = inv;
    fftBuildRecombTwiddlesInv(order, sinTable, sinOrder, inv);
    *planOut = plan;
    return statusOk;
}

} // namespace brv::fftgeneric
