/*
 * Runs one stretch of a partitioned convolution by overlap-save. process collects input and plays
 * the finished output block; at each full block blockEnd turns the input into a spectrum,
 * multiplies it into the accumulators and inverts the head one for playing. Nodes circulate
 * between input, accumulators, output and pool, and the pool holds one idle node between block
 * ends, so processing needs no new buffer. init must succeed before process is called.
 */
#include "Audio/FFT/QWELTConvSegment.h"

#include "Audio/FFT/CQWELTRealDFTWorkspace.h"
#include "Audio/FFT/QWELTRealDFTPlan.h"
#include "Audio/FFT/QWELTTapCursor.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

// --- node lists

void QWELTConvNodeList::pushBack(QWELTConvNode* node)
{
    node->next = nullptr;
    if (tail != nullptr)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
}

void QWELTConvNodeList::pushFront(QWELTConvNode* node)
{
    node->next = head;
    head = node;
    if (tail == nullptr)
        tail = node;
    ++count;
}

QWELTConvNode* QWELTConvNodeList::popFront()
{
    QWELTConvNode* node = head;
    if (node == nullptr)
        return nullptr;
    head = node->next;
    // Without this the next pushBack would link its node behind one that has left the list.
    if (head == nullptr)
        tail = nullptr;
    node->next = nullptr;
    --count;
    return node;
}

// --- segment

QWELTConvSegment::~QWELTConvSegment()
{
    releaseNode(inputNode);
    releaseNode(outputNode);
    releaseList(accumulators);
    releaseList(filters);
    releaseList(pool);
    if (context != nullptr) {
        context->releaseBuffer(history);
        context->releaseBuffer(dcSum);
        context->releaseBuffer(steadyOutput);
        context->releaseBuffer(scaledFirstInput);
    }
    if (workspace != nullptr)
        workspace->giveBack(dftPlan);
}

void QWELTConvSegment::releaseNode(QWELTConvNode* node)
{
    if (node == nullptr)
        return;
    node->context->releaseBuffer(node->buffer);
    delete node;
}

void QWELTConvSegment::releaseList(QWELTConvNodeList& list)
{
    while (QWELTConvNode* node = list.popFront())
        releaseNode(node);
}

bool QWELTConvSegment::run(const QWELTKernelDesc& desc, int32_t frames, double scalar, QWELTBufferHandle h0,
                           QWELTBufferHandle h1, QWELTBufferHandle h2)
{
    return context->run(desc, frames, scalar, h0, h1, h2);
}

bool QWELTConvSegment::transform(const QWELTKernelDesc& desc, QWELTConvNode* node)
{
    return run(desc, 2 * blockFrames, 0.0, node->buffer, dftPlan->planHandle, dftPlan->workBuffer);
}

QWELTConvNode* QWELTConvSegment::takeNode()
{
    if (QWELTConvNode* node = pool.popFront()) {
        node->writtenBins = 0;
        return node;
    }
    auto* node = new QWELTConvNode();
    if (node == nullptr)
        return nullptr;
    node->context = context;
    node->buffer = context->acquireBuffer(16 * blockFrames);
    if (node->buffer == kQWELTNoBuffer) {
        delete node;
        return nullptr;
    }
    return node;
}

bool QWELTConvSegment::init(QWELTContext* owner, int32_t order, int32_t partitions, bool first,
                            QWELTTapCursor& cursor)
{
    BRV_SOFT_ASSERT_RETURN(owner != nullptr && order >= 5 && order <= 14 && partitions >= 1 && context == nullptr,
                           false);
    context = owner;
    blockOrder = order;
    blockFrames = int32_t{1} << order;
    partitionCount = partitions;
    binCount = blockFrames + 1;
    firstSegment = first;
    outputKernel = first ? &kQWELT_copy : &kQWELT_add2i;

    workspace = CQWELTRealDFTWorkspace::obtain(context);
    if (workspace == nullptr)
        return false;
    dftPlan = workspace->take(order + 1);
    if (dftPlan == nullptr)
        return false;

    history = context->acquireBuffer(8 * blockFrames);
    inputNode = takeNode();
    outputNode = takeNode();
    dcSum = context->acquireBuffer(8);
    // Taken here rather than at each reset, so that a reset on the audio thread never grows a
    // slot.
    scaledFirstInput = context->acquireBuffer(8);
    steadyOutput = context->acquireBuffer(8);
    if (history == kQWELTNoBuffer || inputNode == nullptr || outputNode == nullptr || dcSum == kQWELTNoBuffer
        || scaledFirstInput == kQWELTNoBuffer || steadyOutput == kQWELTNoBuffer)
        return false;
    if (!run(kQWELT_fill0, 1, 0.0, dcSum))
        return false;

    const double scale = dftPlan->scale;
    for (int32_t i = 0; i < partitions; ++i) {
        QWELTConvNode* filter = takeNode();
        if (filter == nullptr)
            return false;
        // Listed before it is filled, so that a failure further down leaves it where the
        // destructor releases it.
        filters.pushBack(filter);
        const int32_t filled = cursor.copyScaled(context, filter->buffer, blockFrames, scale);
        if (filled < 0)
            return false;
        // The response may end inside a partition: with N = 32 and 4 taps left, 28 zeros follow
        // them.
        if (filled < blockFrames && !run(kQWELT_fill0, blockFrames - filled, 0.0, advanceHandle(filter->buffer, filled)))
            return false;
        // The zero upper half pads N taps to the transform length 2N, which keeps wrap-around
        // errors out of the first N results.
        if (!run(kQWELT_fill0, blockFrames, 0.0, advanceHandle(filter->buffer, blockFrames)))
            return false;
        // Bin 0 is the sum of this partition's scaled taps, so dcSum gathers the run's tap sum
        // times scale. It exists only after the transform.
        if (!transform(kQWELT_rdftf, filter) || !run(kQWELT_add2i, 1, 0.0, dcSum, filter->buffer))
            return false;
        QWELTConvNode* accumulator = takeNode();
        if (accumulator == nullptr)
            return false;
        accumulators.pushBack(accumulator);
    }
    // The node that replaces the input node at each block end: with it in the pool, the
    // processing never has to make one.
    QWELTConvNode* spare = takeNode();
    if (spare == nullptr)
        return false;
    pool.pushFront(spare);
    needsReset = true;
    return true;
}

void QWELTConvSegment::reset(QWELTBufferHandle input)
{
    if (!needsReset)
        return;
    // A block pair of 2N equal values v[0] has 2N·v[0] at DC and nothing elsewhere: N = 32 and
    // v[0] = 0.5 give 32. Multiplying by dcSum then cancels the scale and leaves v[0] times the
    // plain tap sum.
    run(kQWELT_mulc, 1, 1.0 / dftPlan->scale, scaledFirstInput, input);
    run(kQWELT_mul2, 1, 0.0, steadyOutput, scaledFirstInput, dcSum);
    resetPending = true;
    inputCountdown = outputCountdown = blockFrames;
    // The first N output frames depend only on input from before the reset, so the whole output
    // block is the steady value, and history stands in for the previous input block.
    run(kQWELT_filld, blockFrames, 0.0, history, input);
    run(kQWELT_filld, blockFrames, 0.0, outputNode->buffer, steadyOutput);
    // Old sums need no clearing: an accumulator marked empty is overwritten by its next product.
    for (QWELTConvNode* a = accumulators.head; a != nullptr; a = a->next)
        a->writtenBins = 0;
    needsReset = false;
}

void QWELTConvSegment::process(QWELTBufferHandle input, QWELTBufferHandle output, int32_t frames)
{
    // A segment that was never primed has no history to play: it primes itself from this
    // input, as its owner's reset would have.
    if (needsReset && frames > 0)
        reset(input);
    while (frames > 0) {
        // A piece never crosses a block end. With N = 32 and 20 frames already collected, a call
        // of 48 runs as 12, 32 and 4.
        int32_t piece = frames < inputCountdown ? frames : inputCountdown;
        piece = piece < outputCountdown ? piece : outputCountdown;
        const int32_t pos = blockFrames - inputCountdown;
        // New samples go to pos and those one block older, from history, to N + pos; history then
        // takes the new ones. With the current block first, the valid output is the first N values
        // of the inverse transform.
        run(kQWELT_convacquire, qweltConvFrames(blockOrder, piece), 1.0, advanceHandle(inputNode->buffer, pos),
            advanceHandle(history, pos), input);
        run(*outputKernel, piece, 0.0, output, advanceHandle(outputNode->buffer, pos));
        const bool blockDone = piece == inputCountdown;
        if (blockDone) {
            blockEnd();
        } else {
            // blockEnd sets both countdowns back to N itself, so they shrink here only inside a
            // block.
            inputCountdown -= piece;
            outputCountdown -= piece;
        }
        frames -= piece;
        if (frames > 0) {
            input = advanceHandle(input, piece);
            output = advanceHandle(output, piece);
        }
    }
}

void QWELTConvSegment::blockEnd()
{
    // The input block pair becomes a spectrum; the pool's spare collects the next block.
    QWELTConvNode* spectrum = inputNode;
    QWELTConvNode* next = pool.popFront();
    BRV_RT_SOFT_ASSERT_RETURN(next != nullptr);
    next->writtenBins = 0;
    inputNode = next;
    transform(kQWELT_rdftf, spectrum);

    const int32_t word = qweltConvFrames(blockOrder, binCount);
    QWELTConvNode* h = filters.head;
    for (QWELTConvNode* a = accumulators.head; a != nullptr && h != nullptr; a = a->next, h = h->next) {
        // Accumulator j takes this block's product with filter j. An empty one is overwritten,
        // which also discards the old output samples in its buffer.
        if (a->writtenBins < binCount) {
            a->writtenBins = binCount;
            run(kQWELT_convmult, word, 0.0, a->buffer, spectrum->buffer, h->buffer);
        } else {
            run(kQWELT_convmultadd, word, 0.0, a->buffer, spectrum->buffer, h->buffer);
        }
    }
    if (resetPending) {
        // Before the reset the input was v[0] for ever: every earlier block pair is the
        // constant 2N·v[0] at DC, which partitions i > j would still be adding into A_j.
        resetPending = false;
        int32_t j = 0;
        for (QWELTConvNode* a = accumulators.head; a != nullptr; a = a->next, ++j) {
            int32_t i = 0;
            for (QWELTConvNode* f = filters.head; f != nullptr; f = f->next, ++i) {
                // With three partitions, A_0 gains the DC terms of H_1 and H_2, A_1 that of H_2,
                // and A_2 nothing. This must come before the head is popped, while list position
                // still equals j.
                if (i > j)
                    run(kQWELT_mul2addi, 1, 0.0, a->buffer, scaledFirstInput, f->buffer);
            }
        }
    }
    pool.pushFront(spectrum);
    inputCountdown = blockFrames;

    // The output block completes with the input block: the head accumulator is played next.
    pool.pushFront(outputNode);
    outputNode = accumulators.popFront();
    // This is the played node pushed just above. It becomes the empty accumulator at the far end,
    // and the spectrum's node stays behind as the spare for the next block end.
    QWELTConvNode* tail = pool.popFront();
    tail->writtenBins = 0;
    accumulators.pushBack(tail);
    transform(kQWELT_rdfti, outputNode);
    outputCountdown = blockFrames;
}

} // namespace brv
