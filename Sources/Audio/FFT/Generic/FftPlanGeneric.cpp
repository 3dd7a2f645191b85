#include <cmath>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"

namespace brv::fftgeneric {

namespace {

constexpr int32_t kSmallMaxOrder = 5;
constexpr int32_t kOrder6 = 6;
constexpr int32_t kRadixMaxOrder = 15;
constexpr int32_t kBuiltInSinMaxOrder = 10;
constexpr int32_t kQueryMaxOrder = 30;             // orders above it are refused before anything
constexpr int32_t kBlockedBitRevMinOrder = 19;     // complex order of the tiled bit reversal
constexpr int32_t kTileBlockBits = 6;
constexpr int64_t kTileWork = 131072;              // two 64 × 64 tiles of complex values
constexpr int64_t kHeaderOnlyPlanSize = 168;
constexpr int64_t kPlanSlack = 192;                // the header, alignment and table rounding

// The size query's rounding to 32 bytes goes down: its stated sizes hold with it.
constexpr int64_t maxOf(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

constexpr int64_t floor32(int64_t x)
{
    return x & ~int64_t(31);
}

template <typename T>
T* align32(T* p)
{
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
}

int64_t recombTableSize(int32_t n)
{
    const int64_t bigN = int64_t(1) << n;
    return n < kFftRecombTwoLevelOrder ? 4 * bigN : 16 * (512 + bigN / 2048);
}

bool validFlag(int32_t flag)
{
    return flag == kFftScaleNone || flag == kFftScaleBoth || flag == kFftScaleForward || flag == kFftScaleInverse;
}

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
    plan->levelTwiddles[depth] = level;
    fftBuildLevelTwiddles(m, p, fftLargeColumnOrder(m), sinTable, sinOrder, level);
    *work = maxOf(*work, 16 * (int64_t(1) << fftLargeColumnOrder(m)));
    return pos + 16 * (int64_t(1) << (m - 1));
}

uint8_t* setupLargeOrder(FftPlan* plan, int32_t m, const double* sinTable, int32_t sinOrder, uint8_t* pos)
{
    int32_t* bitRev = reinterpret_cast<int32_t*>(pos);
    plan->bitRevTable = bitRev;
    int64_t work = 0;
    int32_t* end;
    if (m < kBlockedBitRevMinOrder) {
        end = fftBuildBitRevTable(m, bitRev);
    } else {
        end = fftBuildBitRevTableBlocked(m, kTileBlockBits, bitRev);
        work = kTileWork;
    }
    pos = setupLargeLevel(plan, m, 0, sinTable, sinOrder, reinterpret_cast<uint8_t*>(end), &work);
    plan->workSize = static_cast<int32_t>(work);
    return pos;
}

} // namespace

PrimStatus fftGetSize(int32_t order, int32_t flag, int32_t, int32_t* planSize, int32_t* initSize, int32_t* workSize)
{
    if (order < 0 || order > kQueryMaxOrder)
        return statusBadOrder;
    if (!planSize || !initSize || !workSize)
        return statusNullPointer;
    if (!validFlag(flag))
        return statusBadScaleFlag;
    if (order > kFftMaxOrder)
        return statusBadOrder;

    if (order <= kSmallMaxOrder) {
        *planSize = static_cast<int32_t>(kHeaderOnlyPlanSize);
        *initSize = 0;
        *workSize = 0;
        return statusOk;
    }
    const int32_t m = order - 1;
    const int64_t bigM = int64_t(1) << m;
    int64_t table = 0;
    int64_t work = 0;
    if (order == kOrder6) {
        table = 0;
    } else if (order <= kRadixMaxOrder) {
        table = floor32(16 * bigM + 47) + floor32(bigM + 35);
        work = 16 * bigM;
    } else {
        sizeLargeLevel(m, 0, &table, &work);
    }
    *planSize = static_cast<int32_t>(table + 2 * recombTableSize(order) + kPlanSlack);
    *initSize = order > kBuiltInSinMaxOrder ? static_cast<int32_t>(floor32(4 * bigM + 39) + 32) : 0;
    *workSize = work > 0 ? static_cast<int32_t>(work + 32) : 0;
    return statusOk;
}

PrimStatus fftInitPlan(FftPlan** planOut, int32_t order, int32_t flag, int32_t hint, void* planBlock,
                       void* initBuffer)
{
    if (!planOut)
        return statusNullPointer;
    if (order < 0 || order > kFftMaxOrder)
        return statusBadOrder;
    if (!planBlock)
        return statusNullPointer;

    FftPlan* plan = align32(static_cast<FftPlan*>(planBlock));
    (void)fftZeroFill(plan, kFftPlanHeaderSize);
    plan->order = order;
    plan->hint = hint;
    plan->reserved = 0;

    const double bigN = static_cast<double>(int32_t(1) << order);
    switch (flag) {
    case kFftScaleNone:
        break;
    case kFftScaleForward:
        plan->scaleForward = 1;
        plan->scaleFactor = 1.0 / bigN;
        break;
    case kFftScaleInverse:
        plan->scaleInverse = 1;
        plan->scaleFactor = 1.0 / bigN;
        break;
    case kFftScaleBoth:
        plan->scaleForward = 1;
        plan->scaleInverse = 1;
        plan->scaleFactor = 1.0 / std::sqrt(bigN);
        break;
    default:
        plan->kindId = 0;
        return statusBadScaleFlag;
    }
    plan->kindId = kFftPlanKindReal;

    if (order <= kSmallMaxOrder) {
        plan->workSize = 0;
        *planOut = plan;
        return statusOk;
    }

    const double* sinTable = fftSinTable1024;
    int32_t sinOrder = kFftBuiltInSinOrder;
    if (order > kBuiltInSinMaxOrder) {
        if (!initBuffer)
            return statusNullPointer;
        double* computed = align32(static_cast<double*>(initBuffer));
        fftBuildSinTable(order, computed);
        sinTable = computed;
        sinOrder = order;
    }

    const int32_t m = order - 1;
    uint8_t* pos = reinterpret_cast<uint8_t*>(plan) + kFftPlanHeaderSize;
    if (order == kOrder6) {
        plan->workSize = 0;
        pos = align32(pos);
    } else if (order <= kRadixMaxOrder) {
        int32_t* bitRev = reinterpret_cast<int32_t*>(pos);
        plan->bitRevTable = bitRev;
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
    double* inv = fftBuildRecombTwiddlesFwd(order, sinTable, sinOrder, fwd);
    plan->recombTwiddlesInv = inv;
    fftBuildRecombTwiddlesInv(order, sinTable, sinOrder, inv);
    *planOut = plan;
    return statusOk;
}

} // namespace brv::fftgeneric
