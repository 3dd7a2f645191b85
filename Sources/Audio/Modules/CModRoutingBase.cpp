/*
 * Keeps the output channel table and the output streams in step for processes that route channels.
 * Streams are renewed first, channels are declared next, and buffers are then handed on under the
 * declared tags.
 */
#include "Audio/Modules/CModRoutingBase.h"

#include "Audio/Kernels/QWELTContext.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

void CModRoutingBase::renewOutputPorts(double rateFactor)
{
    outputRate = sampleRate * rateFactor;
    outputChannelCount = 0;
    // A link without an input gets a null stream, so stream and link indices stay equal; declaring
    // a channel skips it.
    for (int32_t o = 0; o < outputCount; ++o)
        outputStreams[o] = outputs[o].input != nullptr ? outputs[o].input->appendStream(outputRate) : nullptr;
}

void CModRoutingBase::declareOutputChannel(int32_t tag, int32_t group, int32_t latency)
{
    BRV_RT_SOFT_ASSERT_RETURN(outputChannelCount < kMaxChannels);
    CAudioChannelRec& channel = outputChannels[outputChannelCount++];
    channel.tag = tag;
    channel.group = group;
    channel.latency = latency;
    channel.buffer = kQWELTNoBuffer;
    channel.feeders = 0;
    for (int32_t o = 0; o < outputCount; ++o)
        if (outputStreams[o] != nullptr)
            outputStreams[o]->addQueue(channel);
}

void CModRoutingBase::emitShared(int32_t tag, QWELTBufferHandle buffer, int32_t frames)
{
    if (outputCount == 0)
        return;
    // This reference is the one the output takes over, leaving the input's own untouched.
    context->addRef(buffer);
    appendOutput(tag, buffer, frames);
}

bool CModRoutingBase::finishStep()
{
    advanceTime();
    return stepDone();
}

} // namespace brv
