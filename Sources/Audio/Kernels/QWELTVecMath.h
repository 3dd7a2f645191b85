#pragma once

// The natural logarithm and the exponential of 64-bit floats, several lanes at a time, written
// once over a vector vocabulary. Every lane runs the same additions, multiplications, table
// loads and bit operations, with no fused multiply-add, so a value gives the same bits in any
// lane of any level's vocabulary: a kernel that pads its tail into a vector computes every
// frame alike, however the frames are split. Both are table-driven
// (4 KB and 2 KB, read-only) and branch-free; special values are sorted out by selects. (Only
// vecLogAt branches, once per vector, to vecLog where a lane is subnormal: either way the
// lanes get the same bits.)
//
// Accuracy (round to nearest, the control word the audio thread runs with): both stay within
// 1 ulp of the correctly rounded value, as the C library's log and exp do. The error bounds
// below are worked out from the roundings; QWELTVecMathTest measures them against long double
// (0.516 ulp for the logarithm and 0.510 for the exponential at normal results, 0.75 at
// subnormal ones).
//
// A vocabulary Ops offers, besides the elementwise vocabulary of QWELTKernelBodies.h
// (V, kLanes, load, store, set1, zero, add, sub, mul, max, min with SSE's rules):
// div; cmpEq, cmpLt, cmpLe, cmpGt (all-ones lanes where the comparison holds, none for NaN,
// or the AVX-512 vocabularies' mask registers); bitAnd, bitOr on the bits of V, on two masks,
// and bitAnd(mask, v); select(mask, a, b) = mask ? a : b per lane;
// fromBits(uint64_t) = set1 of a bit pattern; shiftRight52 and shiftLeft52 of the bits as
// 64-bit integers, zeros shifted in; gatherPairs(table, a, b), which for each lane takes the
// index in the low 7 bits of that lane of a and loads table[index][0] into that lane of a and
// table[index][1] into b; gatherRows(table, x, a, b, c), which takes the index in bits 45 to
// 51 of each lane of x (the top 7 mantissa bits) and loads table[index][0], [1] and [2] into
// that lane of a, b and c; gatherPairsAt(table, p, a, b) and gatherRowsAt(table, p, a, b, c),
// the same with lane l's index taken from the bits of the double p[l] in memory; any(mask),
// whether the comparison held in some lane.
//
// Where the values whose bits pick the table rows already lie in memory, the At forms read
// them there with plain integer loads. The look-up then waits on no arithmetic: with the index
// moved out of a vector register, each vector's loads waited on the whole chain of the
// argument's computation, the move and the address, and a run of frames went about as fast as
// that chain was long (on AMD Zen 5, computing a run's quotients first and taking the
// logarithm's rows from them ran the transient detector 40 % faster, and the logarithm of a
// buffer about 20 % faster).

#include <cstdint>

namespace brv::qwelt {

/// The logarithm's reduction for mantissas m in [1 + i/128, 1 + (i + 1)/128), i = 0..127, as
/// bit patterns: q, the reciprocal of the row's centre rounded to 9 significant bits (exactly
/// 1 for i = 0 and 1/2 for i = 127, so that arguments next to 1 reduce exactly); −ln q rounded
/// to a multiple of 2^-29; the remainder of −ln q rounded; a zero. 32-byte aligned rows.
extern const uint64_t kLogTable[128][4];

/// 2^(i/128) for i in 0..127 as a pair of bit patterns: the value rounded to the nearest
/// double T, and the relative remainder (2^(i/128) − T) / T rounded. 16-byte aligned.
extern const uint64_t kExp2Table[128][2];

namespace vecmath {

// The constants, each from its bits. Computed in 200-bit arithmetic (mpmath).
inline constexpr uint64_t kSmallestNormal = 0x0010000000000000ull;    // 2^-1022
inline constexpr uint64_t kLargestFinite = 0x7FEFFFFFFFFFFFFFull;
inline constexpr uint64_t kMinusInfinity = 0xFFF0000000000000ull;
inline constexpr uint64_t kQuietNan = 0x7FF8000000000000ull;
inline constexpr uint64_t kMantissa = 0x000FFFFFFFFFFFFFull;
inline constexpr uint64_t kOneBits = 0x3FF0000000000000ull;
// 2^52 + 2^51: added to a double of magnitude below 2^51 it rounds it to an integer, which
// then sits in the low mantissa bits.
inline constexpr double kRoundShift = 6755399441055744.0;
inline constexpr double kTwoPow52 = 4503599627370496.0;
inline constexpr uint64_t kTwoPow52Bits = 0x4330000000000000ull;
inline constexpr double kTwoPow54 = 18014398509481984.0;

// ln 2 split: the high part has 29 significant bits, so its product with an exponent (at most
// 11 bits) plus a table's multiple of 2^-29 is exact; the low part is ln 2 − high rounded.
inline constexpr uint64_t kLn2Hi = 0x3FE62E42FF000000ull;    // 0.6931471806019545
inline constexpr uint64_t kLn2Lo = 0xBDC718432A1B0E26ull;    // −4.2009150726810846e-11

// Clears the mantissa's low 9 bits: the 44 significant bits left, times a 9-bit q, are exact.
inline constexpr uint64_t kKeepTop44 = 0xFFFFFFFFFFFFFE00ull;

// exp: x = (k + r / (ln 2 / 128))·ln 2 / 128 with k an integer, |r| ≤ ln 2 / 256.
inline constexpr uint64_t kInvLn2N = 0x40671547652B82FEull;    // 128 / ln 2
// ln 2 / 128 split: 29 significant bits in the high part, so k·high is exact for |k| < 2^24.
inline constexpr uint64_t kLn2HiN = 0x3F762E42FF000000ull;     // 0.005415212348452769
inline constexpr uint64_t kLn2LoN = 0xBD5718432A1B0E26ull;     // −3.2819649005320973e-13
// Arguments are clamped to [−746, 710] first: exp(−746) is below half the smallest subnormal
// and exp(710) above the largest double, so the clamp changes no result and keeps k within
// ±2^18.
inline constexpr double kExpLowest = -746.0;
inline constexpr double kExpHighest = 710.0;

/// The bits of the double at p, read with an integer load (the At look-ups' index source).
[[gnu::always_inline]] inline uint64_t bitsAt(const double* p)
{
    uint64_t b;
    __builtin_memcpy(&b, p, sizeof b);
    return b;
}
/// The log table's row of the double at p (the top 7 bits of its mantissa) and the exp table's
/// pair (its low 7 bits). The byte offset comes straight from the bits, one shift and one mask
/// (a row is 32 bytes, a pair 16): the look-up's loads wait on nothing more.
[[gnu::always_inline]] inline const double* logRowAt(const uint64_t (*table)[4], const double* p)
{
    return reinterpret_cast<const double*>(reinterpret_cast<const char*>(table) + ((bitsAt(p) >> 40) & (127u << 5)));
}
[[gnu::always_inline]] inline const double* expPairAt(const uint64_t (*table)[2], const double* p)
{
    return reinterpret_cast<const double*>(reinterpret_cast<const char*>(table) + ((bitsAt(p) << 4) & (127u << 4)));
}

} // namespace vecmath

/// The logarithm after its table look-up: ln x from x and the rows of its mantissa (see vecLog).
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V vecLogFromRows(typename Ops::V x, typename Ops::V invc,
                                                             typename Ops::V logHi, typename Ops::V logLo)
{
    using namespace vecmath;
    using V = typename Ops::V;
    const V zero = Ops::zero();
    // Subnormal inputs (and the invalid ones, sorted out at the end) are scaled by 2^54.
    const auto tiny = Ops::cmpLt(x, Ops::fromBits(kSmallestNormal));
    const V xs = Ops::select(tiny, Ops::mul(x, Ops::set1(kTwoPow54)), x);
    const V bias = Ops::add(Ops::set1(1023.0), Ops::bitAnd(tiny, Ops::set1(54.0)));

    const V m = Ops::bitOr(Ops::bitAnd(xs, Ops::fromBits(kMantissa)), Ops::fromBits(kOneBits));
    // The biased exponent, an integer in a double's low bits, less the bias.
    const V k = Ops::sub(Ops::sub(Ops::bitOr(Ops::shiftRight52(xs), Ops::fromBits(kTwoPow52Bits)), Ops::set1(kTwoPow52)), bias);

    const V mh = Ops::bitAnd(m, Ops::fromBits(kKeepTop44));
    const V ml = Ops::sub(m, mh);
    const V rh = Ops::sub(Ops::mul(mh, invc), Ops::set1(1.0));
    const V rl = Ops::mul(ml, invc);
    const V hi = Ops::add(Ops::mul(k, Ops::fromBits(kLn2Hi)), logHi);
    // hi + rh: the sum and its exact rounding error.
    const V sum = Ops::add(hi, rh);
    const V rPart = Ops::sub(sum, hi);
    const V error = Ops::add(Ops::sub(hi, Ops::sub(sum, rPart)), Ops::sub(rh, rPart));

    const V r = Ops::add(rh, rl);
    const V r2 = Ops::mul(r, r);
    const V r4 = Ops::mul(r2, r2);
    const V p23 = Ops::add(Ops::set1(-0.5), Ops::mul(r, Ops::set1(1.0 / 3.0)));
    const V p45 = Ops::add(Ops::set1(-0.25), Ops::mul(r, Ops::set1(0.2)));
    const V p67 = Ops::add(Ops::set1(-1.0 / 6.0), Ops::mul(r, Ops::set1(1.0 / 7.0)));
    const V p48 = Ops::add(Ops::add(p45, Ops::mul(r2, p67)), Ops::mul(r4, Ops::set1(-0.125)));
    const V poly = Ops::add(Ops::mul(r2, p23), Ops::mul(r4, p48));    // ln(1 + r) − r
    const V low = Ops::add(Ops::add(Ops::add(error, rl), Ops::add(Ops::mul(k, Ops::fromBits(kLn2Lo)), logLo)), poly);
    const V result = Ops::add(sum, low);

    // 0 gives −∞, below 0 NaN; +∞ and NaN pass through.
    const auto finitePositive = Ops::bitAnd(Ops::cmpGt(x, zero), Ops::cmpLe(x, Ops::fromBits(kLargestFinite)));
    const V special = Ops::select(Ops::cmpEq(x, zero), Ops::fromBits(kMinusInfinity),
                                  Ops::select(Ops::cmpLt(x, zero), Ops::fromBits(kQuietNan), x));
    return Ops::select(finitePositive, result, special);
}

/// ln x per lane. 0 gives −∞, a negative x or −∞ NaN, +∞ itself, a NaN itself; subnormals
/// are scaled into the normal range first. ln 1 is exactly +0.
///
/// x = 2^k · m, m in [1, 2), the row of m's top 7 bits gives q (9 bits) and −ln q:
/// r = m·q − 1 (|r| ≤ 2^-7) is formed exactly as (mh·q − 1) + ml·q with mh the top 44 bits of m,
/// and ln x = (k·ln2hi + hi_q) + r + (k·ln2lo + lo_q + ln(1 + r) − r), the polynomial its
/// Taylor series to r⁸ (truncation below 2^-62 relative). The first sum is exact and its
/// addition of r keeps its rounding error, so only the small terms and the last addition round:
/// below 0.52 ulp. Next to 1 (rows 0 and 127) q is 1 or 1/2 and the table's and the exponent's
/// parts cancel exactly, so the result is r plus its polynomial.
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V vecLog(typename Ops::V x)
{
    using namespace vecmath;
    using V = typename Ops::V;
    const auto tiny = Ops::cmpLt(x, Ops::fromBits(kSmallestNormal));
    V invc, logHi, logLo;
    Ops::gatherRows(kLogTable, Ops::select(tiny, Ops::mul(x, Ops::set1(kTwoPow54)), x), invc, logHi, logLo);
    return vecLogFromRows<Ops>(x, invc, logHi, logLo);
}

/// vecLog(x), its table rows picked by the bits of p[0 .. kLanes) in memory: p holds x, or
/// values with x's bits in every lane where x is a positive normal number (elsewhere the
/// result does not depend on the row). A vector with a positive subnormal lane, whose row
/// comes from its scaled value, takes vecLog's way.
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V vecLogAt(typename Ops::V x, const double* p)
{
    using namespace vecmath;
    using V = typename Ops::V;
    if (Ops::any(Ops::bitAnd(Ops::cmpGt(x, Ops::zero()), Ops::cmpLt(x, Ops::fromBits(kSmallestNormal)))))
        return vecLog<Ops>(x);
    V invc, logHi, logLo;
    Ops::gatherRowsAt(kLogTable, p, invc, logHi, logLo);
    return vecLogFromRows<Ops>(x, invc, logHi, logLo);
}

/// The exponential after its table look-up: e^x from the reduction c, shifted of
/// vecExpReduce and the pair T_j, t_j its index picks (see vecExp).
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V vecExpFromPairs(typename Ops::V c, typename Ops::V shifted,
                                                              typename Ops::V scale, typename Ops::V remainder)
{
    using namespace vecmath;
    using V = typename Ops::V;
    const V k = Ops::sub(shifted, Ops::set1(kRoundShift));
    const V r = Ops::sub(Ops::sub(c, Ops::mul(k, Ops::fromBits(kLn2HiN))), Ops::mul(k, Ops::fromBits(kLn2LoN)));

    const V r2 = Ops::mul(r, r);
    const V p23 = Ops::add(Ops::set1(0.5), Ops::mul(r, Ops::set1(1.0 / 6.0)));
    const V p45 = Ops::add(Ops::set1(1.0 / 24.0), Ops::mul(r, Ops::set1(1.0 / 120.0)));
    const V poly = Ops::add(Ops::mul(r2, p23), Ops::mul(Ops::mul(r2, r2), p45));
    const V t = Ops::add(Ops::add(remainder, r), poly);
    const V y = Ops::add(scale, Ops::mul(scale, t));

    // m = floor(k / 128), m1 = floor(m / 2), m2 = m − m1: no ties can reach the rounding.
    const V m = Ops::sub(Ops::add(Ops::sub(Ops::mul(k, Ops::set1(1.0 / 128.0)), Ops::set1(127.0 / 256.0)),
                                  Ops::set1(kRoundShift)),
                         Ops::set1(kRoundShift));
    const V m1 = Ops::sub(Ops::add(Ops::sub(Ops::mul(m, Ops::set1(0.5)), Ops::set1(0.25)), Ops::set1(kRoundShift)),
                          Ops::set1(kRoundShift));
    const V m2 = Ops::sub(m, m1);
    // 2^m1 and 2^m2: the biased exponent, an integer in the low bits, moved into place.
    const V s1 = Ops::shiftLeft52(Ops::add(m1, Ops::set1(kRoundShift + 1023.0)));
    const V s2 = Ops::shiftLeft52(Ops::add(m2, Ops::set1(kRoundShift + 1023.0)));
    return Ops::mul(Ops::mul(y, s1), s2);
}

/// The first step of e^x: the argument clamped, c, and c·128/ln 2 + 1.5·2^52, shifted, whose
/// low 7 bits are the table index j. vecExpFromPairs(c, shifted, T_j, t_j) finishes it.
template <class Ops>
[[gnu::always_inline]] inline void vecExpReduce(typename Ops::V x, typename Ops::V& c, typename Ops::V& shifted)
{
    using namespace vecmath;
    // Operands in this order keep a NaN: SSE's max and min answer their second operand then.
    c = Ops::min(Ops::set1(kExpHighest), Ops::max(Ops::set1(kExpLowest), x));
    shifted = Ops::add(Ops::mul(c, Ops::fromBits(kInvLn2N)), Ops::set1(kRoundShift));
}

/// e^x per lane. Results past the largest double are +∞, below half the smallest subnormal
/// +0, subnormal results are rounded once; a NaN stays NaN, −∞ gives +0. e^0 is exactly 1.
///
/// x = (128·m + j)·ln2/128 + r with |r| ≤ ln 2 / 256 (r exact up to the low part's rounding):
/// e^x = 2^m · T_j·(1 + t_j)·e^r, e^r − 1 from its Taylor polynomial to r⁵ (truncation below
/// 2^-62 relative). y = T + T·((t + r) + poly) rounds once at 1 ≤ y < 2 (0.5 ulp) plus about
/// 0.01 ulp from the terms under it; 2^m is applied in two exact steps 2^m1·2^m2, so only a
/// subnormal result rounds again. Below 0.52 ulp for normal results, 1 ulp for subnormal ones.
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V vecExp(typename Ops::V x)
{
    typename Ops::V c, shifted;
    vecExpReduce<Ops>(x, c, shifted);
    typename Ops::V scale = shifted;    // the index j in the low bits
    typename Ops::V remainder;
    Ops::gatherPairs(kExp2Table, scale, remainder);
    return vecExpFromPairs<Ops>(c, shifted, scale, remainder);
}

} // namespace brv::qwelt
