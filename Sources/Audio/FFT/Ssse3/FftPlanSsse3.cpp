#include <cmath>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"

namespace brv::ssse3 {

namespace {

constexpr int32_t kSmallMaxOrder = 5;
constexpr int32_t kOrder6 = 6;
constexpr int32_t kBuiltInSinMaxOrder = 10;
constexpr int32_t kQueryMaxOrder = 30;             // orders above it are refused before anything
constexpr int32_t kPlainBitRevOrder = 17;          // complex order of the last plain bit reversal
constexpr int32_t kTileBlockBits = 5;              // 32 × 32 tiles
constexpr int64_t kTileWork = 32768;               // two 1024-value tiles
constexpr int64_t kHeaderOnlyPlanSize = 168;
constexpr int64_t kPlanSlack = 192;                // the header, alignment and table rounding
constexpr int32_t kTable136 = kFftPlanHeaderSize;

// Outer order k and block order c of the complex orders 7 to 30 (0 below 17: not large).
constexpr int32_t kSplitFirstOrder = 7;
constexpr int32_t kOuterOrders[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int32_t kBlockOrders[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};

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

int64_t recombTableSize(int32_t order)
{
    const int64_t bigN = int64_t(1) << order;
    return order < kRecombTwoLevelOrder ? 4 * bigN : 16 * (512 + bigN / 2048);
}

bool validFlag(int32_t flag)
{
    return flag == kFftScaleNone || flag == kFftScaleBoth || flag == kFftScaleForward || flag == kFftScaleInverse;
}

// The table bytes and the work of one level of order M and its deeper levels or leaf.
void sizeLargeLevel(int32_t bigM, int64_t* table, int64_t* work)
{
    const int32_t leaf = bigM - fftLargeOuterOrder(bigM);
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
    double* level = reinterpret_cast<double*>(p);
    plan->levelTwiddles[depth] = level;
    fftBuildLevelTwiddles(bigM, k, c, sine, sineOrder, level);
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
    const int64_t n = int64_t(1) << m;
    int64_t table = 0;
    int64_t work = 0;
    if (order == kOrder6) {
        table = 0;
    } else if (order <= kRadixMaxOrder) {
        table = floor32(16 * n + 47) + floor32(n + 35);
        work = 16 * n;
    } else {
        table = m <= kPlainBitRevOrder ? floor32(4 * (n / 4 + 1) + 31)
                                       : 4 * (int64_t(1) << (m - 2 * kTileBlockBits)) + 1056;
        sizeLargeLevel(m, &table, &work);
        if (m > kPlainBitRevOrder)
            work = maxOf(work, kTileWork);
    }
    *planSize = static_cast<int32_t>(table + 2 * recombTableSize(order) + kPlanSlack);
    *initSize = order > kBuiltInSinMaxOrder ? static_cast<int32_t>(floor32(2 * (2 * n) + 39) + 32) : 0;
    *workSize = work > 0 ? static_cast<int32_t>(work + 32) : 0;
    return statusOk;
}

PrimStatus fftInitPlan(FftPlan** planOut, int32_t order, int32_t flag, int32_t hint, void* planBlock, void* initBuffer)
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

    const double* sine = fftSinTable1024;
    int32_t sineOrder = kFftBuiltInSinOrder;
    if (order > kBuiltInSinMaxOrder) {
        if (!initBuffer)
            return statusNullPointer;
        double* computed = align32(static_cast<double*>(initBuffer));
        fftBuildSinTable(order, computed);
        sine = computed;
        sineOrder = order;
    }

    const int32_t m = order - 1;
    uint8_t* next = reinterpret_cast<uint8_t*>(plan) + kTable136;
    if (order == kOrder6) {
        plan->workSize = 0;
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
    double* inv = fftBuildRecombTwiddlesFwd(order, sine, sineOrder, fwd, kRecombTwoLevelOrder);
    plan->recombTwiddlesInv = inv;
    fftBuildRecombTwiddlesInv(order, sine, sineOrder, inv, kRecombTwoLevelOrder);
    *planOut = plan;
    return statusOk;
}

} // namespace brv::ssse3
