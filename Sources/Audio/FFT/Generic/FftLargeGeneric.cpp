/*
 * Computes complex DFTs of 2^15 to 2^27 points in place. The data are bit-reversed once, then each
 * level transforms 2^p contiguous blocks, by the chunk kernel or by recursion, and combines them
 * in column blocks gathered into the work buffer. Values stay in the pair layout between levels,
 * and the outermost scatter turns them back into interleaved ones. Work is reused by every stage,
 * so nothing may be kept there from one to the next.
 */
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/FftMoveBodies.h"

namespace brv::fftgeneric {

namespace {

// Split order P and column-block order C of a level of complex order 15 to 27.
constexpr int32_t kSplit[13] = {4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 8};
// C counts a whole gathered block, rows included. For m = 19, P = 6 and C = 13 give 64 rows of
// 2^(13−6) = 128 columns, 8192 complex values or 128 KiB of work.
constexpr int32_t kColumn[13] = {8, 10, 10, 10, 13, 13, 14, 14, 14, 14, 14, 14, 14};
constexpr int32_t kLargeMinOrder = 15;

// Tiles of the tiled bit reversal: 64 × 64 values.
constexpr int32_t kTileBits = 6;
constexpr int32_t kPlainBitRevMaxOrder = 18;

// The combining passes of one gathered column block of 2^p rows × g columns.
template <bool Inv>
const double* columnPasses(double* block, int32_t p, int64_t g, const double* tw)
{
    int64_t span = g;
    int64_t groups = int64_t(1) << p;
    int32_t done = 0;
    // The splits in kSplit become radix 4·4 for p = 4, 4·4·4 for p = 6 and 8·8·4 for p = 8. Each
    // therefore ends with 2 bits left and a single group, which is what radixPassFinal4 requires.
    while (done < p) {
        const int32_t remain = p - done;
        if (remain == 2 || remain == 4 || remain == 6) {
            groups /= 4;
            if (groups == 1) {
                radixPassFinal4(Inv, block, span, tw);
                tw += 2 * span;
            } else {
                radixPass(Inv, 4, block, groups, span, tw, nullptr);
                // Three twiddle multiples of two doubles for each position; radix 8 has seven,
                // hence 14 · span. The final pass reads two multiples for half the positions,
                // hence 2 · span.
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
    // A block uses up (2^p − 2)·g doubles, for p = 4: 6g + 2·4g = 14g. The next column block's
    // twiddles follow directly, so the caller carries the pointer on.
    return tw;
}

template <bool Inv>
void largeLevel(const FftPlan* plan, double* data, int32_t m, int32_t depth, double* work)
{
    const int32_t p = fftLargeSplitOrder(m);
    const int32_t k = m - p;
    const int64_t h = int64_t(1) << k;
    const int64_t rows = int64_t(1) << p;
    // Scaling happens only where the recursion ends in a chunk, so each value is scaled once. The
    // later combining passes are linear and carry the factor through.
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
            // From m = 23 on a block is too large for the chunk kernel: 23 splits into 256 blocks
            // of order 15, each of these into 16 chunks of order 11.
            largeLevel<Inv>(plan, block, k, depth + 1, work);
        }
    }

    const int64_t g = int64_t(1) << (fftLargeColumnOrder(m) - p);
    // The table restarts for each call at this depth but runs on across the column blocks below,
    // which must therefore be visited in ascending order.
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
    // The limit must agree with the plan's choice of table, since the plain and tiled permutations
    // read differently built ones.
    if (m <= kPlainBitRevMaxOrder)
        fftBitRevInPlace(data, m, plan->bitRevTable);
    else
        bitRevTiledInPlace(data, m, plan->bitRevTable, work, kTileBits);
    largeLevel<Inv>(plan, data, m, 0, work);
}

} // namespace

int32_t fftLargeSplitOrder(int32_t m)
{
    // Valid for m from 15 to 27 only; the index is not checked.
    return kSplit[m - kLargeMinOrder];
}

int32_t fftLargeColumnOrder(int32_t m)
{
    return kColumn[m - kLargeMinOrder];
}

void fftBitRevInPlace(double* data, int32_t m, const int32_t* bitRev)
{
    bitRevInPlace(data, int64_t(1) << m, bitRev);
}

void fftGatherTile(const double* source, double* destination, int64_t stride, int64_t rows, int64_t cols)
{
    gatherTile(source, destination, stride, rows, cols);
}

void fftScatterTile(double* destination, const double* source, int64_t stride, int64_t rows, int64_t cols,
                    bool convert)
{
    scatterTile(destination, source, stride, rows, cols, convert);
}

void fftTileBitRev(double* tile, int32_t count, const int32_t* swapList)
{
    tileBitRev(tile, count, swapList);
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
