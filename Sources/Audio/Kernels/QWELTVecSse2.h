// The SSE2 vocabularies the kernel bodies are written over: VecSse2, two 64-bit lanes with
// unaligned loads and stores (pool buffers are only 8-byte aligned), and TailSse2, the low lane
// of the same instructions, so that a frame a tail computes rounds as a lane does.
//
// Include from a .cpp file only. The vocabularies live in an unnamed namespace so that each
// translation unit, built for its own processor level, keeps its own copy: the linker can never
// hand one level's code to a processor of another.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace brv::qwelt {
namespace {

// The sign bit alone, defined from its bits.
inline __m128d signMaskSse2()
{
    return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(0x8000000000000000ull)));
}

struct VecSse2
{
    using V = __m128d;
    static constexpr int32_t kLanes = 2;
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V set1(double x) { return _mm_set1_pd(x); }
    static V zero() { return _mm_setzero_pd(); }
    static V fromBits(uint64_t b) { return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(b))); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    static V sqrt(V a) { return _mm_sqrt_pd(a); }
    static V max(V a, V b) { return _mm_max_pd(a, b); }     // a > b ? a : b
    static V min(V a, V b) { return _mm_min_pd(a, b); }     // a < b ? a : b
    static V abs(V a) { return _mm_andnot_pd(signMaskSse2(), a); }
    static V neg(V a) { return _mm_xor_pd(a, signMaskSse2()); }
    static V cmpEq(V a, V b) { return _mm_cmpeq_pd(a, b); }
    static V cmpLt(V a, V b) { return _mm_cmplt_pd(a, b); }
    static V cmpLe(V a, V b) { return _mm_cmple_pd(a, b); }
    static V cmpGt(V a, V b) { return _mm_cmpgt_pd(a, b); }
    static V bitAnd(V a, V b) { return _mm_and_pd(a, b); }
    static V bitOr(V a, V b) { return _mm_or_pd(a, b); }
    static V select(V mask, V a, V b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
    /// The lanes' sign bits, lane 0's in bit 0: a mask's lanes that hold.
    static int32_t signs(V a) { return _mm_movemask_pd(a); }

    // Lanes of separate arrays (a channel each): element k of p[0] and of p[1].
    static V loadLanes(const double* const* p, int32_t k) { return _mm_loadh_pd(_mm_load_sd(p[0] + k), p[1] + k); }
    static void storeLanes(double* const* p, int32_t k, V v)
    {
        _mm_storel_pd(p[0] + k, v);
        _mm_storeh_pd(p[1] + k, v);
    }
};

struct TailSse2
{
    using V = __m128d;
    static constexpr int32_t kLanes = 1;
    static V load(const double* p) { return _mm_load_sd(p); }
    static void store(double* p, V v) { _mm_store_sd(p, v); }
    static V set1(double x) { return _mm_set_sd(x); }
    static V zero() { return _mm_setzero_pd(); }
    static V add(V a, V b) { return _mm_add_sd(a, b); }
    static V sub(V a, V b) { return _mm_sub_sd(a, b); }
    static V mul(V a, V b) { return _mm_mul_sd(a, b); }
    static V div(V a, V b) { return _mm_div_sd(a, b); }
    static V sqrt(V a) { return _mm_sqrt_sd(a, a); }
    static V max(V a, V b) { return _mm_max_sd(a, b); }
    static V min(V a, V b) { return _mm_min_sd(a, b); }
    static V abs(V a) { return _mm_andnot_pd(signMaskSse2(), a); }
    static V neg(V a) { return _mm_xor_pd(a, signMaskSse2()); }
    static V cmpGt(V a, V b) { return _mm_cmpgt_sd(a, b); }
    static V select(V mask, V a, V b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
};

} // namespace
} // namespace brv::qwelt
