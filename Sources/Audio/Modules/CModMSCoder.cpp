/*
 * Runs each channel pair through one two-output kernel and hands the remaining channels on by
 * reference. prepare() refreshes the pair table and the kernel when their parameters or the input
 * layout change; process() relies on both, and the kernel is null until the first prepare().
 */
#include "Audio/Modules/CModMSCoder.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/ModuleSelectors.h"

namespace brv {

const QWELTKernelDesc* CModMSCoder::kernelFor(const CAudioParamValue* mode)
{
    const double m = mode != nullptr && mode->storage.isLayoutSet ? mode->storage.elementValue(0, 0) : 0.0;
    int32_t rounded = 0;
    // The allowed range is 0 to 0, so only a value rounding to 0 passes: 0.3 encodes, 1 decodes.
    // The self-comparison catches NaN.
    if (m != m || (selectorValue(m, 0, 0, &rounded)))
        return &kQWELT_msenc;
    return &kQWELT_msdec;
}

void CModMSCoder::bindParams()
{
    registerRouterParams(0, &pairsValue, &pairsMask);
    registerRouterParams(1, &modeValue, &modeMask);
    registerRouterParams(2, &bypassValue, &bypassMask);
}

void CModMSCoder::prepare()
{
    if (rescheduled) {
        // Pairing alters what channels carry, not which exist, so a change of pairs or bypass
        // needs no new outputs.
        renewOutputPorts();
        for (int32_t k = 0; k < mainPort->channelCount; ++k)
            declareOutputChannel(mainPort->channels[k].tag, mainPort->channels[k].group, maxLatency);
    }
    if (pairsMask != 0 || bypassMask != 0 || rescheduled) {
        const double bypass = bypassValue != nullptr ? getStackValue(*bypassValue, 0.0) : 0.0;
        table.build(mainPort->channels, mainPort->channelCount,
                    pairsValue != nullptr ? &pairsValue->storage : nullptr, bypass);
    }
    if (modeMask != 0 || kernel == nullptr || rescheduled)
        kernel = kernelFor(modeValue);
}

void CModMSCoder::process()
{
    while (nextStep()) {
        for (int32_t i = 0; i < table.passCount; ++i) {
            const int32_t k = table.passThrough[i];
            emitShared(mainPort->channels[k].tag, mainPort->channelSources[k]->buffer, stepFrames);
        }
        for (int32_t p = 0; p < table.pairCount; ++p) {
            const CModMSPair& pair = table.pairs[p];
            const QWELTBufferHandle first = context->acquireBuffer(stepFrames * 8);
            const QWELTBufferHandle second = context->acquireBuffer(stepFrames * 8);
            // One call writes both results from both inputs; encoding 0.8 and 0.2 gives 0.5 and
            // 0.3.
            context->run(*kernel, stepFrames, 0.0, first, second, mainPort->channelSources[pair.first]->buffer,
                         mainPort->channelSources[pair.second]->buffer);
            emitOwn(mainPort->channels[pair.first].tag, first, stepFrames);
            emitOwn(mainPort->channels[pair.second].tag, second, stepFrames);
        }
        if (finishStep())
            break;
    }
}

} // namespace brv
