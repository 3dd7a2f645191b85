#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CAllocator.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class QWELTContext;
class QWELTConvolution;

/// The convolution a FIR filter module runs, and the one its designer has built to replace
/// it. The designer offers a built convolution as pending; the processing takes the pending
/// one over at the start of its next step with frames. The lock guards only that hand-over,
/// and whichever side displaces a convolution destroys it after leaving the lock.
///
/// Owned by its FIR module object (CModFilterFIRModule); one per design. offer() runs where
/// the module designs, takePending(), requestReset() and process() on the audio thread;
/// the processing side only ever tries the lock, so it never waits for a designer.
class QWELTConvolutionHolder : public CPooled
{
public:
    /// context is borrowed and must outlive the holder. baseBlock: B, a power of two in
    /// 32 .. 16384 (frames). The current convolution is an empty one (it writes zeros) until
    /// a pending one is taken over.
    QWELTConvolutionHolder(QWELTContext* context, int32_t baseBlock);
    /// Destroys the current, then the pending convolution.
    ~QWELTConvolutionHolder();

    /// True when the empty current convolution could be made; a holder without it must not
    /// be used.
    bool isUsable() const { return current != nullptr; }
    /// Makes built (owned from now on) the pending convolution; a pending one not yet taken
    /// over is destroyed. The designer's side.
    void offer(QWELTConvolution* built);
    /// When the lock is free and a convolution is pending, it becomes current and the one it
    /// replaces is destroyed. Audio thread; a designer holding the lock defers the hand-over
    /// to a later step instead of making this one wait.
    void takePending();
    /// Makes every segment of the current convolution prime itself from the next input (the
    /// stream restarts). A pending convolution primes itself anyway.
    void requestReset();
    /// takePending, then filters frames frames (more than 0) of input into output (which must
    /// not overlap it). Audio thread.
    void process(QWELTBufferHandle input, QWELTBufferHandle output, int32_t frames);

    int32_t baseBlock() const { return blockFrames; }
    /// The convolution the processing runs (the empty one until a hand-over), or null.
    const QWELTConvolution* currentConvolution() const { return current; }
    /// True while a built convolution waits to be taken over.
    bool hasPending() const { return pendingFlag != 0; }

private:
    QWELTContext* context;                  // borrowed
    int32_t blockFrames;                    // B
    CCriticalSection lock;                  // guards pendingFlag and pending
    uint8_t pendingFlag = 0;
    QWELTConvolution* pending = nullptr;    // owned; built and not yet taken over
    QWELTConvolution* current = nullptr;    // owned; the one the processing runs

    QWELTConvolutionHolder(const QWELTConvolutionHolder&) = delete;
    QWELTConvolutionHolder& operator=(const QWELTConvolutionHolder&) = delete;
};

} // namespace brv
