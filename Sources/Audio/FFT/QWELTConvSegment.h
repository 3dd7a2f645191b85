#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CAllocator.h"

namespace brv {

class QWELTContext;
class CQWELTRealDFTWorkspace;
struct QWELTKernelDesc;
struct QWELTRealDFTPlan;
struct QWELTTapCursor;

/// A buffer of 2N values of a segment: an input block pair, a filter spectrum, an
/// accumulated spectrum or an output block. Owned by its segment.
struct QWELTConvNode : CPooled
{
    QWELTConvNode* next = nullptr;
    int32_t writtenBins = 0;                    // bins holding data since the node last became empty
    QWELTContext* context = nullptr;            // borrowed
    QWELTBufferHandle buffer = kQWELTNoBuffer;  // 16·N bytes, held once
};

/// A singly linked queue (or stack) of nodes: head, tail and count.
struct QWELTConvNodeList
{
    QWELTConvNode* head = nullptr;
    QWELTConvNode* tail = nullptr;
    int32_t count = 0;

    void pushBack(QWELTConvNode* node);
    void pushFront(QWELTConvNode* node);
    /// The head, unlinked; null when empty.
    QWELTConvNode* popFront();
};

/// One run of a partitioned convolution: P partitions of N = 2^order taps, filtered as an
/// overlap-save convolution in the frequency domain with a ring of P spectral accumulators.
/// Whatever N is, its output lags the input by the convolution's base block L, because the
/// run's taps start at offset N − L of the response (QWELTConvolution chooses the runs).
///
/// Owned by its QWELTConvolution. init() runs where building is allowed (it allocates);
/// reset() and process() run on the audio thread and allocate, lock and log nothing: every
/// node and buffer they use was made by init(). The kernel context is borrowed and must
/// outlive the segment; it is used by one thread at a time.
class QWELTConvSegment : public CPooled
{
public:
    QWELTConvSegment() = default;
    /// Gives every buffer back to the context and the plan back to the workspace.
    ~QWELTConvSegment();

    /// Sets the run up: a plan of order + 1 from the context's real-DFT workspace, the
    /// history, the nodes, and P filter spectra from the next P·N taps of cursor (zeros past
    /// its end), each scaled by 1 / (2N) so that the unscaled inverse transform gives the
    /// output itself. first: this run writes the output, every other one adds to it. order 5
    /// to 14, partitions 1 or more. False when a plan, node or buffer cannot be had or a
    /// kernel call is refused: the segment must then be destroyed, not run.
    [[nodiscard]] bool init(QWELTContext* owner, int32_t order, int32_t partitions, bool first,
                            QWELTTapCursor& cursor);

    /// Makes the next reset() prime the segment (the owner's stream restarts).
    void requestReset() { needsReset = true; }
    /// When a reset was requested (and after init): primes the segment as if its input had
    /// always been input[0], so that its first N output frames are input[0] times the sum of
    /// its taps. input addresses at least one frame. Audio thread.
    void reset(QWELTBufferHandle input);
    /// Filters frames frames (0 or more) of input into output: written by the first run,
    /// added to by the others; a reset still requested is made first, from input[0]. output
    /// must not overlap input. Any split of a stream into calls gives the same bits. Audio
    /// thread.
    void process(QWELTBufferHandle input, QWELTBufferHandle output, int32_t frames);

    int32_t order() const { return blockOrder; }
    int32_t partitions() const { return partitionCount; }
    /// The plan lent to this segment (tests look at sharing through it).
    const QWELTRealDFTPlan* plan() const { return dftPlan; }

private:
    /// A node from the pool, or a new one with a buffer of 2N values (set-up only: the pool
    /// holds enough for processing).
    QWELTConvNode* takeNode();
    bool run(const QWELTKernelDesc& desc, int32_t frames, double scalar, QWELTBufferHandle h0,
             QWELTBufferHandle h1 = kQWELTNoBuffer, QWELTBufferHandle h2 = kQWELTNoBuffer);
    bool transform(const QWELTKernelDesc& desc, QWELTConvNode* node);
    void blockEnd();
    void releaseList(QWELTConvNodeList& list);
    void releaseNode(QWELTConvNode* node);

    bool needsReset = false;
    QWELTContext* context = nullptr;                // borrowed
    const QWELTKernelDesc* outputKernel = nullptr;  // QWELT_copy for the first run, else QWELT_add2i
    int32_t blockOrder = 0;                         // o
    int32_t blockFrames = 0;                        // N = 2^o
    int32_t partitionCount = 0;                     // P
    bool firstSegment = false;
    int32_t binCount = 0;                           // N + 1
    QWELTRealDFTPlan* dftPlan = nullptr;            // order o + 1, lent by workspace
    CQWELTRealDFTWorkspace* workspace = nullptr;    // borrowed (the context owns it)
    QWELTBufferHandle scaledFirstInput = kQWELTNoBuffer;  // 1 value: v[0]·2N
    QWELTBufferHandle steadyOutput = kQWELTNoBuffer;      // 1 value: v[0]·(sum of the run's taps)
    QWELTBufferHandle dcSum = kQWELTNoBuffer;             // 1 value: sum of the filter spectra's DC bins
    QWELTBufferHandle history = kQWELTNoBuffer;           // N values: the previous input block
    QWELTConvNode* inputNode = nullptr;             // collects the current input block
    QWELTConvNode* outputNode = nullptr;            // its first N values are the block being played
    int32_t inputCountdown = 0;                     // frames until the input block ends
    int32_t outputCountdown = 0;                    // frames until the output block ends (always equal)
    bool resetPending = false;                      // the next block end adds the constant past
    QWELTConvNodeList accumulators;                 // spectra of the next P output blocks, next first
    QWELTConvNodeList filters;                      // H_0 .. H_(P-1) in response order
    QWELTConvNodeList pool;                         // idle nodes, buffers kept

    QWELTConvSegment(const QWELTConvSegment&) = delete;
    QWELTConvSegment& operator=(const QWELTConvSegment&) = delete;
};

} // namespace brv
