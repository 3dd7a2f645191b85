// The AVX-512 vocabularies the kernel bodies are written over: VecAvx512 (eight 64-bit lanes of
// a ZMM register) and, with AVX-512VL, VecAvx512x4 and VecAvx512x2 (four and two lanes of a YMM
// and an XMM register) for calls with few lanes. Their comparisons give a __mmask8 (M), and a
// select is one masked blend. None folds a select into the arithmetic (a masked multiply or
// add): the vocabularies serve recursions bound by latency, where a masked operation waits for
// its mask while a blend after the plain operation adds one cycle (on AMD Zen 5 the alpha
// envelope follower's one-, two- and four-lane rows ran 4 to 11% faster without them, and once
// its eight-lane rows were held in registers those ran 1 to 3% faster without them too).
// Every lane rounds as the SSE2 vocabulary's do: no FMA. The file that includes this must be
// built with -ffp-contract=off, since -mavx512f lets the compiler fuse a multiply and an add
// into the AVX-512 FMA instructions whatever -mno-fma says (no macro shows the setting: a test
// reads the objects for FMA instructions instead).
//
// Include from a .cpp file built with -mavx512f -mavx512vl -mavx512dq only (see QWELTVecSse2.h
// for why the vocabulary lives in an unnamed namespace).
#pragma once

#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
#error "QWELTVecAvx512.h must be built with -mavx512f -mavx512vl -mavx512dq"
#endif
#include <immintrin.h>

#include <cstdint>

#include "Audio/Kernels/QWELTVecAvx.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv::qwelt {
namespace {

struct VecAvx512
{
    using V = __m512d;
    using M = __mmask8;
    static constexpr int32_t kLanes = 8;
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V set1(double x) { return _mm512_set1_pd(x); }
    static V zero() { return _mm512_setzero_pd(); }
    static V fromBits(uint64_t b) { return _mm512_castsi512_pd(_mm512_set1_epi64(static_cast<long long>(b))); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    static V sqrt(V a) { return _mm512_sqrt_pd(a); }
    static V max(V a, V b) { return _mm512_max_pd(a, b); }    // a > b ? a : b
    static V min(V a, V b) { return _mm512_min_pd(a, b); }    // a < b ? a : b
    static V abs(V a) { return _mm512_andnot_pd(fromBits(0x8000000000000000ull), a); }
    static V neg(V a) { return _mm512_xor_pd(a, fromBits(0x8000000000000000ull)); }
    static M cmpEq(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M cmpLt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M cmpLe(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static M cmpGt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M bitAnd(M a, M b) { return static_cast<M>(a & b); }
    static M bitOr(M a, M b) { return static_cast<M>(a | b); }
    static V bitAnd(V a, V b) { return _mm512_and_pd(a, b); }
    static V bitOr(V a, V b) { return _mm512_or_pd(a, b); }
    static V bitAnd(M mask, V a) { return _mm512_maskz_mov_pd(mask, a); }    // a where mask, else 0
    static V select(M mask, V a, V b) { return _mm512_mask_blend_pd(mask, b, a); }

    // Lanes of separate arrays (a channel each): element k of p[0] .. p[7].
    static V loadLanes(const double* const* p, int32_t k)
    {
        const __m128d l0 = _mm_loadh_pd(_mm_load_sd(p[0] + k), p[1] + k);
        const __m128d l1 = _mm_loadh_pd(_mm_load_sd(p[2] + k), p[3] + k);
        const __m128d l2 = _mm_loadh_pd(_mm_load_sd(p[4] + k), p[5] + k);
        const __m128d l3 = _mm_loadh_pd(_mm_load_sd(p[6] + k), p[7] + k);
        const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(l0), l1, 1);
        const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(l2), l3, 1);
        return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
    }
    static void storeLanes(double* const* p, int32_t k, V v)
    {
        const __m256d low = _mm512_castpd512_pd256(v);
        const __m256d high = _mm512_extractf64x4_pd(v, 1);
        const __m128d l0 = _mm256_castpd256_pd128(low);
        const __m128d l1 = _mm256_extractf128_pd(low, 1);
        const __m128d l2 = _mm256_castpd256_pd128(high);
        const __m128d l3 = _mm256_extractf128_pd(high, 1);
        _mm_storel_pd(p[0] + k, l0);
        _mm_storeh_pd(p[1] + k, l0);
        _mm_storel_pd(p[2] + k, l1);
        _mm_storeh_pd(p[3] + k, l1);
        _mm_storel_pd(p[4] + k, l2);
        _mm_storeh_pd(p[5] + k, l2);
        _mm_storel_pd(p[6] + k, l3);
        _mm_storeh_pd(p[7] + k, l3);
    }
};

// The narrow ones are the SSE2 and AVX vocabularies with their comparisons and selects moved
// into mask registers; their loads, stores and arithmetic are the same instructions.
struct VecAvx512x4 : VecAvx
{
    using M = __mmask8;
    static M cmpEq(V a, V b) { return _mm256_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M cmpLt(V a, V b) { return _mm256_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M cmpLe(V a, V b) { return _mm256_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static M cmpGt(V a, V b) { return _mm256_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M bitAnd(M a, M b) { return static_cast<M>(a & b); }
    static M bitOr(M a, M b) { return static_cast<M>(a | b); }
    static V select(M mask, V a, V b) { return _mm256_mask_blend_pd(mask, b, a); }
};

struct VecAvx512x2 : VecSse2
{
    using M = __mmask8;
    static M cmpEq(V a, V b) { return _mm_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M cmpLt(V a, V b) { return _mm_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M cmpLe(V a, V b) { return _mm_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static M cmpGt(V a, V b) { return _mm_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M bitAnd(M a, M b) { return static_cast<M>(a & b); }
    static M bitOr(M a, M b) { return static_cast<M>(a | b); }
    static V select(M mask, V a, V b) { return _mm_mask_blend_pd(mask, b, a); }
};

} // namespace
} // namespace brv::qwelt
