#include "Audio/FFT/FftColumnBodies.h"
#include "Audio/FFT/FftMoveBodies.h"
#include "Audio/FFT/FftRadixBodies.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"

namespace brv::ssse3 {

namespace {

constexpr int32_t kPlainBitRevOrder = 17;
constexpr int32_t kTileBits = 5;                   // 32 × 32 tiles
constexpr int32_t kCopyFirstOrder = 22;            // out of place from here: copy, then in place
constexpr int32_t kCopyPieceBytes = 67108864;      // 2^22 complex values

// The column passes of one gathered block of 2^k rows × h columns; returns the twiddles of the
// next block.
template <bool Inv>
const double* columnPasses(double* block, int32_t k, int64_t h, const double* tw)
{
    int64_t t = h;
    int64_t groups = int64_t(1) << k;
    int32_t remaining = k;
    while (remaining > 0) {
        if (remaining == 2 || remaining == 4 || remaining == 6) {
            groups /= 4;
            columnRadix4<Inv>(block, t, groups, tw);
            tw += groups == 1 ? 2 * t : 6 * t;
            t *= 4;
            remaining -= 2;
        } else {
            groups /= 8;
            pass<Inv, 8, kOutPairInPlace, kColumnRotation>(block, groups, t, tw, nullptr);
            tw += 14 * t;
            t *= 8;
            remaining -= 3;
        }
    }
    return tw;
}

// A level of order M at depth on data in bit-reversed order: its rows (leaves, scaled when the
// plan scales the direction, or deeper levels), then its column blocks. Only depth 0 hands back
// interleaved values; deeper levels stay in the pair layout for their parent's passes.
template <bool Inv>
void level(const FftPlan* plan, double* data, int32_t bigM, int32_t depth, double* work)
{
    const int32_t k = fftLargeOuterOrder(bigM);
    const int32_t leaf = bigM - k;
    const int64_t g = int64_t(1) << leaf;
    const int64_t rows = int64_t(1) << k;
    const bool scaled = (Inv ? plan->scaleInverse : plan->scaleForward) != 0;
    for (int64_t r = 0; r < rows; ++r) {
        double* row = data + 2 * r * g;
        if (leaf > kLeafMaxOrder) {
            level<Inv>(plan, row, leaf, depth + 1, work);
            continue;
        }
        if (Inv)
            fftRadixInvChunk(row, static_cast<int32_t>(g), plan->radixTwiddles, work);
        else
            fftRadixFwdChunk(row, static_cast<int32_t>(g), plan->radixTwiddles, work);
        if (scaled)
            fftScale(plan->scaleFactor, row, static_cast<int32_t>(2 * g));
    }
    const int64_t h = int64_t(1) << (fftLargeBlockOrder(bigM) - k);
    const double* tw = plan->levelTwiddles[depth];
    for (int64_t c0 = 0; c0 < g; c0 += h) {
        gatherTile(data + 2 * c0, work, g, rows, h);
        tw = columnPasses<Inv>(work, k, h, tw);
        scatterTile(data + 2 * c0, work, g, rows, h, depth == 0);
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
    bitReverseTiles(src, dst, m, table, work, kTileBits, kCopyFirstOrder, kCopyPieceBytes, fftCopy);
}

template <bool Inv>
void large(const FftPlan* plan, const double* src, double* dst, int32_t m, double* work)
{
    bitReverse(plan, src, dst, m, work);
    level<Inv>(plan, dst, m, 0, work);
}

} // namespace

void fftLargeFwd(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work)
{
    large<false>(plan, source, destination, m, work);
}

void fftLargeInv(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work)
{
    large<true>(plan, source, destination, m, work);
}

void fftPassRadix8Fwd(double* block, int64_t t, int64_t groups, const double* tw)
{
    pass<false, 8, kOutPairInPlace, kColumnRotation>(block, groups, t, tw, nullptr);
}

void fftPassRadix8Inv(double* block, int64_t t, int64_t groups, const double* tw)
{
    pass<true, 8, kOutPairInPlace, kColumnRotation>(block, groups, t, tw, nullptr);
}

void fftPassRadix4Fwd(double* block, int64_t t, int64_t groups, const double* tw)
{
    columnRadix4<false>(block, t, groups, tw);
}

void fftPassRadix4Inv(double* block, int64_t t, int64_t groups, const double* tw)
{
    columnRadix4<true>(block, t, groups, tw);
}

void fftGatherTile(const double* source, double* work, int64_t stride, int64_t rows, int64_t cols)
{
    gatherTile(source, work, stride, rows, cols);
}

void fftScatterTile(double* destination, const double* work, int64_t stride, int64_t rows, int64_t cols, int mode)
{
    scatterTile(destination, work, stride, rows, cols, mode == 1);
}

void fftBitRevTile(double* data, int32_t count, const int32_t* pairs)
{
    tileBitRev(data, count, pairs);
}

void fftBitRevInPlace(double* data, int64_t n, const int32_t* table)
{
    bitRevInPlace(data, n, table);
}

void fftBitRevCopy(const double* source, double* destination, int64_t n, const int32_t* table)
{
    // Destination group k (values q·n/4 + 4k + j) from the source group at D(k) = table[k]/2:
    // the value at rev2(j)·n/4 + D(k) + rev2(q).
    static constexpr int kRev2[4] = {0, 2, 1, 3};
    const int64_t quarter = n / 4;
    for (int64_t k = n / 16 - 1; k >= 0; --k) {
        const int64_t from = table[k] / 2;
        for (int q = 0; q < 4; ++q)
            for (int j = 0; j < 4; ++j)
                storeu(destination + 2 * (q * quarter + 4 * k + j),
                       loadu(source + 2 * (kRev2[j] * quarter + from + kRev2[q])));
    }
}

} // namespace brv::ssse3
