/*
 * Builds one real-FFT plan inside buffers of a kernel context and gives those buffers back. init
 * asks the primitives for three sizes, takes a buffer for each, builds the plan and turns its
 * address into a handle; a failure once buffers are taken ends in releaseBuffers, which destroy
 * uses too. The handles double as the record of what is held, so they are reset when the buffers
 * go back.
 */
#include "Audio/FFT/QWELTRealDFTPlan.h"

#include "Audio/FFT/FftPrimitives.h"
#include "Audio/Kernels/QWELTContext.h"

namespace brv {

namespace {

// The convolution applies 1/size to its taps itself; the plan scales nothing.
constexpr int32_t kPlanScaling = kFftScaleNone;
constexpr int32_t kPlanHint = 1;

} // namespace

bool QWELTRealDFTPlan::init(QWELTContext* owner, int32_t planOrder)
{
    context = owner;
    order = planOrder;
    size = 0;
    scale = 0.0;
    // Cleared before the first early return, so that destroy after a failed init finds no stale
    // handle.
    planBuffer = workBuffer = planHandle = kQWELTNoBuffer;
    if (owner == nullptr || planOrder < 0 || planOrder > kFftMaxOrder)
        return false;
    size = int32_t{1} << planOrder;
    scale = 1.0 / size;

    int32_t planSize = 0, initSize = 0, workSize = 0;
    if (fftGetSize(planOrder, kPlanScaling, kPlanHint, &planSize, &initSize, &workSize) != statusOk)
        return false;

    const QWELTBufferHandle scratch = owner->acquireBuffer(initSize);
    planBuffer = owner->acquireBuffer(planSize);
    workBuffer = owner->acquireBuffer(workSize);
    bool built = scratch != kQWELTNoBuffer && planBuffer != kQWELTNoBuffer && workBuffer != kQWELTNoBuffer;
    if (built) {
        // A scratch slot of 0 bytes may have no memory at all: the orders that need none
        // accept null.
        double* block = owner->resolve(planBuffer);
        FftPlan* plan = nullptr;
        built = fftInitPlan(&plan, planOrder, kPlanScaling, kPlanHint, block, owner->resolve(scratch)) == statusOk;
        if (built) {
            // The plan may start some bytes into its block, so the handle carries that distance;
            // one that cannot be expressed counts as a failed build.
            planHandle = makeHandle(handleSlot(planBuffer),
                                    reinterpret_cast<char*>(plan) - reinterpret_cast<char*>(block));
            built = planHandle != kQWELTNoBuffer;
        }
    }
    owner->releaseBuffer(scratch);
    if (!built)
        releaseBuffers();
    return built;
}

void QWELTRealDFTPlan::releaseBuffers()
{
    if (context != nullptr) {
        context->releaseBuffer(workBuffer);
        context->releaseBuffer(planBuffer);
    }
    workBuffer = planBuffer = planHandle = kQWELTNoBuffer;
}

void QWELTRealDFTPlan::destroy(QWELTRealDFTPlan* plan)
{
    if (plan == nullptr)
        return;
    plan->releaseBuffers();
    delete plan;
}

} // namespace brv
