// The dynamics kernels of the AVX-512 level: eight 64-bit lanes, comparisons into mask
// registers. No FMA (built with -ffp-contract=off, see QWELTVecAvx512.h): every lane rounds as
// the SSE2 build does, so all levels give the same bits.
//
// The tables' rows are fetched by plain loads, a row or pair at a time, and transposed into
// lanes: on the processor this was tuned on (AMD Zen 5) that ran the logarithm about 20% and the
// compressor curve about 12% faster than one vgatherqpd per column.
#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
#error "QWELTDynamicsAvx512.cpp must be built with -mavx512f -mavx512vl -mavx512dq"
#endif

#include "Audio/Kernels/QWELTDynamicsBodies.h"
#include "Audio/Kernels/QWELTVecAvx512.h"

namespace brv::qwelt {
namespace {

// The shared vocabulary and the bit steps and table look-ups of the logarithm and exponential.
struct VecMathAvx512 : VecAvx512
{
    static __m512i bits(V a) { return _mm512_castpd_si512(a); }
    static V shiftRight52(V a) { return _mm512_castsi512_pd(_mm512_srli_epi64(bits(a), 52)); }
    static V shiftLeft52(V a) { return _mm512_castsi512_pd(_mm512_slli_epi64(bits(a), 52)); }
    static bool any(M mask) { return mask != 0; }
    // The log table's rows at row(0) .. row(7) into the lanes of a, b and c.
    template <class Row>
    [[gnu::always_inline]] static void rows(Row row, V& a, V& b, V& c)
    {
        const auto load = [&row](int l) { return _mm256_load_pd(row(l)); };
        const auto two = [&load](int l, int m) { return _mm512_insertf64x4(_mm512_castpd256_pd512(load(l)), load(m), 1); };
        const V t0 = two(0, 4), t1 = two(1, 5), t2 = two(2, 6), t3 = two(3, 7);
        const V u0 = _mm512_unpacklo_pd(t0, t1);    // r0[0] r1[0] r0[2] r1[2] r4[0] r5[0] r4[2] r5[2]
        const V u1 = _mm512_unpackhi_pd(t0, t1);    // the same of elements 1 and 3
        const V u2 = _mm512_unpacklo_pd(t2, t3);    // rows 2, 3, 6 and 7
        const V u3 = _mm512_unpackhi_pd(t2, t3);
        const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
        const __m512i second = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
        a = _mm512_permutex2var_pd(u0, first, u2);
        b = _mm512_permutex2var_pd(u1, first, u3);
        c = _mm512_permutex2var_pd(u0, second, u2);
    }
    // The exp table's pairs at pair(0) .. pair(7) into the lanes of a and b.
    template <class Pair>
    [[gnu::always_inline]] static void pairs(Pair pair, V& a, V& b)
    {
        const auto load = [&pair](int l) { return _mm_load_pd(pair(l)); };
        const auto four = [&load](int l) {
            const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(load(l)), load(l + 2), 1);
            const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(load(l + 4)), load(l + 6), 1);
            return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
        };
        const V even = four(0), odd = four(1);    // pairs 0 2 4 6 and 1 3 5 7
        a = _mm512_unpacklo_pd(even, odd);
        b = _mm512_unpackhi_pd(even, odd);
    }
    [[gnu::always_inline]] static void gatherRows(const uint64_t (*table)[4], V x, V& a, V& b, V& c)
    {
        alignas(64) int64_t at[8];
        _mm512_store_si512(at, _mm512_and_si512(_mm512_srli_epi64(bits(x), 45), _mm512_set1_epi64(127)));
        rows([table, &at](int l) { return reinterpret_cast<const double*>(table[at[l]]); }, a, b, c);
    }
    [[gnu::always_inline]] static void gatherRowsAt(const uint64_t (*table)[4], const double* p, V& a, V& b, V& c)
    {
        rows([table, p](int l) { return vecmath::logRowAt(table, p + l); }, a, b, c);
    }
    [[gnu::always_inline]] static void gatherPairs(const uint64_t (*table)[2], V& a, V& b)
    {
        alignas(64) int64_t at[8];
        _mm512_store_si512(at, _mm512_and_si512(bits(a), _mm512_set1_epi64(127)));
        pairs([table, &at](int l) { return reinterpret_cast<const double*>(table[at[l]]); }, a, b);
    }
    [[gnu::always_inline]] static void gatherPairsAt(const uint64_t (*table)[2], const double* p, V& a, V& b)
    {
        pairs([table, p](int l) { return vecmath::expPairAt(table, p + l); }, a, b);
    }
};

constexpr DynamicsKernels kAvx512 = DynamicsBodies<VecMathAvx512>::table("avx512");

} // namespace

const DynamicsKernels& dynamicsKernelsAvx512()
{
    return kAvx512;
}

} // namespace brv::qwelt

namespace brv {

void damperLanesAvx512(const QWELTChannelLane* lanes, int32_t count, int32_t frames)
{
    qwelt::damperlanes::runLanes<qwelt::DynamicsBodies<qwelt::VecMathAvx512>>(lanes, count, frames);
}

} // namespace brv
