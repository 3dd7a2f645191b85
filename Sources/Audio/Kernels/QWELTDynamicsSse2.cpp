// The dynamics kernels of the baseline level: SSE2, which every x86-64 processor has, two
// 64-bit lanes, unaligned loads and stores.
#ifndef __SSE2__
#error "QWELTDynamicsSse2.cpp must be built with SSE2"
#endif
#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTDynamicsBodies.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv::qwelt {
namespace {

// The shared vocabulary and the bit steps and table look-ups of the logarithm and exponential.
struct VecMathSse2 : VecSse2
{
    // The shift is logical, so zeros come in from the top: the eleven exponent bits land in the
    // low bits with the sign as bit 11 above them. The result is an integer pattern held in a V,
    // not a number to add or multiply.
    static V shiftRight52(V a) { return _mm_castsi128_pd(_mm_srli_epi64(_mm_castpd_si128(a), 52)); }
    static V shiftLeft52(V a) { return _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(a), 52)); }
    // The mask's sign bits are gathered into an integer, so one set lane is enough; comparison
    // masks set or clear a whole lane, sign included.
    static bool any(V mask) { return _mm_movemask_pd(mask) != 0; }
    // Turns two table rows into columns, lane 0 from row0 and lane 1 from row1. The fourth element
    // of a row is loaded but dropped. The loads are aligned ones, so rows must start on 16-byte
    // boundaries.
    [[gnu::always_inline]] static void rows(const double* row0, const double* row1, V& a, V& b, V& c)
    {
        const V p0 = _mm_load_pd(row0), p1 = _mm_load_pd(row1);
        a = _mm_unpacklo_pd(p0, p1);
        b = _mm_unpackhi_pd(p0, p1);
        c = _mm_unpacklo_pd(_mm_load_pd(row0 + 2), _mm_load_pd(row1 + 2));
    }
    [[gnu::always_inline]] static void pairs(const double* pair0, const double* pair1, V& a, V& b)
    {
        const V p0 = _mm_load_pd(pair0), p1 = _mm_load_pd(pair1);
        a = _mm_unpacklo_pd(p0, p1);
        b = _mm_unpackhi_pd(p0, p1);
    }
    [[gnu::always_inline]] static void gatherRows(const uint64_t (*table)[4], V x, V& a, V& b, V& c)
    {
        const __m128i bits = _mm_castpd_si128(x);
        // The index is the top seven mantissa bits (45 to 51): 1.5 has only the highest of them
        // set and picks row 64. The mask also removes the sign copies the signed shift brings in.
        const int64_t i0 = (_mm_cvtsi128_si64(bits) >> 45) & 127;
        const int64_t i1 = (_mm_cvtsi128_si64(_mm_unpackhi_epi64(bits, bits)) >> 45) & 127;
        rows(reinterpret_cast<const double*>(table[i0]), reinterpret_cast<const double*>(table[i1]), a, b, c);
    }
    [[gnu::always_inline]] static void gatherRowsAt(const uint64_t (*table)[4], const double* p, V& a, V& b, V& c)
    {
        rows(vecmath::logRowAt(table, p), vecmath::logRowAt(table, p + 1), a, b, c);
    }
    // a is both input and output: its low seven bits select the pair, so both indices are taken
    // before pairs overwrites it. Integer bits of 130 pick entry 2.
    [[gnu::always_inline]] static void gatherPairs(const uint64_t (*table)[2], V& a, V& b)
    {
        const __m128i bits = _mm_castpd_si128(a);
        const int64_t i0 = _mm_cvtsi128_si64(bits) & 127;
        const int64_t i1 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(bits, bits)) & 127;
        pairs(reinterpret_cast<const double*>(table[i0]), reinterpret_cast<const double*>(table[i1]), a, b);
    }
    [[gnu::always_inline]] static void gatherPairsAt(const uint64_t (*table)[2], const double* p, V& a, V& b)
    {
        pairs(vecmath::expPairAt(table, p), vecmath::expPairAt(table, p + 1), a, b);
    }
};

constexpr DynamicsKernels kSse2 = DynamicsBodies<VecMathSse2>::table("sse2");

} // namespace

const DynamicsKernels& dynamicsKernelsSse2()
{
    return kSse2;
}

const DynamicsKernels& dynamicsKernels()
{
    // AVX-512 has to be asked about first, because the level test below only separates AVX from
    // the baseline.
    if (codePathAvx512())
        return dynamicsKernelsAvx512();
    return codePathLevel() >= kCodePathAvx ? dynamicsKernelsAvx() : kSse2;
}

} // namespace brv::qwelt

namespace brv {

void damperLanesSse2(const QWELTChannelLane* lanes, int32_t count, int32_t frames)
{
    qwelt::damperlanes::runLanes<qwelt::DynamicsBodies<qwelt::VecMathSse2>>(lanes, count, frames);
}

} // namespace brv
