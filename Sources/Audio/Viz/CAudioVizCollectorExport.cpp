// The export-slot side of the visualisation collector: claiming slots, publishing copies and
// names, and reading what this instance subscribed to.
#define BRV_SOURCE_FILE "Sources/Audio/Viz/CAudioVizCollector.cpp"

#include "Audio/Viz/CAudioVizCollector.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

namespace {

// The parameters that name an instance and its channel groups in the published names.
const char* const kInstanceNameParam = "plugin.modMain.instance-name";
// One string per channel group; updateExportSlotNames reads index i for export position i.
const char* const kGroupNamesParam = "plugin.modMain.io-params.group-names";

} // namespace

void CAudioVizCollector::CExportSlotParamListener::onNotify(const CBridgeNotice*)
{
    // Called inside the written parameter's lock and the parameter collector's bridge lock:
    // only flags are set here. The audio thread rebinds at its next block, the editor's next
    // request recomputes the names.
    collector->exportSlotsChanged.store(true);
    // The slot number is part of the published text, so a new slot number makes the names stale as
    // well.
    collector->exportNamesChanged.store(true);
}

// Serves the group names, the instance name and the export colour. None of them changes which slot
// is bound, so the audio thread is not asked to rebind.
void CAudioVizCollector::CNameParamListener::onNotify(const CBridgeNotice*)
{
    collector->exportNamesChanged.store(true);
}

void CAudioVizCollector::attachExport()
{
    slotManager = CAudioVizSlotManager::attach(&instanceNumber);
    // Without a manager no parameter is acquired and no listener attached here;
    // updateExportSlotNames and uninitExport test the same pointer and do nothing.
    if (slotManager == nullptr)
        return;
    // Any version other than -1 then counts as new, so the first writeExportedPackets sends a
    // notice.
    seenNamesVersion.store(-1);
    exportSlotParam = paramCollector->acquireParam(getAttrString(CString("export-slot-param")));
    exportSlotListener = new CExportSlotParamListener(this);
    if (exportSlotListener != nullptr)
        exportSlotListener->attach(paramCollector, exportSlotParam);
    groupNamesParam = paramCollector->acquireParam(CString(kGroupNamesParam));
    groupNamesListener = new CNameParamListener(this);
    if (groupNamesListener != nullptr)
        groupNamesListener->attach(paramCollector, groupNamesParam);
    instanceNameParam = paramCollector->acquireParam(CString(kInstanceNameParam));
    instanceNameListener = new CNameParamListener(this);
    if (instanceNameListener != nullptr)
        instanceNameListener->attach(paramCollector, instanceNameParam);
    exportColorParam = paramCollector->acquireParam(getAttrString(CString("export-color-param")));
    exportColorListener = new CNameParamListener(this);
    if (exportColorListener != nullptr)
        exportColorListener->attach(paramCollector, exportColorParam);
    // Runs after the slot listener is attached: a write that lands during this first read still
    // raises exportSlotsChanged and is picked up by a later block. Waiting for the parameter's
    // lock is allowed here.
    applyExportSlots(true);
}

// Fills one zero-based slot index for each position, -1 meaning no slot. It returns false only
// when mayWait is false and the lock is taken; indices is then untouched and must not be used.
bool CAudioVizCollector::readSlotIndices(int32_t indices[kPositions], bool mayWait)
{
    CAudioParam* param = exportSlotParam;
    if (param == nullptr) {
        for (int32_t i = 0; i < kPositions; ++i)
            indices[i] = -1;
        return true;
    }
    if (mayWait)
        param->lock.enter();
    else if (!param->lock.tryEnter())
        return false;
    for (int32_t i = 0; i < kPositions; ++i) {
        // Slot numbers 1 to 48; 0 is not exported, and a number beyond the 48 slots means no
        // slot either.
        const int32_t index = roundToInt32(param->values.firstValue(i), 0) - 1;
        indices[i] = CAudioVizSlotManager::isSlotIndex(index) ? index : -1;
    }
    param->lock.leave();
    return true;
}

// Moves the bindings from exportSlotIndex to the wanted indices, touching only positions that
// differ. On false nothing was changed, so the caller can simply try again.
bool CAudioVizCollector::applyExportSlots(bool mayWait)
{
    int32_t wanted[kPositions];
    if (!readSlotIndices(wanted, mayWait))
        return false;
    for (int32_t i = 0; i < kPositions; ++i) {
        // Also skips a position whose earlier claim was refused, because its wanted index was
        // stored all the same.
        if (wanted[i] == exportSlotIndex[i])
            continue;
        if (CAudioVizSlot* bound = exportSlotRecord[i]) {
            // boundPositions counts the non-null entries of exportSlotRecord; processExportBlock
            // relies on it to leave early.
            --boundPositions;
            // The listeners stay with the slot, but the sources here must stop counting them at
            // this position. A name with 3 listeners takes 3 off its source. This reads the slot's
            // map, so it comes before the release.
            if (bound->listeners != nullptr)
                for (auto* node : *bound->listeners)
                    if (CAudioVizSource* source = sourceForName(node->key))
                        applyListenerChange(source, -node->value, i, true);
            slotManager->releaseSlot(bound);
            exportSlotRecord[i] = nullptr;
        }
        // Stored before the claim, so this index tells what was asked for, not what is owned. Only
        // a non-null exportSlotRecord[i] means the slot is bound.
        exportSlotIndex[i] = wanted[i];
        if (wanted[i] == -1)
            continue;
        CAudioVizSlot* claimed = slotManager->claimSlot(wanted[i], instanceNumber);
        if (claimed == nullptr)
            continue;   // another instance owns it: unbound until the parameter changes
        exportSlotRecord[i] = claimed;
        ++boundPositions;
        // The slot may already have listeners when it is claimed. Their full totals go to the
        // sources once here; after that runSlotStep passes on only the differences.
        if (claimed->listeners != nullptr)
            for (auto* node : *claimed->listeners)
                if (CAudioVizSource* source = sourceForName(node->key))
                    applyListenerChange(source, node->value, i, true);
    }
    return true;
}

void CAudioVizCollector::processExportBlock()
{
    // The flag is cleared before the parameter is read. A change that arrives during the read sets
    // it again and is not lost.
    if (exportSlotsChanged.exchange(false) && !applyExportSlots(false))
        exportSlotsChanged.store(true);   // the parameter was busy: the next block tries again
    if (boundPositions <= 0)
        return;
    for (int32_t i = 0; i < kPositions; ++i)
        if (exportSlotRecord[i] != nullptr)
            runSlotStep(i);
}

// Applies the listener changes queued on one bound slot. The position must have a record, which
// processExportBlock checks first.
void CAudioVizCollector::runSlotStep(int32_t position)
{
    CAudioVizSlot* slot = exportSlotRecord[position];
    slotManager->expireSlotPackets(slot, audioTime());
    CStringMap<int32_t>* deltas = nullptr;
    {
        // The lock covers only the exchange of the pointer. The map taken out belongs to this
        // call, which walks it unlocked and deletes it at the end.
        CLockScope hold(slot->deltaLock);
        deltas = slot->pendingDeltas;
        slot->pendingDeltas = nullptr;
    }
    if (deltas == nullptr)
        return;
    if (slot->listeners == nullptr)
        slot->listeners = new CStringMap<int32_t>();
    for (auto* node : *deltas) {
        const int32_t d = node->value;
        if (slot->listeners != nullptr) {
            auto* entry = slot->listeners->find(node->key);
            if (entry == slot->listeners->end()) {
                slot->listeners->findOrInsert(node->key, d);
            } else {
                // A total that comes down to zero leaves the map: 2 listeners and a change of -2
                // erase the name.
                entry->value += d;
                if (entry->value == 0)
                    slot->listeners->erase(entry);
            }
        }
        // A name without a source in this instance is still counted in slot->listeners, so
        // applyExportSlots can hand its total over at a later claim.
        if (CAudioVizSource* source = sourceForName(node->key))
            applyListenerChange(source, d, position, true);
    }
    delete deltas;
}

// Gives a copy only if the packet's group has a bound slot and the source has listeners there. On
// null, target and consumers are not written, so the caller must test the result first.
CAudioVizData* CAudioVizCollector::makeExportCopy(CAudioVizSource* source, const CAudioVizData& packet,
                                                  CAudioVizSlot** target, int32_t* consumers)
{
    const int32_t g = packet.group;
    // The group serves as the array index for both lookups, so its range has to be tested first.
    if (g < 0 || g >= kPositions || source->slotListenerTotal <= 0 || source->slotListeners[g] < 1 ||
        exportSlotRecord[g] == nullptr)
        return nullptr;
    CAudioVizData* copy = packet.clone();
    if (copy == nullptr)
        return nullptr;
    // The clone arrives with slot -1, the mark of a source's own packet; the zero-based index
    // turns it into an exported one.
    copy->slot = exportSlotIndex[g];
    copy->time = 0.0;
    *target = exportSlotRecord[g];
    *consumers = source->slotListeners[g];
    return copy;
}

// Bindings and listener counts are kept; just the packets waiting in the bound slots are dropped.
void CAudioVizCollector::resetExport()
{
    for (CAudioVizSlot* slot : exportSlotRecord)
        if (slot != nullptr)
            slotManager->clearSlotPackets(slot);
}

void CAudioVizCollector::uninitExport()
{
    if (slotManager == nullptr)
        return;
    for (int32_t i = 0; i < kPositions; ++i) {
        if (exportSlotRecord[i] == nullptr)
            continue;
        // The name is withdrawn while the slot is still held, before the release lets another
        // instance claim it.
        slotManager->setSlotName(exportSlotIndex[i], CString::emptyString, -1);
        slotManager->releaseSlot(exportSlotRecord[i]);
        exportSlotRecord[i] = nullptr;
    }
    boundPositions = 0;
}

// --- subscriptions

void CAudioVizCollector::addSlotListener(int32_t slot, const CString& name)
{
    changeSlotSubscription(slot, name, 1);
}

void CAudioVizCollector::removeSlotListener(int32_t slot, const CString& name)
{
    changeSlotSubscription(slot, name, -1);
}

// Books a change twice: with the slot manager for the exporting side, and in pendingSubscriptions
// for this instance's own reading. An index outside the slots is ignored.
void CAudioVizCollector::changeSlotSubscription(int32_t slot, const CString& name, int32_t delta)
{
    if (!CAudioVizSlotManager::isSlotIndex(slot))
        return;
    if (slotManager != nullptr) {
        if (delta > 0)
            slotManager->addSlotDelta(slot, name);
        else
            slotManager->removeSlotDelta(slot, name);
    }
    // Guards only the pending map, which foldSubscriptions takes away under the same lock.
    // slotSubscriptions is left to the fold.
    CLockScope hold(subscriptionLock);
    if (pendingSubscriptions == nullptr)
        pendingSubscriptions = new CStringMap<CSlotCounts>();
    auto* node = pendingSubscriptions != nullptr ? pendingSubscriptions->findOrInsert(name) : nullptr;
    if (node == nullptr)
        return;
    for (CSlotCount& entry : node->value) {
        if (entry.slot == slot) {
            // Changes to one slot are netted: an add and a remove before the next fold leave 0,
            // which the fold passes over.
            entry.count += delta;
            return;
        }
    }
    node->value.append(CSlotCount{slot, delta});
}

// Merges the pending changes into slotSubscriptions, the list that writeExportedPackets walks
// right afterwards.
void CAudioVizCollector::foldSubscriptions()
{
    CStringMap<CSlotCounts>* taken = nullptr;
    {
        CLockScope hold(subscriptionLock);
        taken = pendingSubscriptions;
        pendingSubscriptions = nullptr;
    }
    if (taken == nullptr)
        return;
    for (auto* node : *taken) {
        auto* entry = slotSubscriptions.findOrInsert(node->key);
        if (entry == nullptr)
            continue;
        CSlotCounts& counts = entry->value;
        for (const CSlotCount& change : node->value) {
            if (change.count == 0)
                continue;
            int32_t k = 0;
            while (k < counts.count() && counts[k].slot != change.slot)
                ++k;
            if (k < counts.count()) {
                // Counts add up and an entry is dropped at zero or below: 2 with a change of -2
                // ends the subscription to that slot.
                counts[k].count += change.count;
                if (counts[k].count <= 0)
                    counts.removeAt(k);
            } else if (change.count >= 1) {
                // Reached only by a positive change, so a removal for a slot that was not
                // subscribed leaves no negative entry behind.
                counts.append(change);
            }
        }
        // Also removes a name that findOrInsert has just made and that received no count.
        if (counts.isEmpty())
            slotSubscriptions.erase(entry);
    }
    delete taken;
}

// --- names and answers

bool CAudioVizCollector::updateExportSlotNames()
{
    // The flag is taken before the parameters are read, so a change made meanwhile triggers
    // another round at the next request.
    if (slotManager == nullptr || !exportNamesChanged.exchange(false))
        return false;
    int32_t indices[kPositions];
    // With mayWait true the call cannot return false, so indices is filled in every case.
    readSlotIndices(indices, true);
    int32_t colours[kPositions] = {};
    if (exportColorParam != nullptr) {
        CLockScope hold(exportColorParam->lock);
        for (int32_t i = 0; i < kPositions; ++i)
            colours[i] = roundToInt32(exportColorParam->values.firstValue(i), 0);
    }
    CString instanceName;
    if (instanceNameParam != nullptr)
        instanceNameParam->getString(&instanceName, 0, 0);
    CIntMap<CString> names;
    for (int32_t i = 0; i < kPositions; ++i) {
        if (indices[i] == -1)
            continue;
        CString groupName;
        if (groupNamesParam != nullptr)
            groupNamesParam->getString(&groupName, 0, i);
        // Shows the slot number as the user counts it: index 4 with colour 2 gives "5: instance
        // (group)|color=2".
        CString text = CString::fromInt(indices[i] + 1, 0, 10);
        text.append(": ");
        text.append(instanceName);
        text.append(" (");
        text.append(groupName);
        text.append(")|color=");
        text.append(CString::fromInt(colours[i], 0, 10));
        // Two groups naming one slot: the higher group's text wins.
        if (auto* node = names.findOrInsert(indices[i]))
            node->value = text;
    }
    return slotManager->setInstanceSlotNames(names, instanceNumber);
}

CErrorChain* CAudioVizCollector::writeExportedPackets(COutputStream& output)
{
    updateExportSlotNames();
    const int32_t version = slotManager->getNamesVersion();
    // The exchange stores the new version while comparing, so one version is announced once.
    if (seenNamesVersion.exchange(version) != version)
        notify(nullptr);
    foldSubscriptions();
    for (auto* node : slotSubscriptions) {
        const CString& name = node->key;
        for (const CSlotCount& entry : node->value) {
            CAudioVizSlot* slot = slotManager->slot(entry.slot);
            if (slot == nullptr)
                continue;
            // Held for the whole list, since records are marked, unlinked and freed during the
            // walk.
            CLockScope hold(slot->packetLock);
            if (slot->packetLists == nullptr)
                continue;
            auto* listNode = slot->packetLists->find(name);
            if (listNode == slot->packetLists->end())
                continue;
            CAudioVizSlotPacketList& list = listNode->value;
            // Walks from newest to oldest, which is what allows the stop at the first record
            // already delivered.
            for (CAudioVizSlotPacket* record = list.newest; record != nullptr;) {
                bool delivered = false;
                for (int32_t number : record->delivered)
                    delivered = delivered || number == instanceNumber;
                if (delivered)
                    break;   // every older record has been read too
                if (CErrorChain* e = writeSlotPacket(output, name, *record->packet))
                    return BRV_PASS(e, fullName);
                // Saved now because the record may be deleted below.
                CAudioVizSlotPacket* older = record->older;
                // The +1 is this instance, not yet in the delivered list. With 2 consumers the
                // first reader gets 0 + 1 and is only noted; the second gets 1 + 1 and unlinks the
                // record, moving newest or oldest when it sat at an end.
                if (record->delivered.count() + 1 == record->consumers) {
                    // Every counted consumer has it now.
                    (record->newer != nullptr ? record->newer->older : list.newest) = record->older;
                    (record->older != nullptr ? record->older->newer : list.oldest) = record->newer;
                    CAudioVizData::releasePacket(record->packet);
                    delete record;
                } else {
                    record->delivered.append(instanceNumber);
                }
                record = older;
            }
        }
    }
    return nullptr;
}

} // namespace brv
