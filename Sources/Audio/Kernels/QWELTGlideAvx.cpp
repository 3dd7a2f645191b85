// The glide envelope loop and the release and sustain envelopes' lanes of the AVX level: four
// 64-bit lanes. No FMA: every lane rounds as the SSE2 build does, so both levels give the
// same bits.
#include "Audio/Kernels/QWELTGlideBodies.h"
#include "Audio/Kernels/QWELTGlideLanes.h"
#include "Audio/Kernels/QWELTVecAvx.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv::qwelt {
namespace {

constexpr GlideKernels kAvx = GlideBodies<VecAvx, TailSse2>::table("avx");

} // namespace

const GlideKernels& glideKernelsAvx() { return kAvx; }

} // namespace brv::qwelt

namespace brv {

const QWELTGlideLanesTable* glideLanesAvx()
{
    using namespace qwelt;
    static const QWELTGlideLanesTable table = {
        &glide::runReleaseLanes<VecAvx>,
        &runMixedLanes<glide::SustainFamily<VecAvx>>,
    };
    return &table;
}

} // namespace brv
