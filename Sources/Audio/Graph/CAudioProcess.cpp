/*
 * Runs a container of child processes step by step. init turns the definition into slots and
 * bypass states, and prepare later stores due parameter changes into those states, setting
 * sequenceDirty when one of them takes a change. In each step beginStep first redoes the wiring if
 * that flag is set, then advances time and passes the input on, after which runChildren works
 * through the run order. processJointly does the same for several containers at once, sharing
 * joint runs between their children where their run orders match. Both paths rely on beginStep and
 * runChildren staying separate and in that order.
 */
#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Graph/CAudioBypassState.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Base/CErrorChain.h"

#include <typeinfo>

namespace brv {

CAudioProcess::CAudioProcess()
{
    isProducer = 0;
}

CAudioProcess::~CAudioProcess()
{
    notRunning();
    sequence.destroy();
    runLengths.destroy();
    activeUses.destroy();
    autoChain.destroy();
    bypassStateById.clear();
    for (int32_t i = bypassStateRecords.count() - 1; i >= 0; --i)
        delete bypassStateRecords[i];
    bypassStateRecords.destroy();
    slots.destroy();
    // The map owns the slots; the list destroyed above merely borrowed them, so each is deleted
    // once.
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
    // Key 0: the container's own output.
    if (!activeUses.resize(1))
        return BRV_ERROR(*name, "@brvstr_CAudioProcess_addProcess_NoMemory Out of memory.");
    for (CAudioProcessDefBase* child : containerDef->childDefs) {
        if (child->isPrototype)
            continue;
        if (CErrorChain* chain = addProcess(child))
            return BRV_PASS(chain, *name);
    }
    for (CAudioProcessBypassStateDef* stateDef : containerDef->bypassStates)
        if (CErrorChain* chain = addBypassState(stateDef))
            return BRV_PASS(chain, *name);
    // Needs every slot and every bypass state in place, as it looks up one from the other.
    findWatchers();
    return nullptr;
}

void CAudioProcess::findWatchers()
{
    auto* containerDef = static_cast<CAudioProcessDef*>(def);
    const CString nameKey("name");
    // Links of every link state count, whatever is bypassed at the moment, so being a watcher is
    // settled once for the container's life.
    auto isSource = [containerDef](const CString& childName) {
        for (auto* entry : containerDef->linksByState)
            for (const CAudioProcessLinkDef* link : entry->value)
                if (link->srcName == childName)
                    return true;
        return false;
    };
    for (CAudioProcessSlot* slot : slots) {
        CAudioProcessDefBase* child = slot->def;
        slot->isWatcher = !slot->isNode && bypassStateById.find(child->bypassStateId) != nullptr
                          && (!containerDef->isAutoLinks || child->isOutOfOrder)
                          && !isSource(child->getAttrString(nameKey));
        hasWatchers = hasWatchers || slot->isWatcher;
    }
    auto isWatcherSlot = [this](const CString& childName) {
        auto* entry = slotsByName.find(childName);
        return entry != nullptr && entry->value->isWatcher;
    };
    // A state qualifies when it leaves out something and all of it is watchers. If one id covers a
    // meter and a child that feeds others, watchersOnly turns false, as ignoring that state for a
    // rehearsal would change the sound.
    for (auto* entry : bypassStateById) {
        const int32_t id = entry->key;
        bool leavesOut = false;
        bool watchersOnly = true;
        for (const CAudioProcessSlot* slot : slots)
            if (slot->def->bypassStateId == id) {
                leavesOut = true;
                watchersOnly = watchersOnly && slot->isWatcher;
            }
        for (auto* links : containerDef->linksByState)
            for (const CAudioProcessLinkDef* link : links->value)
                for (int32_t linkState : link->bypassStateIds)
                    if (linkState == id) {
                        // A bypassed link is judged by its destination; a name without a slot
                        // counts as no watcher.
                        leavesOut = true;
                        watchersOnly = watchersOnly && isWatcherSlot(link->dstName);
                    }
        entry->value->leavesOutWatchersOnly = leavesOut && watchersOnly;
    }
}

CErrorChain* CAudioProcess::addProcess(CAudioProcessDefBase* child)
{
    const CString& key = child->getAttrString(CString("name"));
    auto* entry = slotsByName.findOrInsert(key, nullptr);
    if (entry == nullptr)
        return BRV_ERROR(*name, "@brvstr_CAudioProcess_addProcess_NoMemory Out of memory.");
    // findOrInsert gives a new entry a null value, so anything else means the name is taken.
    if (entry->value != nullptr)
        return BRV_ERROR(*name, "@brvstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.", key);
    // The map owns the slot, the list orders it.
    auto* slot = new CAudioProcessSlot;
    // All room is claimed before the slot is published. With 3 slots present the new one gets
    // index 4, so activeUses needs keys 0 to 4, which is 3 + 2 entries. append comes last, so on
    // failure the slot is in no list and can be deleted.
    if (slot == nullptr || !activeUses.resize(slots.count() + 2) || !autoChain.reserve(slots.count() + 1)
        || slots.append(slot) == nullptr) {
        delete slot;
        // Without this the name would stay in the map with a null slot, which other lookups read
        // through.
        slotsByName.erase(entry);
        return BRV_ERROR(*name, "@brvstr_CAudioProcess_addProcess_NoMemory Out of memory.");
    }
    slot->name = *name;
    slot->name.append(".");
    slot->name.append(key);
    slot->isNode = child->typeTag == CString("audio:modNode");
    slot->def = child;
    entry->value = slot;
    // Taken after the append, so the first slot gets 1 and key 0 stays with the container's
    // output.
    slot->index = slots.count();
    sequenceDirty = 1;
    return nullptr;
}

CErrorChain* CAudioProcess::addBypassState(CAudioProcessBypassStateDef* stateDef)
{
    // The records own the state; the map only finds it.
    auto* state = new CAudioBypassState;
    if (state == nullptr || bypassStateRecords.append(state) == nullptr) {
        delete state;
        return BRV_ERROR(*name, "@brvstr_CAudioProcess_addBypassState_NoMemory Out of memory.");
    }
    state->groupIndex = groupIndex;
    state->def = stateDef;
    // Without a collector (a graph built on its own) the copies stay empty and read 0.
    listenParam(CAudioProcessDefBase::resolveName(*stateDef->param, *name), state->valueCopy, !stateDef->isMultiband,
                stateDef->isGroup0);
    if (!stateDef->andParam->isEmpty())
        listenParam(CAudioProcessDefBase::resolveName(*stateDef->andParam, *name), state->andValueCopy,
                    !stateDef->isMultiband, stateDef->isAndGroup0);
    auto* entry = bypassStateById.findOrInsert(stateDef->id);
    // The record is already in bypassStateRecords, which will delete it, so nothing is freed here.
    if (entry == nullptr)
        return BRV_ERROR(*name, "@brvstr_CAudioProcess_addBypassState_NoMemory Out of memory.");
    // A repeated id replaces the map's pointer only. The earlier record stays in the list, and
    // prepare goes on updating it.
    entry->value = state;
    sequenceDirty = 1;
    return nullptr;
}

void CAudioProcess::prepare()
{
    // Values refreshed in place while the container was kept aside may have changed what
    // its bypass states leave out.
    if (freshStart > 1)
        sequenceDirty = 1;
    changeQueue.takeBefore(horizon, [this](CAudioParamTimedChange* record) {
        // No early exit: several states may listen to the same parameter, and each must store the
        // change.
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
        // done means the input is used up by this step, whose children must still run before the
        // loop ends.
        const bool done = beginStep();
        runChildren();
        if (done || !nextStep())
            return;
    }
}

bool CAudioProcess::beginStep()
{
    if (sequenceDirty) {
        sequenceDirty = 0;
        // Decided before updateSequence, since the rebuild depends on it. Marking the rehearsal
        // done at once keeps later bypass changes from starting another until primeKeptAgain asks.
        rehearsing = hasWatchers && !watchersRehearsed;
        watchersRehearsed = true;
        updateSequence();
    }
    advanceTime();
    // Follows the rewiring, so the input goes out over the links this step's children will read.
    return stepDone();
}

void CAudioProcess::runChildren()
{
    runInRuns(sequence.data(), sequence.count(), runLengths.data(), runLengths.count());
    if (rehearsing) {
        // Cleared first, so that this second rebuild follows the bypass states as they really
        // stand and parks the watchers they leave out.
        rehearsing = false;
        updateSequence();
    }
}

void CAudioProcess::runInRuns(CAudioProcessBase* const* sequence, int32_t n, const int32_t* lengths,
                              int32_t lengthCount)
{
    for (int32_t i = 0; i < n;) {
        // Only the entry at a run's head is read: with lengths 2, 2, 1 the first two children run
        // jointly, i jumps to 2 and the third runs alone.
        const int32_t length = i < lengthCount ? lengths[i] : 1;
        if (length > 1)
            runJointly(sequence + i, length);
        else
            sequence[i]->run();
        i += length;
    }
}

// --- side by side

bool CAudioProcess::canStepWith(const CAudioProcessBase* other) const
{
    // Comparing exact types on both sides keeps the relation symmetric and transitive, as
    // runChildrenSideBySide takes it to be.
    return other != nullptr && typeid(*this) == typeid(CAudioProcess) && typeid(*other) == typeid(CAudioProcess);
}

bool CAudioProcess::takesOrderedState() const
{
    // Either flag means a rebuild is due, at the next step's start or at this step's end, and a
    // rebuild may make or destroy processes.
    if (sequenceDirty || rehearsing)
        return true;
    for (const CAudioProcessBase* child : sequence)
        if (child->takesOrderedState())
            return true;
    return false;
}

bool CAudioProcess::settledInputReads(int32_t portId, uint32_t& tags) const
{
    if (portId != 0 || sequenceDirty || outputChildren.isEmpty() || !inputsAtRest(0))
        return false;
    uint32_t read = 0;
    for (const CAudioPort* port : ports) {
        if (port->id != 0)
            continue;
        // Every forward must have an open stream and a destination that is itself settled; one
        // failure makes the whole answer false and leaves tags untouched. The parts are joined bit
        // by bit: 0b001 and 0b100 give 0b101. No forwards at all gives 0.
        for (int32_t f = 0; f < port->forwardCount; ++f) {
            const CAudioForward& forward = port->forwards[f];
            uint32_t part = 0;
            if (forward.stream == nullptr || forward.destination == nullptr ||
                !forward.destination->settledInputReads(forward.destPort, part))
                return false;
            read |= part;
        }
    }
    tags = read;
    return true;
}

bool CAudioProcess::sameShape(const CAudioProcess* other) const
{
    const int32_t children = sequence.count();
    if (other->sequence.count() != children)
        return false;
    // Steps from run head to run head. Runs of 2, 1, 2 match only 2, 1, 2; against 1, 2, 2 the
    // first comparison already fails, though both have five children.
    for (int32_t k = 0; k < children;) {
        const int32_t length = runLengthAt(k);
        if (other->runLengthAt(k) != length)
            return false;
        k += length;
    }
    return true;
}

void CAudioProcess::processJointly(CAudioProcessBase* const* members, int32_t count)
{
    CAudioProcess* containers[kMaxJointRun];
    // Members beyond kMaxJointRun have already been processed in full by this call, so the lower
    // count is used from here on.
    count = jointMembers(members, count, containers);
    // A member whose children take ordered state runs them before the next member begins
    // its step (which may make children), so that state goes in the order of the members
    // run one after another.
    stepInLockstep(
        containers, count,
        [](CAudioProcess* c, bool& done) {
            // done goes back through the reference even when the children run right here; the
            // returned false only keeps the member out of the groups, not out of later steps.
            done = c->beginStep();
            if (!c->takesOrderedState())
                return true;
            c->runChildren();
            return false;
        },
        [](CAudioProcess* a, CAudioProcess* b) { return a->sameShape(b); },
        [](CAudioProcess* const* group, int32_t grouped) { runChildrenSideBySide(group, grouped); });
}

void CAudioProcess::runChildrenSideBySide(CAudioProcess* const* group, int32_t count)
{
    // Calling runChildren also covers its closing rebuild. The loop below has none and needs none,
    // since a rehearsing member reports ordered state and never gets into a group.
    if (count == 1) {
        group[0]->runChildren();
        return;
    }
    // The children of different members share no link (the members feed none of each
    // other), and each member's children still run in its run order.
    const int32_t children = group[0]->sequence.count();
    for (int32_t k = 0; k < children;) {
        const int32_t length = group[0]->runLengthAt(k);
        CAudioProcessBase* run[kMaxJointRun];
        int32_t runCount = 0;
        // The size is checked before anything is copied, so run cannot overflow: runs of 2 from 3
        // members need 6 places.
        bool joint = length * count <= kMaxJointRun;
        for (int32_t g = 0; g < count && joint; ++g)
            for (int32_t c = 0; c < length; ++c)
                run[runCount++] = group[g]->sequence[k + c];
        // canStepWith is an equivalence and a member's own run already holds together: each
        // further child need only step with the first.
        for (int32_t a = length; a < runCount && joint; ++a)
            joint = run[0]->canStepWith(run[a]);
        if (joint) {
            runJointly(run, runCount);
        } else {
            // When the members' runs do not fit or cannot step together, each member's own run
            // still goes as one, member after member, before the next position begins.
            for (int32_t g = 0; g < count; ++g) {
                if (length > 1)
                    runJointly(group[g]->sequence.data() + k, length);
                else
                    group[g]->sequence[k]->run();
            }
        }
        k += length;
    }
}

void CAudioProcess::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : sequence)
        child->reset();
}

void CAudioProcess::primeKeptAgain()
{
    CAudioProcessBase::primeKeptAgain();
    // visitChildren skips parked processes, so the parked ones are reached through their slots.
    for (CAudioProcessSlot* slot : slots)
        if (slot->parked && slot->process != nullptr)
            slot->process->primeKeptAgain();
    // If the flag is already false, no rebuild has used it yet, and any pending one will rehearse
    // without a further request.
    if (watchersRehearsed) {
        watchersRehearsed = false;
        sequenceDirty = 1;
    }
}

void CAudioProcess::visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const
{
    for (const CAudioProcessSlot* slot : slots)
        if (slot->process != nullptr && !slot->parked)
            visit(slot->process, user);
}

int32_t CAudioProcess::activeChildCount() const
{
    int32_t active = 0;
    // Starts at 1 because key 0 counts the container's output. Counts of 2, 1, 0, 3 therefore give
    // 2 active children, however many links each has.
    for (int32_t key = 1; key < activeUses.count(); ++key)
        active += activeUses[key] > 0 ? 1 : 0;
    return active;
}

void CAudioProcess::disconnectAll()
{
    // Keys run one ahead of list positions, so key 3 is slots[2]. Children are disconnected before
    // the container's own links go.
    for (int32_t key = 1; key < activeUses.count(); ++key)
        if (activeUses[key] > 0 && slots[key - 1]->process != nullptr)
            slots[key - 1]->process->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

} // namespace brv
