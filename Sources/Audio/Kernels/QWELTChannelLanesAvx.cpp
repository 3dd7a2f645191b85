// The steady biquad and first-order sections and the RMS smoothers of several channels at the
// AVX level: four lanes to a vector; the half-band filters a channel to a vector. Built in the
// kernels' AVX object library with -mavx and nothing more: no FMA, whose fused rounding would
// give a lane other bits than its one-lane kernel's.
#ifndef __AVX__
#error "QWELTChannelLanesAvx.cpp must be built with -mavx"
#endif

#include "Audio/Kernels/QWELTChannelLanes.h"
#include "Audio/Kernels/QWELTVecAvx.h"

namespace brv {

namespace {

using namespace qwelt;

template <class Group>
void run(const QWELTChannelLane* lanes, int32_t count, int32_t frames)
{
    runChannelLanes<Group>(lanes, count, frames);
}

/// A channel's four half-band lanes (branch a at the even and the odd frame, branch b at
/// both) in one vector.
struct PairsAvx
{
    static constexpr int kChannels = 1;
    using T = __m256d;
    using Carry = __m128d;   // its high lane: branch b's output of the frame before
    using Pair = __m128d;

    static T set(const double* v) { return _mm256_loadu_pd(v); }
    static void get(T v, double* to) { _mm256_storeu_pd(to, v); }
    static T add(T x, T y) { return _mm256_add_pd(x, y); }
    static T sub(T x, T y) { return _mm256_sub_pd(x, y); }
    static T mul(T x, T y) { return _mm256_mul_pd(x, y); }
    static T input(const double* const* in, int32_t i)
    {
        const __m128d x = _mm_loadu_pd(in[0] + 2 * i);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(x), x, 1);
    }
    static Carry carry(const double* s) { return _mm_set_pd(s[0], 0.0); }
    static void carried(Carry c, double* s) { _mm_storeh_pd(s, c); }
    static Pair output(T u, Carry& c)
    {
        // Even frame: a + b of the frame before; odd frame: a + b of the even frame.
        const __m128d b = _mm256_extractf128_pd(u, 1);
        const __m128d s = _mm_shuffle_pd(c, b, 1);
        c = b;
        return _mm_mul_pd(_mm_add_pd(_mm256_castpd256_pd128(u), s), _mm_set1_pd(0.5));
    }
    static void store(double* const* out, int32_t i, Pair y) { _mm_storeu_pd(out[0] + 2 * i, y); }
};

template <int N>
void runHalfBand(const QWELTChannelLane* lanes, int32_t count, int32_t pairs)
{
    runChannelLanes<halfband::Channels<PairsAvx, N>>(lanes, count, pairs);
}

} // namespace

const QWELTChannelLanesTable* channelLanesAvx()
{
    static const QWELTChannelLanesTable table = {
        &runMixedLanes<biquad::Family<VecAvx>>,
        {&run<rms::Smoother<VecAvx, 1>>, &run<rms::Smoother<VecAvx, 2>>},
        {&run<firstorder::Steady<VecAvx, firstorder::Output::LowPass>>,
         &run<firstorder::Steady<VecAvx, firstorder::Output::HighPass>>,
         &run<firstorder::Steady<VecAvx, firstorder::Output::HighPassGain>>},
        {&runHalfBand<2>, &runHalfBand<4>, &runHalfBand<6>, &runHalfBand<8>, &runHalfBand<10>, &runHalfBand<12>,
         &runHalfBand<14>, &runHalfBand<16>},
    };
    return &table;
}

} // namespace brv
