/*
 * Turns each queued step of n frames into 2n frames per channel with a single kernel call.
 * prepare() declares the outputs and keeps copies of their records, whose tags process() emits
 * under, so it has to come first.
 */
#include "Audio/Modules/CModInterpolator.h"

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

namespace brv {

namespace {

constexpr double kDoubleRate = 2.0;

} // namespace

void CModInterpolator::prepare()
{
    if (!rescheduled)
        return;
    renewOutputPorts(kDoubleRate);
    channelCount = mainPort->channelCount;
    for (int32_t k = 0; k < channelCount; ++k) {
        // Latency counts frames, and the same time now holds twice as many: 32 in become 64 out.
        declareOutputChannel(mainPort->channels[k].tag, mainPort->channels[k].group, 2 * maxLatency);
        records[k] = outputChannels[k];
    }
}

void CModInterpolator::process()
{
    while (nextStep()) {
        const int32_t n = stepFrames;
        for (int32_t k = 0; k < channelCount; ++k) {
            const QWELTBufferHandle out = context->acquireBuffer(2 * n * 8);
            records[k].buffer = out;
            if (out == kQWELTNoBuffer)
                continue;
            context->run(kQWELT_interp2, n, 0.0, out, mainPort->channelSources[k]->buffer);
            emitOwn(records[k].tag, out, 2 * n);
        }
        if (finishStep())
            break;
    }
}

} // namespace brv
