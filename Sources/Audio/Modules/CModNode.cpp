/*
 * Forwards the main port's channels by emitting their source buffers under its own output records,
 * copying no samples. After a layout change prepare must renew those records before process uses
 * them.
 */
#include "Audio/Modules/CModNode.h"

namespace brv {

void CModNode::prepare()
{
    if (!rescheduled)
        return;
    renewOutputPorts();
    channelCount = mainPort->channelCount;
    for (int32_t k = 0; k < channelCount; ++k) {
        declareOutputChannel(mainPort->channels[k].tag, mainPort->channels[k].group, maxLatency);
        records[k] = outputChannels[k];
    }
}

void CModNode::process()
{
    while (nextStep()) {
        for (int32_t k = 0; k < channelCount; ++k)
            emitShared(records[k].tag, mainPort->channelSources[k]->buffer, stepFrames);
        if (finishStep())
            break;
    }
}

} // namespace brv
