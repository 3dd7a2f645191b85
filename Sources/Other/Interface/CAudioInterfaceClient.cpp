/*
 * Keeps an editor's copy of what the running instance reports, and sends the editor's requests to
 * it. Requests carry this client's id; the answers come back as events, whose handlers store the
 * values and then raise an event of the same name for the editor's own parts. Visualisation
 * messages are handed on to vizProcessor and are ignored while there is none. Group names take a
 * separate path: a parameter listener first receives the parameter's information and then its
 * values, and getGroupName turns both into text.
 */
#include "Other/Interface/CAudioInterfaceClient.h"

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Other/Interface/CParamInterfaceClientConnector.h"
#include "Other/Interface/CAudioInterfaceVizProcessor.h"
#include "Other/Interface/CParamInterfaceMessage.h"

namespace brv {
namespace {

// The entry of one handler: runs the (virtual) handler and adds this table's location line.
template <CErrorChain* (CAudioInterfaceClient::*Handler)()>
CErrorChain* handlerEntry(CObject* object)
{
    if (CErrorChain* error = (static_cast<CAudioInterfaceClient*>(object)->*Handler)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CAudioInterfaceClient::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioInterfaceClient(), handlers);
}

void CAudioInterfaceClient::buildHandlerMap(CTypeHandlers* handlers)
{
    // The parent's events are entered first, then the ones this class adds to the same table.
    CParamInterfaceClient::buildHandlerMap(handlers);
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandler(CString("clear-client"), &handlerEntry<&CAudioInterfaceClient::onClearClient>);
    events.setEventHandler(CString("start-viz"), &handlerEntry<&CAudioInterfaceClient::onStartViz>);
    events.setEventHandler(CString("stop-viz"), &handlerEntry<&CAudioInterfaceClient::onStopViz>);
    events.setEventHandler(CString("update-internal-channel-count"),
                           &handlerEntry<&CAudioInterfaceClient::onUpdateInternalChannelCount>);
    events.setEventHandler(CString("update-group-count"), &handlerEntry<&CAudioInterfaceClient::onUpdateGroupCount>);
    events.setEventHandler(CString("update-io-channel-counts"),
                           &handlerEntry<&CAudioInterfaceClient::onUpdateIoChannelCounts>);
    events.setEventHandler(CString("update-sample-rate"), &handlerEntry<&CAudioInterfaceClient::onUpdateSampleRate>);
    events.setEventHandler(CString("viz-data"), &handlerEntry<&CAudioInterfaceClient::onVizData>);
    events.setEventHandler(CString("export-slot-names"), &handlerEntry<&CAudioInterfaceClient::onExportSlotNames>);
    events.setEventHandler(CString("import-channel-labels"),
                           &handlerEntry<&CAudioInterfaceClient::onImportChannelLabels>);
}

// ---------------------------------------------------------------------------------------
// Life

CErrorChain* CAudioInterfaceClient::init()
{
    if (CErrorChain* error = CParamInterfaceClient::init())
        return BRV_PASS(error, fullName);
    // Defaults come before the requests, so whoever asks before the answers arrive finds usable
    // values instead of leftovers from an earlier run.
    internalChannelCount = kDefaultChannelCount;
    groupCount = kDefaultChannelCount;
    inputChannelCount = kDefaultChannelCount;
    outputChannelCount = kDefaultChannelCount;
    sideChainChannelCount = 0;
    sampleRate = kDefaultSampleRate;
    // These only send. The values arrive later through the matching "update-..." handlers, so init
    // must not rely on them.
    sendClientRequest("request-internal-channel-count");
    sendClientRequest("request-group-count");
    sendClientRequest("request-io-channel-counts");
    sendClientRequest("request-sample-rate");
    const CString& groupNames = getAttrString(CString("group-names-param"));
    if (!groupNames.isEmpty()) {
        // The owner is set before the listener is registered, because its callbacks use owner
        // without testing it. Without the attribute nothing is registered and groups are shown by
        // number.
        groupNamesListener.owner = this;
        listenParam(groupNames, &groupNamesListener);
    }
    return nullptr;
}

void CAudioInterfaceClient::uninit()
{
    // The instance would otherwise go on counting listeners of an editor that is gone. The
    // messages are sent before the parent part is taken down.
    for (auto* node : vizListeners) {
        CParamInterfaceMessage message(CString("unlisten-viz"));
        message.putInt32(node->key);
        send(message);
    }
    CParamInterfaceClient::uninit();
}

void CAudioInterfaceClient::sendClientRequest(const char* command)
{
    CParamInterfaceMessage message{CString(command)};
    // The id tells the instance which client to answer; it is the only field these requests have.
    message.putInt32(clientId);
    send(message);
}

// ---------------------------------------------------------------------------------------
// Visualisation

int32_t CAudioInterfaceClient::listenViz(int32_t slot, const CString& name)
{
    // The id is chosen here and not by the instance, so the caller gets it at once without waiting
    // for an answer. When no id can be made, nothing is recorded or sent.
    int32_t id = makeId(vizListenerCount);
    if (id == kNoId)
        return kNoId;
    auto* node = vizListeners.findOrInsert(id);
    node->value.slot = slot;
    node->value.name = name;
    CParamInterfaceMessage message(CString("listen-viz"));
    // Slot, name, id is the order in which the instance's "listen-viz" handler reads them. Slot -1
    // asks for a source by name, other values for an export slot.
    message.putInt32(slot);
    message.putString(name);
    message.putInt32(id);
    send(message);
    return id;
}

void CAudioInterfaceClient::unlistenViz(int32_t id)
{
    // An id that is unknown or already removed sends nothing, so a second call with the same id
    // does no harm.
    auto* node = vizListeners.find(id);
    if (node == nullptr)
        return;
    CParamInterfaceMessage message(CString("unlisten-viz"));
    message.putInt32(id);
    send(message);
    vizListeners.erase(node);
}

void CAudioInterfaceClient::requestVizData()
{
    // The answer comes back as "viz-data" and is read by onVizData, not returned here.
    sendClientRequest("request-viz-data");
}

void CAudioInterfaceClient::requestExportSlotNames()
{
    sendClientRequest("request-export-slot-names");
}

CErrorChain* CAudioInterfaceClient::onClearClient()
{
    // An editor without a processor accepts the command and does nothing; the start and stop
    // handlers behave the same way.
    if (vizProcessor != nullptr)
        vizProcessor->clearClient();
    return nullptr;
}

CErrorChain* CAudioInterfaceClient::onStartViz()
{
    if (vizProcessor != nullptr)
        vizProcessor->startViz();
    return nullptr;
}

CErrorChain* CAudioInterfaceClient::onStopViz()
{
    if (vizProcessor != nullptr)
        vizProcessor->stopViz();
    return nullptr;
}

CErrorChain* CAudioInterfaceClient::onVizData()
{
    // With nobody to take the packets the message is left unread, and this does not count as an
    // error.
    if (vizProcessor == nullptr)
        return nullptr;
    // The processor reads directly from messageReader, which already stands behind the command
    // name, and a malformed packet is reported with this object's name.
    if (CErrorChain* error = vizProcessor->readVizData(messageReader))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CAudioInterfaceClient::onExportSlotNames()
{
    if (vizProcessor == nullptr)
        return nullptr;
    if (CErrorChain* error = vizProcessor->readExportSlotNames(messageReader))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Counts and rate

CErrorChain* CAudioInterfaceClient::readCount(int32_t& target, const char* event)
{
    // Read into a local first, so a message that is cut short leaves the old count in place and
    // raises no event.
    uint32_t value = 0;
    if (CErrorChain* error = messageReader.readUInt32(&value))
        return BRV_PASS(error, fullName);
    target = static_cast<int32_t>(value);
    // Raised after the store, so whoever reacts to the event already reads the new count. It is
    // raised even when the count has not changed.
    if (CErrorChain* error = sendEvent(CString(event)))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CAudioInterfaceClient::onUpdateInternalChannelCount()
{
    return readCount(internalChannelCount, "update-internal-channel-count");
}

CErrorChain* CAudioInterfaceClient::onUpdateGroupCount()
{
    return readCount(groupCount, "update-group-count");
}

CErrorChain* CAudioInterfaceClient::onUpdateIoChannelCounts()
{
    // All three are collected before any is stored: if the third cannot be read, the input and
    // output counts keep their old values too and the set stays consistent.
    uint32_t counts[3] = {};
    for (uint32_t& count : counts) {
        if (CErrorChain* error = messageReader.readUInt32(&count))
            return BRV_PASS(error, fullName);
    }
    // Input, output, sidechain, as the instance's sendIOChannelCounts writes them.
    inputChannelCount = static_cast<int32_t>(counts[0]);
    outputChannelCount = static_cast<int32_t>(counts[1]);
    sideChainChannelCount = static_cast<int32_t>(counts[2]);
    if (CErrorChain* error = sendEvent(CString("update-io-channel-counts")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CAudioInterfaceClient::onUpdateSampleRate()
{
    // Both fields are read before the number is judged, so an incomplete message is an error even
    // if its rate would have been dropped.
    uint32_t change = 0;
    double rate = 0.0;
    if (CErrorChain* error = messageReader.readUInt32(&change))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readDouble(&rate))
        return BRV_PASS(error, fullName);
    // The audio side numbers its rate messages in one rising sequence; a lower number is an
    // older rate that arrived late.
    if (static_cast<int32_t>(change) < lastSampleRateChange)
        return nullptr;
    // Remembered for the next comparison: after 7 has been taken, a late 6 is dropped without an
    // event, while 7 or 8 is accepted.
    lastSampleRateChange = static_cast<int32_t>(change);
    sampleRate = rate;
    if (CErrorChain* error = sendEvent(CString("update-sample-rate")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CAudioInterfaceClient::onImportChannelLabels()
{
    // Unlike the other requests, a block that cannot be built is reported, not sent.
    CMemoryWriteBuffer buffer;
    CDataBuffer block;
    // The command name is the whole message, as the instance's handler reads no fields.
    if (CErrorChain* error = buffer.writeString(CString("import-channel-labels")))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = buffer.takeData(block, false))
        return BRV_PASS(error, fullName);
    // Without a connector the finished block is dropped and the call still succeeds.
    if (connector != nullptr)
        connector->sendToBase(block);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Group names

CString& CAudioInterfaceClient::getGroupName(CString& destination, int32_t group)
{
    const CAudioParamStorage& values = groupNamesValues;
    // The number of doubles per element, used below as the stride through the value arrays.
    const int32_t size = values.layout.elementSize;
    // The size test also protects the division below, which is reached only when this is true. The
    // converter count must be positive because converters[0] does the formatting.
    const bool usable = groupNamesLoaded && values.isLayoutSet && size >= 1 && groupNamesInfo.converters.count() > 0;
    const double* value = nullptr;
    // The names are the elements of the parameter's own group 0, so the group asked for serves as
    // an element index. With 2 doubles per element, group 3 starts at double 6. Stored values come
    // first, then the default of the same element, then the first default: 8 default doubles cover
    // groups 0 to 3, so group 5 falls back to the first. A negative group skips all of this.
    if (usable && group >= 0) {
        if (values.groupCount > 0 && values.elementCounts[0] > group && values.groupValues[0] != nullptr)
            value = values.groupValues[0] + static_cast<int64_t>(group) * size;
        else if (values.defaultValues.count() / size > group)
            value = &values.defaultValues[group * size];
        else if (values.defaultValues.count() > 0)
            value = &values.defaultValues[0];
    }
    // Until the information and at least one value have arrived, a group is its number.
    if (value == nullptr) {
        // Shown counting from one: group 0 becomes "1".
        destination = CString::fromInt(group + 1, 0, 10);
        return destination;
    }
    // Only the element's first double is turned into text, by the first converter, even if
    // elements have more.
    return groupNamesInfo.converters[0]->valueToText(groupNamesInfo, 0, destination, *value, values.items,
                                                     CAudioParamConverter::kModeStandard);
}

CErrorChain* CAudioInterfaceClient::CGroupNamesParamListener::readParamInfo(CInputStream& input)
{
    // Cleared before loading, so information that fails halfway leaves the groups numbered instead
    // of formatted with partly loaded data.
    owner->groupNamesLoaded = false;
    if (CErrorChain* error = owner->groupNamesInfo.load(input))
        return BRV_PASS(error, CString::emptyString);
    // The information of a parameter without definition arrives as not valid: its groups stay
    // numbered.
    owner->groupNamesLoaded = owner->groupNamesInfo.isValid;
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::applyParamChange(const CAudioParamChange& change)
{
    // Values that arrive before valid information are dropped, since there is no layout yet to
    // check them against.
    if (!owner->groupNamesLoaded)
        return;
    // Values in another layout do not belong to the loaded information; getGroupName would step
    // through them with the wrong stride or format them with the wrong converter.
    if (change.layout != owner->groupNamesInfo.layout())
        return;
    owner->groupNamesValues.storeValues(change);
}

} // namespace brv
