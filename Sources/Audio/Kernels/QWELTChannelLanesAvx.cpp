// The steady biquad and first-order sections, the RMS smoothers and the meters of several
// channels at the AVX level: four lanes to a vector; the half-band filters a channel to a
// vector, or two to a pair of vectors. Built in the kernels' AVX object library with -mavx
// and nothing more: no FMA, whose fused rounding would give a lane other bits than its
// one-lane kernel's.
#ifndef __AVX__
#error "QWELTChannelLanesAvx.cpp must be built with -mavx"
#endif

#include "Audio/Kernels/QWELTChannelLanes.h"
#include "Audio/Kernels/QWELTMeterLanes.h"
#include "Audio/Kernels/QWELTVecAvx.h"
#include "Audio/Kernels/QWELTVecSse2.h"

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
struct PairsAvx : VecAvx
{
    static constexpr int kChannels = 1;
    static constexpr int kParts = 1;
    using Carry = __m128d;   // its high lane: branch b's output of the frame before
    using Pair = __m128d;

    static void set(const double* values, V* parts) { parts[0] = _mm256_loadu_pd(values); }
    static void get(const V* parts, double* values) { _mm256_storeu_pd(values, parts[0]); }
    static void input(const double* const* in, int32_t i, V* parts)
    {
        const __m128d x = _mm_loadu_pd(in[0] + 2 * i);
        parts[0] = _mm256_insertf128_pd(_mm256_castpd128_pd256(x), x, 1);
    }
    static Carry carry(const double* s) { return _mm_set_pd(s[0], 0.0); }
    static void carried(Carry c, double* s) { _mm_storeh_pd(s, c); }
    static Pair output(const V* u, Carry& c)
    {
        // Even frame: a + b of the frame before; odd frame: a + b of the even frame.
        const __m128d b = _mm256_extractf128_pd(u[0], 1);
        const __m128d s = _mm_shuffle_pd(c, b, 1);
        c = b;
        return _mm_mul_pd(_mm_add_pd(_mm256_castpd256_pd128(u[0]), s), _mm_set1_pd(0.5));
    }
    static void store(double* const* out, int32_t i, Pair y) { _mm_storeu_pd(out[0] + 2 * i, y); }
};

/// Two channels' half-band lanes in two vectors, one a branch: each holds the branch at the
/// even and the odd frame of the first channel, then of the second. Beside PairsAvx it builds
/// no input twice over, and the outputs' additions find both branches in place.
struct PairsAvxTwo : VecAvx
{
    static constexpr int kChannels = 2;
    static constexpr int kParts = 2;
    using Carry = __m256d;   // its lanes 1 and 3: each channel's branch b output of the frame before
    using Pair = __m256d;    // lanes 0, 1 the first channel's outputs, 2, 3 the second's

    static void set(const double* values, V* parts)
    {
        parts[0] = _mm256_set_pd(values[5], values[4], values[1], values[0]);
        parts[1] = _mm256_set_pd(values[7], values[6], values[3], values[2]);
    }
    static void get(const V* parts, double* values)
    {
        double a[4], b[4];
        _mm256_storeu_pd(a, parts[0]);
        _mm256_storeu_pd(b, parts[1]);
        for (int k = 0; k < 2; ++k) {
            values[4 * k] = a[2 * k];
            values[4 * k + 1] = a[2 * k + 1];
            values[4 * k + 2] = b[2 * k];
            values[4 * k + 3] = b[2 * k + 1];
        }
    }
    static void input(const double* const* in, int32_t i, V* parts)
    {
        parts[0] = parts[1] =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(in[0] + 2 * i)), _mm_loadu_pd(in[1] + 2 * i), 1);
    }
    static Carry carry(const double* s) { return _mm256_set_pd(s[1], 0.0, s[0], 0.0); }
    static void carried(Carry c, double* s)
    {
        double lanes[4];
        _mm256_storeu_pd(lanes, c);
        s[0] = lanes[1];
        s[1] = lanes[3];
    }
    static Pair output(const V* u, Carry& c)
    {
        // Even frame: a + b of the frame before; odd frame: a + b of the even frame.
        const __m256d s = _mm256_shuffle_pd(c, u[1], 5);
        c = u[1];
        return _mm256_mul_pd(_mm256_add_pd(u[0], s), _mm256_set1_pd(0.5));
    }
    static void store(double* const* out, int32_t i, Pair y)
    {
        _mm_storeu_pd(out[0] + 2 * i, _mm256_castpd256_pd128(y));
        _mm_storeu_pd(out[1] + 2 * i, _mm256_extractf128_pd(y, 1));
    }
};

template <int N>
void runHalfBand(const QWELTChannelLane* lanes, int32_t count, int32_t pairs)
{
    if (count >= 2)
        runChannelLanes<halfband::Channels<PairsAvxTwo, N>>(lanes, count, pairs);
    else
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

namespace {

// Two meter lanes in 128-bit vectors with a mask's select in one blend, which the envelopes'
// recursions wait for (the SSE2 form takes two operations). Four lanes keep VecAvx's select:
// the 256-bit blend made them slower (AMD Zen 5, the transient meter's four lanes: 6.4 ns a
// frame against 4.5).
struct MeterVec2 : VecSse2
{
    static V select(V mask, V a, V b) { return _mm_blendv_pd(b, a, mask); }
};

// Groups of four, a rest of one or two in a group of two.
template <QWELTMeterRule kRule>
void runMeters(const QWELTMeterLane* lanes, int32_t count, int32_t frames)
{
    if (frames < 1)
        return;
    for (int32_t first = 0; first < count; first += 4) {
        const int32_t n = count - first < 4 ? count - first : 4;
        if (n <= 2)
            meter::runGroup<MeterVec2, kRule>(lanes + first, n, frames);
        else
            meter::runGroup<VecAvx, kRule>(lanes + first, n, frames);
    }
}

} // namespace

const QWELTMeterLanesFn* meterLanesAvx()
{
    static constexpr QWELTMeterLanesFn kRunners[kQWELTMeterRules] = {
        &runMeters<QWELTMeterRule::Max>, &runMeters<QWELTMeterRule::Min>, &runMeters<QWELTMeterRule::MinRatio>,
        &runMeters<QWELTMeterRule::DiffRatio>, &runMeters<QWELTMeterRule::DiffPowers>};
    return kRunners;
}

} // namespace brv
