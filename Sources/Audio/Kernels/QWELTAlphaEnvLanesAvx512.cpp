// The alpha envelope followers' lanes at the AVX-512 level: the comparisons give mask
// registers, so each stage's four selects are one compare and four blends where the SSE2 and
// AVX builds spend three instructions on each select. Built in its own object library with -mavx512f -mavx512vl -mavx512dq -ffp-contract=off: no FMA,
// whose fused rounding would give a lane other bits than the baseline's.
#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
#error "QWELTAlphaEnvLanesAvx512.cpp must be built with -mavx512f -mavx512vl -mavx512dq"
#endif

#include "Audio/Kernels/QWELTAlphaEnvFollower.h"
#include "Audio/Kernels/QWELTVecAvx512.h"

namespace brv {

namespace {

template <class VA, alphaenv::Direction kDirection>
bool runSplitWith(const QWELTAlphaEnvLane* lanes, int32_t count, int32_t fed, int32_t frames)
{
    if (fed <= 2)
        return alphaenv::runChainedSplit<VA, qwelt::VecAvx512x2, kDirection>(lanes, count, frames);
    if (fed <= 4)
        return alphaenv::runChainedSplit<VA, qwelt::VecAvx512x4, kDirection>(lanes, count, frames);
    return alphaenv::runChainedSplit<VA, qwelt::VecAvx512, kDirection>(lanes, count, frames);
}

// The vector width follows the lanes' count: a divide costs the same whatever its width, but
// lanes a vector carries beyond the count still cost their share of every other instruction.
// Chained lanes that fit one vector run in it, each at its own lag: as two vectors side by
// side (the lanes without a source and those that follow another) the product's six lanes
// kept the divider busy with eight divides a step, one vector takes four (on AMD Zen 5 the
// call ran about 12% faster so, although a comparison into a mask register takes longer at
// the full width). More lanes run as two vectors, each as wide as its lanes need.
//
// The one vector pays at the call's ends: there its lanes of different lags start and stop
// on different steps, and each such step selects every lane's stage, level and output apart,
// about twice a steady step's cost, over the lag and the skew (sixteen steps a call). Two
// vectors of one lag each take their ends whole. A short call is mostly ends, so it runs as
// two vectors: the product's two feeding and four fed lanes took 240 to 360 ns less a call
// so from 1 to 64 frames on an AVX-512 Xeon (of 510 ns at 1 frame, 1090 at 32), and about
// as long at 128 frames, beyond which the one vector gains.
constexpr int32_t kOneVectorFrom = 128;

template <alphaenv::Direction kDirection>
void run(const QWELTAlphaEnvLane* lanes, int32_t count, int32_t frames)
{
    if (frames >= kOneVectorFrom && count > 1 && count <= qwelt::VecAvx512::kLanes &&
        alphaenv::hasSources(lanes, count)) {
        alphaenv::runChainedMixed<qwelt::VecAvx512, kDirection>(lanes, count, frames);
        return;
    }
    if (frames > 0 && count > 1 && alphaenv::hasSources(lanes, count)) {
        int32_t first = 0;
        for (int32_t l = 0; l < count; ++l)
            first += alphaenv::chainLevel(lanes, count, l) == 0 ? 1 : 0;
        const bool ran = first <= 2   ? runSplitWith<qwelt::VecAvx512x2, kDirection>(lanes, count, count - first, frames)
                         : first <= 4 ? runSplitWith<qwelt::VecAvx512x4, kDirection>(lanes, count, count - first, frames)
                                      : runSplitWith<qwelt::VecAvx512, kDirection>(lanes, count, count - first, frames);
        if (ran)
            return;
    }
    if (count <= 2)
        alphaenv::runLanes<qwelt::VecAvx512x2, kDirection>(lanes, count, frames);
    else if (count <= 4)
        alphaenv::runLanes<qwelt::VecAvx512x4, kDirection>(lanes, count, frames);
    else
        alphaenv::runLanes<qwelt::VecAvx512, kDirection>(lanes, count, frames);
}

} // namespace

const QWELTAlphaEnvLanesTable* alphaEnvLanesAvx512()
{
    static const QWELTAlphaEnvLanesTable table = {{&run<alphaenv::Direction::Normal>,
                                                   &run<alphaenv::Direction::Inverse>,
                                                   &run<alphaenv::Direction::InverseHeld>}};
    return &table;
}

} // namespace brv
