// The dynamics kernels of the AVX-512 level: eight 64-bit lanes, comparisons into mask
// registers, the tables' rows fetched with gathers. No FMA (built with -ffp-contract=off, see
// QWELTVecAvx512.h): every lane rounds as the SSE2 build does, so all levels give the same bits.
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
    static void gatherRows(const uint64_t (*table)[4], V x, V& a, V& b, V& c)
    {
        // The row's first element: the index times the row's four elements.
        const __m512i row = _mm512_and_si512(_mm512_srli_epi64(bits(x), 45), _mm512_set1_epi64(127));
        const __m512i at = _mm512_slli_epi64(row, 2);
        const double* base = reinterpret_cast<const double*>(table);
        a = _mm512_i64gather_pd(at, base, 8);
        b = _mm512_i64gather_pd(at, base + 1, 8);
        c = _mm512_i64gather_pd(at, base + 2, 8);
    }
    static void gatherPairs(const uint64_t (*table)[2], V& a, V& b)
    {
        const __m512i at = _mm512_slli_epi64(_mm512_and_si512(bits(a), _mm512_set1_epi64(127)), 1);
        const double* base = reinterpret_cast<const double*>(table);
        a = _mm512_i64gather_pd(at, base, 8);
        b = _mm512_i64gather_pd(at, base + 1, 8);
    }
};

constexpr DynamicsKernels kAvx512 = DynamicsBodies<VecMathAvx512>::table("avx512");

} // namespace

const DynamicsKernels& dynamicsKernelsAvx512()
{
    return kAvx512;
}

} // namespace brv::qwelt
