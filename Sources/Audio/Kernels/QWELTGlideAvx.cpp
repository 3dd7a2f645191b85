// The glide envelope loop of the AVX level: four 64-bit lanes. No FMA: every lane rounds as
// the SSE2 build does, so both levels give the same bits.
#ifndef __AVX__
#error "QWELTGlideAvx.cpp must be built with -mavx"
#endif
#ifdef __FMA__
#error "QWELTGlideAvx.cpp must give the SSE2 build's bits: build it without FMA"
#endif
#include <immintrin.h>

#include "Audio/Kernels/QWELTGlideBodies.h"

namespace brv::qwelt {
namespace {

struct VecGlideAvx
{
    using V = __m256d;
    static constexpr int32_t kLanes = 4;
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    static V sqrt(V a) { return _mm256_sqrt_pd(a); }
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    static V neg(V a) { return _mm256_xor_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull)))); }
    static V cmpGt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static V select(V mask, V a, V b) { return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b)); }
};

constexpr GlideKernels kAvx = GlideBodies<VecGlideAvx>::table("avx");

} // namespace

const GlideKernels& glideKernelsAvx() { return kAvx; }

} // namespace brv::qwelt
