// The undo exchange of CParamInterfaceBase: editors' open records, their submission as
// history steps, moves in the history and the history notices.
#define BRV_SOURCE_FILE "Sources/Other/Interface/CParamInterfaceBase.cpp"

#include "Other/Interface/CParamInterfaceBase.h"

#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CStringList.h"
#include "Other/Interface/CParamInterfaceMessage.h"
#include "Platform/Thread.h"

namespace brv {

// Creates the editor's state on first use and records the calling thread as the editor's. Call it
// from that editor's own handlers, with the base's lock held, since it hands out a reference into
// the map.
CParamInterfaceBase::CClientState& CParamInterfaceBase::noteClient(int32_t clientId)
{
    CClientState& state = clientStates.findOrInsert(clientId)->value;
    state.thread = currentThreadId();
    return state;
}

void CParamInterfaceBase::clientDetached(int32_t clientId)
{
    CLockScope scope(lock);
    auto* node = clientStates.find(clientId);
    if (node != clientStates.end())
        clientStates.erase(node);
}

void CParamInterfaceBase::onHistoryChanged()
{
    // The history calls this with the undo lock held. An editor on this thread hears of
    // the change now; one on another thread (a host's program change) when its pump asks,
    // so that no editor handler is built for, or waits on, a host thread.
    const uint32_t thread = currentThreadId();
    for (auto* node : clientStates) {
        // The thread recorded by noteClient decides. A flag set here is picked up by
        // onSendTouchedParams, and several changes before the next poll bring a single history
        // message.
        if (node->value.thread == thread)
            sendUndoHistory(node->key);
        else
            node->value.historyChanged = true;
    }
}

// Sends the position, the count and then the names. It runs both inside the undo lock, from
// onHistoryChanged, and outside it, from the handlers.
void CParamInterfaceBase::sendUndoHistory(int32_t clientId)
{
    CStringList names;
    uint32_t position = 0;
    getHistoryNames(names, position);
    CParamInterfaceMessage message(CString("update-undo-history"));
    message.putUInt32(position);
    message.putUInt32(static_cast<uint32_t>(names.count()));
    for (int i = 0; i < names.count(); ++i)
        message.putString(names[i]);
    sendMessage(clientId, message);
}

// Ends the host edits that onChangeParam began for this record. The keys stay in the record, so it
// must be called once only; both callers take the record out of the map first.
void CParamInterfaceBase::endUndoRecordEdits(CAudioParamUndoStep& record)
{
    for (auto* entry : record.entries) {
        // Key 1026 splits into group 1026 % 256 = 2 and element 1026 / 256 = 4.
        for (auto* gesture : entry->value.gestures)
            endParamEdit(gesture->value, gesture->key % 256, gesture->key / 256);
    }
}

CErrorChain* CParamInterfaceBase::onCreateUndoData()
{
    uint32_t id = 0;
    CString name;
    uint32_t mergeFlag = 0;
    uint32_t mergeKey = 0;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readString(name))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&mergeFlag))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&mergeKey))
        return BRV_PASS(error, fullName);
    // Made only after the whole message has been read, so a cut message opens no record.
    auto* record = new CAudioParamUndoStep(name, mergeFlag != 0, static_cast<int32_t>(mergeKey));
    CAudioParamUndoStep* replaced = nullptr;
    {
        CLockScope scope(lock);
        auto* node = openUndoRecords.findOrInsert(static_cast<int32_t>(id));
        replaced = node->value;
        node->value = record;
    }
    delete replaced;
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onRemoveUndoData()
{
    uint32_t id = 0;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    CAudioParamUndoStep* record = nullptr;
    {
        CLockScope scope(lock);
        auto* node = openUndoRecords.find(static_cast<int32_t>(id));
        if (node == nullptr)
            return nullptr;
        record = node->value;
        openUndoRecords.erase(node);
        // The open edits end although the record is thrown away; otherwise the host would go on
        // seeing those elements as being edited. The record never reaches pushState, so no history
        // step comes of it.
        endUndoRecordEdits(*record);
    }
    delete record;
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onSubmitUndoData()
{
    uint32_t id = 0;
    CString name;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readString(name))
        return BRV_PASS(error, fullName);
    // Held to the end of the method, because pushState is called under this lock and is given it.
    CLockScope scope(lock);
    auto* node = openUndoRecords.find(static_cast<int32_t>(id));
    if (node == nullptr)
        return nullptr;
    CAudioParamUndoStep* record = node->value;
    openUndoRecords.erase(node);
    // Ends the host edits before the step enters the history.
    endUndoRecordEdits(*record);
    // An empty name keeps the one given at "create-undo-data".
    if (!name.isEmpty())
        record->name = name;
    // The record goes to the history here, so unlike onRemoveUndoData this handler does not delete
    // it.
    pushState(record, &lock);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onRequestUndoHistory()
{
    uint32_t client = 0;
    if (CErrorChain* error = messageReader.readUInt32(&client))
        return BRV_PASS(error, fullName);
    {
        CLockScope scope(lock);
        // Cleared before the names are read: a change that comes in between sets the flag again
        // and is sent with the next poll, whereas clearing afterwards could lose it.
        noteClient(static_cast<int32_t>(client)).historyChanged = false;
    }
    sendUndoHistory(static_cast<int32_t>(client));
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onSetUndoHistoryPos()
{
    uint32_t position = 0;
    if (CErrorChain* error = messageReader.readUInt32(&position))
        return BRV_PASS(error, fullName);
    // The position is the editor's number turned to signed. No answer is sent from here; the
    // editor hears of a move through the history notice.
    applyState(static_cast<int32_t>(position), true);
    return nullptr;
}

} // namespace brv
