/*
 * Tests the bit-reversal permutations and radix-2 passes of the SSE4.1 and AVX builds against
 * index arithmetic and directly summed DFTs. Each build's functions sit in one entry of a table of
 * pointers, and the parameterised fixture picks an entry by index and skips it where the processor
 * lacks the instructions. Permutations are checked with bytes that encode each element's index,
 * and passes with long double reference sums. The value fills and row copies at the end are tested
 * for one build each, so they form a plain test that checks the processor itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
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

// One build's permutation family and radix-2 passes.
struct CFamily
{
    int32_t level;
    // The number in a member name is the element size in bytes, and the int64_t argument counts
    // elements, not bytes.
    void (*inPlace16)(double*, int64_t, const int32_t*);
    void (*copy16)(const double*, double*, int64_t, const int32_t*);
    void (*inPlace8)(void*, int64_t, const int32_t*);
    void (*copy8)(const void*, void*, int64_t, const int32_t*);
    void (*inPlace4)(void*, int64_t, const int32_t*);
    void (*copy4)(const void*, void*, int64_t, const int32_t*);
    // The pair forms take the swap list of fftBuildBitRevSwapList, whereas the members above take
    // the table of fftBuildBitRevTable; the pointer types are the same, so a mix-up compiles.
    void (*pairInPlace8)(void*, int64_t, const int32_t*);
    void (*pairInPlace4)(void*, int64_t, const int32_t*);
    void (*pairCopy8)(const void*, void*, int64_t, const int32_t*);
    void (*pairCopy4)(const void*, void*, int64_t, const int32_t*);
    void (*radix2Fwd)(double*, int32_t, int32_t, const double*, int32_t, int32_t);   // null at level 4
    void (*radix2Inv)(double*, int32_t, int32_t, const double*, int32_t, int32_t);
};

// The initialisers follow the member order of CFamily, and the 8-byte and 4-byte members share
// signatures, so two swapped entries would still compile. The test parameters 0 and 1 index this
// array, and the suite's test names rely on the same order.
const CFamily kFamilies[] = {
    {kCodePathSse41, sse41::fftBitRevInPlace, sse41::fftBitRevCopy, sse41::fftBitRevInPlace8, sse41::fftBitRevCopy8,
     sse41::fftBitRevInPlace4, sse41::fftBitRevCopy4, sse41::fftPairBitRevInPlace8, sse41::fftPairBitRevInPlace4,
     sse41::fftPairBitRevCopy8, sse41::fftPairBitRevCopy4, nullptr, sse41::fftRadix2PassesInv},
    {kCodePathAvx, avx::fftBitRevInPlace, avx::fftBitRevCopy, avx::fftBitRevInPlace8, avx::fftBitRevCopy8,
     avx::fftBitRevInPlace4, avx::fftBitRevCopy4, avx::fftPairBitRevInPlace8, avx::fftPairBitRevInPlace4,
     avx::fftPairBitRevCopy8, avx::fftPairBitRevCopy4, avx::fftRadix2PassesFwd, avx::fftRadix2PassesInv},
};

// Elements of Bytes whose first four bytes hold their index, the rest a pattern of it.
template <int Bytes>
std::vector<uint8_t> indexed(int64_t len)
{
    std::vector<uint8_t> v(static_cast<size_t>(len * Bytes));
    // For element 0x0102 bytes 0 and 1 are 0x02 and 0x01, and bytes 4 and 5 are the same plus 31,
    // 0x21 and 0x20. Four index bytes keep elements distinct up to the longest length, and the
    // added 31 tells the four-byte groups of one element apart.
    for (int64_t i = 0; i < len; ++i)
        for (int b = 0; b < Bytes; ++b)
            v[static_cast<size_t>(i * Bytes + b)] = static_cast<uint8_t>((i >> (8 * (b % 4))) + 31 * (b / 4));
    return v;
}

// Element x of out holds element rev_k(x) of in.
template <int Bytes>
bool reversed(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out, int64_t len)
{
    // Valid only for a power of two, where the count of trailing zeros is the logarithm: length 8
    // gives 3 bits, and then position 1 must hold element 4 and position 3 element 6.
    const int bits = __builtin_ctzll(static_cast<unsigned long long>(len));
    for (int64_t x = 0; x < len; ++x) {
        const int64_t r = fftReverseBits(static_cast<uint32_t>(x), bits);
        if (std::memcmp(&out[static_cast<size_t>(x * Bytes)], &in[static_cast<size_t>(r * Bytes)], Bytes) != 0)
            return false;
    }
    return true;
}

template <int Bytes, typename InPlace, typename Copy>
void checkPermutation(InPlace inPlace, Copy copy, int64_t len, const int32_t* table, size_t offset)
{
    SCOPED_TRACE(::testing::Message() << Bytes << " bytes, length " << len << ", offset " << offset);
    const std::vector<uint8_t> original = indexed<Bytes>(len);
    // The 32 spare bytes leave room for the offset and for a margin behind the data; since source
    // copies the whole vector, the comparisons with it also catch stray writes in that margin.
    std::vector<uint8_t> a(original.size() + 32), b(original.size() + 32, 0);
    std::memcpy(a.data() + offset, original.data(), original.size());
    const std::vector<uint8_t> source = a;
    // The copy has to run before the in-place call because both read the same array a, and its
    // result then serves as the expected value for the in-place form.
    copy(a.data() + offset, b.data() + offset, len, table);
    EXPECT_EQ(a, source) << "source kept";
    std::vector<uint8_t> out(b.begin() + static_cast<long>(offset), b.begin() + static_cast<long>(offset + original.size()));
    EXPECT_TRUE(reversed<Bytes>(original, out, len)) << "out of place";
    inPlace(a.data() + offset, len, table);
    std::vector<uint8_t> once(a.begin() + static_cast<long>(offset), a.begin() + static_cast<long>(offset + original.size()));
    EXPECT_EQ(once, out) << "in place";
    inPlace(a.data() + offset, len, table);
    EXPECT_EQ(a, source) << "twice restores";
}

class FftFamily : public ::testing::TestWithParam<int>
{
protected:
    const CFamily& family() const { return kFamilies[GetParam()]; }
    void SetUp() override
    {
        if (!fftLevelHere(family().level))
            GTEST_SKIP() << "level " << family().level << " is skipped: this processor does not run its instructions";
    }
};

} // namespace

// Every group-form and pair-form permutation sends element x to rev(x), keeps an out-of-place
// source, and restores its input when applied twice, at the smallest lengths, both sides of the
// copies' thresholds and 8 bytes off alignment.
TEST_P(FftFamily, PermutationsReverseTheIndexAndRestoreWhenAppliedTwice)
{
    const CFamily& f = family();
    for (int64_t len : {8, 16, 64, 4096, 65536, 131072, 262144}) {
        const int bits = __builtin_ctzll(static_cast<unsigned long long>(len));
        std::vector<int32_t> table(static_cast<size_t>(len / 4 + 16));
        fftBuildBitRevTable(bits, table.data());
        std::vector<int32_t> pairs(static_cast<size_t>(len / 4 + 16));
        fftBuildBitRevSwapList(bits, pairs.data());
        for (size_t offset : {size_t(0), size_t(8)}) {
            checkPermutation<16>(
                [&](void* d, int64_t n, const int32_t* t) { f.inPlace16(static_cast<double*>(d), n, t); },
                [&](const void* s, void* d, int64_t n, const int32_t* t) {
                    f.copy16(static_cast<const double*>(s), static_cast<double*>(d), n, t);
                },
                len, table.data(), offset);
            checkPermutation<8>(f.inPlace8, f.copy8, len, table.data(), offset);
            checkPermutation<4>(f.inPlace4, f.copy4, len, table.data(), offset);
            checkPermutation<8>(f.pairInPlace8, f.pairCopy8, len, pairs.data(), offset);
            checkPermutation<4>(f.pairInPlace4, f.pairCopy4, len, pairs.data(), offset);
        }
    }
    // The pair forms' smallest lengths: nothing in place below 4; the copies' fixed moves.
    for (int64_t len : {1, 2, 4}) {
        SCOPED_TRACE(len);
        // The list is all zeros, so the exchange of elements 1 and 2 at length 4 must come from
        // the copy itself and not from list entries.
        int32_t pairs[4] = {0, 0, 0, 0};
        uint64_t in[4] = {10, 11, 12, 13}, out[4] = {0, 0, 0, 0};
        f.pairCopy8(in, out, len, pairs);
        EXPECT_EQ(out[0], 10u);
        EXPECT_EQ(out[len - 1], in[len - 1]);
        if (len == 4) {
            EXPECT_EQ(out[1], 12u);
            EXPECT_EQ(out[2], 11u);
        }
        if (len < 4) {
            f.pairInPlace8(in, len, pairs);
            EXPECT_EQ(in[0], 10u);
            EXPECT_EQ(in[1], 11u);
        }
    }
}

// The radix-2 passes leave data shorter than twice the first half-span alone, and turn the
// spectra of the interleaved quarters (or halves) into the DFT of the whole: the last stages of
// a decimation in time, both directions.
TEST_P(FftFamily, RadixTwoPassesCombineSubSpectra)
{
    const CFamily& f = family();
    const int32_t n = 1024;
    std::vector<double> table(static_cast<size_t>(n / 2));
    // The table holds cosine and negated sine for the first quarter turn only, 256 pairs for n =
    // 1024, although the last pass has 512 butterflies.
    for (int32_t t = 0; t < n / 4; ++t) {
        table[2 * t] = std::cos(2 * M_PI * t / n);
        table[2 * t + 1] = -std::sin(2 * M_PI * t / n);
    }
    std::vector<double> data = randomSignal(2 * n, 5u);
    const std::vector<double> before = data;
    // A first half-span of 1024 would need 2048 elements for a single pass, so with n = 1024 no
    // pass may run.
    f.radix2Inv(data.data(), n, n, table.data(), -1, 128);
    if (f.radix2Fwd)
        f.radix2Fwd(data.data(), n, 1024, table.data(), 1, 128);
    EXPECT_EQ(data, before) << "n below twice the first half-span";

    const std::vector<double> x = randomSignal(2 * n, 6u);
    for (bool inv : {false, true}) {
        if (!inv && !f.radix2Fwd)
            continue;
        // The inverse differs from the forward transform only in the sign of the exponent; neither
        // divides by the length.
        const long double sign = inv ? 1.0L : -1.0L;
        // Sub-spectra of the four residues r in the order 0, 2, 1, 3 (bit-reversed).
        auto dft = [&](int64_t count, int64_t stride, int64_t first, int64_t k) {
            std::complex<long double> s = 0;
            for (int64_t j = 0; j < count; ++j) {
                // Four parts with residue 2 read elements 2, 6, 10 and so on up to 1022. The
                // product j * k is reduced modulo count in integers, so the angle stays below one
                // turn and keeps its precision.
                const int64_t t = first + j * stride;
                s += std::complex<long double>(x[2 * t], x[2 * t + 1]) *
                     std::polar(1.0L, sign * 6.283185307179586476925286766559L * ((j * k) % count) / count);
            }
            return s;
        };
        // The first pass joins neighbouring blocks: residues 0 and 2 give the even elements'
        // spectrum, 1 and 3 the odd ones', and the second pass joins those two.
        const int order[4] = {0, 2, 1, 3};
        // Starting at 256 there are four blocks and two passes, starting at 512 two blocks and one
        // pass.
        for (int32_t firstHalfSpan : {n / 4, n / 2}) {
            SCOPED_TRACE(firstHalfSpan);
            const int parts = n / firstHalfSpan;
            for (int q = 0; q < parts; ++q) {
                const int residue = parts == 4 ? order[q] : q;
                for (int64_t k = 0; k < firstHalfSpan; ++k) {
                    const std::complex<long double> s = dft(firstHalfSpan, parts, residue, k);
                    data[static_cast<size_t>(2 * (q * firstHalfSpan + k))] = static_cast<double>(s.real());
                    data[static_cast<size_t>(2 * (q * firstHalfSpan + k) + 1)] = static_cast<double>(s.imag());
                }
            }
            (inv ? f.radix2Inv : f.radix2Fwd)(data.data(), n, firstHalfSpan, table.data(), 0, 128);
            for (int64_t k = 0; k < n; ++k) {
                const std::complex<long double> s = dft(n, 1, 0, k);
                ASSERT_NEAR(data[static_cast<size_t>(2 * k)], static_cast<double>(s.real()), 1e-11) << k << " " << inv;
                ASSERT_NEAR(data[static_cast<size_t>(2 * k + 1)], static_cast<double>(s.imag()), 1e-11) << k;
            }
        }
    }
}

// From a half-span of 1 the passes are a whole radix-2 transform of input in bit-reversed order.
TEST_P(FftFamily, RadixTwoPassesFromOneAreAWholeTransform)
{
    const CFamily& f = family();
    const int32_t n = 256;
    std::vector<double> table(static_cast<size_t>(n / 2));
    for (int32_t t = 0; t < n / 4; ++t) {
        table[2 * t] = std::cos(2 * M_PI * t / n);
        table[2 * t + 1] = -std::sin(2 * M_PI * t / n);
    }
    const std::vector<double> x = randomSignal(2 * n, 8u);
    for (bool inv : {false, true}) {
        if (!inv && !f.radix2Fwd)
            continue;
        std::vector<double> data(2 * n);
        for (int32_t p = 0; p < n; ++p) {
            // The 8 is the logarithm of n = 256: position 1 receives element 128. The passes then
            // run with half-spans 1, 2, 4 up to 128, eight in all.
            const uint32_t r = fftReverseBits(static_cast<uint32_t>(p), 8);
            data[2 * p] = x[2 * r];
            data[2 * p + 1] = x[2 * r + 1];
        }
        (inv ? f.radix2Inv : f.radix2Fwd)(data.data(), n, 1, table.data(), 0, 128);
        for (int32_t k = 0; k < n; ++k) {
            std::complex<long double> s = 0;
            for (int32_t t = 0; t < n; ++t)
                s += std::complex<long double>(x[2 * t], x[2 * t + 1]) *
                     std::polar(1.0L, (inv ? 1 : -1) * 6.283185307179586476925286766559L * ((t * k) % n) / n);
            ASSERT_NEAR(data[2 * k], static_cast<double>(s.real()), 1e-12) << k << " " << inv;
            ASSERT_NEAR(data[2 * k + 1], static_cast<double>(s.imag()), 1e-12) << k << " " << inv;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FftFamily, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "Sse41" : "Avx"; });

// The level-5 value fills write every element of every length at every offset and nothing
// around it; the level-4 two-array row copies build the pair layout and undo it.
TEST(FftFamilyFills, ValueFillsAndTwoArrayRowCopies)
{
    if (fftLevelHere(kCodePathAvx)) {
        for (int count = 1; count <= 300; ++count)
            for (int offset = 0; offset < 64; ++offset) {
                // The three fills lie at d, d + 320 and d + 960 without touching: at count 300
                // they end at 300, 920 and 1564, and with the largest start of 64 + 63 the last
                // one still ends at 1691 of 2048 bytes.
                std::vector<uint8_t> b(2048, 0xEE);
                uint8_t* d = b.data() + 64 + offset;
                avx::fftBlockFill8(0x5A, d, count);
                avx::fftBlockFill16(0x1234, reinterpret_cast<uint16_t*>(d + 320), count);
                avx::fftBlockFill32(0x89ABCDEF, reinterpret_cast<uint32_t*>(d + 320 + 640), count / 2 + 1);
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(d[i], 0x5A) << count << " " << offset;
                    uint16_t h;
                    std::memcpy(&h, d + 320 + 2 * i, 2);
                    ASSERT_EQ(h, 0x1234) << count << " " << offset;
                }
                for (int i = 0; i < count / 2 + 1; ++i) {
                    uint32_t w;
                    std::memcpy(&w, d + 960 + 4 * i, 4);
                    ASSERT_EQ(w, 0x89ABCDEFu) << count << " " << offset;
                }
                ASSERT_EQ(d[-1], 0xEE);
                ASSERT_EQ(d[count], 0xEE);
                ASSERT_EQ(d[320 + 2 * count], 0xEE);
                ASSERT_EQ(d[960 + 4 * (count / 2 + 1)], 0xEE);
            }
    }
    if (fftLevelHere(kCodePathSse41)) {
        const std::vector<double> re = randomSignal(3 * 20, 1u), im = randomSignal(3 * 20, 2u);
        COffsetBuffer buffer(2 * 3 * 8, 0);
        // The arrays start one double in, and rows lie 20 doubles apart while only 8 are copied,
        // so a mix-up of stride and column count is noticed.
        sse41::fftGatherRowsReIm(re.data() + 1, im.data() + 1, buffer.data(), 20, 3, 8);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 8; ++c) {
                // Two real parts are followed by their two imaginary parts. For r = 1 and c = 3
                // the block starts at 2 * (8 + 2) = 20, so the real part is at 21 and the
                // imaginary part at 23.
                const double* block = buffer.data() + 2 * (8 * r + c - c % 2);
                EXPECT_EQ(block[c % 2], re[1 + 20 * r + c]);
                EXPECT_EQ(block[2 + c % 2], im[1 + 20 * r + c]);
            }
        std::vector<double> re2(60, 0.0), im2(60, 0.0);
        sse41::fftScatterRowsReIm(re2.data() + 1, im2.data() + 1, buffer.data(), 20, 3, 8);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 8; ++c) {
                EXPECT_EQ(re2[1 + 20 * r + c], re[1 + 20 * r + c]);
                EXPECT_EQ(im2[1 + 20 * r + c], im[1 + 20 * r + c]);
            }
    }
}
