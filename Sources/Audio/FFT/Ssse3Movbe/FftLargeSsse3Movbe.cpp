#include "Audio/FFT/FftMoveBodies.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"

namespace brv::ssse3movbe {

namespace {

constexpr int32_t kTileBits = 5;                   // 32 × 32 tiles
constexpr int32_t kCopyFirstOrder = 21;            // out of place from here: copy, then in place
constexpr int32_t kCopyPieceBytes = 33554432;      // 2^21 complex values
constexpr int32_t kHalvesOrder = 13;               // two 4096-point halves and a radix-2 stage
constexpr int32_t kRadix2Block = 128;

// Outer order k and block order c of the complex orders 7 to 30 (level 3 reads 13 to 26).
constexpr int32_t kSplitFirstOrder = 7;
constexpr int32_t kOuterOrders[24] = {0, 0, 0, 0, 0, 0, 0, 4, 6, 6, 6, 6, 4, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
constexpr int32_t kBlockOrders[24] = {0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 12, 12, 12, 12, 12, 12, 12, 12, 12};

// The radix-4 column stages of one gathered block of 2^k rows × h columns, in the work buffer,
// two per sweep where they pair up; returns the next block's triples.
template <bool Inv>
const double* columnStages(double* block, int32_t k, int64_t h, const double* t)
{
    const int64_t values = (int64_t(1) << k) * h;
    int64_t l = h;
    for (; 16 * l <= values && l < kTwoPassMaxQuarter; l *= 16) {
        for (int64_t g = 0; g < values; g += 16 * l)
            for (int64_t p = 0; p < l; ++p)
                sixteen<Inv, false>(block + 2 * (g + p), l, 4 * l, t + 6 * p, t + 6 * (l + p), 6 * l);
        t += 30 * l;
    }
    for (; l < values; l *= 4) {
        for (int64_t g = 0; g < values; g += 4 * l)
            for (int64_t p = 0; p < l; ++p)
                butterfly4<Inv>(block + 2 * (g + p), l, t + 6 * p);
        t += 6 * l;
    }
    return t;
}

template <bool Inv>
void leaf(const FftPlan* plan, double* row, int64_t g)
{
    if (Inv)
        fftRadixInv(row, static_cast<int32_t>(g), plan->radixTwiddles);
    else
        fftRadixFwd(row, static_cast<int32_t>(g), plan->radixTwiddles);
    if (Inv ? plan->scaleInverse : plan->scaleForward)
        fftScale(plan->scaleFactor, row, static_cast<int32_t>(2 * g));
}

template <bool Inv>
void level(const FftPlan* plan, double* data, int32_t bigM, int32_t depth, double* work)
{
    const int32_t k = fftLargeOuterOrder(bigM);
    const int32_t sub = bigM - k;
    const int64_t g = int64_t(1) << sub;
    const int64_t rows = int64_t(1) << k;
    for (int64_t r = 0; r < rows; ++r) {
        if (sub > kLeafMaxOrder)
            level<Inv>(plan, data + 2 * r * g, sub, depth + 1, work);
        else
            leaf<Inv>(plan, data + 2 * r * g, g);
    }
    const int64_t h = int64_t(1) << (fftLargeBlockOrder(bigM) - k);
    const double* t = plan->levelTwiddles[depth];
    for (int64_t c0 = 0; c0 < g; c0 += h) {
        gatherTile(data + 2 * c0, work, g, rows, h);
        t = columnStages<Inv>(work, k, h, t);
        scatterTile(data + 2 * c0, work, g, rows, h, false);
    }
}

void bitReverse(const FftPlan* plan, const double* src, double* dst, int32_t m, double* work)
{
    const int64_t n = int64_t(1) << m;
    const int32_t* table = plan->bitRevTable;
    if (m == kHalvesOrder) {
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
    if (m == kHalvesOrder) {
        const int64_t half = int64_t(1) << (m - 1);
        leaf<Inv>(plan, dst + 2 * half, half);
        leaf<Inv>(plan, dst, half);
        (Inv ? fftRadix2PassesInv : fftRadix2PassesFwd)(dst, static_cast<int32_t>(2 * half), static_cast<int32_t>(half),
                                                        plan->chunkTwiddles, kRadix2Block);
        return;
    }
    level<Inv>(plan, dst, m, 0, work);
}

// The radix-2 stages: the twiddle of butterfly p of a stage of sub-length l' is W_(2l')^p, the
// table entry p·n/(2l') below l'/2 and −i times the entry (p − l'/2)·n/(2l') above (the
// inverse: the conjugates, +i times the conjugated entry). Runs of blockLen/2 twiddles serve
// every group before the next run.
template <bool Inv>
void radix2Passes(double* data, int64_t n, int64_t l, const double* tw, int64_t blockLen)
{
    const int64_t run = blockLen / 2;
    for (int64_t sub = l; sub < n; sub *= 2) {
        const int64_t step = n / (2 * sub);
        const int64_t quarter = sub / 2;
        for (int64_t r0 = 0; r0 < quarter; r0 += run)
            for (int64_t g = 0; g < n; g += 2 * sub)
                for (int64_t second = 0; second < 2; ++second)
                    for (int64_t p = r0; p < r0 + run && p < quarter; ++p) {
                        const double* e = tw + 2 * (p * step);
                        const V er = _mm_loaddup_pd(e), ei = _mm_loaddup_pd(e + 1);
                        const V negative = splat(-0.0);
                        V wr = er, wi = Inv ? _mm_xor_pd(ei, negative) : ei;
                        if (second) {   // ∓i times the (conjugated) entry
                            wr = ei;
                            wi = Inv ? er : _mm_xor_pd(er, negative);
                        }
                        double* x = data + 2 * (g + p + second * quarter);
                        const V v = byParts(loadu(x + 2 * sub), wr, wi);
                        const V a = loadu(x);
                        storeu(x, add(a, v));
                        storeu(x + 2 * sub, brv::fftlanes::sub(a, v));
                    }
    }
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

void fftLargeFwd(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work)
{
    large<false>(plan, source, destination, m, work);
}

void fftLargeInv(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work)
{
    large<true>(plan, source, destination, m, work);
}

void fftRadix2PassesFwd(double* data, int32_t n, int32_t l, const double* twiddles, int32_t blockLen)
{
    radix2Passes<false>(data, n, l, twiddles, blockLen);
}

void fftRadix2PassesInv(double* data, int32_t n, int32_t l, const double* twiddles, int32_t blockLen)
{
    radix2Passes<true>(data, n, l, twiddles, blockLen);
}

} // namespace brv::ssse3movbe
