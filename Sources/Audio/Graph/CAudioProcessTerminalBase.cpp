/*
 * Keeps the run-time state of an audio graph terminal: its parameter slots, the list of modules to
 * run, and the output channels and streams fed by those modules. The items array is the source for
 * the rest: collectActiveItems flattens it into modules, while rebuildOutputStreams and
 * refillFlatOutputs walk it in the same order to lay out the outputs. These derived arrays hold
 * plain pointers into the modules, so they go stale when an item's module changes. During a
 * crossfade an item holds two modules plus ramp buffers, until endCrossfade hands the old module
 * back.
 */
#include "Audio/Graph/CAudioProcessTerminalBase.h"

#include <algorithm>
#include <cmath>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

CAudioProcessTerminalBase::~CAudioProcessTerminalBase()
{
    paramSlots.destroy();
    retiringItems.destroy();
    modules.destroy();
    for (ModuleItem* item : items)
        destroyModuleItem(item);
    items.destroy();
}

void CAudioProcessTerminalBase::setUpTerminal()
{
    if (def != nullptr) {
        // Emptying the array first lets a repeated setup start over instead of adding duplicate
        // slots.
        paramSlots.resize(0);
        paramSlots.reserve(def->paramAllocs.size());
        // The map is ordered by index: slots come in increasing index order.
        for (auto* node : def->paramAllocs) {
            if (node->value == nullptr)
                continue;
            CAudioModuleParamSlot slot{node->key, 0, 0, nullptr};
            for (int32_t smoothIndex : def->smoothUpdateIndices)
                slot.smooth |= smoothIndex == node->key ? 1 : 0;
            paramSlots.append(slot);
        }
        // Slots are bound once all exist: each copy keeps the address of its slot's mask.
        int32_t k = 0;
        // This pass must skip the same null nodes as the first one, or k would pair a node with
        // another parameter's slot.
        for (auto* node : def->paramAllocs) {
            if (node->value == nullptr)
                continue;
            CAudioModuleParamSlot& slot = paramSlots[k++];
            registerParams(node->value, &slot.value, &slot.changeMask);
        }
    }
    moduleListDirty = 0;
    moduleCount = 0;
    modules.resize(0);
    // With no def the length reads as 0.0, so the floor of 0.0001 applies.
    const double seconds = def != nullptr ? def->getAttrReal(CString("xfade-length")) : 0.0;
    // max with the floor first: an unreadable or NaN length becomes the floor.
    xfadeSeconds = std::max(0.0001, seconds);
}

void CAudioProcessTerminalBase::regModuleParam(int32_t index, CAudioParamValue** value)
{
    for (const CAudioModuleParamSlot& slot : paramSlots) {
        if (slot.index == index) {
            *value = slot.value;
            return;
        }
    }
    // For an unknown index *value is left untouched, so the caller must have initialised it.
    debugLogFormat("regModuleParam error %i %s", index,
                   name != nullptr ? name->narrowed().text8() : "");
}

void CAudioProcessTerminalBase::findPortChannels(CAudioChannelHead* const** out, CAudioChannelHead* const* const* keys,
                                                 int32_t count, int32_t portId)
{
    CAudioPort* port = nullptr;
    // If several ports share the id, the first one wins.
    for (CAudioPort* candidate : ports)
        if (candidate->id == portId && port == nullptr)
            port = candidate;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = nullptr;
        if (port == nullptr || keys[i] == nullptr || *keys[i] == nullptr)
            continue;
        const CAudioChannelHead& key = **keys[i];
        int32_t sameGroup = -1;
        for (int32_t j = 0; j < port->channelCount; ++j) {
            const CAudioChannelRec& channel = port->channels[j];
            if (channel.tag == key.tag && channel.group == key.group) {
                out[i] = &port->channelSources[j];
                break;
            }
            if (channel.group == key.group)
                sameGroup = j;
        }
        // A lone key may fall back to the last channel of its group when no tag matches. With key
        // tag 5, group 2 and channels (1,2), (3,2), (5,1) as tag and group, out[0] points at
        // source 1. With several keys an unmatched one stays null.
        if (out[i] == nullptr && count == 1 && sameGroup >= 0)
            out[i] = &port->channelSources[sameGroup];
    }
}

void CAudioProcessTerminalBase::collectActiveItems()
{
    modules.resize(0);
    for (ModuleItem* item : items) {
        modules.append(item->module);
        // Both modules of a crossfading item are listed, new before old. Items A (fading) and B
        // give A new, A old, B, null, with moduleCount 3.
        if (item->crossfading && item->oldModule != nullptr)
            modules.append(item->oldModule);
    }
    // The count is taken before the null terminator is appended, so it covers real modules only.
    moduleCount = modules.count();
    if (moduleCount > 0)
        modules.append(nullptr);
}

void CAudioProcessTerminalBase::refillFlatOutputs()
{
    flatOutputCount = 0;
    for (ModuleItem* item : items) {
        CAudioModule* module = item->module;
        for (int32_t k = 0; k < module->outputCount; ++k) {
            BRV_RT_SOFT_ASSERT_RETURN(flatOutputCount < kMaxOutputChannels);
            // Stores the span's address, not a copy, so later changes to the module's output show
            // through.
            flatOutputs[flatOutputCount++] = &module->outputs[k];
        }
    }
}

void CAudioProcessTerminalBase::rebuildOutputStreams()
{
    if (!items.isEmpty()) {
        // The first item's module sets the rate for all streams; with no items the terminal's own
        // sampleRate is used.
        outputRate = items[0]->module->outputRate;
    } else {
        outputRate = sampleRate;
        outputChannelCount = 0;
        flatOutputCount = 0;
    }
    // Streams are appended even when there are no items; they then get no queues from here. An
    // unconnected output keeps a null entry, which the queue loop below skips.
    for (int32_t o = 0; o < outputCount; ++o)
        outputStreams[o] = outputs[o].input != nullptr ? outputs[o].input->appendStream(outputRate) : nullptr;
    if (items.isEmpty())
        return;
    outputChannelCount = 0;
    flatOutputCount = 0;
    for (ModuleItem* item : items) {
        CAudioModule* module = item->module;
        for (int32_t k = 0; k < module->outputCount; ++k) {
            BRV_RT_SOFT_ASSERT_RETURN(outputChannelCount < kMaxChannels);
            CAudioSpan& output = module->outputs[k];
            CAudioChannelRec& channel = outputChannels[outputChannelCount++];
            channel.tag = output.tag;
            channel.group = output.group;
            channel.latency = output.latency;
            channel.buffer = kQWELTNoBuffer;
            channel.feeders = 0;
            for (int32_t o = 0; o < outputCount; ++o)
                if (outputStreams[o] != nullptr)
                    outputStreams[o]->addQueue(channel);
            flatOutputs[flatOutputCount++] = &output;
        }
    }
}

void CAudioProcessTerminalBase::releaseRamps(ModuleItem* item)
{
    for (int32_t k = item->ramps.count() - 1; k >= 0; --k) {
        const CAudioModuleRamp& ramp = item->ramps[k];
        // Each buffer goes back to the context stored with its ramp; entries without a handle or
        // context have nothing to return.
        if (ramp.handle != kQWELTNoBuffer && ramp.context != nullptr)
            ramp.context->releaseBuffer(ramp.handle);
    }
    // Clearing the list keeps a second call from releasing the same handles again.
    item->ramps.resize(0);
}

void CAudioProcessTerminalBase::destroyModuleItem(ModuleItem* item)
{
    if (item == nullptr)
        return;
    // Ramps go first, since their array holds the handles needed to release the buffers.
    releaseRamps(item);
    item->ramps.destroy();
    delete item->oldModule;
    delete item->module;
    delete item;
}

// Passes ownership of the old module to the caller, and returns null if there was none. The item
// forgets it, so destroyModuleItem will not delete it too.
CAudioModule* CAudioProcessTerminalBase::endCrossfade(ModuleItem* item)
{
    item->crossfading = 0;
    releaseRamps(item);
    CAudioModule* old = item->oldModule;
    item->oldModule = nullptr;
    // The modules array can still hold the old pointer until collectActiveItems runs again.
    moduleListDirty = 1;
    return old;
}

} // namespace brv
