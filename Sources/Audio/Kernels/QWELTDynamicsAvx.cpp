// The dynamics kernels of the AVX level: four 64-bit lanes. AVX without AVX2 has no 256-bit
// integer operations, so the few integer steps on bit patterns run on the two 128-bit halves.
// No FMA: every lane rounds as the SSE2 build does, so both levels give the same bits.
#ifndef __AVX__
#error "QWELTDynamicsAvx.cpp must be built with -mavx"
#endif
#ifdef __FMA__
#error "QWELTDynamicsAvx.cpp must give the SSE2 build's bits: build it without FMA"
#endif
#include <immintrin.h>

#include "Audio/Kernels/QWELTDynamicsBodies.h"

namespace brv::qwelt {
namespace {

struct VecMathAvx
{
    using V = __m256d;
    static constexpr int32_t kLanes = 4;
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V zero() { return _mm256_setzero_pd(); }
    static V fromBits(uint64_t b) { return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(b))); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    static V sqrt(V a) { return _mm256_sqrt_pd(a); }
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    static V min(V a, V b) { return _mm256_min_pd(a, b); }
    static V cmpEq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static V cmpLt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V cmpLe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static V cmpGt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static V bitAnd(V a, V b) { return _mm256_and_pd(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_pd(a, b); }
    static V select(V mask, V a, V b) { return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b)); }

    static __m128i low(V a) { return _mm_castpd_si128(_mm256_castpd256_pd128(a)); }
    static __m128i high(V a) { return _mm_castpd_si128(_mm256_extractf128_pd(a, 1)); }
    static V join(__m128i lo, __m128i hi)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castsi128_pd(lo)), _mm_castsi128_pd(hi), 1);
    }
    static V shiftRight52(V a) { return join(_mm_srli_epi64(low(a), 52), _mm_srli_epi64(high(a), 52)); }
    static V shiftLeft52(V a) { return join(_mm_slli_epi64(low(a), 52), _mm_slli_epi64(high(a), 52)); }
    static void gatherRows(const uint64_t (*table)[4], V x, V& a, V& b, V& c)
    {
        const __m128i lo = low(x), hi = high(x);
        const double* r0 = reinterpret_cast<const double*>(table[(_mm_cvtsi128_si64(lo) >> 45) & 127]);
        const double* r1 = reinterpret_cast<const double*>(table[(_mm_extract_epi64(lo, 1) >> 45) & 127]);
        const double* r2 = reinterpret_cast<const double*>(table[(_mm_cvtsi128_si64(hi) >> 45) & 127]);
        const double* r3 = reinterpret_cast<const double*>(table[(_mm_extract_epi64(hi, 1) >> 45) & 127]);
        // Rows 0 and 2 in one register's halves, 1 and 3 in another's: the unpacks then give
        // each column in lane order.
        const V v02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r0)), _mm_load_pd(r2), 1);
        const V v13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r1)), _mm_load_pd(r3), 1);
        const V w02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r0 + 2)), _mm_load_pd(r2 + 2), 1);
        const V w13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r1 + 2)), _mm_load_pd(r3 + 2), 1);
        a = _mm256_unpacklo_pd(v02, v13);
        b = _mm256_unpackhi_pd(v02, v13);
        c = _mm256_unpacklo_pd(w02, w13);
    }
    static void gatherPairs(const uint64_t (*table)[2], V& a, V& b)
    {
        const __m128i lo = low(a), hi = high(a);
        const __m128d p0 = _mm_load_pd(reinterpret_cast<const double*>(table[_mm_cvtsi128_si64(lo) & 127]));
        const __m128d p1 = _mm_load_pd(reinterpret_cast<const double*>(table[_mm_extract_epi64(lo, 1) & 127]));
        const __m128d p2 = _mm_load_pd(reinterpret_cast<const double*>(table[_mm_cvtsi128_si64(hi) & 127]));
        const __m128d p3 = _mm_load_pd(reinterpret_cast<const double*>(table[_mm_extract_epi64(hi, 1) & 127]));
        const V v02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(p0), p2, 1);    // T0 t0 T2 t2
        const V v13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(p1), p3, 1);    // T1 t1 T3 t3
        a = _mm256_unpacklo_pd(v02, v13);
        b = _mm256_unpackhi_pd(v02, v13);
    }
};

constexpr DynamicsKernels kAvx = DynamicsBodies<VecMathAvx>::table("avx");

} // namespace

const DynamicsKernels& dynamicsKernelsAvx()
{
    return kAvx;
}

} // namespace brv::qwelt
