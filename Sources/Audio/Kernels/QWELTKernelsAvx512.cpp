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

// The rate changers move frames and double them, nothing else: bound by stores, which a
// 64-byte vector makes a quarter as many as the baseline's 16-byte ones. An output that starts
// on a 16-byte boundary first gets the frames that bring its stores onto a 64-byte one (a
// store across two cache lines costs about two); one off by 8 bytes never gets there, and
// stores unaligned.

void interp2Avx512(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    const double* in = call->pointers[1];
    const int32_t n = call->frames;
    // Frame i becomes out[2i] = in[i] + in[i], out[2i + 1] = +0.
    auto frame = [&](int32_t i) {
        const __m128d x = _mm_load_sd(in + i);
        _mm_storeu_pd(out + 2 * i, _mm_unpacklo_pd(_mm_add_sd(x, x), _mm_setzero_pd()));
    };
    int32_t i = 0;
    if (reinterpret_cast<uintptr_t>(out) % 16 == 0)
        for (; i < n && reinterpret_cast<uintptr_t>(out + 2 * i) % 64 != 0; ++i)
            frame(i);
    const __m512i low = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i high = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d zero = _mm512_setzero_pd();
    for (; i + 8 <= n; i += 8) {
        const __m512d x = _mm512_loadu_pd(in + i);
        const __m512d twice = _mm512_add_pd(x, x);
        _mm512_storeu_pd(out + 2 * i, _mm512_permutex2var_pd(twice, low, zero));
        _mm512_storeu_pd(out + 2 * i + 8, _mm512_permutex2var_pd(twice, high, zero));
    }
    for (; i < n; ++i)
        frame(i);
}

namespace {

// out[i] = in[2i + odd]; in place (out == in) every step loads its inputs, at or after its
// outputs, before it stores.
template <bool odd>
void decimate2(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    const double* in = call->pointers[1];
    const int32_t n = call->frames;
    // The even kernel reads in[2n − 2] at most, never in[2n − 1], which an input of 2n − 1
    // frames lacks: its vectors stop a frame short of n.
    const int32_t whole = odd ? n : n - 1;
    int32_t i = 0;
    for (; i < n && reinterpret_cast<uintptr_t>(out + i) % 64 != 0; ++i)
        _mm_store_sd(out + i, _mm_load_sd(in + 2 * i + (odd ? 1 : 0)));
    const __m512i pick = odd ? _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1) : _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    for (; i + 8 <= whole; i += 8) {
        const __m512d a = _mm512_loadu_pd(in + 2 * i);
        const __m512d b = _mm512_loadu_pd(in + 2 * i + 8);
        _mm512_storeu_pd(out + i, _mm512_permutex2var_pd(a, pick, b));
    }
    for (; i < n; ++i)
        _mm_store_sd(out + i, _mm_load_sd(in + 2 * i + (odd ? 1 : 0)));
}

} // namespace

void decim2Avx512(const QWELTKernelCall* call) { decimate2<false>(call); }
void decim2sAvx512(const QWELTKernelCall* call) { decimate2<true>(call); }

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
