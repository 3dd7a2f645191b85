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

void runLanesOrEach(QWELTContext& context, const QWELTLanesForm& form, int32_t frames,
                    const QWELTBufferHandle* handles, int32_t count, bool* ran)
{
    const bool together = context.runLanes(*form.lanes, frames, 0.0, handles, count);
    const int32_t perLane = static_cast<int32_t>(form.kernel->bufferCount);
    for (int32_t l = 0; l < count; ++l) {
        bool done = together;
        if (!together) {
            // The arguments run through run's own checks, as the lane's own call would.
            QWELTBufferHandle h[kQWELTMaxBuffers] = {kQWELTNoBuffer, kQWELTNoBuffer, kQWELTNoBuffer, kQWELTNoBuffer,
                                                     kQWELTNoBuffer};
            for (int32_t k = 0; k < perLane && k < kQWELTMaxBuffers; ++k)
                h[k] = handles[l * perLane + k];
            done = context.run(*form.kernel, frames, 0.0, h[0], h[1], h[2], h[3], h[4]);
        }
        if (ran != nullptr)
            ran[l] = done;
    }
}

} // namespace brv
