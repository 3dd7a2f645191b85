// The half-band filters of several channels at the AVX-512 level: two channels to a vector,
// each in four lanes (branch a at the even and the odd frame of a pair, branch b at both). No
// FMA (see QWELTVecAvx512.h): every lane rounds as the one-lane kernel's do.
#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
#error "QWELTChannelLanesAvx512.cpp must be built with -mavx512f -mavx512vl -mavx512dq"
#endif

#include <immintrin.h>

#include "Audio/Kernels/QWELTChannelLanes.h"
#include "Audio/Kernels/QWELTVecAvx512.h"

namespace brv {

namespace {

using namespace qwelt;

/// Two channels' half-band lanes, each channel's four after one another.
struct PairsAvx512 : VecAvx512
{
    static constexpr int kChannels = 2;
    static constexpr int kParts = 1;
    static constexpr bool kRegistersForSkew = true;   // 32 registers, a signal in one
    using Carry = __m512d;   // the last pair's values: lanes 3 and 7 hold branch b's last outputs
    using Pair = __m512d;    // lanes 0, 1 the first channel's outputs, 4, 5 the second's

    static void set(const double* values, V* parts) { parts[0] = _mm512_loadu_pd(values); }
    static void get(const V* parts, double* values) { _mm512_storeu_pd(values, parts[0]); }
    static void input(const double* const* in, int32_t i, V* parts)
    {
        const __m128d x0 = _mm_loadu_pd(in[0] + 2 * i);
        const __m128d x1 = _mm_loadu_pd(in[1] + 2 * i);
        const __m256d y0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(x0), x0, 1);
        const __m256d y1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(x1), x1, 1);
        parts[0] = _mm512_insertf64x4(_mm512_castpd256_pd512(y0), y1, 1);
    }
    static Carry carry(const double* s) { return _mm512_set_pd(s[1], 0.0, 0.0, 0.0, s[0], 0.0, 0.0, 0.0); }
    static void carried(Carry c, double* s)
    {
        alignas(64) double lanes[8];
        _mm512_store_pd(lanes, c);
        s[0] = lanes[3];
        s[1] = lanes[7];
    }
    static Pair output(const V* parts, Carry& c)
    {
        const V u = parts[0];
        // Even frame: a + b of the frame before (the carry's lane 3 or 7); odd frame: a + b of
        // the even frame. Lanes 2, 3, 6 and 7 of the sum are not used.
        const __m512i pick = _mm512_set_epi64(7, 7, 14, 7, 3, 3, 10, 3);
        const __m512d s = _mm512_permutex2var_pd(c, pick, u);
        c = u;
        return _mm512_mul_pd(_mm512_add_pd(u, s), _mm512_set1_pd(0.5));
    }
    static void store(double* const* out, int32_t i, Pair y)
    {
        _mm_storeu_pd(out[0] + 2 * i, _mm512_castpd512_pd128(y));
        _mm_storeu_pd(out[1] + 2 * i, _mm512_extractf64x2_pd(y, 2));
    }
};

template <int N>
void runHalfBand(const QWELTChannelLane* lanes, int32_t count, int32_t pairs)
{
    runChannelLanes<halfband::Channels<PairsAvx512, N>>(lanes, count, pairs);
}

} // namespace

const QWELTHalfBandLanesFn* halfBandLanesAvx512()
{
    static const QWELTHalfBandLanesFn runners[8] = {&runHalfBand<2>,  &runHalfBand<4>,  &runHalfBand<6>,
                                                    &runHalfBand<8>,  &runHalfBand<10>, &runHalfBand<12>,
                                                    &runHalfBand<14>, &runHalfBand<16>};
    return runners;
}

} // namespace brv
