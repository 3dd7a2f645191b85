/*
 * Turns a table of routes into output channels and kernel calls. The prepare step builds the table
 * from the input layout and the parameter values, then opens the output streams and declares one
 * channel a route; the process step relies on that table and those channels. A route with one
 * source passes its input buffer on by reference, while the others are mixed into a new buffer.
 */
#include "Audio/Modules/CModRouter.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

namespace brv {

void CModRouter::bindParams()
{
    registerRouterParams(0, &routingValue, &routingMask);
    registerRouterParams(1, &groupingValue, &groupingMask);
}

CErrorChain* CModRouter::init()
{
    isOutput = def != nullptr && def->getAttrBool(CString("is-output")) ? 1 : 0;
    return nullptr;
}

void CModRouter::prepare()
{
    table.build(isOutput != 0, mainPort->channels, mainPort->channelCount,
                routingValue != nullptr ? &routingValue->storage : nullptr,
                groupingValue != nullptr ? &groupingValue->storage : nullptr);
    // Renewing empties the output channel table and opens the streams, so it has to come before
    // the first declaration, which fills both.
    renewOutputPorts();
    for (int32_t r = 0; r < table.routeCount; ++r)
        declareOutputChannel(table.routes[r].target, table.routes[r].group, maxLatency);
    if (table.routeCount == 0) {
        silentKey = 0;
        declareOutputChannel(silentKey, 0, maxLatency);
    }
}

bool CModRouter::settledInputReads(int32_t portId, uint32_t& tags) const
{
    if (isOutput != 0 || portId != 0 || mainPort == nullptr || !inputsAtRest(0))
        return false;
    uint32_t read = 0;
    for (int32_t r = 0; r < table.routeCount; ++r) {
        const CModRoute& route = table.routes[r];
        for (int32_t s = 0; s < route.sourceCount; ++s) {
            const int32_t k = route.sources[s];
            // Routes hold positions in the layout seen by the last build, so each one is checked
            // against the present channel count before it is used as an index.
            if (k < 0 || k >= mainPort->channelCount)
                return false;
            const int32_t tag = mainPort->channels[k].tag;
            if (tag < 0 || tag >= kPortChannels)
                return false;
            // Bit n stands for tag n: sources with tags 0 and 3 give 1 + 8 = 9. The caller's mask
            // is written only once every source has passed.
            read |= 1u << tag;
        }
    }
    tags = read;
    return true;
}

void CModRouter::emitSum(const CModRoute& route)
{
    // Holds up to three buffers not yet added; a further source folds all of them into one sum,
    // which takes slot 0. With six sources, the first four become a sum, the last two join it, and
    // the three-input kernel finishes with gain 1/6.
    QWELTBufferHandle pending[3];
    int32_t count = 0;
    bool partial = false;
    for (int32_t s = 0; s < route.sourceCount; ++s) {
        const QWELTBufferHandle source = mainPort->channelSources[route.sources[s]]->buffer;
        if (count < 3) {
            pending[count++] = source;
            continue;
        }
        const QWELTBufferHandle sum = context->acquireBuffer(stepFrames * 8);
        context->run(kQWELT_add4, stepFrames, 0.0, sum, pending[0], pending[1], pending[2], source);
        // Only a sum from an earlier round is this method's own to release; in the first round
        // slot 0 is an input's buffer, for which no reference was taken here.
        if (partial)
            context->releaseBuffer(pending[0]);
        partial = true;
        pending[0] = sum;
        count = 1;
    }
    const QWELTBufferHandle out = context->acquireBuffer(stepFrames * 8);
    // One buffer is left when the last source completed a fold, as with 4 or 7 sources.
    if (count == 1)
        context->run(kQWELT_mulc, stepFrames, route.gain, out, pending[0]);
    else if (count == 2)
        context->run(kQWELT_add2mul, stepFrames, route.gain, out, pending[0], pending[1]);
    else
        context->run(kQWELT_add3mul, stepFrames, route.gain, out, pending[0], pending[1], pending[2]);
    if (partial)
        context->releaseBuffer(pending[0]);
    emitOwn(route.target, out, stepFrames);
}

void CModRouter::process()
{
    while (nextStep()) {
        // Both loops below are empty in this case, since the build clears their counts, so the
        // silence is the step's one output.
        if (table.routeCount == 0) {
            const QWELTBufferHandle silence = context->acquireBuffer(stepFrames * 8);
            context->run(kQWELT_fill0, stepFrames, 0.0, silence);
            emitOwn(silentKey, silence, stepFrames);
        }
        for (int32_t i = 0; i < table.singleCount; ++i) {
            const CModRoute& route = table.routes[table.singles[i]];
            emitShared(route.target, mainPort->channelSources[route.sources[0]]->buffer, stepFrames);
        }
        for (int32_t i = 0; i < table.multiCount; ++i)
            emitSum(table.routes[table.multis[i]]);
        if (finishStep())
            break;
    }
}

} // namespace brv
