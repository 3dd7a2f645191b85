// The parameter exchange of CParamInterfaceBase: listening, changing and resetting, and
// the pump's request for what host threads touched.
#define BRV_SOURCE_FILE "Sources/Other/Interface/CParamInterfaceBase.cpp"

#include "Other/Interface/CParamInterfaceBase.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeBuffer.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CErrorChain.h"
#include "Other/Interface/CParamInterfaceBaseParamListener.h"
#include "Other/Interface/CParamInterfaceBaseRegistryListener.h"
#include "Other/Interface/CParamInterfaceMessage.h"
#include "Platform/Thread.h"

namespace brv {
namespace {

// The map stores plain CBridge pointers; the unchecked cast holds because onListenParam files
// objects of this type there.
CParamInterfaceBaseParamListener* paramListenerOf(CBridge* bridge)
{
    return static_cast<CParamInterfaceBaseParamListener*>(bridge);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Notices

void CParamInterfaceBase::sendParamInfo(int32_t id, const CAudioParamInfo& info, const CAudioParamChange* record)
{
    // Writes the id, the info, then a flag of 1 or 0 that tells the reader whether a layout record
    // follows. A failed save is noted in the message and writing goes on.
    CParamInterfaceMessage message(CString("update-param-info"));
    message.putInt32(id);
    message.noteFailure(info.save(message.stream()));
    message.putUInt32(record != nullptr ? 1 : 0);
    if (record != nullptr)
        message.noteFailure(CAudioParamStorage::saveForInterface(*record, message.stream()));
    // The editor is derived from the listener id itself, so sending needs no lookup in the
    // listener map.
    sendMessage(clientOf(id), message);
}

void CParamInterfaceBase::sendParamUpdate(int32_t id, const CAudioParamChange& change)
{
    CParamInterfaceMessage message(CString("update-param"), messageRoom);
    message.putInt32(id);
    message.noteFailure(CAudioParamStorage::saveForInterface(change, message.stream()));
    sendMessage(clientOf(id), message);
}

// Describes the group as it stands now, not as one particular write left it, so several marked
// writes collapse into one update. Both paths that lead here hold the parameter's lock.
void CParamInterfaceBase::sendGroupValues(int32_t id, CAudioParam* param, int32_t group)
{
    CAudioParamChange change;
    param->values.describeGroup(group, change);
    sendParamUpdate(id, change);
}

void CParamInterfaceBase::sendParamState(int32_t id, CAudioParam* param)
{
    // An invalid parameter has no layout or values worth sending: the editor gets the info alone,
    // with the record flag at 0.
    if (!param->info.isValid) {
        sendParamInfo(id, param->info, nullptr);
        return;
    }
    const CAudioParamStorage& values = param->values;
    // Builds the same kind of record that a reset produces, so the editor handles a first listen
    // and a new layout alike. It borrows the storage's arrays and is used only within this call.
    CAudioParamChange layout;
    layout.groupIndex = CAudioParamChange::kResetGroup;
    // Twelve default values with an element size of 3 give 4 elements. An element size of 0 gives
    // 0 instead of a division by zero.
    layout.elementCount =
        values.layout.elementSize > 0 ? values.defaultValues.count() / values.layout.elementSize : 0;
    layout.truncate = true;
    layout.layout = values.layout;
    // The address of the first default is taken only if there is one; an empty array gives null.
    layout.values = values.defaultValues.count() > 0 ? &values.defaultValues[0] : nullptr;
    layout.items = &values.items;
    sendParamInfo(id, param->info, &layout);
    // The groups follow the layout record, since their values can only be placed once the layout
    // is known.
    for (int32_t group = 0; group < values.groupCount; ++group)
        sendGroupValues(id, param, group);
}

// ---------------------------------------------------------------------------------------
// Handlers

CErrorChain* CParamInterfaceBase::onListenParam()
{
    CString name;
    uint32_t id = 0;
    if (CErrorChain* error = messageReader.readString(name))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    CEditScope edit(*this);
    // An id that already listens is left alone: no second listener is made and no state is sent
    // again.
    auto* node = paramListeners.find(static_cast<int32_t>(id));
    if (node != nullptr)
        return nullptr;
    CAudioParam* param = collector->acquireParam(name);
    auto* listener =
        new CParamInterfaceBaseParamListener(this, param, static_cast<int32_t>(id), currentThreadId());
    // From here the map owns the listener, until onUnlistenParam removes and deletes it.
    paramListeners.findOrInsert(static_cast<int32_t>(id))->value = listener;
    // The first notices leave before any later write can report, since the parameter's
    // lock is held from the attachment to the last of them.
    CLockScope hold(param->lock);
    listener->attach(static_cast<CBridgeBase*>(collector), param);
    sendParamState(static_cast<int32_t>(id), param);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onUnlistenParam()
{
    uint32_t id = 0;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    // Kept outside the block so that the delete below runs after the edit scope has ended.
    CBridge* listener = nullptr;
    {
        CEditScope edit(*this);
        auto* node = paramListeners.find(static_cast<int32_t>(id));
        if (node == nullptr)
            return nullptr;
        listener = node->value;
        // Detached before it leaves the map, so that no write reports to a listener about to be
        // deleted.
        listener->attach(nullptr, int64_t{0});
        paramListeners.erase(node);
    }
    delete listener;
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onChangeParam()
{
    uint32_t id = 0;
    uint32_t undoId = 0;
    // Declared next to change and alive until the method returns, so anything change refers to in
    // it is still there when setValues runs.
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    // The whole message is read before anything is looked up, so a cut message changes nothing.
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&undoId))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = CAudioParamStorage::loadForInterface(buffer, messageReader, change))
        return BRV_PASS(error, fullName);
    CEditScope edit(*this);
    auto* node = paramListeners.find(static_cast<int32_t>(id));
    if (node == nullptr)
        return nullptr;
    CAudioParam* param = paramListenerOf(node->value)->param;
    CAudioParamScopedLock hold(param, nullptr);
    // A change made for another layout than the present one is dropped without an error, since its
    // group and element numbers may no longer mean the same.
    if (!param->info.isValid || change.layout != param->infoLayout())
        return nullptr;
    // An undo id without an open record is no error: the change is still made, with a null record.
    auto* open = openUndoRecords.find(static_cast<int32_t>(undoId));
    CAudioParamUndoStep* record = open != nullptr ? open->value : nullptr;
    // The touched-element key keeps the group in its low 8 bits: only the groups a storage
    // can hold (0..255) begin host edits, so two elements never share a key.
    if (record != nullptr && change.groupIndex >= 0 && change.groupIndex < CAudioParamLayout::kMaxGroups) {
        CAudioParamUndoEntry& entry = record->entries.findOrInsert(*param->name)->value;
        for (int32_t e = change.elementStart; e < change.elementStart + change.elementCount; ++e) {
            // Element 3 of group 5 gives 3 * 256 + 5 = 773; endUndoRecordEdits splits the key
            // again into 773 % 256 = 5 and 773 / 256 = 3.
            int32_t key = e * 256 + change.groupIndex;
            // An element already in the record has its edit running, so a long drag that sends
            // many changes begins it only once.
            if (entry.gestures.find(key) != nullptr)
                continue;
            // The edit begins before setValues below writes the value, and stays open until the
            // record is submitted or removed.
            beginParamEdit(param, change.groupIndex, e);
            entry.gestures.findOrInsert(key)->value = param;
        }
    }
    if (param->info.isStorable)
        param->setAsUser(change.groupIndex, record);
    CAudioParamChangeContext context;
    context.undo = record;
    // The stored write comes back through the listeners' onNotify, which is how the editor
    // receives its "update-param"; no answer is sent from here.
    param->setValues(&change, hold.token(), &context);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onResetParam()
{
    uint32_t fields[5] = {};   // listener id, group, element, undo id, first default
    // The fields are read in the order the message holds them, and all five must be present before
    // anything is reset.
    for (uint32_t& field : fields) {
        if (CErrorChain* error = messageReader.readUInt32(&field))
            return BRV_PASS(error, fullName);
    }
    CEditScope edit(*this);
    auto* node = paramListeners.find(static_cast<int32_t>(fields[0]));
    if (node == nullptr)
        return nullptr;
    CAudioParam* param = paramListenerOf(node->value)->param;
    CAudioParamScopedLock hold(param, nullptr);
    if (!param->info.isValid)
        return nullptr;
    auto* open = openUndoRecords.find(static_cast<int32_t>(fields[3]));
    CAudioParamChangeContext context;
    // As in onChangeParam, an unknown undo id leaves a null record and the reset goes on.
    context.undo = open != nullptr ? open->value : nullptr;
    // Group and element travel unsigned and are turned back to signed here: 0xFFFFFFFF arrives as
    // -1.
    param->setGroupValues(static_cast<int32_t>(fields[1]), static_cast<int32_t>(fields[2]), hold.token(), &context,
                          fields[4] != 0);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onSendTouchedParams()
{
    uint32_t client = 0;
    if (CErrorChain* error = messageReader.readUInt32(&client))
        return BRV_PASS(error, fullName);
    const int32_t clientId = static_cast<int32_t>(client);
    CSmallArray<int32_t, 4> changedRegistries;
    bool historyChanged = false;
    {
        CLockScope scope(lock);
        for (auto* node : paramListeners) {
            // Marks of other editors stay untouched for their own polls.
            if (clientOf(node->key) != clientId)
                continue;
            CParamInterfaceBaseParamListener* listener = paramListenerOf(node->value);
            uint64_t groups[CParamInterfaceBaseParamListener::kMarkWords];
            // The marks are taken before the values are read. A write that lands in between is
            // already in the values sent and marks its group again, which costs a repeated update;
            // the other order could lose it.
            bool layout = listener->takeMarks(groups);
            bool any = layout;
            for (uint64_t word : groups)
                any = any || word != 0;
            // A listener with no marks is passed over without taking its parameter's lock.
            if (!any)
                continue;
            CLockScope hold(listener->param->lock);
            // The full state includes every group, so the group bits taken along with the layout
            // flag need no updates of their own.
            if (layout) {
                sendParamState(node->key, listener->param);
                continue;
            }
            for (int32_t g = 0; g < CParamInterfaceBaseParamListener::kMarkedGroups; ++g) {
                if ((groups[g >> 6] >> (g & 63)) & 1)
                    sendGroupValues(node->key, listener->param, g);
            }
        }
        for (auto* node : registryListeners) {
            // The client is tested first on purpose: takeMark clears the mark, so asking it for
            // another editor's listener would lose that editor's update.
            if (clientOf(node->key) == clientId &&
                static_cast<CParamInterfaceBaseRegistryListener*>(node->value)->takeMark())
                changedRegistries.append(node->key);
        }
        // Also records the current thread as this editor's, which onHistoryChanged compares
        // against later.
        CClientState& state = noteClient(clientId);
        historyChanged = state.historyChanged;
        // Copied and cleared under the lock, so a history change that comes after this point sets
        // the flag anew for the next poll.
        state.historyChanged = false;
    }
    // A registry takes its own lock before the undo lock: its lists are read with the undo
    // lock left.
    for (int32_t id : changedRegistries)
        sendRegistryUpdate(id, false);
    if (historyChanged)
        sendUndoHistory(clientId);
    return nullptr;
}

} // namespace brv
