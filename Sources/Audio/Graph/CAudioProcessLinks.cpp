// The container's rebuild: which links it wants, which children are fed, the wiring that
// follows and the run order.
#define BRV_SOURCE_FILE "Sources/Audio/Graph/CAudioProcess.cpp"

#include "Audio/Graph/CAudioBypassState.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

namespace {
constexpr int32_t kOutputKey = 0;   // activeUses key of the container's own output
const CString kAnyProcess("*");
} // namespace

void CAudioProcess::updateSequence()
{
    for (auto* entry : slotsByName)
        for (CAudioLinkUse& use : entry->value->uses) {
            use.previousCount = use.count;
            use.count = 0;
        }
    for (CAudioLinkUse& use : outputUses) {
        use.previousCount = use.count;
        use.count = 0;
    }
    collectUses();
    bool anyUnfed = false;
    for (CAudioProcessSlot* slot : slots) {
        if (isFedFromInput(slot))
            continue;
        for (CAudioLinkUse& use : slot->uses)
            use.count = 0;
        anyUnfed = anyUnfed || !slot->isNode;
    }
    // A child that is not fed would still get a process as the source of its links out, and
    // with nothing to read it would never write: every consumer of it would wait for ever.
    // Its links out go with its links in.
    if (anyUnfed)
        dropUsesFromUnfed();
    for (auto* entry : slotsByName)
        if (!entry->value->isNode)
            applyUses(entry->value, entry->value->uses);
    applyUses(nullptr, outputUses);
    buildRunOrder();
}

void CAudioProcess::dropUsesFromUnfed()
{
    auto unfed = [](const CAudioLinkUse& use) {
        return use.source != nullptr && !use.source->isNode && !use.source->fed;
    };
    for (CAudioProcessSlot* slot : slots)
        slot->fed = isFedFromInput(slot);
    for (CAudioProcessSlot* slot : slots)
        for (CAudioLinkUse& use : slot->uses)
            if (unfed(use))
                use.count = 0;
    for (CAudioLinkUse& use : outputUses)
        if (unfed(use))
            use.count = 0;
}

// --- wanted links

void CAudioProcess::collectUses()
{
    auto* containerDef = static_cast<CAudioProcessDef*>(def);
    if (containerDef->isAutoLinks) {
        CSmallArray<CAudioProcessSlot*, 16>& chain = autoChain;
        chain.resize(0);
        for (CAudioProcessSlot* slot : slots)
            if (!slot->def->isOutOfOrder && !isBypassed(slot->def))
                chain.append(slot);
        const int32_t n = chain.count();
        for (int32_t k = 0; k < n; ++k)
            if (chain[k]->isNode)
                addUse(k > 0 ? chain[k - 1] : nullptr, 0, chain[k], 0);
        for (int32_t k = 0; k < n; ++k) {
            if (chain[k]->isNode)
                continue;
            CAudioProcessSlot* previous = k > 0 ? chain[k - 1] : nullptr;
            if (previous != nullptr && previous->isNode)
                expandNode(previous, chain[k], 0);
            else
                addUse(previous, 0, chain[k], 0);
        }
        if (n > 0) {
            if (chain[n - 1]->isNode)
                expandNode(chain[n - 1], nullptr, 0);
            else
                addUse(chain[n - 1], 0, nullptr, 0);
        }
    }
    auto* always = containerDef->linksByState.find(-1);
    if (always == nullptr)
        return;
    for (int pass = 0; pass < 2; ++pass) {
        for (CAudioProcessLinkDef* link : always->value) {
            if (isLinkBypassed(link))
                continue;
            const bool fromInput = link->srcName == kAnyProcess;
            const bool toOutput = link->dstName == kAnyProcess;
            if (fromInput && toOutput)
                continue;
            CAudioProcessSlot* source = fromInput ? nullptr : findActiveSlot(link->srcName);
            CAudioProcessSlot* destination = toOutput ? nullptr : findActiveSlot(link->dstName);
            if ((!fromInput && source == nullptr) || (!toOutput && destination == nullptr))
                continue;
            const bool intoNode = destination != nullptr && destination->isNode;
            if (pass == 0 && intoNode)
                addUse(source, link->srcPort, destination, link->dstPort);
            else if (pass == 1 && !intoNode) {
                if (source != nullptr && source->isNode)
                    expandNode(source, destination, link->dstPort);
                else
                    addUse(source, link->srcPort, destination, link->dstPort);
            }
        }
    }
}

CSmallArray<CAudioLinkUse, 2>& CAudioProcess::usesOf(CAudioProcessSlot* destination)
{
    return destination != nullptr ? destination->uses : outputUses;
}

void CAudioProcess::addUse(CAudioProcessSlot* source, int32_t sourcePort, CAudioProcessSlot* destination,
                           int32_t destPort)
{
    CSmallArray<CAudioLinkUse, 2>& uses = usesOf(destination);
    for (CAudioLinkUse& use : uses)
        if (use.source == source && use.sourcePort == sourcePort && use.destPort == destPort) {
            ++use.count;
            return;
        }
    uses.append(CAudioLinkUse{source, sourcePort, destPort, 1, 0});
}

void CAudioProcess::expandNode(CAudioProcessSlot* node, CAudioProcessSlot* destination, int32_t destPort,
                               int32_t depth)
{
    // Nodes that feed one another in a circle would expand without end: a chain of nodes
    // longer than there are slots must have passed one twice, and stands for nothing more.
    if (depth > slots.count())
        return;
    for (int32_t u = 0; u < node->uses.count(); ++u) {
        const CAudioLinkUse use = node->uses[u];
        if (use.count == 0)
            continue;
        if (use.source != nullptr && use.source->isNode)
            expandNode(use.source, destination, destPort, depth + 1);
        else if (use.source == nullptr && destination == nullptr)
            continue;
        else
            addUse(use.source, 0, destination, destPort);
    }
}

CAudioProcessSlot* CAudioProcess::findActiveSlot(const CString& slotName) const
{
    auto* entry = slotsByName.find(slotName);
    if (entry == nullptr || isBypassed(entry->value->def))
        return nullptr;
    return entry->value;
}

bool CAudioProcess::isStateOn(int32_t id) const
{
    auto* entry = bypassStateById.find(id);
    if (entry == nullptr || (rehearsing && entry->value->leavesOutWatchersOnly))
        return false;
    return entry->value->isOn(groupIndex, elementIndex);
}

bool CAudioProcess::isBypassed(const CAudioProcessDefBase* child) const
{
    return isStateOn(child->bypassStateId);
}

bool CAudioProcess::isLinkBypassed(const CAudioProcessLinkDef* link) const
{
    for (int32_t id : link->bypassStateIds)
        if (isStateOn(id))
            return true;
    return false;
}

bool CAudioProcess::isFedFromInput(CAudioProcessSlot* slot) const
{
    // A cycle of port-0 uses would never reach the input: after as many steps as there are
    // slots one slot has come twice, and the cycle counts as not fed.
    for (int32_t steps = 0; steps <= slots.count(); ++steps) {
        const CAudioLinkUse* feeder = nullptr;
        for (const CAudioLinkUse& use : slot->uses)
            if (use.destPort == 0 && use.count >= 1) {
                feeder = &use;
                break;
            }
        if (feeder == nullptr)
            return false;
        if (feeder->source == nullptr)
            return true;
        slot = feeder->source;
    }
    return false;
}

// --- wiring

void CAudioProcess::applyUses(CAudioProcessSlot* destination, CSmallArray<CAudioLinkUse, 2>& uses)
{
    int32_t kept = 0;
    for (int32_t u = 0; u < uses.count(); ++u) {
        const CAudioLinkUse use = uses[u];
        if (use.count > 0) {
            uses[kept++] = use;
            continue;
        }
        if (use.previousCount != 0)
            disconnectUse(use, destination);
    }
    uses.resize(kept);
    kept = 0;
    for (int32_t u = 0; u < uses.count(); ++u) {
        const CAudioLinkUse use = uses[u];
        // A use whose process could not be made is not kept: nothing was connected, and the
        // next rebuild, finding it newly wanted, tries again.
        if (use.previousCount == 0 && !connectUse(use, destination))
            continue;
        uses[kept++] = use;
    }
    uses.resize(kept);
}

void CAudioProcess::disconnectUse(const CAudioLinkUse& use, CAudioProcessSlot* destination)
{
    CAudioProcessBase* target = destination != nullptr ? destination->process : nullptr;
    if (use.source == nullptr) {
        if (target != nullptr)
            removeForward(use.sourcePort, target, use.destPort);
    } else if (destination == nullptr) {
        removeOutputChild(use.source->process);
    } else if (use.source->process != nullptr && target != nullptr) {
        use.source->process->disconnectOutput(target, use.destPort, use.sourcePort);
    }
    if (use.source != nullptr)
        releaseEntry(use.source->index);
    releaseEntry(destination != nullptr ? destination->index : kOutputKey);
}

bool CAudioProcess::connectUse(const CAudioLinkUse& use, CAudioProcessSlot* destination)
{
    if (use.source == nullptr && destination == nullptr)
        return false;
    auto outOfService = [](const CAudioProcessSlot* slot) {
        return slot != nullptr && (slot->process == nullptr || slot->parked);
    };
    const bool destinationNew = outOfService(destination);
    const bool sourceNew = outOfService(use.source);
    // A process made (or woken) just now that serves nothing goes again (or is parked).
    auto dropNew = [](bool made, CAudioProcessSlot* slot) {
        if (!made)
            return;
        if (slot->isWatcher) {
            slot->park();
            return;
        }
        delete slot->process;
        slot->process = nullptr;
    };
    if (destination != nullptr && !makeProcess(destination))
        return false;
    if (use.source != nullptr && !makeProcess(use.source)) {
        dropNew(destinationNew, destination);
        return false;
    }
    const int32_t destinationKey = destination != nullptr ? destination->index : kOutputKey;
    if (!retainEntry(destinationKey)) {
        dropNew(sourceNew, use.source);
        dropNew(destinationNew, destination);
        return false;
    }
    if (use.source != nullptr) {
        if (!retainEntry(use.source->index)) {
            dropNew(sourceNew, use.source);
            releaseEntry(destinationKey);
            return false;
        }
        if (destination == nullptr)
            addOutputChild(use.source->process);
        else
            use.source->process->connectOutput(destination->process, use.destPort, use.sourcePort);
    } else {
        addForward(use.sourcePort, destination->process, use.destPort);
    }
    return true;
}

bool CAudioProcess::makeProcess(CAudioProcessSlot* slot)
{
    if (slot->process != nullptr) {
        slot->wake(time);
        return true;
    }
    CErrorChain* chain = slot->def->createProcess(&slot->process, &slot->name, env, time, groupIndex, elementIndex,
                                                  false, hasGroupIndex != 0, false);
    if (chain == nullptr && slot->process != nullptr)
        return true;
    // A process whose init failed stays in the slot after createProcess; it is never wired
    // or run, so it goes at once.
    delete slot->process;
    slot->process = nullptr;
    CErrorChain::logAndFree(chain);
    return false;
}

bool CAudioProcess::retainEntry(int32_t key)
{
    if (key < 0 || key >= activeUses.count())
        return false;
    ++activeUses[key];
    return true;
}

void CAudioProcess::releaseEntry(int32_t key)
{
    if (key < 0 || key >= activeUses.count() || activeUses[key] == 0)
        return;
    if (--activeUses[key] > 0)
        return;
    if (key == kOutputKey)
        return;
    CAudioProcessSlot* slot = slots[key - 1];
    // A watcher's links are gone with its uses; parked whole, it is taken back as it stands.
    if (slot->isWatcher) {
        slot->park();
        return;
    }
    if (slot->process != nullptr) {
        slot->process->disconnectAll();
        delete slot->process;
        slot->process = nullptr;
    }
}

// --- run order

void CAudioProcess::buildRunOrder()
{
    // Entries are numbered by their key: a slot's index is its key, fixed when it was made.
    int32_t total = 0;
    for (int32_t count : activeUses)
        total += count > 0 ? 1 : 0;
    CSmallArray<uint8_t, 64> placed;
    placed.resize(slots.count() + 1);
    for (uint8_t& p : placed)
        p = 0;
    sequence.resize(0);
    int32_t placedCount = 0;
    for (bool progress = true; progress;) {
        progress = false;
        for (int32_t key = 0; key < activeUses.count(); ++key) {
            if (activeUses[key] == 0 || placed[key])
                continue;
            CSmallArray<CAudioLinkUse, 2>& uses = usesOf(key == kOutputKey ? nullptr : slots[key - 1]);
            bool ready = true;
            for (const CAudioLinkUse& use : uses)
                if (use.source != nullptr && !placed[use.source->index]) {
                    ready = false;
                    break;
                }
            if (!ready)
                continue;
            placed[key] = 1;
            ++placedCount;
            progress = true;
            if (key != kOutputKey)
                sequence.append(slots[key - 1]->process);
        }
    }
    if (placedCount < total)
        debugLog(CString("process seq err"));
    findJointRuns();
}

void CAudioProcess::findJointRuns()
{
    const int32_t n = sequence.count();
    // Without room for the lengths every child runs alone (the run loop reads 1 past them).
    if (!runLengths.resize(n)) {
        runLengths.resize(0);
        return;
    }
    findJointRuns(sequence.data(), n, runLengths.data(), env != nullptr && env->separateSteps,
                  env == nullptr || !env->unchainedSteps);
}

void CAudioProcess::findJointRuns(CAudioProcessBase* const* sequence, int32_t n, int32_t* lengths, bool separate,
                                  bool chains)
{
    for (int32_t i = 0; i < n;) {
        int32_t length = 1;
        while (!separate && length < kMaxJointRun && i + length < n) {
            CAudioProcessBase* next = sequence[i + length];
            bool joins = true;
            // A member may feed a later one only where the later one chains from it.
            for (int32_t k = i; k < i + length && joins; ++k)
                joins = sequence[k]->canStepWith(next) && !next->feeds(sequence[k])
                        && (!sequence[k]->feeds(next) || (chains && next->canChainFrom(sequence[k])));
            if (!joins)
                break;
            ++length;
        }
        for (int32_t k = i; k < i + length; ++k)
            lengths[k] = length;
        i += length;
    }
}

} // namespace brv
