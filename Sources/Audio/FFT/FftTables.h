#pragma once

#include <cstdint>

namespace brv {

/// The table builders of the real-FFT plans, shared by the processor-level builds. Each
/// builder writes from the (32-byte aligned) address it is given and returns the first 32-byte
/// aligned address after what it wrote, so that a plan set-up chains them. Twiddles are read
/// from a quarter-wave sine table of order q: S[i] = sin(2πi/2^q), i = 0 … 2^(q−2).
/// Notation: rev_b(i) is i with its b low bits reversed; W_v^x = cos(2πx/v) − i·sin(2πx/v);
/// the pair layout stores two complex values a, b as re a, re b, im a, im b.

/// The built-in quarter-wave table of order 10: sin(2πi/1024), i = 0 … 256 (S[256] = 1 exactly).
extern const double (&fftSinTable1024)[257];
inline constexpr int32_t kFftBuiltInSinOrder = 10;

/// The quarter-wave sine table of order q (2 or more): sin(2πi/N) up to N/8, cos(2π(N/4 − i)/N)
/// above, so that both ends are exact.
double* fftBuildSinTable(int32_t q, double* destination);

/// The bit-reversal table of complex order m (2 or more): M/4 + 1 entries, 0, then
/// 2·rev_(m−2)(i) for i = 1 … M/4 − 1, then a terminating 0. For m below 2 writes nothing
/// and returns destination.
int32_t* fftBuildBitRevTable(int32_t m, int32_t* destination);

/// The swap list of a q-bit reversal in units of value pairs (q 2 or more; K = 2^(q−2)): the
/// pairs 4k, 4·rev_(q−2)(k) for k < rev(k) in increasing k, a 0, the self-reversed 4k
/// (k ≥ 1) from entry K − 1 downwards as k grows, and a 0 at entry K. Writes nothing for q < 2.
int32_t* fftBuildBitRevSwapList(int32_t q, int32_t* destination);

/// The blocked bit-reversal table of complex order m with block parameter b: 2^(m − 2b)
/// partner entries 2^b·rev_(m−2b)(i), then the swap list for 2b bits.
int32_t* fftBuildBitRevTableBlocked(int32_t m, int32_t b, int32_t* destination);

/// The pass plans of the radix kernels. Generic: first pass radix 8, radix 4 when k is 4 or 6;
/// later passes radix 4 when 2 or 4 bits remain, else radix 8. SSSE3 (the SSE4.1 build's too):
/// first pass radix 8 at 64 points and from 512 points except 1024, else radix 4; later passes
/// radix 4 when 2, 4, 5 or 7 bits remain, else radix 8.
enum EFftPassPlan : int32_t
{
    kFftPassPlanGeneric,
    kFftPassPlanSsse3,
};

/// The SSSE3 plan's radix bits: of the first pass of n points (n above 0), or of a later pass
/// with remaining bits still to combine (n = 0). Internal linkage: a build's copy stays its own.
static constexpr int32_t fftSsse3RadixBits(int64_t n, int32_t remaining)
{
    if (n > 0)
        return (n == 64 || (n >= 512 && n != 1024)) ? 3 : 2;
    return (remaining == 2 || remaining == 4 || remaining == 5 || remaining == 7) ? 2 : 3;
}

/// The AVX build's pass plan in radix bits, for complex order k with done bits combined: the
/// first pass (done = 0) radix 4 when k is 4 or above 10, else radix 8; then, with b = k − done
/// bits left, radix 8 when b is neither 2 nor 4 and either k < 11 or k is odd and (k = 11:
/// done < 5; other odd k: k < 15 or done ≠ 8); else radix 4. Internal linkage, as above.
static constexpr int32_t fftAvxRadixBits(int32_t k, int32_t done)
{
    if (done == 0)
        return (k == 4 || k > 10) ? 2 : 3;
    const int32_t b = k - done;
    if (b == 2 || b == 4)
        return 2;
    if (k < 11)
        return 3;
    if (k % 2 == 1 && (k == 11 ? done < 5 : (k < 15 || done != 8)))
        return 3;
    return 2;
}

/// The AVX build's radix twiddles for complex order k (4 to 17) in the quad layout, by its pass
/// plan: for each pass after the first, with span d and radix R (L = R·d), for each block of
/// four positions h, h+1, h+2, h+3 and each multiple j = 1 … R − 1, the four cos(2πjh/L) then
/// the four −sin(2πjh/L). Writes nothing for k ≤ 3; returns the first 32-byte boundary behind
/// what it wrote.
double* fftBuildRadixTwiddlesQuad(int32_t k, const double* sinTable, int32_t sinOrder, double* destination);
/// The column stream of one large-order level in the quad layout (as fftBuildLevelTwiddles,
/// four columns per block: four cosines, then four negated sines).
double* fftBuildLevelTwiddlesQuad(int32_t ml, int32_t p, int32_t c, const double* sinTable, int32_t sinOrder,
                                  double* destination);

/// The radix kernel's twiddles for complex order k (3 or more) by a pass plan: for each pass
/// after the first, with L the span before it, R its radix and v = R·L: for each pair k', k'+1
/// (k' = 0, 2, … L − 2) and each multiple j = 1 … R − 1, W_v^(j·k') and W_v^(j·(k'+1)) in the
/// pair layout (2^k − R0 complex values). Every value is a sine-table entry or 0 minus one.
double* fftBuildRadixTwiddles(int32_t k, const double* sinTable, int32_t sinOrder, double* destination,
                              EFftPassPlan plan = kFftPassPlanGeneric);

/// The order from which the generic build's recombination tables are two-level.
inline constexpr int32_t kFftRecombTwoLevelOrder = 18;
/// The forward recombination table of real order n (6 or more). Below twoLevelOrder:
/// pair-layout entries (½·cos θk, ½ − ½·sin θk) for k = 1 … N/4, θk = 2πk/N; from it the
/// two-level table of fftBuildRecombTwiddlesInv.
double* fftBuildRecombTwiddlesFwd(int32_t n, const double* sinTable, int32_t sinOrder, double* destination,
                                  int32_t twoLevelOrder = kFftRecombTwoLevelOrder);
/// The inverse recombination table: below twoLevelOrder pair-layout entries (cos θk, −sin θk),
/// k = 1 … N/4; from it 512 such fine entries (k = 1 … 512) followed by N/2048 plain complex
/// coarse entries (cos θ(512j), −sin θ(512j)).
double* fftBuildRecombTwiddlesInv(int32_t n, const double* sinTable, int32_t sinOrder, double* destination,
                                  int32_t twoLevelOrder = kFftRecombTwoLevelOrder);

/// The twiddles of one level of the large-order decomposition: complex order ml, split order
/// p (2^p rows of H = 2^(ml−p) values), column blocks of 2^(c−p) columns. For each column
/// block, each combining pass (radix 4 when 2, 4 or 6 bits remain, else 8), each group j of
/// the u earlier rows and each column pair: the multiples 1 … R − 1 in the pair layout. The
/// final (radix-4) pass stores only the groups j < u/2 and the multiples 1 and 2; its kernel
/// derives the rest. (2^(p−1) − 1)·H complex values.
double* fftBuildLevelTwiddles(int32_t ml, int32_t p, int32_t c, const double* sinTable, int32_t sinOrder,
                              double* destination);

/// rev_bits(i).
inline constexpr uint32_t fftReverseBits(uint32_t i, int32_t bits)
{
    uint32_t r = 0;
    for (int32_t b = 0; b < bits; ++b)
        r |= ((i >> b) & 1u) << (bits - 1 - b);
    return r;
}

} // namespace brv
