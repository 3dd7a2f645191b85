// The alpha envelope followers' lanes at the AVX level: four lanes to a vector. Built in its
// own object library with -mavx and nothing more: no FMA, whose fused rounding would give a
// lane other bits than the baseline's.
#ifndef __AVX__
#error "QWELTAlphaEnvLanesAvx.cpp must be built with -mavx"
#endif

#include "Audio/Kernels/QWELTAlphaEnvFollower.h"
#include "Audio/Kernels/QWELTVecAvx.h"

namespace brv {

namespace {

template <alphaenv::Direction kDirection>
void run(const QWELTAlphaEnvLane* lanes, int32_t count, int32_t frames)
{
    alphaenv::runLanes<qwelt::VecAvx, kDirection>(lanes, count, frames);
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
