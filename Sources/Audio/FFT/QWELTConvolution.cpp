/*
 * Cuts a long impulse response into runs of equal partitions, builds a segment for each run and
 * sums their outputs. build searches the candidate plans depth first, keeps the cheapest in
 * bestPlan, and lets the segments draw their taps in turn from one shared cursor. process keeps
 * plan order because the first segment writes the output and the others add to it.
 */
#include "Audio/FFT/QWELTConvolution.h"

#include <cstring>

#include "Audio/FFT/QWELTConvSegment.h"
#include "Audio/FFT/QWELTTapCursor.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

namespace brv {

namespace {

// The measured fixed cost of a run of each order from 5 to 14, and what every partition of
// any order adds: the search weighs few long partitions against many short ones with them.
constexpr double kRunCost[] = {
    0.002119005,            // 5
    0.00217909125,          // 6
    0.00232524140625,       // 7
    0.00255607734375,       // 8
    0.00267597421875,       // 9
    0.002956078125,         // 10
    0.00316796484375,       // 11
    0.004176580078125,      // 12
    0.0059840771484375,     // 13
    0.00685213439941406,    // 14
};
constexpr double kPartitionCost = 0.000994214904606;
constexpr double kNoPlanCost = 1e10;
// Base blocks from 8192 on may use partitions of 2^14; smaller ones stop at 2^13.
constexpr int32_t kLargeBaseBlock = 8192;

// The bit length of n (0 for 0).
int32_t bitLength(uint32_t n)
{
    int32_t bits = 0;
    while (n != 0) {
        ++bits;
        n >>= 1;
    }
    return bits;
}

int32_t ceilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

} // namespace

void QWELTConvolution::destroySegments()
{
    for (int32_t i = segments.count() - 1; i >= 0; --i)
        delete segments[i];
    segments.destroy();
}

bool QWELTConvolution::searchPartitions(int32_t baseBlock, int32_t totalTaps)
{
    bestCost = kNoPlanCost;
    bestPlan.resize(0);
    workingPlan.resize(0);
    if (baseBlock < 1 << kLowestOrder || baseBlock > 1 << kHighestOrder || totalTaps <= 0)
        return false;
    // Rounds up to a power of two: a base block of 100 gives bitLength(99) = 7, so L = 128, and
    // 128 itself gives 7 as well.
    baseOrder = bitLength(static_cast<uint32_t>(baseBlock - 1));
    topOrder = baseBlock < kLargeBaseBlock ? 13 : 14;
    search(0.0, totalTaps, baseOrder);
    return !bestPlan.isEmpty();
}

void QWELTConvolution::record(double cost, int32_t partitions)
{
    // On a tie the plan found first stays.
    if (!(cost < bestCost))
        return;
    bestCost = cost;
    // workingPlan ends with the order of the run being closed, so the copy needs just the
    // partition count to complete its last pair.
    bestPlan.resize(workingPlan.count() + 1);
    std::memcpy(bestPlan.data(), workingPlan.data(), sizeof(int32_t) * static_cast<size_t>(workingPlan.count()));
    bestPlan[workingPlan.count()] = partitions;
}

void QWELTConvolution::search(double costSoFar, int32_t tapsLeft, int32_t order)
{
    if (order > topOrder)
        return;
    const int32_t depth = workingPlan.count();
    workingPlan.append(order - kLowestOrder);
    const double runCost = costSoFar + kRunCost[order - kLowestOrder];
    const int32_t size = int32_t{1} << order;
    if (order == topOrder) {
        // The top order takes all the remaining taps, however many partitions that needs.
        const int32_t f = ceilDiv(tapsLeft, size);
        record(runCost + f * kPartitionCost, f);
    } else {
        for (int32_t j = 1; order + j <= topOrder; ++j) {
            // With L = 32 and j = 2, three partitions of 32 cover 96 taps, and the next run, of
            // 128-tap partitions, starts at 128 − 32 = 96. That head start offsets its longer
            // block delay, so its output still lags by L.
            const int32_t m = (int32_t{1} << j) - 1;
            const int64_t covered = int64_t{m} * size;
            if (covered < tapsLeft) {
                workingPlan.append(m);
                search(runCost + m * kPartitionCost, tapsLeft - static_cast<int32_t>(covered), order + j);
                workingPlan.resize(depth + 1);
            } else {
                // Every longer step covers the rest with the same partitions, at the same cost.
                const int32_t f = ceilDiv(tapsLeft, size);
                // For L = 32 and 100 taps this records four partitions of 32 at about 0.0061,
                // which beats one of 32 and two of 64 at about 0.0073.
                record(runCost + f * kPartitionCost, f);
                break;
            }
        }
    }
    workingPlan.resize(depth);
}

bool QWELTConvolution::build(QWELTContext* owner, int32_t baseBlock, int32_t totalTaps, const QWELTImpulseChunk* first)
{
    destroySegments();
    // Kept even when no segments follow, because process needs it to write zeros.
    context = owner;
    if (owner == nullptr)
        return false;
    if (!searchPartitions(baseBlock, totalTaps))
        return true;

    QWELTTapCursor cursor;
    cursor.start(first, totalTaps);
    for (int32_t k = 0; k + 1 < bestPlan.count(); k += 2) {
        auto* segment = appendOwned(segments, new QWELTConvSegment());
        if (segment == nullptr
            || !segment->init(owner, bestPlan[k] + kLowestOrder, bestPlan[k + 1], k == 0, cursor)) {
            destroySegments();
            return false;
        }
    }
    return true;
}

void QWELTConvolution::requestReset()
{
    for (QWELTConvSegment* segment : segments)
        segment->requestReset();
}

void QWELTConvolution::process(QWELTBufferHandle input, QWELTBufferHandle output, int32_t frames)
{
    // Returns before any reset, which would read the first input frame.
    if (frames <= 0)
        return;
    if (segments.isEmpty()) {
        // The output buffer comes from the pool with whatever its last holder left in it.
        if (context != nullptr)
            context->run(kQWELT_fill0, frames, 0.0, output);
        return;
    }
    for (QWELTConvSegment* segment : segments)
        segment->reset(input);
    for (QWELTConvSegment* segment : segments)
        segment->process(input, output, frames);
}

} // namespace brv
