#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

class QWELTContext;

/// The kernel-state buffer of one module state (a follower, a curve's coefficients, a noise
/// generator): the context that holds it and its handle, kQWELTNoBuffer while there is none.
///
/// A settings change moves the state to a fresh slot: renew() takes the new slot while the
/// old one stays referenced, the caller writes the settings into the new elements, and
/// finishRenew() runs the set-up kernel (fresh values) or the update kernel (running values
/// copied from the old slot), then lets the old slot go. So a plain parameter change never
/// restarts a follower, and the old slot cannot be handed out again before it was read.
///
/// Owned by its module state; used on the thread that runs the graph. Holds one reference
/// on its slot, released by release() or the destructor.
class CModuleStateBuffer
{
public:
    CModuleStateBuffer() = default;
    ~CModuleStateBuffer() { release(); }

    /// Takes a fresh slot of at least bytes bytes from ctx and returns its elements for the
    /// settings (null, with no buffer held, when the pool has none). With keepOld the slot
    /// held until now stays referenced until finishRenew(); without it, it is released first,
    /// so the fresh slot may be the same one.
    double* renew(QWELTContext* ctx, int32_t bytes, bool keepOld);
    /// Completes renew(): runs setUp on the buffer (frames 0, scalar sampleRate) when fresh is
    /// set, update is null or there was no old slot, else update with the new buffer as
    /// buffer 0 and the old one as buffer 1; then releases the old slot.
    void finishRenew(const QWELTKernelDesc& setUp, const QWELTKernelDesc* update, double sampleRate, bool fresh);
    /// Runs a one-buffer kernel on the state (frames 0, scalar 0): clearing the running
    /// values. Nothing without a buffer.
    void runOnState(const QWELTKernelDesc& kernel);
    /// Releases the buffer; the handle becomes kQWELTNoBuffer.
    void release();

    bool held() const { return handle != kQWELTNoBuffer; }
    /// The elements of the state, null without a buffer.
    double* elements() const;

    QWELTContext* context = nullptr;    // borrowed; the one the slot came from
    QWELTBufferHandle handle = kQWELTNoBuffer;

private:
    QWELTBufferHandle oldHandle = kQWELTNoBuffer;   // referenced between renew and finishRenew

    CModuleStateBuffer(const CModuleStateBuffer&) = delete;
    CModuleStateBuffer& operator=(const CModuleStateBuffer&) = delete;
};

/// Runs kernel over n frames from a module state's input(s) into output; when the call
/// cannot run (no state buffer, no input), fills output with 0.0 instead, so a consumer never
/// reads what a slot held before. in2 is passed only to kernels with four buffers.
void runModuleKernel(QWELTContext* ctx, const QWELTKernelDesc& kernel, int32_t n, QWELTBufferHandle output,
                     QWELTBufferHandle state, QWELTBufferHandle input, QWELTBufferHandle in2 = kQWELTNoBuffer);

} // namespace brv
