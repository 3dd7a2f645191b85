/*
 * Turns the editor's calls into named messages for the audio side and turns the messages that come
 * back into calls on listeners. A listen call makes an id, enters the listener in a table under it
 * and sends the id along; a notice later carries that id, and its handler uses it to find the
 * listener again. Requests leave through send and the connector, while notices arrive through the
 * connector's queue, the handler map and one of the on... handlers. A timer adds a regular request
 * for values changed meanwhile. The client must be registered with the connector before anything
 * is sent, and the pump must stop before it leaves.
 */
#include "Other/Interface/CParamInterfaceClient.h"

#include <cerrno>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeBuffer.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Events/CPumpClassRecord.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Other/Interface/CParamInterfaceClientConnector.h"
#include "Other/Interface/CParamInterfaceMessage.h"
#include "Other/Interface/CParamInterfaceParamListener.h"
#include "Other/Interface/CParamInterfaceRegistryListener.h"
#include "Platform/CCriticalSection.h"

namespace brv {
namespace {

// The timer event id of the pump: each client has its own target.
constexpr uint32_t kPumpEventId = 1;

// The pump's target class, registered by the first client and unregistered at unload.
CPumpClassRecord& pumpClass()
{
    // Built on the first call and shared by every client in the process, so the class name and its
    // registration outlive any single client.
    static CPumpClassRecord record;
    return record;
}

// The entry of one handler: runs the (virtual) handler and adds this table's location line.
template <CErrorChain* (CParamInterfaceClient::*Handler)()>
CErrorChain* handlerEntry(CObject* object)
{
    // The handler is a template argument, so each one gets a plain function that the handler map
    // can store. The call goes through a pointer to a virtual member, so a derived client's
    // override runs without a new map entry. The cast is unchecked: the object must be a
    // CParamInterfaceClient.
    if (CErrorChain* error = (static_cast<CParamInterfaceClient*>(object)->*Handler)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CParamInterfaceClient::~CParamInterfaceClient()
{
    // The pump target holds a bare pointer to this object, so it must not outlive it. After uninit
    // this does nothing, because stopPump has already reset the target.
    stopPump();
}

// ---------------------------------------------------------------------------------------
// Life

CErrorChain* CParamInterfaceClient::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    // Registration, the first request and the pump all need the connector, so a failed lookup ends
    // init before any of them.
    if (CErrorChain* error = findObjectByAttr(&connector, CString("client-connector"), true))
        return BRV_PASS(error, fullName);
    // This must come before the request below: the connector fails a batch of answers when no
    // client is registered. The id is also the upper half of every id makeId builds, so no
    // listener may be added earlier.
    clientId = connector->registerClientObject(this);
    CParamInterfaceMessage message(CString("request-undo-history"));
    message.putInt32(clientId);
    send(message);
    startPump();
    return nullptr;
}

void CParamInterfaceClient::uninit()
{
    // The withdrawals go out while this client is still registered. Entries are not erased here,
    // which keeps the iteration valid.
    for (auto* node : paramListeners) {
        CParamInterfaceMessage message(CString("unlisten-param"));
        message.putInt32(node->key);
        send(message);
    }
    for (auto* node : registryListeners)
        sendUnlistenRegistry(node->key);
    // An editor that closes in the middle of a gesture must not leave the host's edit open
    // nor the record behind: the audio side drops it as if the gesture had been abandoned.
    while (!openUndoIds.isEmpty())
        removeUndoData(static_cast<uint32_t>((*openUndoIds.begin())->key));
    // Stopped before leaving the connector, so no timer tick sends a request for a client that is
    // no longer registered.
    stopPump();
    // Still null when init failed before or during the lookup.
    if (connector != nullptr)
        connector->unregisterClientObject(this);
    CObject::uninit();
}

void CParamInterfaceClient::startPump()
{
    // EEXIST means an earlier client has registered the class, which serves this one just as well.
    // On any other error the client goes on without a pump: init still succeeds, but nothing asks
    // for touched parameters at intervals.
    int error = pumpClass().registerClass(CString("Punchwright param interface pump"), &pumpProc);
    if (error != 0 && error != EEXIST)
        return;
    pumpTarget = pumpCreateTarget(pumpClass().className.text8(), nullptr);
    if (pumpTarget == kNoPumpTarget)
        return;
    // Set before the timer starts, because pumpProc finds its client only through this pointer.
    pumpSetTargetData(pumpTarget, this);
    pumpTimer = pumpSetTimer(pumpTarget, kPumpEventId, kTouchedPumpMs, nullptr);
}

void CParamInterfaceClient::stopPump()
{
    // Makes a second call harmless; both uninit and the destructor come here.
    if (pumpTarget == kNoPumpTarget)
        return;
    pumpDestroyTarget(pumpTarget);
    pumpTarget = kNoPumpTarget;
    pumpTimer = 0;
}

intptr_t CParamInterfaceClient::pumpProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kPumpTimerMessage) {
        // The data is null for a message that arrives before startPump has stored the client; such
        // a tick is dropped.
        if (auto* client = static_cast<CParamInterfaceClient*>(pumpTargetData(target)))
            client->pumpTouchedParams();
        return 0;
    }
    return pumpDefaultProc(target, message, wParam, lParam);
}

bool CParamInterfaceClient::send(CParamInterfaceMessage& message)
{
    // Null until init has found the connector, so an earlier request is reported as not sent.
    if (connector == nullptr)
        return false;
    return connector->sendToBase(message.block());
}

int32_t CParamInterfaceClient::makeId(uint32_t& count) const
{
    // Checked before the id is built, and a refusal leaves count unchanged, so every later call is
    // refused too. For client 3 the last id is 196608 + 65535 = 262143; one more would be 262144,
    // which is 4 x 65536 and so has client 4 in its upper half.
    if (count >= kIdsPerKind)
        return kNoId;
    // The added 1 keeps the lower half from being zero, so even client 0 never gets kNoId: its
    // first id is 1. The shift is done unsigned; a client id from 32768 up gives a negative
    // int32_t, which the handlers match by casting the id they read in the same way.
    uint32_t id = (static_cast<uint32_t>(clientId) << 16) + 1 + count;
    ++count;
    return static_cast<int32_t>(id);
}

void CParamInterfaceClient::pumpTouchedParams()
{
    // Built in the kept room, which changeParam uses too, since this runs on every timer tick.
    CParamInterfaceMessage message(CString("send-touched-params"), messageRoom);
    message.putInt32(clientId);
    send(message);
}

// ---------------------------------------------------------------------------------------
// Parameters

int32_t CParamInterfaceClient::listenParam(const CString& name, CParamInterfaceParamListener* listener)
{
    int32_t id = makeId(paramListenerCount);
    if (id == kNoId)
        return kNoId;
    // The entry must exist before the request goes out. The audio side handles it at once, and an
    // answer that arrives before send returns would find no listener and be skipped.
    auto* node = paramListeners.findOrInsert(id);
    node->value.name = name;
    node->value.listener = listener;
    CParamInterfaceMessage message(CString("listen-param"));
    message.putString(name);
    message.putInt32(id);
    send(message);
    return id;
}

void CParamInterfaceClient::unlistenParam(int32_t id)
{
    // kNoId is never a key, so a caller may pass on the result of a refused listenParam.
    auto* node = paramListeners.find(id);
    if (node == nullptr)
        return;
    CParamInterfaceMessage message(CString("unlisten-param"));
    message.putInt32(id);
    send(message);
    // From here on, a notice still queued for this id finds no entry and is skipped without an
    // error.
    paramListeners.erase(node);
}

void CParamInterfaceClient::changeParam(int32_t id, const CAudioParamChange& change, uint32_t undoId)
{
    CParamInterfaceMessage message(CString("change-param"), messageRoom);
    message.putInt32(id);
    message.putUInt32(undoId);
    // This method returns no error, so a failure to save the change is handed to the message, and
    // send is called either way.
    message.noteFailure(CAudioParamStorage::saveForInterface(change, message.stream()));
    send(message);
}

void CParamInterfaceClient::resetParam(int32_t id, int32_t group, int32_t element, uint32_t undoId,
                                       bool firstDefault)
{
    CParamInterfaceMessage message(CString("reset-param"));
    message.putInt32(id);
    message.putInt32(group);
    message.putInt32(element);
    message.putUInt32(undoId);
    message.putUInt32(firstDefault ? 1 : 0);
    send(message);
}

// ---------------------------------------------------------------------------------------
// Undo

uint32_t CParamInterfaceClient::createUndoData(const CString& name, bool mergeFlag, uint32_t mergeKey)
{
    // The client chooses the id itself, so the caller can use it in changeParam at once without
    // waiting for an answer. A refusal returns 0, not kNoUndo.
    int32_t id = makeId(undoCount);
    if (id == kNoId)
        return static_cast<uint32_t>(kNoId);
    // Noted before sending, so that uninit withdraws the record if the editor closes before it is
    // submitted or removed.
    openUndoIds.findOrInsert(id);
    CParamInterfaceMessage message(CString("create-undo-data"));
    message.putInt32(id);
    message.putString(name);
    message.putUInt32(mergeFlag ? 1 : 0);
    message.putUInt32(mergeKey);
    send(message);
    return static_cast<uint32_t>(id);
}

void CParamInterfaceClient::removeUndoData(uint32_t undoId)
{
    // Erased whatever send returns. The loop in uninit takes the first open id each time and ends
    // only because this call removes it. The request below goes out even for an id that is not in
    // the table.
    if (auto* node = openUndoIds.find(static_cast<int32_t>(undoId)))
        openUndoIds.erase(node);
    CParamInterfaceMessage message(CString("remove-undo-data"));
    message.putUInt32(undoId);
    send(message);
}

void CParamInterfaceClient::submitUndoData(uint32_t undoId, const CString& name)
{
    // A submitted record is no longer open. If it stayed in the table, uninit would ask the audio
    // side to remove it.
    if (auto* node = openUndoIds.find(static_cast<int32_t>(undoId)))
        openUndoIds.erase(node);
    CParamInterfaceMessage message(CString("submit-undo-data"));
    message.putUInt32(undoId);
    message.putString(name);
    send(message);
}

void CParamInterfaceClient::setUndoHistoryPos(int32_t position)
{
    // The local undoHistoryPosition is left alone; it changes when the audio side answers with
    // update-undo-history.
    CParamInterfaceMessage message(CString("set-undo-history-pos"));
    message.putInt32(position);
    send(message);
}

// ---------------------------------------------------------------------------------------
// Registries and presets

void CParamInterfaceClient::listenRegistry(const CString& fullName, CParamInterfaceRegistryListener* listener,
                                           int32_t& id)
{
    int32_t made = makeId(registryListenerCount);
    if (made == kNoId) {
        id = -1;
        return;
    }
    auto* node = registryListeners.findOrInsert(made);
    node->value.name = fullName;
    node->value.listener = listener;
    // Stored before the request goes out: the first lists can reach the listener while send is
    // still running, and by then it may need its id.
    id = made;
    CParamInterfaceMessage message(CString("listen-registry"));
    message.putString(fullName);
    message.putInt32(made);
    send(message);
    // Called whatever send returned. A null listener is accepted: its entry stays in the table and
    // its notices are passed over.
    if (listener != nullptr)
        listener->onListenStarted();
}

void CParamInterfaceClient::removeRegistryListener(int32_t id)
{
    auto* node = registryListeners.find(id);
    if (node == nullptr)
        return;
    sendUnlistenRegistry(id);
    registryListeners.erase(node);
}

void CParamInterfaceClient::sendUnlistenRegistry(int32_t id)
{
    // Leaves the table alone, so uninit can call it while iterating over the entries.
    CParamInterfaceMessage message(CString("unlisten-registry"));
    message.putInt32(id);
    send(message);
}

void CParamInterfaceClient::setCurrentProgram(int32_t id, int32_t index)
{
    CParamInterfaceMessage message(CString("set-current-program"));
    message.putInt32(id);
    message.putInt32(index);
    send(message);
}

void CParamInterfaceClient::renamePreset(int32_t id, int32_t index, const CString& newName)
{
    CParamInterfaceMessage message(CString("rename-preset"));
    message.putInt32(id);
    message.putInt32(index);
    message.putString(newName);
    send(message);
}

void CParamInterfaceClient::activateFactoryPreset(int32_t id, int32_t index)
{
    CParamInterfaceMessage message(CString("activate-factory-preset"));
    message.putInt32(id);
    message.putInt32(index);
    send(message);
}

bool CParamInterfaceClient::activatePreset(int32_t id, const CAudioPreset& preset, int32_t group)
{
    CParamInterfaceMessage message(CString("activate-preset"));
    message.putInt32(id);
    message.putInt32(group);
    message.noteFailure(preset.save(message.stream()));
    // Unlike the other requests, this one passes the connector's result back to the caller.
    return send(message);
}

void CParamInterfaceClient::requestPreset(int32_t id, uint32_t tag, bool factory, int32_t index, int32_t group)
{
    CParamInterfaceMessage message(CString("request-preset"));
    message.putInt32(id);
    // The tag comes back in registry-data beside the id, so a listener with several requests can
    // tell the answers apart.
    message.putUInt32(tag);
    message.putUInt32(factory ? 1 : 0);
    message.putInt32(index);
    message.putInt32(group);
    send(message);
}

void CParamInterfaceClient::requestBank(int32_t id, uint32_t tag, bool factory)
{
    CParamInterfaceMessage message(CString("request-bank"));
    message.putInt32(id);
    message.putUInt32(tag);
    message.putUInt32(factory ? 1 : 0);
    send(message);
}

void CParamInterfaceClient::setDefaultPreset(int32_t id, const CAudioPreset& preset)
{
    CParamInterfaceMessage message(CString("set-default-preset"));
    message.putInt32(id);
    message.noteFailure(preset.save(message.stream()));
    send(message);
}

void CParamInterfaceClient::activateDefaultPreset(int32_t id)
{
    CParamInterfaceMessage message(CString("activate-default-preset"));
    message.putInt32(id);
    send(message);
}

void CParamInterfaceClient::exchangeShadowPreset(int32_t id)
{
    CParamInterfaceMessage message(CString("exchange-shadow-preset"));
    message.putInt32(id);
    send(message);
}

void CParamInterfaceClient::updateShadowPreset(int32_t id)
{
    CParamInterfaceMessage message(CString("update-shadow-preset"));
    message.putInt32(id);
    send(message);
}

// ---------------------------------------------------------------------------------------
// Handlers

CErrorChain* CParamInterfaceClient::onUpdateUndoHistory()
{
    // The notice carries the whole history, not a difference, so the old names go first. The
    // layout is position, count, then that many names. A failed read leaves the list short and
    // sends no event.
    undoHistoryNames.clear();
    uint32_t count = 0;
    if (CErrorChain* error = messageReader.readUInt32(&undoHistoryPosition))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&count))
        return BRV_PASS(error, fullName);
    for (uint32_t i = 0; i < count; ++i) {
        // Appends an empty slot and reads straight into it. The pointer is used only until the
        // next append.
        CString* name = undoHistoryNames.append(CString::emptyString);
        if (CErrorChain* error = messageReader.readString(*name))
            return BRV_PASS(error, fullName);
    }
    // Sent last, so whoever reacts to it sees the new position and the full list of names.
    if (CErrorChain* error = sendEvent(CString("undo-history-changed")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CParamInterfaceClient::readParamListener(CParamInterfaceParamListener*& listener)
{
    uint32_t id = 0;
    // Cleared first, so the caller sees null on a read error as well as for an unknown id. An
    // unknown id is not an error: the notice may have been queued before the listener was
    // withdrawn.
    listener = nullptr;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    if (auto* node = paramListeners.find(static_cast<int32_t>(id)))
        listener = node->value.listener;
    return nullptr;
}

CErrorChain* CParamInterfaceClient::applyChange(CParamInterfaceParamListener& listener)
{
    // Both are locals that end with this call, so a listener must not keep a pointer to either of
    // them.
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    if (CErrorChain* error = CAudioParamStorage::loadForInterface(buffer, messageReader, change))
        return BRV_PASS(error, fullName);
    listener.applyParamChange(change);
    return nullptr;
}

CErrorChain* CParamInterfaceClient::onUpdateParamInfo()
{
    CParamInterfaceParamListener* listener = nullptr;
    // Returned as it is, because readParamListener has already added this client's name to the
    // error.
    if (CErrorChain* error = readParamListener(listener))
        return error;
    // The rest of the message stays unread. That does not disturb the next one, since the
    // connector steps from block to block by the stored byte counts.
    if (listener == nullptr)
        return nullptr;
    // The listener reads its own part directly from the shared reader. It must consume exactly
    // that part, or the flag read next would come from the wrong place.
    if (CErrorChain* error = listener->readParamInfo(messageReader))
        return BRV_PASS(error, fullName);
    uint32_t hasRecord = 0;
    if (CErrorChain* error = messageReader.readUInt32(&hasRecord))
        return BRV_PASS(error, fullName);
    // A flag of 0 means that no change record follows, so nothing more may be read.
    return hasRecord != 0 ? applyChange(*listener) : nullptr;
}

CErrorChain* CParamInterfaceClient::onUpdateParam()
{
    CParamInterfaceParamListener* listener = nullptr;
    if (CErrorChain* error = readParamListener(listener))
        return error;
    return listener != nullptr ? applyChange(*listener) : nullptr;
}

CErrorChain* CParamInterfaceClient::onUpdateRegistry()
{
    uint32_t id = 0;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    // Looked up as soon as the id is known, so the names are not read for a listener that is gone.
    auto* node = registryListeners.find(static_cast<int32_t>(id));
    if (node == nullptr)
        return nullptr;
    uint32_t factory = 0;
    CString registryId;
    uint32_t current = 0;
    uint32_t count = 0;
    CStringList names;
    // These reads must keep this order: factory flag, registry id, current index, name count,
    // names.
    if (CErrorChain* error = messageReader.readUInt32(&factory))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readString(registryId))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&current))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&count))
        return BRV_PASS(error, fullName);
    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
        CString* name = names.append(CString::emptyString);
        if (CErrorChain* error = messageReader.readString(*name))
            return BRV_PASS(error, fullName);
    }
    // All names are in before the listener is called, so it never sees a partial list. The current
    // index is cast back to signed, so 0xFFFFFFFF arrives as -1. The node is not touched after the
    // call, so the listener may remove itself inside it.
    if (node->value.listener != nullptr)
        node->value.listener->onRegistryUpdate(factory != 0, registryId, names, static_cast<int32_t>(current));
    return nullptr;
}

CErrorChain* CParamInterfaceClient::onRegistryData()
{
    uint32_t id = 0;
    uint32_t tag = 0;
    uint32_t kind = 0;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&tag))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&kind))
        return BRV_PASS(error, fullName);
    // Checked before the payload is loaded, so no bank or preset is built when nobody would
    // receive it.
    auto* node = registryListeners.find(static_cast<int32_t>(id));
    if (node == nullptr || node->value.listener == nullptr)
        return nullptr;
    // Kind 0 is a bank, and any other value is read as a single preset. The loaded object lives
    // only in its branch, so the listener must copy what it wants to keep.
    if (kind == 0) {
        CAudioPresetBank bank;
        if (CErrorChain* error = bank.load(messageReader))
            return BRV_PASS(error, fullName);
        node->value.listener->onBankData(tag, bank);
    } else {
        CAudioPreset preset;
        if (CErrorChain* error = preset.load(messageReader))
            return BRV_PASS(error, fullName);
        node->value.listener->onPresetData(tag, preset);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Handler map

void CParamInterfaceClient::buildHandlerMap(CTypeHandlers* handlers)
{
    // The base type's entries go in first, then this type's.
    CObject::buildHandlerMap(handlers);
    CHandlerMap& events = handlers->eventHandlers;
    // The names must match those the audio side sends, since a notice finds its handler by name.
    events.setEventHandler(CString("update-undo-history"), &handlerEntry<&CParamInterfaceClient::onUpdateUndoHistory>);
    events.setEventHandler(CString("update-param-info"), &handlerEntry<&CParamInterfaceClient::onUpdateParamInfo>);
    events.setEventHandler(CString("update-param"), &handlerEntry<&CParamInterfaceClient::onUpdateParam>);
    events.setEventHandler(CString("update-registry"), &handlerEntry<&CParamInterfaceClient::onUpdateRegistry>);
    events.setEventHandler(CString("registry-data"), &handlerEntry<&CParamInterfaceClient::onRegistryData>);
}

} // namespace brv
