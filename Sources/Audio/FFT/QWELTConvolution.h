#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class QWELTContext;
class QWELTConvSegment;
struct QWELTImpulseChunk;

/// A partitioned FFT convolution: filters a stream with a long impulse response at a fixed
/// latency of one base block L (the base block rounded up to a power of two). The response
/// is cut into runs of equal partitions whose size starts at L and grows along the response,
/// so the head is filtered with short transforms and the tail with long ones; the runs are
/// chosen once, at build, by the plan that minimises a measured cost model.
///
/// Output at frame t: y[t] = sum over taps tau of h[tau]·x[t − L − tau], where x before the
/// last reset counts as the first input frame after it (no start-up transient).
///
/// Owned by its user (the FIR filter module). build() runs where building is allowed and
/// allocates; requestReset() and process() run on the audio thread and allocate, lock and
/// log nothing. No lock of its own: a user that builds on one thread and processes on
/// another hands the built convolution over under its own lock. The kernel context is
/// borrowed and must outlive the convolution; it is used by one thread at a time.
class QWELTConvolution : public CPooled
{
public:
    /// The orders the cost model knows, and so the base blocks build accepts: 32 to 16384.
    static constexpr int32_t kLowestOrder = 5;
    static constexpr int32_t kHighestOrder = 14;

    QWELTConvolution() = default;
    /// Destroys the segments, last to first.
    ~QWELTConvolution() { destroySegments(); }

    /// Builds the convolution of totalTaps taps read from the chain at first (buffers of
    /// context; zeros past its end, nothing read beyond totalTaps) with base block baseBlock
    /// frames, replacing any earlier build. Without segments, and true: totalTaps of 0 or
    /// less, or a base block outside 32 .. 16384. False when a plan, buffer or node cannot
    /// be had or a kernel call is refused: the convolution is then left without segments and
    /// must not be used in place of the filter it should have been.
    [[nodiscard]] bool build(QWELTContext* context, int32_t baseBlock, int32_t totalTaps, const QWELTImpulseChunk* first);

    /// Chooses the runs for a response of totalTaps taps at base block baseBlock into
    /// plan(), without building anything; false when no plan applies (base block outside
    /// 32 .. 16384, no taps).
    bool searchPartitions(int32_t baseBlock, int32_t totalTaps);
    /// The runs chosen, as pairs (order − 5, partition count) in response order.
    const CSmallArray<int32_t, 32>& plan() const { return bestPlan; }

    /// The latency in frames: the base block rounded up to a power of two; 0 before a build
    /// with segments.
    int32_t latency() const { return segmentCount() > 0 ? int32_t{1} << baseOrder : 0; }
    int32_t segmentCount() const { return segments.count(); }
    QWELTConvSegment* segment(int32_t index) const { return segments[index]; }

    /// Makes every segment prime itself from the next input (the stream restarts).
    void requestReset();
    /// Filters frames frames (0 or more) of input into output (which must not overlap it):
    /// primes the segments that wait for a reset, then runs each in order. Without segments
    /// it writes zeros. Audio thread.
    void process(QWELTBufferHandle input, QWELTBufferHandle output, int32_t frames);

private:
    void search(double costSoFar, int32_t tapsLeft, int32_t order);
    void record(double cost, int32_t partitions);
    void destroySegments();

    QWELTContext* context = nullptr;                // borrowed, from the last build
    CSmallArray<QWELTConvSegment*, 3> segments;     // owned, in plan order
    int32_t baseOrder = 0;                          // b: L = 2^b
    int32_t topOrder = 13;                          // the largest order a plan may use
    double bestCost = 1e10;
    CSmallArray<int32_t, 32> bestPlan;              // room for a run of every order: no allocation
    CSmallArray<int32_t, 32> workingPlan;

    QWELTConvolution(const QWELTConvolution&) = delete;
    QWELTConvolution& operator=(const QWELTConvolution&) = delete;
};

} // namespace brv
