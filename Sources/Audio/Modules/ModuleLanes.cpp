/*
 * Runs one kernel step for several channels through a single lanes call, or through one call per
 * lane when the context cannot run it. Both runLanesOrEach() forms feed runTogetherOrEach(), which
 * reports per lane whether a kernel ran; runLanesOrSilence() uses that report to zero the outputs
 * of lanes that did not. Handles are packed lane after lane, so a lane's buffers start at its
 * index times the buffers per lane.
 */
#include "Audio/Modules/ModuleLanes.h"

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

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
                       KernelOf kernelOf, int32_t frames, const QWELTBufferHandle* handles, int32_t count, bool* ran,
                       double scalar)
{
    const bool together = context.runLanes(lanes, frames, scalar, handles, count, laneDescs);
    const int32_t perLane = static_cast<int32_t>(lanes.bufferCount);
    for (int32_t l = 0; l < count; ++l) {
        bool done = together;
        if (!together) {
            // The arguments run through run's own checks, as the lane's own call would.
            QWELTBufferHandle h[kQWELTMaxBuffers] = {kQWELTNoBuffer, kQWELTNoBuffer, kQWELTNoBuffer, kQWELTNoBuffer,
                                                     kQWELTNoBuffer};
            // With three buffers a lane, lane 2 takes handles 6, 7 and 8 into h[0] to h[2], while
            // h[3] and h[4] stay kQWELTNoBuffer.
            for (int32_t k = 0; k < perLane && k < kQWELTMaxBuffers; ++k)
                h[k] = handles[l * perLane + k];
            done = context.run(*kernelOf(l), frames, scalar, h[0], h[1], h[2], h[3], h[4]);
        }
        if (ran != nullptr)
            ran[l] = done;
    }
}

} // namespace

void runLanesOrEach(QWELTContext& context, const QWELTLanesForm& form, int32_t frames,
                    const QWELTBufferHandle* handles, int32_t count, bool* ran, double scalar)
{
    // No per-lane descriptors are needed, as every lane runs the same form; the lambda ignores its
    // lane index for the same reason.
    runTogetherOrEach(context, *form.lanes, nullptr, [&form](int32_t) { return form.kernel; }, frames, handles, count,
                      ran, scalar);
}

void runLanesOrEach(QWELTContext& context, const QWELTKernelDesc* const* lanes, const QWELTKernelDesc* const* kernels,
                    int32_t frames, const QWELTBufferHandle* handles, int32_t count, bool* ran)
{
    // Guards the read of lanes[0] below. Its bufferCount sets the handle stride for every lane, so
    // forms mixed in one call must have equal buffer counts.
    if (count < 1)
        return;
    runTogetherOrEach(context, *lanes[0], lanes, [kernels](int32_t l) { return kernels[l]; }, frames, handles, count,
                      ran, 0.0);
}

void runLanesOrSilence(QWELTContext& context, const QWELTKernelDesc* const* lanes, const QWELTKernelDesc* const* kernels,
                       int32_t frames, const QWELTBufferHandle* handles, int32_t count)
{
    if (frames < 1 || count < 1)
        return;
    constexpr int32_t kChunk = 16;
    bool ran[kChunk];
    // The lanes in calls of at most kChunk, so that ran fits on the stack.
    for (int32_t first = 0; first < count; first += kChunk) {
        // 40 lanes go out as calls of 16, 16 and 8; the second starts at handles + 48, three
        // handles a lane.
        const int32_t n = count - first < kChunk ? count - first : kChunk;
        const QWELTBufferHandle* h = handles + 3 * first;
        runLanesOrEach(context, lanes + first, kernels + first, frames, h, n, ran);
        for (int32_t l = 0; l < n; ++l)
            if (!ran[l])
                context.run(kQWELT_fill0, frames, 0.0, h[3 * l]);
    }
}

} // namespace brv
