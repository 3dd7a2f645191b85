#include "Audio/FFT/FftColumnBodies.h"
#include "Audio/FFT/FftMoveBodies.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

namespace {

constexpr int32_t kPlainBitRevOrder = 17;
constexpr int32_t kTileBits = 5;                   // 32 × 32 tiles
constexpr int32_t kCopyFirstOrder = 23;            // out of place from here: copy, then in place
constexpr int32_t kCopyPieceBytes = 134217728;     // 2^23 complex values

// Row bits W and column exponent C of complex orders 7 to 30 (0 below 17: not large).
constexpr int32_t kSplitFirstOrder = 7;
constexpr int32_t kRowBits[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int32_t kColumnOrders[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};

// A level of order M at depth on data in bit-reversed order: its leaves (chunk kernels in the
// pair layout, scaled when the plan scales the direction, or the nested level), then its column
// groups. Only depth 0 hands back interleaved values; the nested level stays in the pair layout
// for the top level's passes.
template <bool Inv>
void level(const FftPlan* plan, double* data, int32_t bigM, int32_t depth, double* work)
{
    const int32_t w = fftLargeRowBits(bigM);
    const int32_t leaf = bigM - w;
    const int64_t e = int64_t(1) << leaf;
    const int64_t rows = int64_t(1) << w;
    const bool scaled = (Inv ? plan->scaleInverse : plan->scaleForward) != 0;
    for (int64_t r = 0; r < rows; ++r) {
        double* row = data + 2 * r * e;
        if (leaf > kLeafMaxOrder) {
            level<Inv>(plan, row, leaf, depth + 1, work);
            continue;
        }
        if (Inv)
            fftRadixChunkInv(row, static_cast<int32_t>(e), plan->radixTwiddles, work, 0);
        else
            fftRadixChunkFwd(row, static_cast<int32_t>(e), plan->radixTwiddles, work, 0);
        if (scaled)
            (void)fftScale(plan->scaleFactor, row, static_cast<int32_t>(2 * e));
    }
    const int64_t columns = int64_t(1) << (fftLargeColumnOrder(bigM) - w);
    const double* tw = plan->levelTwiddles[depth];
    for (int64_t c0 = 0; c0 < e; c0 += columns) {
        gatherTile(data + 2 * c0, work, e, rows, columns);
        tw = columnPasses<Inv>(work, w, columns, tw);
        scatterTile(data + 2 * c0, work, e, rows, columns, depth == 0);
    }
}

// dst[rev_m(i)] = src[i].
void bitReverse(const FftPlan* plan, const double* src, double* dst, int32_t m, double* work)
{
    const int64_t n = int64_t(1) << m;
    const int32_t* table = plan->bitRevTable;
    if (m <= kPlainBitRevOrder) {
        if (src == dst)
            fftBitRevInPlace(dst, n, table);
        else
            fftBitRevCopy(src, dst, n, table);
        return;
    }
    bitReverseTiles(src, dst, m, table, work, kTileBits, kCopyFirstOrder, kCopyPieceBytes, fftCopyBytes);
}

template <bool Inv>
void large(const FftPlan* plan, const double* src, double* dst, int32_t m, double* work)
{
    bitReverse(plan, src, dst, m, work);
    level<Inv>(plan, dst, m, 0, work);
}

} // namespace

int32_t fftLargeRowBits(int32_t m)
{
    return kRowBits[m - kSplitFirstOrder];
}

int32_t fftLargeColumnOrder(int32_t m)
{
    return kColumnOrders[m - kSplitFirstOrder];
}

void fftLargeFwd(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work)
{
    large<false>(plan, source, destination, m, work);
}

void fftLargeInv(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work)
{
    large<true>(plan, source, destination, m, work);
}

} // namespace brv::sse41
