#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxPassBodies.h"
#include "Audio/FFT/FftLargeBodies.h"

namespace brv::avx {

namespace {

constexpr int32_t kTileBits = 5;                   // 32 × 32 tiles
constexpr int32_t kCopyFirstOrder = 23;            // out of place from here: copy, then in place
constexpr int32_t kCopyPieceBytes = 134217728;     // 2^23 complex values

// Row bits W and column exponent C of complex orders 7 to 30 (0 below 18: not large).
constexpr int32_t kSplitFirstOrder = 7;
constexpr int32_t kRowBits[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int32_t kColumnOrders[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 13, 13, 13, 13, 13, 13, 13, 13, 13};

// A level's last radix-4 pass over one block of 4l values: the twiddles W1 and W2 of the
// positions below l/2 (128 bytes per four positions); the positions from l/2 take those of the
// position l/2 earlier, W1 turned by (1 − i)·√½ and W2 by −i. Legs x0 … x3 at 0, l, 2l, 3l:
// u = x1·W2, v = x3·W2, z, z' = (x2 ± v)·W1; out0, out2 = (x0 + u) ± z; out1, out3 =
// (x0 − u) ∓ i·z'.
template <bool Inv>
void lastColumnRadix4(double* block, int64_t l, const double* tw)
{
    const int64_t half = l / 2;
    const V4 c = splat4(kRoundedSqrtHalf);
    auto butterfly = [block, l](int64_t p, Cq w1, Cq w2) __attribute__((always_inline)) {
        const Cq x0 = loadQuad(block, p);
        const Cq u = qmul<Inv>(loadQuad(block, l + p), w2);
        const Cq x2 = loadQuad(block, 2 * l + p);
        const Cq v = qmul<Inv>(loadQuad(block, 3 * l + p), w2);
        const Cq a = qadd(x0, u);
        const Cq b = qsub(x0, u);
        const Cq z = qmul<Inv>(qadd(x2, v), w1);
        const Cq zt = qrotQuarter<Inv>(qmul<Inv>(qsub(x2, v), w1));
        storeQuad(block, p, qadd(a, z));
        storeQuad(block, 2 * l + p, qsub(a, z));
        storeQuad(block, l + p, qadd(b, zt));
        storeQuad(block, 3 * l + p, qsub(b, zt));
    };
    for (int64_t p = 0; p < half; p += 4, tw += 16) {
        const Cq w1 = {load4(tw), load4(tw + 4)};
        const Cq w2 = {load4(tw + 8), load4(tw + 12)};
        butterfly(p, w1, w2);
        const Cq v1 = {mul4(add4(w1.re, w1.im), c), mul4(sub4(w1.im, w1.re), c)};
        const Cq v2 = {w2.im, _mm256_xor_pd(w2.re, splat4(-0.0))};
        butterfly(p + half, v1, v2);
    }
}

// The column passes of one gathered block of 2^w rows × l columns (radix 4 while 2, 4 or 6 row
// bits remain, else radix 8; the eighth turns with the double nearest √½); returns the twiddles
// of the next block.
template <bool Inv>
const double* columnPasses(double* block, int32_t w, int64_t l, const double* tw)
{
    int64_t groups = int64_t(1) << w;
    int32_t remaining = w;
    while (remaining > 0) {
        if (remaining == 2 || remaining == 4 || remaining == 6) {
            groups /= 4;
            if (groups == 1)
                lastColumnRadix4<Inv>(block, l, tw);
            else
                qpass<Inv, 4, kQuadInPlace>(block, groups, l, tw, nullptr, kRoundedSqrtHalf);
            tw += groups == 1 ? 2 * l : 6 * l;
            l *= 4;
            remaining -= 2;
        } else {
            groups /= 8;
            qpass<Inv, 8, kQuadInPlace>(block, groups, l, tw, nullptr, kRoundedSqrtHalf);
            tw += 14 * l;
            l *= 8;
            remaining -= 3;
        }
    }
    return tw;
}

// The gathered quad-layout rows back into the array (rows × cols values, row r at
// destination + r·stride): as interleaved values (convert) or as they are.
void scatterRows(double* destination, const double* source, int64_t stride, int64_t rows, int64_t cols, bool convert)
{
    for (int64_t r = 0; r < rows; ++r) {
        double* d = destination + 2 * r * stride;
        const double* s = source + 2 * r * cols;
        for (int64_t c = 0; c < cols; c += 4) {
            if (convert)
                storeInterleaved(d + 2 * c, loadQuad(s, c));
            else
                storeQuadU(d, c, loadQuad(s, c));
        }
    }
}

// What the shared level body needs of this build: quad-layout leaves and column passes.
struct CAvxLevel
{
    static constexpr int32_t kLeafMaxOrder = avx::kLeafMaxOrder;
    static int32_t rowBits(int32_t m) { return fftLargeRowBits(m); }
    static int32_t columnOrder(int32_t m) { return fftLargeColumnOrder(m); }
    template <bool Inv>
    static void chunk(double* row, int64_t e, const double* tw, double* work)
    {
        (Inv ? fftRadixChunkInv : fftRadixChunkFwd)(row, e, tw, work, 0);
    }
    static PrimStatus scale(double factor, double* data, int32_t count) { return fftScale(factor, data, count); }
    template <bool Inv>
    static const double* columnPasses(double* block, int32_t w, int64_t columns, const double* tw)
    {
        return avx::columnPasses<Inv>(block, w, columns, tw);
    }
    static void scatter(double* d, const double* s, int64_t stride, int64_t rows, int64_t cols, bool convert)
    {
        scatterRows(d, s, stride, rows, cols, convert);
    }
};

template <bool Inv>
void large(const FftPlan* plan, const double* src, double* dst, int32_t m, double* work)
{
    bitReverseTiles(src, dst, m, plan->bitRevTable, work, kTileBits, kCopyFirstOrder, kCopyPieceBytes, fftCopyBytes);
    largeLevel<Inv, CAvxLevel>(plan, dst, m, 0, work);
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

} // namespace brv::avx
