// The AVX vocabulary the kernel bodies are written over: four 64-bit lanes, unaligned loads and
// stores. No FMA: every lane rounds as the SSE2 vocabulary's do, so both levels give the same
// bits. Include from a .cpp file built with -mavx only (see QWELTVecSse2.h for why the
// vocabulary lives in an unnamed namespace).
#pragma once

#ifndef __AVX__
#error "QWELTVecAvx.h must be built with -mavx"
#endif
#ifdef __FMA__
#error "QWELTVecAvx.h must give the SSE2 build's bits: build it without FMA"
#endif
#include <immintrin.h>

#include <cstdint>

namespace brv::qwelt {
namespace {

struct VecAvx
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
    static V abs(V a) { return _mm256_andnot_pd(fromBits(0x8000000000000000ull), a); }
    static V neg(V a) { return _mm256_xor_pd(a, fromBits(0x8000000000000000ull)); }
    static V cmpEq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static V cmpLt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V cmpLe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static V cmpGt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static V bitAnd(V a, V b) { return _mm256_and_pd(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_pd(a, b); }
    static V select(V mask, V a, V b) { return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b)); }
    /// The lanes' sign bits, lane 0's in bit 0: a mask's lanes that hold.
    static int32_t signs(V a) { return _mm256_movemask_pd(a); }

    // Lanes of separate arrays (a channel each): element k of p[0] .. p[3].
    static V loadLanes(const double* const* p, int32_t k)
    {
        const __m128d low = _mm_loadh_pd(_mm_load_sd(p[0] + k), p[1] + k);
        const __m128d high = _mm_loadh_pd(_mm_load_sd(p[2] + k), p[3] + k);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    static void storeLanes(double* const* p, int32_t k, V v)
    {
        const __m128d low = _mm256_castpd256_pd128(v);
        const __m128d high = _mm256_extractf128_pd(v, 1);
        _mm_storel_pd(p[0] + k, low);
        _mm_storeh_pd(p[1] + k, low);
        _mm_storel_pd(p[2] + k, high);
        _mm_storeh_pd(p[3] + k, high);
    }
};

} // namespace
} // namespace brv::qwelt
