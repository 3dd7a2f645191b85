#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Graph/CAudioBypassState.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

CAudioProcessSlot::~CAudioProcessSlot()
{
    delete process;
}

CAudioProcess::CAudioProcess()
{
    isProducer = 0;
}

CAudioProcess::~CAudioProcess()
{
    notRunning();
    sequence.destroy();
    runLengths.destroy();
    activeSlots.clear();
    bypassStateById.clear();
    for (int32_t i = bypassStateRecords.count() - 1; i >= 0; --i)
        delete bypassStateRecords[i];
    bypassStateRecords.destroy();
    slots.destroy();
    for (auto* node : slotsByName)
        delete node->value;
    slotsByName.clear();
    outputUses.destroy();
}

// --- set-up

CErrorChain* CAudioProcess::init()
{
    auto* containerDef = dynamic_cast<CAudioProcessDef*>(def);
    if (containerDef == nullptr)
        return BRV_ERROR(name != nullptr ? *name : CString::emptyString,
                         "@brvstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class supplied.");
    for (CAudioProcessDefBase* child : containerDef->childDefs) {
        if (child->isPrototype)
            continue;
        if (CErrorChain* chain = addProcess(child))
            return BRV_PASS(chain, *name);
    }
    for (CAudioProcessBypassStateDef* stateDef : containerDef->bypassStates)
        addBypassState(stateDef);
    return nullptr;
}

CErrorChain* CAudioProcess::addProcess(CAudioProcessDefBase* child)
{
    const CString& key = child->getAttrString(CString("name"));
    auto* entry = slotsByName.findOrInsert(key, nullptr);
    if (entry == nullptr)
        return nullptr;
    if (entry->value != nullptr)
        return BRV_ERROR(*name, "@brvstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.", key);
    auto* slot = new CAudioProcessSlot;
    slot->name = *name;
    slot->name.append(".");
    slot->name.append(key);
    slot->isNode = child->typeTag == CString("audio:modNode");
    slot->def = child;
    entry->value = slot;
    slots.append(slot);
    slot->index = slots.count();
    sequenceDirty = 1;
    return nullptr;
}

void CAudioProcess::addBypassState(CAudioProcessBypassStateDef* stateDef)
{
    auto* state = new CAudioBypassState;
    state->groupIndex = groupIndex;
    state->def = stateDef;
    // Without a collector (a graph built on its own) the copies stay empty and read 0.
    listenParam(CAudioProcessDefBase::resolveName(*stateDef->param, *name), state->valueCopy, !stateDef->isMultiband,
                stateDef->isGroup0);
    if (!stateDef->andParam->isEmpty())
        listenParam(CAudioProcessDefBase::resolveName(*stateDef->andParam, *name), state->andValueCopy,
                    !stateDef->isMultiband, stateDef->isAndGroup0);
    bypassStateById.findOrInsert(stateDef->id)->value = state;
    bypassStateRecords.append(state);
    sequenceDirty = 1;
}

void CAudioProcess::prepare()
{
    changeQueue.takeBefore(horizon, [this](CAudioParamTimedChange* record) {
        for (CAudioBypassState* state : bypassStateRecords) {
            bool taken = false;
            if (state->valueCopy.param != nullptr && record->parameter == state->valueCopy.param)
                taken = state->takeChange(record->change, false);
            if (state->andValueCopy.param != nullptr && record->parameter == state->andValueCopy.param)
                taken = state->takeChange(record->change, true) || taken;
            if (taken)
                sequenceDirty = 1;
        }
    });
}

// --- running

void CAudioProcess::process()
{
    if (!nextStep())
        return;
    for (;;) {
        if (sequenceDirty) {
            sequenceDirty = 0;
            updateSequence();
        }
        time += stepFrames / sampleRate;
        const bool done = stepDone();
        const int32_t children = sequence.count();
        for (int32_t i = 0; i < children;) {
            const int32_t length = i < runLengths.count() ? runLengths[i] : 1;
            if (length > 1)
                runJointly(sequence.data() + i, length);
            else
                sequence[i]->run();
            i += length;
        }
        if (done || !nextStep())
            return;
    }
}

void CAudioProcess::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : sequence)
        child->reset();
}

void CAudioProcess::disconnectAll()
{
    for (auto* entry : activeSlots)
        if (entry->key > 0 && slots[entry->key - 1]->process != nullptr)
            slots[entry->key - 1]->process->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

} // namespace brv
