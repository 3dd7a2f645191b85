/*
 * Runs the complex transforms too large for the plain radix kernels. fftLargeFwd and fftLargeInv
 * share one body: it puts the source into bit-reversed order in the destination, then lets the
 * shared level code finish there, calling back through CSse41Level for leaves, column passes and
 * scaling. The split of each order into rows and columns comes from two tables, which plan set-up
 * reads through the same functions, so twiddles and transform agree.
 */
#include "Audio/FFT/FftColumnBodies.h"
#include "Audio/FFT/FftLargeBodies.h"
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
// Indexed by m - 7, so m must lie in 7 to 30: m = 18 reads entry 11 and gets 6 and 10, m = 19
// reads entry 12 and gets 8 and 13.
constexpr int32_t kRowBits[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int32_t kColumnOrders[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};

// What the shared level body needs of this build: pair-layout leaves and column passes.
struct CSse41Level
{
    // Qualified because the plain name would mean the member being declared here.
    static constexpr int32_t kLeafMaxOrder = sse41::kLeafMaxOrder;
    static int32_t rowBits(int32_t m) { return fftLargeRowBits(m); }
    static int32_t columnOrder(int32_t m) { return fftLargeColumnOrder(m); }
    // Form 0 leaves the leaf's results in the pair layout, not interleaved.
    template <bool Inv>
    static void chunk(double* row, int64_t e, const double* tw, double* work)
    {
        (Inv ? fftRadixChunkInv : fftRadixChunkFwd)(row, static_cast<int32_t>(e), tw, work, 0);
    }
    static PrimStatus scale(double factor, double* data, int32_t count) { return fftScale(factor, data, count); }
    template <bool Inv>
    static const double* columnPasses(double* block, int32_t w, int64_t columns, const double* tw)
    {
        return fftlanes::columnPasses<Inv>(block, w, columns, tw);
    }
    static void scatter(double* d, const double* s, int64_t stride, int64_t rows, int64_t cols, bool convert)
    {
        scatterTile(d, s, stride, rows, cols, convert);
    }
};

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
    // Large copies are cut into pieces because fftCopyBytes counts bytes in an int32_t: m = 27
    // already means 2^31 bytes.
    bitReverseTiles(src, dst, m, table, work, kTileBits, kCopyFirstOrder, kCopyPieceBytes, fftCopyBytes);
}

template <bool Inv>
void large(const FftPlan* plan, const double* src, double* dst, int32_t m, double* work)
{
    bitReverse(plan, src, dst, m, work);
    largeLevel<Inv, CSse41Level>(plan, dst, m, 0, work);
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
