/*
 * Moves a module's kernel state between slots of a context and runs kernels on it. renew() parks
 * the old slot and acquires a new one, the caller fills in the settings, and finishRenew() must
 * follow, since it initialises the running values and drops the parked slot. runModuleKernel()
 * runs a module's audio kernel with such a state, or falls back to silence.
 */
#include "Audio/Modules/CModuleStateBuffer.h"

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

namespace brv {

double* CModuleStateBuffer::renew(QWELTContext* ctx, int32_t bytes, bool keepOld)
{
    if (keepOld && handle != kQWELTNoBuffer) {
        // A second renew before finishRenew drops the older copy: only the latest is read.
        if (oldHandle != kQWELTNoBuffer)
            context->releaseBuffer(oldHandle);
        oldHandle = handle;
    } else if (handle != kQWELTNoBuffer) {
        context->releaseBuffer(handle);
    }
    handle = kQWELTNoBuffer;
    // finishRenew() then finds no old slot and runs setUp, so the running values restart when the
    // context changes. This has to precede the assignment of context below, or the release would
    // go to the wrong one.
    if (oldHandle != kQWELTNoBuffer && ctx != context) {
        // The old slot belongs to the old context; it cannot be read by this one's calls.
        context->releaseBuffer(oldHandle);
        oldHandle = kQWELTNoBuffer;
    }
    context = ctx;
    if (ctx == nullptr)
        return nullptr;
    handle = ctx->acquireBuffer(bytes);
    return elements();
}

void CModuleStateBuffer::finishRenew(const QWELTKernelDesc& setUp, const QWELTKernelDesc* update, double sampleRate,
                                     bool fresh)
{
    if (handle != kQWELTNoBuffer) {
        if (fresh || update == nullptr || oldHandle == kQWELTNoBuffer)
            context->run(setUp, 0, sampleRate, handle);
        else
            context->run(*update, 0, sampleRate, handle, oldHandle);
    }
    // Also done when no new slot was acquired, so a failed renew() still gives up the parked
    // reference.
    if (oldHandle != kQWELTNoBuffer) {
        context->releaseBuffer(oldHandle);
        oldHandle = kQWELTNoBuffer;
    }
}

void CModuleStateBuffer::runOnState(const QWELTKernelDesc& kernel)
{
    if (handle != kQWELTNoBuffer)
        context->run(kernel, 0, 0.0, handle);
}

void CModuleStateBuffer::release()
{
    if (context != nullptr) {
        context->releaseBuffer(oldHandle);
        context->releaseBuffer(handle);
    }
    // Cleared so that the destructor, after an explicit release(), does not give up the same
    // references twice.
    oldHandle = kQWELTNoBuffer;
    handle = kQWELTNoBuffer;
}

double* CModuleStateBuffer::elements() const
{
    return context != nullptr ? context->resolve(handle) : nullptr;
}

void runModuleKernel(QWELTContext* ctx, const QWELTKernelDesc& kernel, int32_t n, QWELTBufferHandle output,
                     QWELTBufferHandle state, QWELTBufferHandle input, QWELTBufferHandle in2)
{
    if (n < 1 || output == kQWELTNoBuffer)
        return;
    if (!ctx->run(kernel, n, 0.0, output, state, input, in2))
        ctx->run(kQWELT_fill0, n, 0.0, output);
}

} // namespace brv
