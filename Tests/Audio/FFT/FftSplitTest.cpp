/*
 * Holds the SSE4.1 and AVX complex kernels that take real and imaginary parts in two arrays to the
 * exact bits of their interleaved counterparts. Random input is split into parts, both forms run
 * with the same tables, and the results are compared by bit pattern, including runs into the
 * inputs and at shifted addresses. Two further tests cover the column kernels, which transform
 * columns of a matrix eight wide, and the radix-8 combine that joins eight of them into one long
 * transform. Tests for a level that the processor lacks are skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/Kernels/CodePath.h"
#include "FftLevelSupport.h"
#include "FftTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// The radix tables of complex order m for one build, 32-byte aligned.
struct CRadixTables
{
    // Doubles are counted as two per complex value, so the twiddle buffer holds 2 · 2^m of them.
    std::vector<int32_t> bitRev;
    COffsetBuffer twiddles;
    // Stays null below order 4, where no twiddles are built.
    const double* end = nullptr;   // behind the last pass's block

    // The flag selects the twiddle layout: the AVX tests build with quad set, the SSE4.1 tests
    // without. A kernel must get the layout of its own build, as both arrive through the same kind
    // of pointer.
    CRadixTables(int32_t m, bool quad) : bitRev(static_cast<size_t>((1 << m) / 4 + 16)), twiddles(size_t(2) << m, 0)
    {
        // Needed while the twiddles are derived and dropped afterwards. The sine table is of order
        // m + 1, and the twiddle builders are told that same order.
        std::vector<double> sine(static_cast<size_t>((1 << m) / 2 + 8));
        fftBuildSinTable(m + 1, sine.data());
        fftBuildBitRevTable(m, bitRev.data());
        if (m >= 4)
            end = quad ? fftBuildRadixTwiddlesQuad(m, sine.data(), m + 1, twiddles.data())
                       : fftBuildRadixTwiddles(m, sine.data(), m + 1, twiddles.data(), kFftPassPlanSsse3);
    }
};

// Part 0 picks the real values and part 1 the imaginary ones: {1, 2, 3, 4} with part 1 gives {2,
// 4}.
std::vector<double> parts(const std::vector<double>& z, int part)
{
    std::vector<double> v(z.size() / 2);
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = z[2 * k + static_cast<size_t>(part)];
    return v;
}

// Compares bytes and not values, so +0 and −0 count as different. Both arrays must hold half as
// many values as z.
bool sameAsInterleaved(const double* re, const double* im, const std::vector<double>& z)
{
    for (size_t k = 0; k < z.size() / 2; ++k)
        if (std::memcmp(re + k, &z[2 * k], 8) != 0 || std::memcmp(im + k, &z[2 * k + 1], 8) != 0)
            return false;
    return true;
}

} // namespace

// Level 4's two-array kernels give the interleaved kernels' exact numbers, outputs into the
// inputs and at any 8-byte alignment.
TEST(FftSplitSse41, TwoArrayKernelsGiveTheInterleavedBits)
{
    // Calling these kernels on a processor without the instructions would end the whole test run,
    // so the check comes before any of them.
    if (!fftLevelHere(kCodePathSse41))
        GTEST_SKIP() << "level 4 is skipped: this processor has no SSE4.1";
    // Order 3 lies below the first order with radix twiddles, and the runs of consecutive orders
    // bring in different sequences of passes.
    for (int32_t m : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16}) {
        SCOPED_TRACE(m);
        const int32_t n = 1 << m;
        CRadixTables t(m, false);
        COffsetBuffer work(size_t(2) << m, 0);
        const std::vector<double> z = randomSignal(2 * n, 50u + m);
        for (bool inv : {false, true}) {
            // The interleaved kernel's result is the reference for the three runs below: apart,
            // into the inputs and shifted.
            std::vector<double> expected(2 * n);
            (inv ? sse41::fftRadixInv : sse41::fftRadixFwd)(z.data(), expected.data(), n, t.twiddles.data(),
                                                            t.bitRev.data(), work.data());
            std::vector<double> re = parts(z, 0), im = parts(z, 1);
            // Just the real output starts one double in, so the two output arrays need not share
            // an alignment.
            std::vector<double> reOut(n + 1), imOut(n + 1);
            (inv ? sse41::fftRadixInvSplit : sse41::fftRadixFwdSplit)(re.data(), im.data(), reOut.data() + 1,
                                                                      imOut.data(), n, t.twiddles.data(),
                                                                      t.bitRev.data(), work.data());
            EXPECT_TRUE(sameAsInterleaved(reOut.data() + 1, imOut.data(), expected)) << inv;
            (inv ? sse41::fftRadixInvSplit : sse41::fftRadixFwdSplit)(re.data(), im.data(), re.data(), im.data(), n,
                                                                      t.twiddles.data(), t.bitRev.data(), work.data());
            EXPECT_TRUE(sameAsInterleaved(re.data(), im.data(), expected)) << "into the inputs " << inv;
            // Here all four pointers are shifted by one double and the outputs are the inputs. The
            // parts are split from z afresh, because the run before has overwritten re and im.
            std::vector<double> reOff(n + 1), imOff(n + 1);
            const std::vector<double> re0 = parts(z, 0), im0 = parts(z, 1);
            std::copy(re0.begin(), re0.end(), reOff.begin() + 1);
            std::copy(im0.begin(), im0.end(), imOff.begin() + 1);
            (inv ? sse41::fftRadixInvSplit : sse41::fftRadixFwdSplit)(reOff.data() + 1, imOff.data() + 1,
                                                                      reOff.data() + 1, imOff.data() + 1, n,
                                                                      t.twiddles.data(), t.bitRev.data(), work.data());
            EXPECT_TRUE(sameAsInterleaved(reOff.data() + 1, imOff.data() + 1, expected)) << "8 bytes off " << inv;
            if (m < 4)
                continue;
            // The chunk twins on bit-reversed data.
            std::vector<double> cre(n), cim(n);
            COffsetBuffer chunk(size_t(2) * n, 0);
            for (int32_t p = 0; p < n; ++p) {
                // The chunk kernels take no bit reversal table and expect their data already
                // permuted. For m = 4, position 1 receives value 8 and position 3 receives value
                // 12.
                const uint32_t r = fftReverseBits(static_cast<uint32_t>(p), m);
                cre[p] = z[2 * r];
                cim[p] = z[2 * r + 1];
                chunk.data()[2 * p] = z[2 * r];
                chunk.data()[2 * p + 1] = z[2 * r + 1];
            }
            (inv ? sse41::fftRadixChunkInv : sse41::fftRadixChunkFwd)(chunk.data(), n, t.twiddles.data(), work.data(), 1);
            (inv ? sse41::fftRadixChunkInvSplit : sse41::fftRadixChunkFwdSplit)(cre.data(), cim.data(), n,
                                                                                t.twiddles.data(), work.data());
            // Both chunk kernels work in place, so their results are read from the arrays that
            // held the input.
            const std::vector<double> c(chunk.data(), chunk.data() + 2 * n);
            EXPECT_TRUE(sameAsInterleaved(cre.data(), cim.data(), c)) << "chunk " << inv;
        }
    }
}

// Eight columns (four column calls) and one radix-8 combine give the 8n-point DFT, n = 16 to
// 8192; the two-array members give the interleaved members' bits, and a column call into its
// own source leaves the result there.
TEST(FftSplitSse41, EightColumnsAndACombineMakeTheLongTransform)
{
    if (!fftLevelHere(kCodePathSse41))
        GTEST_SKIP() << "level 4 is skipped: this processor has no SSE4.1";
    for (int32_t m = 4; m <= 13; ++m) {
        SCOPED_TRACE(m);
        const int64_t n = int64_t(1) << m;
        // Two table sets: t for the columns of n points, and whole for the 8n-point transform,
        // three orders higher, which supplies both the combine's twiddles and the reference.
        CRadixTables t(m, false), whole(m + 3, false);
        // A radix-8 butterfly has seven twiddles, and n butterflies at two doubles each make 14n
        // doubles counted back from the end. For m = 4 that is 224.
        const double* block = whole.end - 14 * n;   // the last pass: radix 8 over span n
        // 8n complex values, read as n rows of eight columns.
        const std::vector<double> x = randomSignal(16 * n, 70u + m);
        std::vector<double> re = parts(x, 0), im = parts(x, 1);
        COffsetBuffer work(size_t(4) * n, 0), blocks(size_t(16) * n, 0), splitBlocks(size_t(16) * n, 0);
        for (bool inv : {false, true}) {
            // A call transforms columns c and c + 1. The source starts at complex value c of the
            // first row, and the results go out as consecutive blocks of 2n doubles per column, so
            // c = 2 writes from 4n on.
            for (int c = 0; c < 8; c += 2) {
                (inv ? sse41::fftRadixColumnsInv : sse41::fftRadixColumnsFwd)(
                    x.data() + 2 * c, blocks.data() + 2 * c * n, n, t.twiddles.data(), t.bitRev.data(), work.data());
                (inv ? sse41::fftRadixColumnsInvSplit : sse41::fftRadixColumnsFwdSplit)(
                    re.data() + c, im.data() + c, splitBlocks.data() + 2 * c * n, n, t.twiddles.data(), t.bitRev.data());
            }
            // The two-array column kernel reads separate parts but writes interleaved blocks, so
            // the two outputs can be compared directly.
            EXPECT_TRUE(sameBits(blocks.data(), splitBlocks.data(), size_t(16) * n)) << "two-array columns";
            std::vector<double> out(16 * n), reOut(8 * n), imOut(8 * n);
            (inv ? sse41::fftRadix8CombineInvSplit : sse41::fftRadix8CombineFwdSplit)(
                blocks.data(), reOut.data(), imOut.data(), n, static_cast<int32_t>(n), block);
            (inv ? sse41::fftRadix8CombineInv : sse41::fftRadix8CombineFwd)(blocks.data(), out.data(), n, n, block);
            EXPECT_TRUE(sameAsInterleaved(reOut.data(), imOut.data(), out)) << "two-array combine";
            // The same 8n points through the ordinary radix kernel in one go.
            std::vector<double> expected(16 * n);
            COffsetBuffer longWork(size_t(16) * n, 0);
            (inv ? sse41::fftRadixInv : sse41::fftRadixFwd)(x.data(), expected.data(), static_cast<int32_t>(8 * n),
                                                            whole.twiddles.data(), whole.bitRev.data(), longWork.data());
            // The long transform may reach its result by other roundings than columns plus
            // combine, so this comparison has a tolerance where the others are exact.
            double worst = 0;
            for (size_t i = 0; i < out.size(); ++i)
                worst = std::max(worst, std::fabs(out[i] - expected[i]));
            EXPECT_LE(worst, 16.0 * std::ldexp(1.0, -52) * std::sqrt(8.0 * n) * norm2(x.data(), 16 * n)) << inv;
            // In place: the combine over its own source.
            (inv ? sse41::fftRadix8CombineInv : sse41::fftRadix8CombineFwd)(blocks.data(), blocks.data(), n, n, block);
            // This run has to come last in the loop: it overwrites blocks, which both combines
            // above read. The next direction fills them again.
            EXPECT_TRUE(sameBits(blocks.data(), out.data(), size_t(16) * n)) << "combine in place";
        }
        // A column call whose destination is its own (16-byte aligned) source.
        COffsetBuffer matrix(size_t(16) * n, 0);
        // A copy is needed because the second call below destroys part of its source.
        std::memcpy(matrix.data(), x.data(), 16 * n * sizeof(double));
        std::vector<double> apart(4 * n);
        // The reference run goes first, while the matrix is still whole. Two columns of n complex
        // values take 4n doubles.
        sse41::fftRadixColumnsFwd(matrix.data(), apart.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
        // The results land in the first 4n doubles of the matrix, where later rows of the source
        // also lie, so writing there before those rows are read would spoil the result.
        sse41::fftRadixColumnsFwd(matrix.data(), matrix.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
        EXPECT_TRUE(sameBits(matrix.data(), apart.data(), size_t(4) * n)) << "the result reaches dst = src";
    }
}

// The column members at level 4: with a 16-byte aligned destination the interleaved member works
// there and leaves the work buffer untouched; a destination or source 8 bytes off gives the same
// bits; the two-array member never needs a work buffer; values outside columns c and c + 1 are
// never read (they are NaN here).
TEST(FftSplitSse41, ColumnMembersReadOnlyTheirColumnsAndWorkInAnAlignedDestination)
{
    if (!fftLevelHere(kCodePathSse41))
        GTEST_SKIP() << "level 4 is skipped: this processor has no SSE4.1";
    for (int32_t m : {4, 5, 6, 9, 10, 11}) {
        SCOPED_TRACE(m);
        const int64_t n = int64_t(1) << m;
        CRadixTables t(m, false);
        const std::vector<double> x = randomSignal(16 * n, 110u + m);
        for (bool inv : {false, true}) {
            SCOPED_TRACE(inv ? "inverse" : "forward");
            auto columns = inv ? sse41::fftRadixColumnsInv : sse41::fftRadixColumnsFwd;
            auto splitColumns = inv ? sse41::fftRadixColumnsInvSplit : sse41::fftRadixColumnsFwdSplit;
            // The first pair, an inner pair and the last pair of the eight columns.
            for (int c : {0, 2, 6}) {
                // The matrix with every other column NaN, aligned and 8 bytes off.
                COffsetBuffer matrix(size_t(16) * n, 0), shifted(size_t(16) * n, 8);
                std::vector<double> re(8 * n, std::nan("")), im(8 * n, std::nan(""));
                for (int64_t i = 0; i < 16 * n; ++i) {
                    // i / 2 is the complex index and its remainder by 8 the column. Double 21 is
                    // the imaginary part of value 10, which is in column 2.
                    const int64_t column = (i / 2) % 8;
                    const double v = column == c || column == c + 1 ? x[i] : std::nan("");
                    // The same values go into an aligned matrix, one 8 bytes off and the two part
                    // arrays, so the three calls below differ in nothing but form and address.
                    matrix.data()[i] = shifted.data()[i] = v;
                    (i % 2 ? im : re)[i / 2] = v;
                }
                COffsetBuffer aligned(size_t(4) * n, 0), off(size_t(4) * n, 8), splitOut(size_t(4) * n, 0);
                COffsetBuffer work(size_t(4) * n, 0);
                // A known fill, so that any write to the work buffer shows.
                std::fill(work.data(), work.data() + 4 * n, -7.5);
                columns(matrix.data() + 2 * c, aligned.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                for (int64_t i = 0; i < 4 * n; ++i)
                    ASSERT_EQ(work.data()[i], -7.5) << "the work buffer is untouched " << c;
                // Source and destination are both 8 bytes off here. The work buffer is not checked
                // after this call, as the kernel may use it when the destination is not aligned.
                columns(shifted.data() + 2 * c, off.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                EXPECT_TRUE(sameBits(aligned.data(), off.data(), size_t(4) * n)) << "8 bytes off " << c;
                splitColumns(re.data() + c, im.data() + c, splitOut.data(), n, t.twiddles.data(), t.bitRev.data());
                EXPECT_TRUE(sameBits(aligned.data(), splitOut.data(), size_t(4) * n)) << "two arrays " << c;
                // A NaN stays NaN through sums and products, so one value taken from a foreign
                // column would surface in the output. The other two outputs have already been
                // matched to this one bit for bit.
                for (int64_t i = 0; i < 4 * n; ++i)
                    ASSERT_FALSE(std::isnan(aligned.data()[i])) << c << " " << i;
            }
        }
    }
}

// Level 5's two-array kernels give the interleaved kernels' bits, into the inputs too and with
// output arrays 16 bytes off.
TEST(FftSplitAvx, TwoArrayKernelsGiveTheInterleavedBits)
{
    // AVX needs the operating system to save the wider registers as well as the processor to have
    // the instructions, hence the wording of the message.
    if (!fftLevelHere(kCodePathAvx))
        GTEST_SKIP() << "level 5 is skipped: this processor has no AVX with the system's AVX state";
    for (int32_t m : {4, 5, 6, 9, 10, 11, 13, 16}) {
        SCOPED_TRACE(m);
        const int32_t n = 1 << m;
        // The quad layout belongs to the kernels called in this test.
        CRadixTables t(m, true);
        COffsetBuffer work(size_t(2) << m, 0);
        const std::vector<double> z = randomSignal(2 * n, 90u + m);
        for (bool inv : {false, true}) {
            std::vector<double> expected(2 * n);
            (inv ? avx::fftRadixInv32 : avx::fftRadixFwd32)(z.data(), expected.data(), n, t.twiddles.data(),
                                                            t.bitRev.data(), work.data());
            std::vector<double> re = parts(z, 0), im = parts(z, 1);
            // Two doubles are 16 bytes, half of a 32-byte AVX register, so the real output is
            // shifted against the start of its vector while the imaginary one is not.
            std::vector<double> reOut(n + 2), imOut(n + 2);
            (inv ? avx::fftRadixInvSplit : avx::fftRadixFwdSplit)(re.data(), im.data(), reOut.data() + 2, imOut.data(),
                                                                  n, t.twiddles.data(), t.bitRev.data(), work.data());
            EXPECT_TRUE(sameAsInterleaved(reOut.data() + 2, imOut.data(), expected)) << inv;
            (inv ? avx::fftRadixInvSplit : avx::fftRadixFwdSplit)(re.data(), im.data(), re.data(), im.data(), n,
                                                                  t.twiddles.data(), t.bitRev.data(), work.data());
            EXPECT_TRUE(sameAsInterleaved(re.data(), im.data(), expected)) << "into the inputs " << inv;
            // The chunk pair is compared from 2048 points up.
            if (m < 11)
                continue;
            std::vector<double> cre(n), cim(n);
            COffsetBuffer chunk(size_t(2) * n, 0);
            for (int32_t p = 0; p < n; ++p) {
                const uint32_t r = fftReverseBits(static_cast<uint32_t>(p), m);
                // One assignment fills both forms from the same bit-reversed value, so any later
                // difference comes from the kernels.
                cre[p] = chunk.data()[2 * p] = z[2 * r];
                cim[p] = chunk.data()[2 * p + 1] = z[2 * r + 1];
            }
            (inv ? avx::fftRadixChunkInv : avx::fftRadixChunkFwd)(chunk.data(), n, t.twiddles.data(), work.data(), 1);
            (inv ? avx::fftRadixChunkInvSplit : avx::fftRadixChunkFwdSplit)(cre.data(), cim.data(), n,
                                                                            t.twiddles.data(), work.data());
            const std::vector<double> c(chunk.data(), chunk.data() + 2 * n);
            // As at level 4, both results are in place and must match bit for bit.
            EXPECT_TRUE(sameAsInterleaved(cre.data(), cim.data(), c)) << "chunk " << inv;
        }
    }
}
