/*
 * Reports how much memory a plan needs and builds the plan in it. fftGetSize and fftInitPlan take
 * the same branches by order: small orders need no tables, order 6 only the recombination
 * twiddles, middle orders add a bit-reversal and a radix table, and larger ones go through the
 * shared level code. The block holds the header, then the bit-reversal table, the transform
 * twiddles and the forward and inverse recombination twiddles, so a change of layout in one
 * function must be matched in the other.
 */
#include "Audio/FFT/FftLargeBodies.h"
#include "Audio/FFT/FftPlanBodies.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

namespace {

constexpr int32_t kOrder6 = 6;
constexpr int32_t kPlainBitRevOrder = 17;          // complex order of the only plain large table
constexpr int32_t kTileBlockBits = 5;              // 32 × 32 tiles
constexpr int64_t kTileWork = 32768;               // two 1024-value tiles
constexpr int32_t kTileWorkOrder = 18;             // complex orders that take the tiles

// Bytes of a table of 2^(m - 2) + 1 four-byte entries, rounded up: m = 9 gives 129 entries, 516
// bytes, and so 544. m must be at least 2.
int64_t plainBitRevSize(int32_t m)
{
    return ceil32(4 * ((int64_t(1) << (m - 2)) + 1));
}

// What the shared large-order set-up needs of this build: its split and its builders.
struct CSse41Tables
{
    static constexpr int32_t kLeafMaxOrder = sse41::kLeafMaxOrder;
    static int32_t rowBits(int32_t m) { return fftLargeRowBits(m); }
    static int32_t columnOrder(int32_t m) { return fftLargeColumnOrder(m); }
    static void buildRadix(int32_t k, const double* sine, int32_t sineOrder, double* out)
    {
        fftBuildRadixTwiddles(k, sine, sineOrder, out, kFftPassPlanSsse3);
    }
    static void buildStream(int32_t m, int32_t w, int32_t c, const double* sine, int32_t sineOrder, double* out)
    {
        fftBuildLevelTwiddles(m, w, c, sine, sineOrder, out);
    }
};

} // namespace

uint8_t* fftSetupLargeOrder(FftPlan* plan, int32_t m, const double* sine, int32_t sineOrder, uint8_t* tableArea)
{
    int32_t* bitRev = reinterpret_cast<int32_t*>(tableArea);
    int32_t* end = m <= kPlainBitRevOrder ? fftBuildBitRevTable(m, bitRev)
                                          : fftBuildBitRevTableBlocked(m, kTileBlockBits, bitRev);
    uint8_t* p = buildLargeLevel<CSse41Tables>(plan, m, sine, sineOrder, 0, reinterpret_cast<uint8_t*>(end));
    // Must match the work size that fftGetSize reports for the same order.
    if (m >= kTileWorkOrder)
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
        // For order 10, m is 9 and n is 512: 544 bytes of bit reversal plus 8192 of twiddles, and
        // 8192 of work.
        table = plainBitRevSize(m) + 16 * n;
        work = 16 * n;
    } else {
        // The tiled table shrinks by the bits of both tile sides: m = 18 needs 2^8 + 257 = 513
        // entries, 2052 bytes, rounded up to 2080.
        table = m <= kPlainBitRevOrder ? plainBitRevSize(m)
                                       : ceil32(4 * ((int64_t(1) << (m - 2 * kTileBlockBits)) + 257));
        sizeLargeLevel<CSse41Tables>(m, &table, &work);
        // The larger of the two, not their sum: the tile reordering is over before the level
        // passes use the work buffer.
        if (m >= kTileWorkOrder)
            work = maxOf(work, kTileWork);
    }
    return reportSizes(order, table, ceil32(recombTableBytes(order, kRecombTwoLevelOrder)), work, planSize, initSize, workSize);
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
    // The sine table serves set-up alone: QWELTRealDFTPlan::init returns the buffer behind
    // initBuffer straight afterwards, so the plan must not keep a pointer to it.
    const double* sine = nullptr;
    int32_t sineOrder = 0;
    if (PrimStatus s = planSineTable(order, initBuffer, &sine, &sineOrder); s != statusOk)
        return s;

    const int32_t m = order - 1;
    uint8_t* next = reinterpret_cast<uint8_t*>(plan) + kFftPlanHeaderSize;
    if (order == kOrder6) {
        next = align32(next);
    } else {
        plan->bitRevTable = reinterpret_cast<int32_t*>(next);
        if (order <= kRadixMaxOrder) {
            double* radix = reinterpret_cast<double*>(fftBuildBitRevTable(m, reinterpret_cast<int32_t*>(next)));
            plan->radixTwiddles = radix;
            fftBuildRadixTwiddles(m, sine, sineOrder, radix, kFftPassPlanSsse3);
            next = reinterpret_cast<uint8_t*>(radix) + (int64_t(16) << m);
            plan->workSize = static_cast<int32_t>(int64_t(16) << m);
        } else {
            next = fftSetupLargeOrder(plan, m, sine, sineOrder, next);
        }
    }

    double* fwd = reinterpret_cast<double*>(next);
    // The forward builder returns the end of its table, which is where the inverse one starts.
    plan->recombTwiddlesFwd = fwd;
    double* inv = fftBuildRecombTwiddlesFwd(order, sine, sineOrder, fwd, kRecombTwoLevelOrder);
    plan->recombTwiddlesInv = inv;
    fftBuildRecombTwiddlesInv(order, sine, sineOrder, inv, kRecombTwoLevelOrder);
    *planOut = plan;
    return statusOk;
}

} // namespace brv::sse41
