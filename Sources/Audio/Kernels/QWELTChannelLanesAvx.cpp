// The steady biquad and first-order sections and the RMS smoothers of several channels at the
// AVX level: four lanes to a vector. Built in the kernels' AVX object library with -mavx and nothing more: no
// FMA, whose fused rounding would give a lane other bits than its one-lane kernel's.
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

} // namespace

const QWELTChannelLanesTable* channelLanesAvx()
{
    static const QWELTChannelLanesTable table = {
        &runMixedLanes<biquad::Family<VecAvx>>,
        {&run<rms::Smoother<VecAvx, 1>>, &run<rms::Smoother<VecAvx, 2>>},
        {&run<firstorder::Steady<VecAvx, firstorder::Output::LowPass>>,
         &run<firstorder::Steady<VecAvx, firstorder::Output::HighPass>>,
         &run<firstorder::Steady<VecAvx, firstorder::Output::HighPassGain>>},
    };
    return &table;
}

} // namespace brv
