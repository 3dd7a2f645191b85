#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"
#include "Audio/FFT/FftTables.h"

namespace brv::fftgeneric {

namespace {

// Split order P and column-block order C of a level of complex order 15 to 27.
constexpr int32_t kSplit[13] = {4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 8};
constexpr int32_t kColumn[13] = {8, 10, 10, 10, 13, 13, 14, 14, 14, 14, 14, 14, 14};
constexpr int32_t kLargeMinOrder = 15;

// Tiles of the tiled bit reversal: 64 × 64 values.
constexpr int32_t kTileBits = 6;
constexpr int64_t kTileSide = int64_t(1) << kTileBits;
constexpr int32_t kTileValues = 4096;
constexpr int32_t kPlainBitRevMaxOrder = 18;

inline void swapValue(double* a, double* b)
{
    V x = loadu(a);
    V y = loadu(b);
    storeu(a, y);
    storeu(b, x);
}

void bitRevTiled(double* data, int32_t m, const int32_t* table, double* work)
{
    const int32_t tileOrder = m - 2 * kTileBits;
    const int64_t tiles = int64_t(1) << tileOrder;
    const int64_t stride = int64_t(1) << (m - kTileBits);     // row stride in complex values
    const int32_t* swapList = table + tiles;
    double* first = work;
    double* second = work + 2 * kTileValues;
    for (int64_t i = 0; i < tiles; ++i) {
        const int64_t partner = table[i];
        const int64_t col = kTileSide * i;
        if (col > partner)
            continue;   // done with its partner
        fftGatherTile(data + 2 * col, first, stride, kTileSide, kTileSide);
        fftTileBitRev(first, kTileValues, swapList);
        if (col == partner) {
            fftScatterTile(data + 2 * col, first, stride, kTileSide, kTileSide, false);
            continue;
        }
        fftGatherTile(data + 2 * partner, second, stride, kTileSide, kTileSide);
        fftTileBitRev(second, kTileValues, swapList);
        fftScatterTile(data + 2 * partner, first, stride, kTileSide, kTileSide, false);
        fftScatterTile(data + 2 * col, second, stride, kTileSide, kTileSide, false);
    }
}

// The combining passes of one gathered column block of 2^p rows × g columns.
template <bool Inv>
const double* columnPasses(double* block, int32_t p, int64_t g, const double* tw)
{
    int64_t span = g;
    int64_t groups = int64_t(1) << p;
    int32_t done = 0;
    while (done < p) {
        const int32_t remain = p - done;
        if (remain == 2 || remain == 4 || remain == 6) {
            groups /= 4;
            if (groups == 1) {
                radixPassFinal4(Inv, block, span, tw);
                tw += 2 * span;
            } else {
                radixPass(Inv, 4, block, groups, span, tw, nullptr);
                tw += 6 * span;
            }
            span *= 4;
            done += 2;
        } else {
            groups /= 8;
            radixPass(Inv, 8, block, groups, span, tw, nullptr);
            tw += 14 * span;
            span *= 8;
            done += 3;
        }
    }
    return tw;
}

template <bool Inv>
void largeLevel(const FftPlan* plan, double* data, int32_t m, int32_t depth, double* work)
{
    const int32_t p = fftLargeSplitOrder(m);
    const int32_t k = m - p;
    const int64_t h = int64_t(1) << k;
    const int64_t rows = int64_t(1) << p;
    const bool scale = Inv ? plan->scaleInverse != 0 : plan->scaleForward != 0;

    for (int64_t i = 0; i < rows; ++i) {
        double* block = data + 2 * i * h;
        if (k <= kFftChunkMaxOrder) {
            if (Inv)
                fftRadixChunkInv(block, static_cast<int32_t>(h), plan->radixTwiddles, work);
            else
                fftRadixChunkFwd(block, static_cast<int32_t>(h), plan->radixTwiddles, work);
            if (scale)
                (void)fftScale(plan->scaleFactor, block, static_cast<int32_t>(2 * h));
        } else {
            largeLevel<Inv>(plan, block, k, depth + 1, work);
        }
    }

    const int64_t g = int64_t(1) << (fftLargeColumnOrder(m) - p);
    const double* tw = plan->levelTwiddles[depth];
    for (int64_t c0 = 0; c0 < h; c0 += g) {
        fftGatherTile(data + 2 * c0, work, h, rows, g);
        tw = columnPasses<Inv>(work, p, g, tw);
        // Only the outermost level hands back ordinary complex values.
        fftScatterTile(data + 2 * c0, work, h, rows, g, depth == 0);
    }
}

template <bool Inv>
void large(const FftPlan* plan, double* data, int32_t m, double* work)
{
    if (m <= kPlainBitRevMaxOrder)
        fftBitRevInPlace(data, m, plan->bitRevTable);
    else
        bitRevTiled(data, m, plan->bitRevTable, work);
    largeLevel<Inv>(plan, data, m, 0, work);
}

} // namespace

int32_t fftLargeSplitOrder(int32_t m)
{
    return kSplit[m - kLargeMinOrder];
}

int32_t fftLargeColumnOrder(int32_t m)
{
    return kColumn[m - kLargeMinOrder];
}

void fftBitRevInPlace(double* data, int32_t m, const int32_t* bitRev)
{
    // An index is (q, g, r): top two bits q, middle m − 4 bits g, low two bits r. Reversal
    // sends it to (rev2(r), rev(g), rev2(q)), so group g trades its 16 values with group rev(g).
    static constexpr int kRev2[4] = {0, 2, 1, 3};
    const int64_t quarter = int64_t(1) << (m - 2);
    const int64_t groups = int64_t(1) << (m - 4);
    for (int64_t g = groups - 1; g >= 0; --g) {
        const int64_t partner = bitRev[g] / 8;
        if (partner < g)
            continue;
        for (int q = 0; q < 4; ++q)
            for (int r = 0; r < 4; ++r) {
                const int64_t from = q * quarter + 4 * g + r;
                const int64_t to = kRev2[r] * quarter + 4 * partner + kRev2[q];
                if (partner > g || from < to)
                    swapValue(data + 2 * from, data + 2 * to);
            }
    }
}

void fftGatherTile(const double* source, double* destination, int64_t stride, int64_t rows, int64_t cols)
{
    for (int64_t r = 0; r < rows; ++r) {
        const double* s = source + 2 * r * stride;
        double* d = destination + 2 * r * cols;
        for (int64_t c = 0; c < 2 * cols; c += 8) {
            store(d + c, loadu(s + c));
            store(d + c + 2, loadu(s + c + 2));
            store(d + c + 4, loadu(s + c + 4));
            store(d + c + 6, loadu(s + c + 6));
        }
    }
}

void fftScatterTile(double* destination, const double* source, int64_t stride, int64_t rows, int64_t cols,
                    bool convert)
{
    for (int64_t r = 0; r < rows; ++r) {
        double* d = destination + 2 * r * stride;
        const double* s = source + 2 * r * cols;
        if (convert) {
            for (int64_t c = 0; c < 2 * cols; c += 4) {
                V re = load(s + c);
                V im = load(s + c + 2);
                storeu(d + c, lo(re, im));
                storeu(d + c + 2, hi(re, im));
            }
        } else {
            for (int64_t c = 0; c < 2 * cols; c += 4) {
                storeu(d + c, load(s + c));
                storeu(d + c + 2, load(s + c + 2));
            }
        }
    }
}

void fftTileBitRev(double* tile, int32_t count, const int32_t* swapList)
{
    if (count < 4)
        return;
    const int64_t half = count / 2;
    auto at = [tile](int64_t i) { return tile + 2 * i; };
    const int32_t* e = swapList;
    for (; e[0] != 0; e += 2) {
        const int64_t k = e[0] / 2;
        const int64_t c = e[1] / 2;
        swapValue(at(k), at(c));
        swapValue(at(k + 1), at(half + c));
        swapValue(at(half + k), at(c + 1));
        swapValue(at(half + k + 1), at(half + c + 1));
    }
    // The self-reversed middles, starting with the 0 that ends the pairs.
    do {
        const int64_t k = e[0] / 2;
        swapValue(at(k + 1), at(half + k));
        ++e;
    } while (e[0] != 0);
}

void fftLargeFwd(const FftPlan* plan, double* data, int32_t m, double* work)
{
    large<false>(plan, data, m, work);
}

void fftLargeInv(const FftPlan* plan, double* data, int32_t m, double* work)
{
    large<true>(plan, data, m, work);
}

} // namespace brv::fftgeneric
