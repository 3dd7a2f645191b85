// The elementwise kernels of the AVX-512 level: eight frames a step, the SSE2 build's one-lane
// tail (EVEX- or VEX-encoded here) for the frames before an aligned store and after the last
// whole vector; and the denormal guard, eight frames a step. No FMA (see QWELTVecAvx512.h):
// every frame rounds as the SSE2 build's do.
#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
#error "QWELTKernelsAvx512.cpp must be built with -mavx512f -mavx512vl -mavx512dq"
#endif

#include "Audio/Kernels/QWELTKernelBodies.h"
#include "Audio/Kernels/QWELTNoise.h"
#include "Audio/Kernels/QWELTVecAvx512.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv::qwelt {
namespace {

constexpr ElementwiseKernels kAvx512 = Elementwise<VecAvx512, TailSse2>::table("avx512");

} // namespace

const ElementwiseKernels& elementwiseKernelsAvx512()
{
    return kAvx512;
}

} // namespace brv::qwelt

namespace brv::noise {

// The eight frames of a step take their generator values x·A^k + C_k (k = 1 .. 8) from the
// step's x in one vector multiply; only x·A^8 + C_8 chains the steps.
void denormAvx512(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    double* state = call->pointers[1];
    const double* in = call->pointers[2];
    const int32_t n = call->frames;
    auto steps = [](auto of) {
        return _mm256_setr_epi32(static_cast<int>(of(1)), static_cast<int>(of(2)), static_cast<int>(of(3)),
                                 static_cast<int>(of(4)), static_cast<int>(of(5)), static_cast<int>(of(6)),
                                 static_cast<int>(of(7)), static_cast<int>(of(8)));
    };
    const __m256i multipliers = steps(noiseMultiplier), increments = steps(noiseIncrement);
    const __m256i signBit = _mm256_set1_epi32(static_cast<int>(kNoiseSignBit));
    const __m512d offset = _mm512_set1_pd(kNoiseOffset), noise = _mm512_set1_pd(kNoiseByBit[1]);
    constexpr uint32_t kMultiplier8 = noiseMultiplier(8), kIncrement8 = noiseIncrement(8);
    uint32_t x = loadGenerator(state);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i values =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(x)), multipliers), increments);
        // Where bit 23 is clear the frame adds kNoiseByBit[0], +0, as the zeroed lane does.
        const __m512d added = _mm512_maskz_mov_pd(_mm256_test_epi32_mask(values, signBit), noise);
        _mm512_storeu_pd(out + i, _mm512_add_pd(_mm512_sub_pd(_mm512_loadu_pd(in + i), offset), added));
        x = x * kMultiplier8 + kIncrement8;
    }
    for (; i < n; ++i) {
        x = x * kNoiseMultiplier + kNoiseIncrement;
        out[i] = guardedFrame(in[i], x);
    }
    storeGenerator(state, x);
}

} // namespace brv::noise
