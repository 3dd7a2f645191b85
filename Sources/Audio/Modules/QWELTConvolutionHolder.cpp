/*
 * Swaps a newly built convolution into a running filter without making the audio side wait.
 * offer() parks it under the lock, and process() tries to pick it up before filtering, so a
 * convolution taken over handles that whole block.
 */
#include "Audio/Modules/QWELTConvolutionHolder.h"

#include "Audio/FFT/QWELTConvolution.h"

namespace brv {

QWELTConvolutionHolder::QWELTConvolutionHolder(QWELTContext* owner, int32_t baseBlock)
    : context(owner), blockFrames(baseBlock)
{
    current = new QWELTConvolution();
    // An empty chain: a convolution without segments, which writes zeros. It never fails.
    if (current != nullptr)
        (void)current->build(context, blockFrames, 0, nullptr);
}

QWELTConvolutionHolder::~QWELTConvolutionHolder()
{
    delete current;
    delete pending;
}

void QWELTConvolutionHolder::offer(QWELTConvolution* built)
{
    QWELTConvolution* displaced = nullptr;
    lock.enter();
    displaced = pending;
    pending = built;
    pendingFlag = 1;
    lock.leave();
    // Destroyed after leave() so that the lock covers just the pointer exchange and takePending()
    // seldom finds it held.
    delete displaced;
}

void QWELTConvolutionHolder::takePending()
{
    if (!lock.tryEnter())
        return;
    QWELTConvolution* taken = pending;
    pending = nullptr;
    pendingFlag = 0;
    lock.leave();
    // With nothing pending the running convolution stays; without this return current would become
    // null and process() would write no output.
    if (taken == nullptr)
        return;
    delete current;
    current = taken;
}

void QWELTConvolutionHolder::requestReset()
{
    if (current != nullptr)
        current->requestReset();
}

void QWELTConvolutionHolder::process(QWELTBufferHandle input, QWELTBufferHandle output, int32_t frames)
{
    if (frames <= 0)
        return;
    takePending();
    if (current != nullptr)
        current->process(input, output, frames);
}

} // namespace brv
