/*
 * Serves editors from the running instance: an incoming command reaches a handler through the
 * type's event table, the handler reads its fields from messageReader, asks the collector or the
 * provider, and sends a message back to the client that asked. The host side uses the same senders
 * to push notices, with client id -1 addressing every client. Listener records made by
 * "listen-viz" mirror what was registered with the collector, so that each registration can be
 * taken back later. The collector has to be found by init, and the provider set, before the
 * handlers that use them run.
 */
#include "Other/Interface/CAudioInterfaceBase.h"

#include "Audio/Params/CAudioInterfaceDataProvider.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/SoftAssert.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Other/Interface/CParamInterfaceBaseConnector.h"
#include "Other/Interface/CParamInterfaceMessage.h"

namespace brv {

namespace {

// The thunk of every handler: runs the operation through the object's virtual table (a
// derived class's override wins) and adds the handler table's location line.
template <CErrorChain* (CAudioInterfaceBase::*Handler)()>
CErrorChain* handlerThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CAudioInterfaceBase*>(object)->*Handler)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CAudioInterfaceBase::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioInterfaceBase(), handlers);
}

void CAudioInterfaceBase::buildHandlerMap(CTypeHandlers* handlers)
{
    // The parent's commands go into the same table first; the ones below are added to them.
    CParamInterfaceBase::buildHandlerMap(handlers);
    using B = CAudioInterfaceBase;
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandler(CString("listen-viz"), &handlerThunk<&B::onListenViz>);
    events.setEventHandler(CString("unlisten-viz"), &handlerThunk<&B::onUnlistenViz>);
    events.setEventHandler(CString("request-viz-data"), &handlerThunk<&B::onRequestVizData>);
    events.setEventHandler(CString("request-export-slot-names"), &handlerThunk<&B::onRequestExportSlotNames>);
    events.setEventHandler(CString("request-internal-channel-count"),
                           &handlerThunk<&B::onRequestInternalChannelCount>);
    events.setEventHandler(CString("request-group-count"), &handlerThunk<&B::onRequestGroupCount>);
    events.setEventHandler(CString("request-io-channel-counts"), &handlerThunk<&B::onRequestIoChannelCounts>);
    events.setEventHandler(CString("request-sample-rate"), &handlerThunk<&B::onRequestSampleRate>);
    events.setEventHandler(CString("import-channel-labels"), &handlerThunk<&B::onImportChannelLabels>);
}

CAudioInterfaceBase::~CAudioInterfaceBase()
{
    // The listener's destructor detaches it from its bridge base, so this also covers an object
    // destroyed without uninit.
    delete exportSlotNameListener;
    exportSlotNameListener = nullptr;
    vizListeners.clear();
}

CErrorChain* CAudioInterfaceBase::init()
{
    if (CErrorChain* error = CParamInterfaceBase::init())
        return BRV_PASS(error, fullName);
    // On failure the pointer is put back to null, which is what uninit tests before it withdraws
    // anything from the collector.
    if (CErrorChain* error = findObjectByAttr(&vizCollector, CString("viz-collector"), true)) {
        vizCollector = nullptr;
        return BRV_PASS(error, fullName);
    }
    // A repeated init replaces the earlier listener instead of leaving a second one attached,
    // which would broadcast every name change twice.
    delete exportSlotNameListener;
    exportSlotNameListener = new CExportSlotNameListener(this);
    if (exportSlotNameListener == nullptr || !exportSlotNameListener->attach(vizCollector, int64_t{0}))
        return BRV_ERROR(fullName, "@brvstr_CAudioInterfaceBase_init_NoMemory Out of memory.");
    return nullptr;
}

// The counterpart of the registration in onListenViz: a source was counted in by pointer, a slot
// subscribed by index and name, and each is undone with those same values. The collector must not
// be null; the record itself is left for the caller to erase or keep.
void CAudioInterfaceBase::withdraw(const CVizListener& listener)
{
    if (listener.slot == -1)
        vizCollector->decSourceListeners(listener.source);
    else
        vizCollector->removeSlotListener(listener.slot, listener.name);
}

void CAudioInterfaceBase::uninit()
{
    // Detached first, so no name change is broadcast while the rest is being taken down. The
    // listener object itself lives on until the destructor or the next init.
    if (exportSlotNameListener != nullptr)
        exportSlotNameListener->attach(nullptr, int64_t{0});
    if (vizCollector != nullptr) {
        // Under the lock the handlers take: an editor may still be sending "listen-viz".
        CEditScope scope(*this);
        for (auto* node : vizListeners)
            withdraw(node->value);
    }
    // The parent goes last, after the collector has been told to drop this object's registrations.
    CParamInterfaceBase::uninit();
}

void CAudioInterfaceBase::beginParamEdit(CAudioParam* param, int32_t group, int32_t element)
{
    // Without a provider there is no host to tell, and the gesture is dropped silently;
    // endParamEdit does the same.
    if (dataProvider != nullptr)
        dataProvider->beginParamEdit(param, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParam* param, int32_t group, int32_t element)
{
    if (dataProvider != nullptr)
        dataProvider->endParamEdit(param, group, element);
}

// ---------------------------------------------------------------------------------------
// The host wrapper's calls

void CAudioInterfaceBase::setDataProvider(CAudioInterfaceDataProvider* provider)
{
    dataProvider = provider;
    // A null provider takes this object off the connector again. Without a connector only the
    // pointer is stored.
    if (baseConnector != nullptr)
        baseConnector->setBaseObject(provider != nullptr ? this : nullptr);
}

// Sends a command that has no fields. The client id only addresses the message and is not written
// into it.
void CAudioInterfaceBase::sendEmpty(const char* command, int32_t clientId)
{
    CParamInterfaceMessage message{CString(command)};
    sendMessage(clientId, message);
}

void CAudioInterfaceBase::sendStartViz(int32_t clientId)
{
    sendEmpty("start-viz", clientId);
}

void CAudioInterfaceBase::sendStopViz(int32_t clientId)
{
    sendEmpty("stop-viz", clientId);
}

void CAudioInterfaceBase::sendClearClient()
{
    sendEmpty("clear-client", -1);
}

void CAudioInterfaceBase::sendIOChannelCounts(int32_t clientId)
{
    // Without a provider nothing is sent, so an asking client gets no answer rather than invented
    // counts.
    BRV_SOFT_ASSERT_RETURN(dataProvider != nullptr);
    CParamInterfaceMessage message{CString("update-io-channel-counts")};
    // Input, output, sidechain: the client reads three bare integers in this order, so a change
    // here must be made in its "update-io-channel-counts" handler too.
    message.putInt32(dataProvider->getInChannelCount());
    message.putInt32(dataProvider->getOutChannelCount());
    message.putInt32(dataProvider->getSidechainChannelCount());
    sendMessage(clientId, message);
}

void CAudioInterfaceBase::sendSampleRate(int32_t clientId)
{
    sendSampleRateTo(clientId);
}

void CAudioInterfaceBase::sendSampleRateTo(int32_t clientId)
{
    BRV_SOFT_ASSERT_RETURN(dataProvider != nullptr);
    // Numbering and sending under one lock: the numbers leave in increasing order, whether
    // an answer on the editor's thread or a broadcast from the host's.
    CLockScope scope(objectLock);
    // The client drops a rate whose number is lower than the last one it took, so each message
    // needs a fresh number. The rate is read after the number is taken and still under the lock,
    // so a higher number never goes with an earlier reading.
    ++sampleRateChangeNumber;
    CParamInterfaceMessage message{CString("update-sample-rate")};
    message.putInt32(sampleRateChangeNumber);
    message.putDouble(dataProvider->getCurrentSampleRate());
    sendMessage(clientId, message);
}

// ---------------------------------------------------------------------------------------
// Handlers

CErrorChain* CAudioInterfaceBase::readInt32(int32_t* value)
{
    // The stream offers the field as unsigned and the cast keeps its bits: FFFFFFFF (hex) becomes
    // -1, the slot value that stands for a source. On failure *value is left untouched.
    uint32_t bits = 0;
    if (CErrorChain* error = messageReader.readUInt32(&bits))
        return BRV_PASS(error, fullName);
    *value = static_cast<int32_t>(bits);
    return nullptr;
}

CErrorChain* CAudioInterfaceBase::onListenViz()
{
    // The three fields are read completely before the lock is taken and before anything changes,
    // so a truncated message leaves neither a record nor a registration behind.
    int32_t slot = 0;
    CString name;
    int32_t id = 0;
    if (CErrorChain* error = readInt32(&slot))
        return error;
    if (CErrorChain* error = messageReader.readString(name))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = readInt32(&id))
        return error;

    CEditScope scope(*this);
    // Registering a known id again would count it twice in the collector, while one "unlisten-viz"
    // withdraws it only once.
    if (vizListeners.find(id) != vizListeners.end())
        return nullptr;
    auto* node = vizListeners.findOrInsert(id);
    if (node == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CAudioInterfaceBase_onListenViz_NoMemory Out of memory.");
    // The record keeps just what withdraw needs: the source pointer for slot -1, otherwise the
    // slot and its name. For a source the name is used for the lookup and not stored.
    node->value.slot = slot;
    if (slot == -1) {
        node->value.source = vizCollector->acquireSource(name);
        vizCollector->incSourceListeners(node->value.source);
    } else {
        node->value.name = name;
        vizCollector->addSlotListener(slot, name);
    }
    return nullptr;
}

CErrorChain* CAudioInterfaceBase::onUnlistenViz()
{
    int32_t id = 0;
    if (CErrorChain* error = readInt32(&id))
        return error;
    CEditScope scope(*this);
    auto* node = vizListeners.find(id);
    if (node == vizListeners.end())
        return nullptr;
    // Withdrawn before the erase, because the record being erased holds the slot, name and source
    // that the collector needs.
    withdraw(node->value);
    vizListeners.erase(node);
    return nullptr;
}

CErrorChain* CAudioInterfaceBase::onRequestVizData()
{
    int32_t client = 0;
    if (CErrorChain* error = readInt32(&client))
        return error;
    // An editor asks at every frame: a usual answer is made in this room, not in a block.
    uint8_t room[1024];
    // The buffer starts in the room on the stack, and its size afterwards tells which way the
    // answer leaves: 1024 bytes still go out from the room, 1025 go through a block.
    CMemoryWriteBuffer buffer(room, sizeof room);
    // Name and packets are both written before anything is sent, so an editor never receives half
    // an answer.
    CErrorChain* error = buffer.writeString(CString("viz-data"));
    if (error == nullptr)
        error = vizCollector->writeVizData(buffer);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    if (baseConnector == nullptr)
        return nullptr;
    // An answer that fits the room is sent from it: the editor's queue takes a copy.
    if (buffer.size() <= static_cast<int32_t>(sizeof room)) {
        baseConnector->sendToClient(client, room, buffer.size());
        return nullptr;
    }
    // The answer outgrew the room, so its bytes are taken over into a block and sent from there.
    CDataBuffer block;
    if (CErrorChain* taken = buffer.takeData(block, false))
        return BRV_PASS(taken, fullName);
    baseConnector->sendToClient(client, block);
    return nullptr;
}

CErrorChain* CAudioInterfaceBase::onRequestExportSlotNames()
{
    int32_t client = 0;
    if (CErrorChain* error = readInt32(&client))
        return error;
    CParamInterfaceMessage message{CString("export-slot-names")};
    // A failing write is noted in the message instead of being returned, so this handler itself
    // fails only when the client id cannot be read.
    message.noteFailure(vizCollector->writeExportSlotNames(message.stream()));
    sendMessage(client, message);
    return nullptr;
}

// The shared body of the plain count requests: the caller names the reply and passes the
// provider's getter as a member pointer, which is called only after the client id has been read.
// The provider must be set by then.
CErrorChain* CAudioInterfaceBase::answerCount(const char* command, int32_t (CAudioInterfaceDataProvider::*count)())
{
    int32_t client = 0;
    if (CErrorChain* error = readInt32(&client))
        return error;
    CParamInterfaceMessage message{CString(command)};
    message.putInt32((dataProvider->*count)());
    sendMessage(client, message);
    return nullptr;
}

CErrorChain* CAudioInterfaceBase::onRequestInternalChannelCount()
{
    return answerCount("update-internal-channel-count", &CAudioInterfaceDataProvider::getInternalChannelCount);
}

CErrorChain* CAudioInterfaceBase::onRequestGroupCount()
{
    return answerCount("update-group-count", &CAudioInterfaceDataProvider::getGroupCount);
}

CErrorChain* CAudioInterfaceBase::onRequestIoChannelCounts()
{
    int32_t client = 0;
    if (CErrorChain* error = readInt32(&client))
        return error;
    // The same sender the host wrapper calls, so an answer and a broadcast have the same layout.
    sendIOChannelCounts(client);
    return nullptr;
}

CErrorChain* CAudioInterfaceBase::onRequestSampleRate()
{
    int32_t client = 0;
    if (CErrorChain* error = readInt32(&client))
        return error;
    // Goes straight to the shared procedure and not through the virtual sendSampleRate, so answers
    // draw their numbers from the same sequence as broadcasts.
    sendSampleRateTo(client);
    return nullptr;
}

CErrorChain* CAudioInterfaceBase::onImportChannelLabels()
{
    // Nothing is answered here; the handler's work ends with the call to the provider.
    dataProvider->importChannelLabels();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The export-slot-name listener

void CAudioInterfaceBase::CExportSlotNameListener::onNotify(const CBridgeNotice*)
{
    // The notice is not examined: whatever the collector's bridge base reports leads to a fresh
    // broadcast of the whole list.
    onExportSlotNamesChanged();
}

void CAudioInterfaceBase::CExportSlotNameListener::onExportSlotNamesChanged()
{
    // Stays silent when there is no owner, or when the owner has no collector to take the list
    // from.
    if (owner == nullptr || owner->vizCollector == nullptr)
        return;
    CParamInterfaceMessage message{CString("export-slot-names")};
    message.noteFailure(owner->vizCollector->writeExportSlotNames(message.stream()));
    owner->sendMessage(-1, message);
}

} // namespace brv
