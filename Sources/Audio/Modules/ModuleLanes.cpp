#include "Audio/Modules/ModuleLanes.h"

#include "Audio/Kernels/QWELTContext.h"

namespace brv {

const QWELTLanesForm* findLanesForm(const QWELTKernelDesc* kernel, const QWELTLanesForm* forms, int32_t count)
{
    for (int32_t f = 0; f < count; ++f)
        if (forms[f].kernel == kernel)
            return &forms[f];
    return nullptr;
}

namespace {

// The lanes call, or when it cannot run, lane l as a call of kernelOf(l).
template <class KernelOf>
void runTogetherOrEach(QWELTContext& context, const QWELTKernelDesc& lanes, const QWELTKernelDesc* const* laneDescs,
                       KernelOf kernelOf, int32_t frames, const QWELTBufferHandle* handles, int32_t count, bool* ran)
{
    const bool together = context.runLanes(lanes, frames, 0.0, handles, count, laneDescs);
    const int32_t perLane = static_cast<int32_t>(lanes.bufferCount);
    for (int32_t l = 0; l < count; ++l) {
        bool done = together;
        if (!together) {
            // The arguments run through run's own checks, as the lane's own call would.
            QWELTBufferHandle h[kQWELTMaxBuffers] = {kQWELTNoBuffer, kQWELTNoBuffer, kQWELTNoBuffer, kQWELTNoBuffer,
                                                     kQWELTNoBuffer};
            for (int32_t k = 0; k < perLane && k < kQWELTMaxBuffers; ++k)
                h[k] = handles[l * perLane + k];
            done = context.run(*kernelOf(l), frames, 0.0, h[0], h[1], h[2], h[3], h[4]);
        }
        if (ran != nullptr)
            ran[l] = done;
    }
}

} // namespace

void runLanesOrEach(QWELTContext& context, const QWELTLanesForm& form, int32_t frames,
                    const QWELTBufferHandle* handles, int32_t count, bool* ran)
{
    runTogetherOrEach(context, *form.lanes, nullptr, [&form](int32_t) { return form.kernel; }, frames, handles, count,
                      ran);
}

void runLanesOrEach(QWELTContext& context, const QWELTKernelDesc* const* lanes, const QWELTKernelDesc* const* kernels,
                    int32_t frames, const QWELTBufferHandle* handles, int32_t count, bool* ran)
{
    if (count < 1)
        return;
    runTogetherOrEach(context, *lanes[0], lanes, [kernels](int32_t l) { return kernels[l]; }, frames, handles, count,
                      ran);
}

} // namespace brv
