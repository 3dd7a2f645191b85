// The alpha envelope followers' lanes at the AVX level: four lanes to a vector. Built in its
// own object library with -mavx and nothing more: no FMA, whose fused rounding would give a
// lane other bits than the baseline's.
#ifndef __AVX__
#error "QWELTAlphaEnvLanesAvx.cpp must be built with -mavx"
#endif

#include <immintrin.h>

#include "Audio/Kernels/QWELTAlphaEnvFollower.h"

namespace brv {

namespace {

struct VecAvx
{
    using T = __m256d;
    static constexpr int kLanes = 4;
    static T set1(double v) { return _mm256_set1_pd(v); }
    static T loadu(const double* p) { return _mm256_loadu_pd(p); }
    static T load(const double* const* p, int32_t k) { return _mm256_set_pd(p[3][k], p[2][k], p[1][k], p[0][k]); }
    static void store(double* const* p, int32_t k, T v)
    {
        const __m128d low = _mm256_castpd256_pd128(v);
        const __m128d high = _mm256_extractf128_pd(v, 1);
        _mm_storel_pd(p[0] + k, low);
        _mm_storeh_pd(p[1] + k, low);
        _mm_storel_pd(p[2] + k, high);
        _mm_storeh_pd(p[3] + k, high);
    }
    static T add(T a, T b) { return _mm256_add_pd(a, b); }
    static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
    static T div(T a, T b) { return _mm256_div_pd(a, b); }
    static T max(T a, T b) { return _mm256_max_pd(a, b); }    // a > b ? a : b, as MAXPD
    static T ge(T a, T b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static T le(T a, T b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static T orMask(T a, T b) { return _mm256_or_pd(a, b); }
    static T select(T mask, T a, T b) { return _mm256_blendv_pd(b, a, mask); }
};

template <alphaenv::Direction kDirection>
void run(const QWELTAlphaEnvLane* lanes, int32_t count, int32_t frames)
{
    alphaenv::runLanes<VecAvx, kDirection>(lanes, count, frames);
}

} // namespace

const QWELTAlphaEnvLanesTable* alphaEnvLanesAvx()
{
    static const QWELTAlphaEnvLanesTable table = {{&run<alphaenv::Direction::Normal>,
                                                   &run<alphaenv::Direction::Inverse>,
                                                   &run<alphaenv::Direction::InverseHeld>}};
    return &table;
}

} // namespace brv
